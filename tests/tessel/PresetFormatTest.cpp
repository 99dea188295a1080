/*
 * Tests the Tessel preset text format from both ends: parsePresetText and readPresetHeader on the
 * reading side, writePresetText on the writing side, and the helpers that format hex, escape
 * values and check codes, ids and keys. A fixed golden text ties writer and reader to the same
 * bytes. Table-driven cases pair each malformed text or invalid PresetData with the exact
 * ResultCode and user message expected. They also check that a failed call leaves its output
 * empty. A last test runs the fuzz seed corpus through the reader and sorts the files by their
 * "valid-" name prefix.
 */
#include "TesselTestSupport.h"

#include "tessel/presets/PresetFormat.h"
#include "tessel/presets/PresetText.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace tessel::presets;
using tessel::test::makePreset;
using tessel::test::withValidEndLine;

// Callers and the user interface act on these numbers, so they never change.
static_assert (ResultCode::success == 0 && ResultCode::badName == 1 && ResultCode::noFolder == 2
               && ResultCode::fileWriteFailed == 3 && ResultCode::readFailed == 4 && ResultCode::missing == 5
               && ResultCode::notOurs == 6 && ResultCode::tooLarge == 7 && ResultCode::damaged == 8
               && ResultCode::otherProduct == 9 && ResultCode::newerVersion == 10 && ResultCode::nameExists == 11
               && ResultCode::notMessageThread == 13 && ResultCode::badExtraKey == 14);

namespace
{
// The exact bytes of a small preset. Its end line pins the hash basis: if this test breaks
// because the hash changed, every preset users have saved would stop loading.
const std::string kGolden = "TESSEL-PRESET 1\n"
                            "product Onx1\n"
                            "name Drum Bus\n"
                            "params 2\n"
                            "p mix 3f000000\n"
                            "p busout bf800000\n"
                            "extras 1\n"
                            "x note a\\x09b\n"
                            "end 053ae13654ea6ed6\n";

// Copies the float's bytes into an integer with memcpy, so -0.0f and 0.0f, which compare equal as
// floats, give different results.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

// The reverse of bitsOf: builds a float from an exact bit pattern, so a test can make a value that
// arithmetic would not produce.
float floatOf (std::uint32_t bits)
{
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

// The EXPECT is non-fatal, so on failure the test goes on with whatever the writer left in text,
// which the refusal tests show is empty.
std::string writeOrFail (const PresetData& data)
{
    std::string text;
    const auto result = writePresetText (data, text);
    EXPECT_EQ (result.code, ResultCode::success) << result.message;
    return text;
}

/** A preset text of the golden's header with the given lines after the name line. */
std::string textWithBody (const std::string& body, const std::string& header = "TESSEL-PRESET 1\n")
{
    // Only the header line and the body vary; product and name stay as in kGolden, and
    // withValidEndLine closes the text.
    return withValidEndLine (header + "product Onx1\nname Drum Bus\n" + body);
}
}

TEST (PresetFormat, WritesTheGoldenBytes)
{
    // makePreset must produce exactly the data that kGolden encodes, so writing and reading it are
    // checked against the same bytes.
    EXPECT_EQ (writeOrFail (makePreset()), kGolden);
}

TEST (PresetFormat, ReadsTheGoldenBytes)
{
    PresetData data;
    // The third argument is the product the caller expects; a different product line gives
    // otherProduct, as the rejection table shows.
    const auto result = parsePresetText (kGolden, "Onx1", data);

    ASSERT_EQ (result.code, ResultCode::success) << result.message;
    EXPECT_EQ (data.product, "Onx1");
    EXPECT_EQ (data.name, "Drum Bus");
    ASSERT_EQ (data.params.size(), 2u);
    EXPECT_EQ (data.params[0].id, "mix");
    // Exact float equality holds because values are stored as raw bit patterns, not rounded
    // decimals.
    EXPECT_EQ (data.params[0].value, 0.5f);
    EXPECT_EQ (data.params[1].id, "busout");
    EXPECT_EQ (data.params[1].value, -1.0f);
    ASSERT_EQ (data.extras.size(), 1u);
    EXPECT_EQ (data.extras[0].key, "note");
    // The stored escape \x09 comes back as a real TAB byte.
    EXPECT_EQ (data.extras[0].value, "a\tb");
}

TEST (PresetFormat, RoundTripsValuesAndExtrasBitForBit)
{
    std::string allBytes;
    // Every byte value 0 to 255, including zero, LF, CR and backslash, so each byte must survive
    // escaping and unescaping.
    for (int b = 0; b < 256; ++b)
        allBytes += static_cast<char> (b);

    PresetData data;
    data.product = "Onx1";
    data.name = "Round Trip";
    // Negative zero and the smallest denormal are values a decimal or flush-to-zero encoding could
    // lose.
    data.params = { { "neg_zero", -0.0f },
                    { "denormal", std::numeric_limits<float>::denorm_min() },
                    { "above", 1.5f },
                    { "below", -3.0f } };
    // An empty value and leading or trailing spaces test that the reader does not trim; the last
    // value sits exactly at kMaxExtraValueBytes, the largest length still accepted.
    data.extras = { { "empty", "" },
                    { "spaces", "  two  spaces  " },
                    { "bytes", allBytes },
                    { "big", std::string (kMaxExtraValueBytes, 'z') } };

    const auto text = writeOrFail (data);

    PresetData read;
    const auto result = parsePresetText (text, "Onx1", read);
    ASSERT_EQ (result.code, ResultCode::success) << result.message;

    ASSERT_EQ (read.params.size(), data.params.size());
    for (size_t i = 0; i < data.params.size(); ++i)
    {
        EXPECT_EQ (read.params[i].id, data.params[i].id);
        // Compared as bits because EXPECT_EQ on the floats would pass even if -0.0f came back as
        // 0.0f.
        EXPECT_EQ (bitsOf (read.params[i].value), bitsOf (data.params[i].value)) << data.params[i].id;
    }

    ASSERT_EQ (read.extras.size(), data.extras.size());
    for (size_t i = 0; i < data.extras.size(); ++i)
    {
        EXPECT_EQ (read.extras[i].key, data.extras[i].key);
        EXPECT_EQ (read.extras[i].value, data.extras[i].value) << data.extras[i].key;
    }

    // text -> data -> text reproduces the file exactly.
    EXPECT_EQ (writeOrFail (read), text);
}

TEST (PresetFormat, ZeroCountsReadAsEmptyLists)
{
    PresetData data;
    // Both counts are zero, so the end line follows the extras line directly.
    const auto result = parsePresetText (textWithBody ("params 0\nextras 0\n"), "Onx1", data);

    ASSERT_EQ (result.code, ResultCode::success) << result.message;
    EXPECT_TRUE (data.params.empty());
    EXPECT_TRUE (data.extras.empty());
}

TEST (PresetFormat, AcceptsVersionWithLeadingZeros)
{
    PresetData data;
    // Six digits with leading zeros still mean version 1; the rejection table refuses a
    // seven-digit version.
    const auto result = parsePresetText (textWithBody ("params 0\nextras 0\n", "TESSEL-PRESET 000001\n"), "Onx1", data);
    EXPECT_EQ (result.code, ResultCode::success) << result.message;
}

TEST (PresetFormat, AcceptsAFileOfExactlyTheSizeLimit)
{
    // Two extras fill the file to exactly 1 MiB; one more byte is too large.
    const auto fill = [] (std::size_t secondLength) {
        return textWithBody ("params 0\nextras 2\nx a " + std::string (kMaxExtraValueBytes, 'q') + "\nx b "
                             + std::string (secondLength, 'q') + "\n");
    };

    // base is the whole text with an empty second value; the end line has a fixed length, so each
    // byte added to the second value adds one byte to the total.
    const auto base = fill (0).size();
    const auto exact = fill (kMaxPresetFileBytes - base);
    ASSERT_EQ (exact.size(), kMaxPresetFileBytes);

    PresetData data;
    // A file at exactly kMaxPresetFileBytes is accepted; the limit is inclusive.
    EXPECT_EQ (parsePresetText (exact, "Onx1", data).code, ResultCode::success);

    const auto over = fill (kMaxPresetFileBytes - base + 1);
    const auto result = parsePresetText (over, "Onx1", data);
    EXPECT_EQ (result.code, ResultCode::tooLarge);
    EXPECT_EQ (result.message, "That file is too large to be a preset.");
    // data still holds the name from the successful parse just before, so this shows that a failed
    // parse clears its output.
    EXPECT_TRUE (data.params.empty() && data.extras.empty() && data.name.empty());
}

//==============================================================================
struct Rejection
{
    // label goes into the failure output so the failing entry can be found; text, code and message
    // are the input and the expected result.
    const char* label;
    std::string text;
    int code;
    const char* message;
};

TEST (PresetFormat, RefusesBrokenTextsWithTheRightResult)
{
    constexpr auto damaged = "The preset file is damaged.";
    constexpr auto notPreset = "This is not a Tessel preset.";

    auto crlf = kGolden;
    // Inserting CR before each LF shifts that LF one place right, so the next search starts two
    // bytes after the old position; for "TESSEL-PRESET 1\n" the LF moves from 15 to 16 and
    // searching resumes at 17.
    for (size_t at = crlf.find ('\n'); at != std::string::npos; at = crlf.find ('\n', at + 2))
        crlf.insert (at, "\r");

    const std::string minimal = "params 0\nextras 0\n";
    // Held as a char array because a string built from the literal alone would stop at the
    // embedded zero byte; the size minus one keeps that zero and drops only the terminator.
    constexpr char zeroByteBody[] = "params 0\nextras 1\nx k a\0b\n";

    // Several texts share the damaged code but differ in message, so both are checked. The "more
    // than 1 MiB" text is not a preset at all yet gives tooLarge, so size is judged before
    // content. The end-line case cuts 17 bytes, 16 hex digits and the LF, and puts back the same
    // digits in upper case.
    const Rejection cases[] = {
        { "empty text", "", ResultCode::damaged, notPreset },
        { "missing final LF", kGolden.substr (0, kGolden.size() - 1), ResultCode::damaged, damaged },
        { "byte after the end line", kGolden + "x", ResultCode::damaged, damaged },
        { "CRLF line ends", crlf, ResultCode::damaged, damaged },
        { "zero byte", textWithBody (std::string (zeroByteBody, sizeof zeroByteBody - 1)), ResultCode::damaged, damaged },
        { "upper-case hex in a parameter", textWithBody ("params 1\np mix 3F000000\nextras 0\n"), ResultCode::damaged, damaged },
        { "upper-case hex in an escape", textWithBody ("params 0\nextras 1\nx k \\x0A\n"), ResultCode::damaged, damaged },
        { "upper-case hex in the end line",
          kGolden.substr (0, kGolden.size() - 17) + "053AE13654EA6ED6\n", ResultCode::damaged, damaged },
        { "version 0", textWithBody (minimal, "TESSEL-PRESET 0\n"), ResultCode::damaged, notPreset },
        { "version of 7 digits", textWithBody (minimal, "TESSEL-PRESET 0000001\n"), ResultCode::damaged, notPreset },
        { "version 2", textWithBody (minimal, "TESSEL-PRESET 2\n"), ResultCode::newerVersion,
          "This preset was saved by a newer version of the plugin." },
        { "other product", withValidEndLine ("TESSEL-PRESET 1\nproduct Othr\nname A\n" + minimal), ResultCode::otherProduct,
          "This preset belongs to a different plugin." },
        { "untrimmed name", withValidEndLine ("TESSEL-PRESET 1\nproduct Onx1\nname A \n" + minimal), ResultCode::damaged, damaged },
        { "4097 parameters", textWithBody ("params 4097\n"), ResultCode::damaged, damaged },
        { "17 extras", textWithBody ("params 0\nextras 17\n"), ResultCode::damaged, damaged },
        { "count of 7 digits", textWithBody ("params 0000000\nextras 0\n"), ResultCode::damaged, damaged },
        { "infinity", textWithBody ("params 1\np mix 7f800000\nextras 0\n"), ResultCode::damaged, damaged },
        { "NaN", textWithBody ("params 1\np mix ffc00001\nextras 0\n"), ResultCode::damaged, damaged },
        { "seven hex digits", textWithBody ("params 1\np mix 3f00000\nextras 0\n"), ResultCode::damaged, damaged },
        { "parameter line without space", textWithBody ("params 1\np mix\nextras 0\n"), ResultCode::damaged, damaged },
        { "duplicate parameter", textWithBody ("params 2\np mix 00000000\np mix 00000000\nextras 0\n"), ResultCode::damaged, damaged },
        { "duplicate extra", textWithBody ("params 0\nextras 2\nx k a\nx k b\n"), ResultCode::damaged, damaged },
        { "unknown escape", textWithBody ("params 0\nextras 1\nx k \\t\n"), ResultCode::damaged, damaged },
        { "cut-off escape", textWithBody ("params 0\nextras 1\nx k \\x4\n"), ResultCode::damaged, damaged },
        { "extra value one byte too long",
          textWithBody ("params 0\nextras 1\nx k " + std::string (kMaxExtraValueBytes + 1, 'a') + "\n"), ResultCode::damaged, damaged },
        { "fewer parameter lines than counted", textWithBody ("params 2\np mix 00000000\nextras 0\n"), ResultCode::damaged, damaged },
        { "missing end line", "TESSEL-PRESET 1\nproduct Onx1\nname A\n" + minimal, ResultCode::damaged, damaged },
        { "more than 1 MiB", std::string (kMaxPresetFileBytes + 1, 'a'), ResultCode::tooLarge, "That file is too large to be a preset." },
    };

    for (const auto& c : cases)
    {
        PresetData data;
        // Seeded with a stale name so that the check below proves the reader clears data on
        // failure, not merely leaves it untouched.
        data.name = "stale";
        const auto result = parsePresetText (c.text, "Onx1", data);

        EXPECT_EQ (result.code, c.code) << c.label;
        EXPECT_EQ (result.message, c.message) << c.label;
        // Failed parses must leave the output empty whichever check refused the text.
        EXPECT_TRUE (data.name.empty() && data.product.empty() && data.params.empty()) << c.label;
    }
}

TEST (PresetFormat, AnyChangedByteAfterTheNameLineIsDamage)
{
    // Bytes before "params " are skipped: a changed header can bring other results, such as
    // otherProduct or the not-a-preset message, as the rejection table shows.
    const auto firstAfterName = kGolden.find ("params ");

    for (size_t at = firstAfterName; at < kGolden.size(); ++at)
    {
        auto changed = kGolden;
        // Flipping the lowest bit changes one byte while keeping the length, so only content
        // checks and the end line can catch it.
        changed[at] = static_cast<char> (changed[at] ^ 0x01);

        PresetData data;
        const auto result = parsePresetText (changed, "Onx1", data);
        EXPECT_EQ (result.code, ResultCode::damaged) << "byte " << at;
        EXPECT_EQ (result.message, "The preset file is damaged.") << "byte " << at;
    }
}

// Read alone, a CRLF header gives the not-a-preset message, while parsePresetText reports the CRLF
// golden as damaged in the table above.
TEST (PresetFormat, HeaderReaderAloneCallsCrlfNotAPreset)
{
    std::size_t position = 0;
    std::string product, name;
    // position is in and out: it starts at 0 and is moved forward over the lines the header reader
    // consumes.
    const auto result = readPresetHeader ("TESSEL-PRESET 1\r\nproduct Onx1\r\n", position, product, name);

    EXPECT_EQ (result.code, ResultCode::damaged);
    EXPECT_EQ (result.message, "This is not a Tessel preset.");
}

TEST (PresetFormat, HeaderReaderStopsAfterTheNameLine)
{
    std::size_t position = 0;
    std::string product, name;

    ASSERT_TRUE (readPresetHeader (kGolden, position, product, name).ok());
    EXPECT_EQ (product, "Onx1");
    EXPECT_EQ (name, "Drum Bus");
    // position must point at the first byte of the params line, where the body starts.
    EXPECT_EQ (kGolden.substr (position, 7), "params ");
}

//==============================================================================
struct WriterRefusal
{
    // Like Rejection but for the writer: data is the input and code and message the expected
    // refusal.
    const char* label;
    PresetData data;
    int code;
    std::string message;
};

TEST (PresetFormat, WriterRefusesWhatTheReaderWouldRefuse)
{
    // Each case starts from the valid makePreset data and changes one thing, so any refusal comes
    // from that change alone.
    const auto with = [] (auto change) {
        auto data = makePreset();
        change (data);
        return data;
    };

    // The writer uses more specific codes than the reader for the same fault (badName, tooLarge,
    // badExtraKey where the reader says damaged). The duplicate cases add "mix" and "note", which
    // makePreset already holds.
    const WriterRefusal cases[] = {
        { "bad product code", with ([] (PresetData& d) { d.product = "On x1"; }), ResultCode::damaged, "Bad product code." },
        { "untrimmed name", with ([] (PresetData& d) { d.name = "Drum Bus "; }), ResultCode::badName,
          "The name must be trimmed before saving." },
        { "empty name", with ([] (PresetData& d) { d.name = ""; }), ResultCode::badName, "A preset needs a name." },
        { "4097 parameters", with ([] (PresetData& d) { d.params.assign (4097, { "p", 0.0f }); }), ResultCode::tooLarge,
          "Too many settings to save." },
        { "17 extras", with ([] (PresetData& d) { d.extras.assign (17, { "k", "" }); }), ResultCode::tooLarge,
          "Too many settings to save." },
        { "id with a space", with ([] (PresetData& d) { d.params.push_back ({ "a b", 0.0f }); }), ResultCode::damaged,
          "A parameter could not be saved: a b" },
        { "infinity", with ([] (PresetData& d) { d.params.push_back ({ "inf", INFINITY }); }), ResultCode::damaged,
          "A parameter could not be saved: inf" },
        { "NaN", with ([] (PresetData& d) { d.params.push_back ({ "nan", floatOf (0x7fc00000u) }); }), ResultCode::damaged,
          "A parameter could not be saved: nan" },
        { "duplicate parameter id", with ([] (PresetData& d) { d.params.push_back ({ "mix", 0.25f }); }), ResultCode::damaged,
          "A parameter could not be saved: mix" },
        { "bad extra key", with ([] (PresetData& d) { d.extras.push_back ({ "a/b", "" }); }), ResultCode::badExtraKey,
          "An extra's key is not valid or is used twice: a/b" },
        { "duplicate extra key", with ([] (PresetData& d) { d.extras.push_back ({ "note", "again" }); }),
          ResultCode::badExtraKey, "An extra's key is not valid or is used twice: note" },
        { "extra value too long",
          with ([] (PresetData& d) { d.extras.push_back ({ "big", std::string (kMaxExtraValueBytes + 1, 'a') }); }),
          ResultCode::tooLarge, "An extra could not be saved: big" },
    };

    for (const auto& c : cases)
    {
        // Seeded with text so that the check below proves a refused write clears the output.
        std::string text = "stale";
        const auto result = writePresetText (c.data, text);

        EXPECT_EQ (result.code, c.code) << c.label;
        EXPECT_EQ (result.message, c.message) << c.label;
        EXPECT_TRUE (text.empty()) << c.label;
    }
}

TEST (PresetFormat, WriterSizeLimitIsExactlyOneMebibyteLessThirtyTwo)
{
    // The first extra is at its limit; the second is sized so the text before the end line is
    // exactly at, then one byte over, 1,048,544 bytes.
    const auto make = [] (std::size_t secondLength) {
        // The first extra is at its value limit, so only the second one needs to grow to reach the
        // size limit.
        auto data = makePreset();
        data.extras = { { "a", std::string (kMaxExtraValueBytes, 'q') }, { "b", std::string (secondLength, 'q') } };
        return data;
    };

    std::string text;
    ASSERT_TRUE (writePresetText (make (0), text).ok());
    // 21 is the end line: "end ", 16 hex digits and LF, as in kGolden. What remains is the body
    // with an empty second value.
    const auto bodyWithoutSecond = text.size() - 21;
    // fits is the second value's length that brings the body to exactly kMaxPresetBodyBytes.
    const auto fits = kMaxPresetBodyBytes - bodyWithoutSecond;

    ASSERT_TRUE (writePresetText (make (fits), text).ok());
    // The whole text is the body at its limit plus the 21-byte end line.
    EXPECT_EQ (text.size(), kMaxPresetBodyBytes + 21);

    const auto result = writePresetText (make (fits + 1), text);
    EXPECT_EQ (result.code, ResultCode::tooLarge);
    EXPECT_EQ (result.message, "The preset is too large to save.");
    // The over-limit write is refused and clears the text left by the write before it.
    EXPECT_TRUE (text.empty());
}

//==============================================================================
TEST (PresetText, HexFormattingAndParsing)
{
    // formatHex pads with zeros to the width and keeps only the low digits when the value is
    // wider: 0xabc at width 2 gives "bc". Digits are lower case.
    EXPECT_EQ (formatHex (0x3f000000u, 8), "3f000000");
    EXPECT_EQ (formatHex (0xabcu, 2), "bc");
    EXPECT_EQ (formatHex (0, 16), "0000000000000000");

    std::uint64_t value = 0;
    // Sixteen hex digits fill 64 bits; the seventeen-digit input below is refused, as are
    // upper-case digits, empty input, a leading space and a sign.
    EXPECT_TRUE (parseHex ("ffffffffffffffff", value));
    EXPECT_EQ (value, ~0ull);
    EXPECT_TRUE (parseHex ("0a", value));
    EXPECT_EQ (value, 10u);

    for (const char* bad : { "", "0A", "g", "11111111111111111", " 1", "-1" })
        EXPECT_FALSE (parseHex (bad, value)) << bad;
}

TEST (PresetText, EscapingCoversEveryControlByte)
{
    // The length 7 is given so every byte is kept. Backslash, LF and CR get short escapes; TAB and
    // DEL become \x forms; space and the high byte 0xe9 pass through unchanged.
    EXPECT_EQ (escapeValue (std::string ("\\\n\r\t\x7f \xe9", 7)), "\\\\\\n\\r\\x09\\x7f \xe9");

    std::string value;
    // The reader accepts a raw control byte but, by the cases below, refuses a lone backslash, a
    // short or non-hex \x escape and any unknown escape letter.
    EXPECT_TRUE (unescapeValue ("raw\ttab", value)); // a raw TAB a writer should have escaped
    EXPECT_EQ (value, "raw\ttab");

    for (const char* bad : { "\\", "\\x", "\\x0", "\\xG0", "\\q" })
        EXPECT_FALSE (unescapeValue (bad, value)) << bad;
}

TEST (PresetText, CodeIdAndKeyRules)
{
    // By these cases a product code is 1 to 16 characters and accepts underscore and hyphen but
    // not a dot.
    EXPECT_TRUE (isValidProductCode ("Onx1"));
    EXPECT_TRUE (isValidProductCode ("a_b-C"));
    EXPECT_TRUE (isValidProductCode (std::string (16, 'a')));
    EXPECT_FALSE (isValidProductCode (std::string (17, 'a')));
    EXPECT_FALSE (isValidProductCode (""));
    EXPECT_FALSE (isValidProductCode ("a.b"));

    // A parameter id may be up to 128 bytes and may hold '!' and '~', but not a space or bytes
    // above ASCII.
    EXPECT_TRUE (isValidParameterId ("eq_low!~"));
    EXPECT_TRUE (isValidParameterId (std::string (128, 'x')));
    EXPECT_FALSE (isValidParameterId (std::string (129, 'x')));
    EXPECT_FALSE (isValidParameterId ("a b"));
    EXPECT_FALSE (isValidParameterId ("\xc3\xa9"));

    // An extra key accepts '.', '-' and '_' but not ':'; 65 characters is too long.
    EXPECT_TRUE (isValidExtraKey ("ui.scale-2_x"));
    EXPECT_FALSE (isValidExtraKey (std::string (65, 'k')));
    EXPECT_FALSE (isValidExtraKey ("a:b"));
}

//==============================================================================
TEST (PresetFormat, SeedCorpusHoldsValidAndBrokenFiles)
{
    // The fuzz target starts from these files: the valid ones must read, the broken ones must not.
    int valid = 0, broken = 0;

    // TESSEL_CORPUS_DIR is set at build time; every file in it is read and judged, whatever its
    // name.
    for (const auto& entry : std::filesystem::directory_iterator (TESSEL_CORPUS_DIR))
    {
        const auto name = entry.path().filename().string();
        PresetData data;
        const auto result = parsePresetText (tessel::test::readBytes (entry.path()), "Onx1", data);

        // rfind with position 0 only matches at the start, so this tests for the "valid-" prefix;
        // any other name counts as a broken file.
        if (name.rfind ("valid-", 0) == 0)
        {
            EXPECT_EQ (result.code, ResultCode::success) << name << ": " << result.message;
            ++valid;
        }
        else
        {
            EXPECT_NE (result.code, ResultCode::success) << name;
            ++broken;
        }
    }

    // Requiring at least two of each makes an empty or wrongly named corpus fail instead of
    // passing with no checks.
    EXPECT_GE (valid, 2);
    EXPECT_GE (broken, 2);
}
