/*
 * Checks readStrictJson against the framework's JSON reader and against hand-written expectations.
 * The tests cover four things: standard texts must read the same as the framework reads them,
 * numbers and escapes must come out with exact values and types, non-standard texts must be
 * refused, and nesting must stop at the given depth. Every call goes through read, which passes
 * depthLimit unless a test gives its own limit. The deepest texts run on a small thread stack, so
 * a reader that recursed once per level would crash there.
 */
#include "UpdatesTestSupport.h"

#include "tessel/updates/StrictJson.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using tessel::updates::readStrictJson;

namespace
{
// The default nesting limit for read; the standard texts nest exactly this many levels to show the
// limit itself is allowed.
constexpr int depthLimit = 64;

// An empty optional means the text was refused; there is no error detail to check.
std::optional<juce::var> read (const std::string& text, int maxDepth = depthLimit)
{
    return readStrictJson (text, maxDepth);
}

std::string nestedArrays (int depth, const std::string& innermost)
{
    // Wraps innermost in depth brackets on each side, e.g. depth 3 and "1" give [[[1]]], which
    // opens three containers.
    return std::string ((std::size_t) depth, '[') + innermost + std::string ((std::size_t) depth, ']');
}

std::string nestedObjects (int depth, const std::string& innermost)
{
    // Each level is an object whose only member is named a, so depth counts objects opened.
    std::string text;

    for (int i = 0; i < depth; ++i)
        text += R"({"a":)";

    // The innermost object holds the value; an empty innermost one closes at once.
    if (innermost.empty())
        return text.substr (0, text.size() - 5) + "{}" + std::string ((std::size_t) depth - 1, '}');

    // Example: depth 2 with "1" gives {"a":{"a":1}}.
    return text + innermost + std::string ((std::size_t) depth, '}');
}
} // namespace

// On standard JSON the framework's reader is right, so it is the reference here (on these
// trusted texts only).
TEST (StrictJson, ReadsStandardJsonAsTheFrameworkDoes)
{
    // The last two texts sit exactly at depthLimit, so the reference comparison also covers the
    // deepest nesting that is allowed.
    const std::vector<std::string> texts = {
        "{}",
        "[]",
        " { } ",
        "[ ]",
        R"("text")",
        "0",
        "true",
        "false",
        "null",
        R"({"a":[1,2.5,-3e2,true,false,null,"x",{"b":[]}],"c":{},"d":{"e":{"f":"g"}}})",
        " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : null , \"c\" : { } } \n",
        R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC\u0041", "caf\u00e9 au lait"])",
        "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]",
        "[0, 12, -12, 2147483647, 2147483648, -2147483648, -2147483649, 123456789012345678, -123456789012345678]",
        "[1.5, -1.5e3, 1E+2, 2e-3, 0.0001, 1e308, -0.0]",
        R"({"latest":"1.4.0","page":"https://a.example/p","download":{"win":"https://d.example/w.exe","linux":"https://d.example/l"}})",
        R"({"a":1,"a":2})",
        nestedArrays (depthLimit, "1"),
        nestedObjects (depthLimit, R"("deep")"),
    };

    for (const auto& text : texts)
    {
        const auto strict = read (text);
        ASSERT_TRUE (strict.has_value()) << text;

        // The length is passed explicitly so every byte of text is used, including the non-ASCII
        // UTF-8 bytes.
        const auto reference = juce::JSON::fromString (juce::String::fromUTF8 (text.data(), (int) text.size()));
        // Both values are printed on one line and compared as text, so a difference that prints
        // the same is not caught here; the next test checks types.
        EXPECT_EQ (juce::JSON::toString (*strict, true), juce::JSON::toString (reference, true)) << text;
    }
}

TEST (StrictJson, ReadsCharactersAndNumbersExactly)
{
    // A surrogate pair is one character (the framework makes two halves of it).
    const auto pair = read (R"(["\ud83d\ude00\uD83D\uDE00"])");
    ASSERT_TRUE (pair.has_value());
    // Each escaped pair must become one four-byte UTF-8 character; the lower- and upper-case pairs
    // give the same character twice.
    EXPECT_EQ ((*pair)[0].toString(), juce::String::fromUTF8 ("\xf0\x9f\x98\x80\xf0\x9f\x98\x80"));

    struct NumberCase
    {
        std::string text;
        juce::var expected; // its type too
    };

    // isInt is tested first, so a value that fits 32 bits must be reported as int rather than
    // int64.
    const auto typeOf = [] (const juce::var& v) {
        return v.isInt() ? "int" : (v.isInt64() ? "int64" : (v.isDouble() ? "double" : "other"));
    };

    // The cases span int, int64 and double: 2147483648 no longer fits an int and becomes int64,
    // and nineteen nines exceed int64 and become a double. Long digit runs in the fraction or in
    // the exponent must still round to the nearest double, and 4.9e-324 must give the smallest
    // subnormal.
    const NumberCase numbers[] = {
        { "0", 0 },
        { "-0", 0 },
        { "2147483647", 2147483647 },
        { "-2147483648", std::numeric_limits<int>::min() },
        { "2147483648", (juce::int64) 2147483648 },
        { "999999999999999999", (juce::int64) 999999999999999999 },
        { "-999999999999999999", (juce::int64) -999999999999999999 },
        { "9999999999999999999", 1e19 },
        { "1" + std::string (300, '0'), 1e300 },
        { "0." + std::string (100000, '3'), 1.0 / 3.0 },
        { "3" + std::string (300, '0') + ".5e-300", 3.0 },
        { "1e" + std::string (100000, '0') + "2", 100.0 },
        { "1.0", 1.0 },
        { "-2.5E-1", -0.25 },
        { "4.9e-324", std::numeric_limits<double>::denorm_min() },
    };

    for (const auto& c : numbers)
    {
        // Only the first 40 characters are shown on failure, because some texts are 100000
        // characters long.
        const auto what = c.text.substr (0, 40);
        const auto number = read (c.text);
        ASSERT_TRUE (number.has_value()) << what;
        EXPECT_STREQ (typeOf (*number), typeOf (c.expected)) << what;

        // Doubles are compared exactly rather than within a tolerance, so the reader must round
        // correctly.
        if (c.expected.isDouble())
            EXPECT_EQ ((double) *number, (double) c.expected) << what;
        else
            EXPECT_EQ ((juce::int64) *number, (juce::int64) c.expected) << what;
    }
}

TEST (StrictJson, RefusesAnythingButStandardJson)
{
    // Each entry must be refused as a whole. The list includes values the framework would accept
    // or repair, such as comments, single quotes, lone surrogates, an escaped zero character, raw
    // control characters, malformed UTF-8, a leading byte order mark, and numbers that overflow to
    // infinity or underflow.
    const std::vector<std::string> texts = {
        // No value, or more than one.
        "",
        " \r\n",
        "[1] [2]",
        "[1]x",
        "{}}",
        "]",
        "}",
        "[1]]",
        // Structure.
        "[1,]",
        "[,1]",
        "[1 2]",
        R"({"a":1,})",
        "{,}",
        R"({"a"})",
        R"({"a":})",
        R"({"a" 1})",
        R"({"a":1 "b":2})",
        "{a:1}",
        "[}",
        "{]",
        "[",
        // Quotes.
        "{'a':1}",
        "['a']",
        R"(['"'])",
        // Numbers.
        "[01]",
        "[-01]",
        "[+1]",
        "[.5]",
        "[1.]",
        "[1.e5]",
        "[1e]",
        "[1e+]",
        "[-]",
        "[- 1]",
        "[0x10]",
        "[1_000]",
        "[NaN]",
        "[Infinity]",
        "[-Infinity]",
        "[nan]",
        "[1e400]",
        "[-1e400]",
        "[1e-400]",
        "[1" + std::string (400, '0') + "]",
        // Words.
        "[True]",
        "[nul]",
        "[tru]",
        "[nulls]",
        "[undefined]",
        // Strings.
        R"("abc)",
        R"(["\x41"])",
        R"(["\a"])",
        R"(["\'"])",
        R"(["\u12"])",
        R"(["\u12G4"])",
        R"(["\U0041"])",
        R"(["\)",
        R"(["\ud800"])",
        R"(["\udc00"])",
        R"(["\ud800\u0041"])",
        R"(["\ud800x"])",
        R"(["\ude00\ud83d"])",
        R"(["\u0000"])",
        "[\"a\tb\"]",
        "[\"a\nb\"]",
        std::string ("[\"a\0b\"]", 7),
        // A name the framework's objects cannot hold.
        R"({"":1})",
        // Comments.
        "[1]/**/",
        "/**/[1]",
        "[1,//\n2]",
        "[1]#",
        // Bytes that are not UTF-8, and a byte order mark.
        "[\"\xff\"]",
        "[\"\xc3\"]",
        "[\"\xc0\xaf\"]",
        "[\"\xed\xa0\x80\"]",
        "[\"\xf4\x90\x80\x80\"]",
        "[1,\xff]",
        "\xef\xbb\xbf{}",
    };

    // Only 60 characters are printed, because one number here is 400 digits long.
    for (const auto& text : texts)
        EXPECT_FALSE (read (text).has_value()) << text.substr (0, 60);
}

// Limit 0 allows only a scalar, and each bracket or brace counts one level against the limit
// before that container is read.
TEST (StrictJson, BoundsNestingBeforeOpeningEachLevel)
{
    for (const auto limit : { 0, 1, 3, depthLimit })
    {
        for (const auto& innermost : { std::string ("1"), std::string ("[]"), std::string (R"({"b":{}})") })
        {
            // The innermost value adds its own levels: 0, 1 and 2.
            const auto own = innermost == "1" ? 0 : (innermost == "[]" ? 1 : 2);

            // A limit below the innermost value's own depth cannot be reached, so only the
            // over-limit text is tried. Example: limit 0 with [] tries only [] itself, which must
            // be refused.
            if (limit >= own)
            {
                const auto atTheLimit = nestedArrays (limit - own, innermost);
                EXPECT_TRUE (read (atTheLimit, limit).has_value()) << limit << " " << atTheLimit;
            }

            // Example: limit 3 with the two-level object wraps it in 2 brackets, four levels in
            // total, which must be refused; the text at the limit used 1 bracket.
            const auto overTheLimit = nestedArrays (juce::jmax (0, limit + 1 - own), innermost);
            EXPECT_FALSE (read (overTheLimit, limit).has_value()) << limit << " " << overTheLimit;
        }

        // nestedObjects needs a depth of at least 1 when innermost is empty, so limit 0 is
        // skipped.
        if (limit > 0)
        {
            EXPECT_TRUE (read (nestedObjects (limit, ""), limit).has_value()) << limit;
            EXPECT_FALSE (read (nestedObjects (limit + 1, ""), limit).has_value()) << limit;
        }
    }

    // Far deeper than any stack allows for recursion, on a small one, and however it is hidden.
    const std::vector<std::string> deep = { std::string (1000000, '['), nestedArrays (1000000, ""), nestedObjects (200000, "1"),
                                            R"(['"',)" + nestedArrays (1000000, "") + "]" };
    // This starts true, so the final check fails if the body never ran; the body sets it to false
    // first.
    bool anyRead = true;

    ASSERT_TRUE (tessel::test::runOnSmallStack ([&] {
        anyRead = false;

        for (const auto& text : deep)
            anyRead = anyRead || read (text).has_value();
    }));

    EXPECT_FALSE (anyRead);
}
