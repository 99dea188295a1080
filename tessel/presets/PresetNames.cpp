/*
 * Turns a name the user typed into a checked name, and then into a file stem without the
 * characters that Windows refuses. validatePresetName trims spaces and rejects bad names.
 * presetFileStem maps the cleaned name one code point at a time, guards device names, and cuts a
 * long stem to a prefix plus the hash suffix from longNameStemSuffix. stemBeforeLongNameSuffix
 * gets that prefix back from a stem so long names can be matched.
 */
#include "PresetNames.h"

#include "PresetText.h"
#include "files/Utf8.h"

namespace tessel::presets
{

namespace
{
    bool isForbiddenInName (char32_t c) noexcept
    {
        // Control characters, and the invisible direction marks and separators that could make a
        // name look like a different one in a menu.
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
               || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
    }

    // These are the ASCII bytes that Windows refuses in file names: nine punctuation marks, DEL
    // and every control byte below 0x20.
    bool isForbiddenInFileName (unsigned char c) noexcept
    {
        switch (c)
        {
            case '"':
            case '*':
            case '/':
            case ':':
            case '<':
            case '>':
            case '?':
            case '\\':
            case '|':
            case 0x7F:
                return true;
            default:
                return c < 0x20;
        }
    }

    char lowerAscii (char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
    }

    void trimTrailingDotsAndSpaces (std::string& text)
    {
        while (! text.empty() && (text.back() == '.' || text.back() == ' '))
            text.pop_back();
    }

    /** Windows treats these base names as devices, whatever extension follows. */
    bool isReservedDeviceName (std::string_view stem)
    {
        // Only the part before the first full stop counts, so "con.txt" and "CON" are both caught;
        // with no full stop, find returns npos and substr keeps the whole stem.
        std::string base (stem.substr (0, stem.find ('.')));

        for (auto& c : base)
            c = lowerAscii (c);

        if (base == "con" || base == "prn" || base == "aux" || base == "nul")
            return true;

        // Example: "com1" gets to the check below with rest "1" and matches, while "com10" has
        // rest "10" and does not.
        if (base.size() < 4 || (base.compare (0, 3, "com") != 0 && base.compare (0, 3, "lpt") != 0))
            return false;

        const auto rest = std::string_view (base).substr (3);

        // A single digit, or a superscript one, two or three.
        return (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') || rest == "\xC2\xB9" || rest == "\xC2\xB2"
               || rest == "\xC2\xB3";
    }
}

Result validatePresetName (std::string_view name, std::string& cleaned)
{
    cleaned.clear();

    if (! files::isValidUtf8 (name))
        return Result::failure (ResultCode::badName, Messages::nameNotText);

    // Only U+0020 spaces are trimmed: a tab fails in the loop as a control character, and other
    // blanks are kept.
    const auto first = name.find_first_not_of (' ');

    if (first == std::string_view::npos)
        return Result::failure (ResultCode::badName, Messages::nameEmpty);

    // Example: "  Mix  " gives first 2 and last non-space 4, so the length is 4 - 2 + 1 = 3 and
    // trimmed is "Mix".
    const auto trimmed = name.substr (first, name.find_last_not_of (' ') - first + 1);

    std::size_t codePoints = 0;
    bool onlyFullStops = true;

    for (std::size_t position = 0; position < trimmed.size();)
    {
        char32_t c = 0;
        position += files::decodeUtf8 (trimmed, position, c); // valid: checked above

        if (isForbiddenInName (c))
            return Result::failure (ResultCode::badName, Messages::nameControl);

        ++codePoints;
        // The trimmed text is never empty here, so the flag stays true only for names made of full
        // stops alone, such as "." or "...".
        onlyFullStops = onlyFullStops && c == '.';
    }

    if (codePoints > kMaxPresetNameCodePoints)
        return Result::failure (ResultCode::badName, Messages::nameTooLong);

    if (onlyFullStops)
        return Result::failure (ResultCode::badName, Messages::nameDotsOnly);

    cleaned.assign (trimmed);
    return Result::success();
}

std::string presetFileStem (std::string_view name)
{
    std::string stem;
    stem.reserve (name.size());

    for (std::size_t position = 0; position < name.size();)
    {
        char32_t c = 0;
        const auto length = files::decodeUtf8 (name, position, c);

        if (length == 0)
        {
            stem += '_'; // not a character: replace this one byte and go on with the next
            ++position;
            continue;
        }

        // ASCII is filtered byte by byte, and each decoded U+0080..U+009F control becomes one
        // underscore. Every other character is copied as its own UTF-8 bytes.
        if (c < 0x80)
            stem += isForbiddenInFileName (static_cast<unsigned char> (c)) ? '_' : static_cast<char> (c);
        else if (c <= 0x9F)
            stem += '_';
        else
            stem.append (name.substr (position, length));

        position += length;
    }

    // Example: "..." becomes "_.." here and "_" after the trailing trim.
    if (! stem.empty() && stem.front() == '.')
        stem.front() = '_';

    trimTrailingDotsAndSpaces (stem);

    if (stem.empty())
        stem = "preset";

    // Example: "Con" is lowered to "con" only inside the check, so it is stored as "_Con".
    if (isReservedDeviceName (stem))
        stem.insert (stem.begin(), '_');

    if (stem.size() > kMaxPresetStemBytes)
    {
        // Keep 87 bytes, a hyphen and 8 hash digits: 96 bytes at most. The hash is taken over the
        // name, so long names that differ only in replaced characters still get distinct files.
        constexpr std::size_t keep = 87;
        auto cut = keep;

        // This steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls on the start
        // of a character and no code point is split.
        while (cut > 0 && (static_cast<unsigned char> (stem[cut]) & 0xC0u) == 0x80u)
            --cut;

        stem.resize (cut);
        trimTrailingDotsAndSpaces (stem);
        stem += longNameStemSuffix (name);
    }

    return stem;
}

std::string longNameStemSuffix (std::string_view name)
{
    return "-" + formatHex (hashPresetText (name) & 0xFFFFFFFFull, 8);
}

std::optional<std::string_view> stemBeforeLongNameSuffix (std::string_view stem)
{
    constexpr std::size_t hashDigits = 8;

    // A stem of 9 bytes or fewer has no room for a prefix, the hyphen and 8 digits. Example:
    // "Abc-0123abcd" gives "Abc", but "Abc-0123ABCD" gives nothing.
    if (stem.size() <= hashDigits + 1 || stem[stem.size() - hashDigits - 1] != '-')
        return std::nullopt;

    for (const auto c : stem.substr (stem.size() - hashDigits))
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;

    return stem.substr (0, stem.size() - hashDigits - 1);
}

bool hasPresetExtension (std::string_view fileName) noexcept
{
    // Only the file name's bytes are lowered before the comparison, so the match depends on
    // kPresetExtension being lower case.
    if (fileName.size() < kPresetExtension.size() + 1)
        return false;

    const auto tail = fileName.substr (fileName.size() - kPresetExtension.size());

    for (std::size_t i = 0; i < tail.size(); ++i)
        if (lowerAscii (tail[i]) != kPresetExtension[i])
            return false;

    return true;
}

} // namespace tessel::presets
