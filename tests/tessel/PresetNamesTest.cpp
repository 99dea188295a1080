/*
 * Checks the preset-name rules through tables. validatePresetName must accept or reject each name
 * with a fixed message, and hand back a cleaned name only on success. presetFileStem must map any
 * name to a stem no longer than kMaxPresetStemBytes, and hasPresetExtension must match the
 * extension in any case. Each row's label is streamed into every failed expectation, so one run
 * reports all failing rows instead of stopping at the first.
 */
#include "tessel/presets/PresetNames.h"
#include "tessel/presets/PresetText.h"

#include <gtest/gtest.h>

using namespace tessel::presets;

namespace
{
// Returns an empty string when times is zero or negative; used to build inputs long enough to
// reach the length and cut limits.
std::string repeat (const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// One character but four bytes, so 64 copies make 256 bytes; the rows built from it show that the
// 64 limit counts characters, not bytes.
const std::string kEmoji = "\xF0\x9F\x8E\xB9"; // U+1F3B9, four bytes
}

// One validation row: a null message means the name must be accepted, and cleaned is the expected
// output in both outcomes, empty on every rejection.
struct NameCase
{
    const char* label;
    std::string name;
    const char* message; // nullptr: accepted
    std::string cleaned;
};

TEST (PresetNames, ValidationTable)
{
    constexpr auto control = "Preset names cannot contain control characters.";
    constexpr auto tooLong = "Preset names can be up to 64 characters.";
    constexpr auto notText = "That name is not valid text.";

    const NameCase cases[] = {
        { "trimmed at both ends", "  Drum Bus  ", nullptr, "Drum Bus" },
        { "blanks only", "   ", "A preset needs a name.", "" },
        { "empty", "", "A preset needs a name.", "" },
        { "tab inside", "Drum\tBus", control, "" },
        { "tab at the end is not trimmed", "Drum Bus\t", control, "" },
        { "DEL", "Drum\x7f", control, "" },
        { "C1 control U+0085", "Drum\xC2\x85", control, "" },
        { "U+200F in the middle", "Drum\xE2\x80\x8F"
                                  "Bus",
          control, "" },
        { "U+200F wins over length", repeat ("a", 70) + "\xE2\x80\x8F", control, "" },
        { "U+FEFF", "\xEF\xBB\xBFMix", control, "" },
        { "U+2066", "Mix\xE2\x81\xA6", control, "" },
        { "64 four-byte characters", repeat (kEmoji, 64), nullptr, repeat (kEmoji, 64) },
        { "65 four-byte characters", repeat (kEmoji, 65), tooLong, "" },
        { "three full stops", "...", "Please use letters or numbers in the name.", "" },
        { "letter then full stop", "a.", nullptr, "a." },
        { "full stop then letter", ".a", nullptr, ".a" },
        { "no-break space kept", "\xC2\xA0Mix", nullptr, "\xC2\xA0Mix" },
        { "encoded surrogate", "Mix\xED\xA0\x80", notText, "" },
        { "over-long form", "Mix\xC0\xAF", notText, "" },
        { "lone 0xFF", "Mix\xFF", notText, "" },
        { "cut-off sequence", "Mix\xE2\x80", notText, "" },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", notText, "" },
    };

    for (const auto& c : cases)
    {
        // Preset to a non-empty value so that rows expecting "" prove a rejected name clears the
        // output instead of leaving it untouched.
        std::string cleaned = "stale";
        const auto result = validatePresetName (c.name, cleaned);

        if (c.message == nullptr)
        {
            // On an unexpected failure, the streamed message shows which rule rejected the name.
            EXPECT_EQ (result.code, ResultCode::success) << c.label << ": " << result.message;
            EXPECT_TRUE (result.message.empty()) << c.label;
        }
        else
        {
            EXPECT_EQ (result.code, ResultCode::badName) << c.label;
            EXPECT_EQ (result.message, c.message) << c.label;
        }

        // Checked for accepted and rejected rows alike.
        EXPECT_EQ (cleaned, c.cleaned) << c.label;
    }
}

// One stem row: the input name and the exact stem presetFileStem must produce for it.
struct StemCase
{
    const char* label;
    std::string name;
    std::string stem;
};

TEST (PresetNames, FileStemTable)
{
    // Builds the expected tail of a cut stem: a hyphen and the hash of the whole uncut name,
    // masked to 32 bits and written as 8 hex digits. After 87 kept bytes that gives 87 + 9 = 96
    // bytes, the length the last row keeps uncut.
    const auto hashSuffix = [] (const std::string& name) { return "-" + formatHex (hashPresetText (name) & 0xFFFFFFFFu, 8); };

    const auto hundredLetters = repeat ("a", 100);
    // 86 ASCII bytes and then a three-byte character covering bytes 87..89: the cut falls
    // inside it, so it goes entirely.
    const auto cutInsideCharacter = repeat ("b", 86) + "\xE2\x82\xAC" + repeat ("c", 20);
    // 85 letters, then a full stop and a space at bytes 86 and 87. Cutting after 87 bytes would
    // end the stem in ". ", and those trailing characters are removed, so only the 85 letters
    // precede the suffix.
    const auto dotsBeforeCut = repeat ("d", 85) + ". " + repeat ("e", 20);

    // Device names such as CON, nul and COM1 get a leading underscore only when they are the whole
    // base name before any extension, so auxiliary, com10 and comx stay as they are. An invalid
    // byte turns into one underscore, and the two-byte over-long form turns into two.
    const StemCase cases[] = {
        { "separators and reserved characters", "a/b:c", "a_b_c" },
        { "every character Windows refuses", "<>\"|?*\\", "_______" },
        { "control and C1 characters", "a\tb\xC2\x85"
                                       "c",
          "a_b_c" },
        { "trailing full stop", "Mix.", "Mix" },
        { "trailing full stops and spaces", "Mix . .", "Mix" },
        { "leading full stop", ".hidden", "_hidden" },
        { "only full stops", "...", "_" },
        { "only spaces", "   ", "preset" },
        { "empty", "", "preset" },
        { "CON", "CON", "_CON" },
        { "nul with an extension", "nul.txt", "_nul.txt" },
        { "aux is not a prefix match", "auxiliary", "auxiliary" },
        { "COM1", "COM1", "_COM1" },
        { "lpt9", "lpt9", "_lpt9" },
        { "com10", "com10", "com10" },
        { "comx", "comx", "comx" },
        { "com with superscript two", "com\xC2\xB2", "_com\xC2\xB2" },
        { "no-break space kept", "\xC2\xA0Mix", "\xC2\xA0Mix" },
        { "invalid byte becomes one underscore", "a\xFF"
                                                 "b",
          "a_b" },
        { "over-long form becomes underscores", "a\xC0\xAF"
                                                "b",
          "a__b" },
        { "100 letters", hundredLetters, repeat ("a", 87) + hashSuffix (hundredLetters) },
        { "cut inside a multi-byte character", cutInsideCharacter, repeat ("b", 86) + hashSuffix (cutInsideCharacter) },
        { "full stop and space before the cut", dotsBeforeCut, repeat ("d", 85) + hashSuffix (dotsBeforeCut) },
        { "96 bytes are kept whole", repeat ("f", 96), repeat ("f", 96) },
    };

    for (const auto& c : cases)
    {
        const auto stem = presetFileStem (c.name);
        EXPECT_EQ (stem, c.stem) << c.label;
        // Every row, cut or not, must respect the byte limit.
        EXPECT_LE (stem.size(), kMaxPresetStemBytes) << c.label;
    }

    // Pinned so that a change of the hash or the cut rule, which would orphan saved files, shows.
    EXPECT_EQ (presetFileStem (hundredLetters), repeat ("a", 87) + "-d60867b0");
}

// ':' and '?' both become '_', so these short names yield the same stem "a_b" and would save to
// one file.
TEST (PresetNames, NamesThatDifferInReplacedCharactersShareAFile)
{
    EXPECT_EQ (presetFileStem ("a:b"), presetFileStem ("a?b"));

    // ...unless they are long enough to be cut, where the name's own hash tells them apart.
    EXPECT_NE (presetFileStem (repeat ("x", 100) + ":"), presetFileStem (repeat ("x", 100) + "?"));
}

// A name needs at least one character before ".tspreset", case is ignored, and anything after the
// extension, such as a temporary suffix, makes the match fail.
TEST (PresetNames, PresetExtension)
{
    EXPECT_TRUE (hasPresetExtension ("a.tspreset"));
    EXPECT_TRUE (hasPresetExtension ("A.TSPRESET"));
    EXPECT_FALSE (hasPresetExtension (".tspreset"));
    EXPECT_FALSE (hasPresetExtension ("a.tspreset.tmp-1-0"));
    EXPECT_FALSE (hasPresetExtension ("a.tspresets"));
}
