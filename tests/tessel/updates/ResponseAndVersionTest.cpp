/*
 * Tests Checker::parseResponse and compareVersions as plain functions, with no server or settings
 * involved. Table-driven cases pass a body and a platform name and check which latest version,
 * page and download come out. They also check that product and current version pass through and
 * that checkedAtMs stays 0. An empty expected field means refused or absent. Hostile bodies run
 * under runOnSmallStack to show that deep nesting, huge numbers, malformed strings and invalid
 * UTF-8 are either read or refused without exhausting the stack. Version comparisons are checked
 * in both argument orders.
 */
#include "UpdatesTestSupport.h"

#include "tessel/updates/Checker.h"
#include "tessel/updates/Versions.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using tessel::updates::Checker;
using tessel::updates::compareVersions;

namespace
{
// One parseResponse case: the body read for the given platform and the three fields expected from
// it. An empty string expects an empty field.
struct AnswerCase
{
    const char* what;
    const char* platform;
    std::string body;
    const char* latest;
    const char* page;
    const char* download;
};

// Builds an object whose outer level counts as depth 1, followed by depth - 1 nested arrays.
// nested (64) holds 63 '[' and 63 ']', 64 levels in all.
std::string nested (int depth)
{
    std::string body = "{\"latest\":\"2.0\",\"x\":";

    for (int i = 1; i < depth; ++i)
        body += "[";

    for (int i = 1; i < depth; ++i)
        body += "]";

    return body + "}";
}

// latest is chosen from latest, then the platform's <platform>Version, then version, moving on
// only when a value is empty. A value of only spaces fails instead of falling back. Numbers read
// as text, while objects, arrays and booleans read as empty. A page that is not https, or a bad
// page or download, fails the whole answer, not just that field.
const AnswerCase answerCases[] = {
    { "latest wins", "win", R"({"latest":"1.4.0","winVersion":"9","version":"8"})", "1.4.0", "", "" },
    { "platform member alone", "win", R"({"winVersion":"1.5"})", "1.5", "", "" },
    { "linux member alone", "linux", R"({"linuxVersion":"1.6"})", "1.6", "", "" },
    { "other platform's member is not ours", "linux", R"({"winVersion":"1.5"})", "", "", "" },
    { "empty latest falls back to platform", "linux", R"({"latest":"","linuxVersion":"1.7","version":"1.1"})", "1.7", "", "" },
    { "then to version", "win", R"({"latest":"","winVersion":"","version":"1.8"})", "1.8", "", "" },
    { "spaces only fail", "win", R"({"latest":"   ","winVersion":"1.9"})", "", "", "" },
    { "trimmed values", "win", R"({"latest":" 2.0 ","page":" https://a.example/p "})", "2.0", "https://a.example/p", "" },
    { "number reads as text", "win", R"({"latest":2})", "2", "", "" },
    { "download object, win", "win", R"({"latest":"2","download":{"win":" https://d.example/w.exe ","linux":"https://d.example/l"}})", "2", "", "https://d.example/w.exe" },
    { "download object, linux", "linux", R"({"latest":"2","download":{"win":"https://d.example/w.exe","linux":"https://d.example/l"}})", "2", "", "https://d.example/l" },
    { "download as text ignored", "linux", R"({"latest":"2","download":"https://d.example/l"})", "2", "", "" },
    { "object member is empty, not Object 0x", "win", R"({"latest":{"a":1},"version":"3.0"})", "3.0", "", "" },
    { "array member is empty", "win", R"({"latest":["4"],"page":["https://x"]})", "", "", "" },
    { "boolean member is empty", "win", R"({"latest":true,"page":false})", "", "", "" },
    { "object page is empty", "win", R"({"latest":"2","page":{"u":"https://x/"}})", "2", "", "" },
    { "not an object", "win", R"(["1.4.0"])", "", "", "" },
    { "text at top", "win", R"("1.4.0")", "", "", "" },
    { "not JSON", "win", "<html>latest 1.4.0</html>", "", "", "" },
    { "leading white space is fine", "win", " \r\n\t{\"latest\":\"2.1\"}", "2.1", "", "" },
    { "cut JSON", "win", R"({"latest":"2.2","page":"https://a.exa)", "", "", "" },
    { "empty", "win", "", "", "", "" },
    { "64 deep is fine", "win", nested (64), "2.0", "", "" },
    { "65 deep is refused", "win", nested (65), "", "", "" },
    { "brackets inside strings do not count", "win", "{\"latest\":\"2.3\",\"x\":\"" + std::string (200, '[') + "\\\"[[[\"}", "2.3", "", "" },
    { "very deep is refused, not parsed", "win", nested (100000), "", "", "" },
    { "suffixes and build tags", "win", R"({"latest":"1.4.0-rc.1+build.7"})", "1.4.0-rc.1+build.7", "", "" },
    { "64-byte version", "win", "{\"latest\":\"" + std::string (64, '9') + "\"}", "9999999999999999999999999999999999999999999999999999999999999999", "", "" },
    { "65-byte version", "win", "{\"latest\":\"" + std::string (65, '9') + "\"}", "", "", "" },
    { "space inside the version", "win", R"({"latest":"1.4 beta"})", "", "", "" },
    { "markup version", "win", R"({"latest":"<x>1.4</x>"})", "", "", "" },
    { "non-ASCII version", "win", "{\"latest\":\"1.4\u00e9\"}", "", "", "" },
    { "page that is not https fails the answer", "win", R"({"latest":"2","page":"http://a.example/p"})", "", "", "" },
    { "page with markup fails the answer", "win", R"({"latest":"2","page":"<p>https://a.example/p</p>"})", "", "", "" },
    { "unsafe download fails the answer", "win", R"json({"latest":"2","page":"https://a.example/p","download":{"win":"https://d.example/$(id)"}})json", "", "", "" },
};
} // namespace

TEST (UpdateResponse, ReadsEveryAnswerShape)
{
    for (const auto& c : answerCases)
    {
        // The product and current version passed in must come back unchanged, and parsing alone
        // sets no check time.
        const auto info = Checker::parseResponse (juce::String::fromUTF8 (c.body.data(), (int) c.body.size()), "Onx1", "1.3.12", c.platform);
        EXPECT_EQ (info.latestVersion, juce::String (c.latest)) << c.what;
        EXPECT_EQ (info.pageUrl, juce::String (c.page)) << c.what;
        EXPECT_EQ (info.downloadUrl, juce::String (c.download)) << c.what;
        EXPECT_EQ (info.product, "Onx1") << c.what;
        EXPECT_EQ (info.currentVersion, "1.3.12") << c.what;
        EXPECT_EQ (info.checkedAtMs, 0) << c.what;
    }
}

TEST (UpdateResponse, InvalidUtf8IsRefused)
{
    // Bytes as a server might send them, kept as they are in the text.
    const char bytes[] = "{\"latest\":\"2.0\xff\"}";
    // Built from a begin and end pair of UTF-8 pointers, ending before the terminating zero that
    // sizeof counts.
    const juce::String body (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + sizeof (bytes) - 1));

    EXPECT_TRUE (Checker::parseResponse (body, "Onx1", "1.3.12", "win").latestVersion.isEmpty());
}

namespace
{
// A version, a member holding the given text, then arrays nested to the given depth (the answer
// object counts as the first level).
std::string nestedBehind (const std::string& member, int depth)
{
    // For depth 64 this gives 63 '[' and 63 ']' after the string member, with the outer object as
    // level 64. Misjudging where the string ends would shift the counted depth and flip the
    // expected result.
    return R"({"latest":"2.0","s":)" + member + R"(,"x":)" + std::string ((std::size_t) depth - 1, '[')
           + std::string ((std::size_t) depth - 1, ']') + "}";
}

std::string repeated (const std::string& text, int count)
{
    std::string out;

    for (int i = 0; i < count; ++i)
        out += text;

    return out;
}

struct HostileCase
{
    std::string what, body;
    const char* latest; // empty: refused
};

// Long integers and huge exponents refuse the body, while long fractions and exponents with many
// leading zeros are read. Single quotes, comments, trailing content, NaN, Infinity, non-standard
// escapes and raw line breaks all refuse.
std::vector<HostileCase> hostileCases()
{
    const std::string version = R"({"latest":"2.0",)";
    const std::string manyDigits (100000, '7');
    const std::string brackets (16000, '[');

    std::vector<HostileCase> cases = {
        { "100,000-digit integer", version + R"("n":)" + manyDigits + "}", "" },
        { "100,000-digit fraction", version + R"("n":0.)" + manyDigits + "}", "2.0" },
        { "100,000-digit negative fraction with exponent", version + R"("n":-7.)" + manyDigits + "e-5}", "2.0" },
        { "100,000 zeros of exponent", version + R"("n":1e)" + std::string (100000, '0') + "1}", "2.0" },
        { "huge exponent", version + R"("n":1e999999999999999999999999})", "" },
        { "huge negative exponent", version + R"("n":1e-999999999999999999999999})", "" },
        { "100,000-digit version", R"({"latest":)" + manyDigits + "}", "" },
        { "a single-quoted string hiding brackets", R"({"latest":"9.9.9","a":'"',"b":)" + brackets, "" },
        { "the same, closed", R"({"latest":"9.9.9","a":'"',"b":)" + brackets + std::string (16000, ']') + "}", "" },
        { "single-quoted version", R"({"latest":'2.0'})", "" },
        { "single-quoted name", R"({'latest':"2.0"})", "" },
        { "unbalanced: an array left open", version + R"("x":[[]})", "" },
        { "unbalanced: closers without openers", version + R"("x":]]]})", "" },
        { "unbalanced: closed twice", version + R"("x":1}})", "" },
        { "unbalanced: crossed", version + R"("x":[}]})", "" },
        { "unbalanced: 16,000 closers", R"({"latest":"2.0")" + std::string (16000, ']'), "" },
        { "unbalanced: 16,000 openers", version + R"("x":)" + brackets, "" },
        { "16,000 nested objects", version + R"("x":)" + repeated (R"({"a":)", 16000), "" },
        { "cut inside a string", version + R"("page":"https://a.exa)", "" },
        { "cut inside an escape", version + R"("page":"\)", "" },
        { "cut inside a unicode escape", version + R"("page":"\u00)", "" },
        { "cut inside a string deep down", version + R"("x":)" + brackets + R"("abc)", "" },
        { "cut after a name", version + R"("page")", "" },
        { "block comment", R"({"latest":"2.0"/* x */})", "" },
        { "line comment", "{\"latest\":\"2.0\" // x\n}", "" },
        { "comment hiding brackets", version + R"("x":1 /*)" + brackets + "*/}", "" },
        { "trailing text", R"({"latest":"2.0"}x)", "" },
        { "a second value", R"({"latest":"2.0"}{"latest":"3.0"})", "" },
        { "trailing brackets", R"({"latest":"2.0"})" + brackets, "" },
        { "trailing white space is fine", "{\"latest\":\"2.0\"} \r\n\t", "2.0" },
        { "NaN", version + R"("n":NaN})", "" },
        { "Infinity", version + R"("n":Infinity})", "" },
        { "minus Infinity", version + R"("n":-Infinity})", "" },
        { "an escape the standard lacks", R"({"latest":"2.0","p":"\x41"})", "" },
        { "a raw line break in a string", "{\"latest\":\"2.0\",\"p\":\"a\nb\"}", "" },
    };

    // Each way a string can end, or seem to, before the brackets that follow it.
    const std::pair<const char*, std::string> strings[] = {
        { "plain", R"("[[{{")" },
        { "escaped quote", R"("\"[[\"")" },
        { "escaped backslash", R"("\\")" },
        { "escaped backslash, then quote", R"("\\\"[")" },
        { "unicode escape of a quote", R"("\u0022[[")" },
        { "unicode escape of a backslash", R"("\u005c")" },
        { "surrogate pair", R"("\ud83d\ude00[")" },
    };

    // Each string form is followed by nesting exactly at maxJsonDepth, which must read, and by
    // nesting one level deeper, which must be refused. The depth count thus depends on finding
    // each string's true end through escapes, unicode escapes and surrogate pairs.
    for (const auto& [kind, text] : strings)
    {
        cases.push_back ({ std::string ("64 deep behind ") + kind, nestedBehind (text, Checker::maxJsonDepth), "2.0" });
        cases.push_back ({ std::string ("65 deep behind ") + kind, nestedBehind (text, Checker::maxJsonDepth + 1), "" });
    }

    // Bytes that are not UTF-8: a lone 0xFF, characters cut short, an over-long form, an encoded
    // surrogate, a code point past U+10FFFF.
    for (const auto* bytes : { "\xff", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80" })
    {
        // Each bad byte sequence appears once inside a string value and once between members, and
        // both placements must refuse the whole body.
        cases.push_back ({ "invalid UTF-8 in a string", R"({"latest":"2.0","p":"a)" + std::string (bytes) + "\"}", "" });
        cases.push_back ({ "invalid UTF-8 between members", version + bytes + "}", "" });
    }

    return cases;
}

// Bytes as a server might send them, kept as they are in the text.
juce::String rawText (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}
} // namespace

TEST (UpdateResponse, HostileBodiesAreRefusedOrReadOnASmallStack)
{
    for (const auto& c : hostileCases())
    {
        const auto body = rawText (c.body);
        juce::String latest { "not read" };

        // latest starts as "not read", so a value left unchanged shows the parse never completed.
        // The ASSERT stops at the first case that fails to finish on the small stack.
        ASSERT_TRUE (tessel::test::runOnSmallStack ([&] { latest = Checker::parseResponse (body, "Onx1", "1.3.12", "linux").latestVersion; })) << c.what;
        EXPECT_EQ (latest, juce::String (c.latest)) << c.what;
    }
}

TEST (VersionComparison, OrdersDottedVersions)
{
    // Forty-digit parts are wider than built-in integers. The cases expect comparison by numeric
    // value: leading zeros ignored, a longer significant digit run larger, and equal long runs
    // equal.
    const std::string fortyNines (40, '9');
    const std::string fortyDigitsLarger = "2" + std::string (39, '0');
    const std::string fortyDigitsSmaller = "1" + std::string (39, '9');
    const std::string fortyOneDigits = "1" + std::string (40, '0');

    struct Case
    {
        std::string a, b;
        int expected;
    };

    // Missing parts count as 0 and surrounding spaces are ignored. Any suffix after the digits
    // makes a version larger than the same digits alone, including -rc1.
    const Case cases[] = {
        { "1.3.12", "1.3.12", 0 },
        { "1.3.12", "1.3.12.0", 0 },
        { "1.3", "1.3.0.0", 0 },
        { " 1.3.12 ", "1.3.12", 0 },
        { "1.3.010", "1.3.10", 0 },
        { "1.10", "1.9", 1 },
        { "1.10.0", "1.9.99", 1 },
        { "2", "1.99.99", 1 },
        { "1.3.12.1", "1.3.12", 1 },
        { "1.3.13", "1.3.12", 1 },
        { "1.3.12b", "1.3.12", 1 },
        { "1.3.12-rc1", "1.3.12", 1 },
        { "1." + fortyNines, "1." + fortyNines, 0 },
        { "1." + fortyDigitsLarger, "1." + fortyDigitsSmaller, 1 },
        { "1." + fortyOneDigits, "1." + fortyNines, 1 },
        { "1.0" + fortyNines, "1." + fortyNines, 0 },
        { "1." + fortyNines, "1.2147483648", 1 },
        { "1.4294967296", "1.0", 1 }, // would wrap to 0 in 32 bits
    };

    for (const auto& c : cases)
    {
        const auto a = juce::String (c.a), b = juce::String (c.b);
        EXPECT_EQ (compareVersions (a, b), c.expected) << c.a << " vs " << c.b;
        // Each case is also checked with its arguments swapped, which must negate the result.
        EXPECT_EQ (compareVersions (b, a), -c.expected) << c.b << " vs " << c.a;
    }
}
