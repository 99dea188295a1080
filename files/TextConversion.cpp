/*
 * Converts text between UTF-8 and wide strings, reading each character with decodeUtf8 and writing
 * each with appendUtf8, so both directions refuse what those refuse. Where wchar_t has two bytes,
 * characters above U+FFFF travel as surrogate pairs; otherwise one wide unit holds one code point.
 */
#include "TextConversion.h"

#include "Utf8.h"

#include <cstdint>

namespace tessel::files
{

namespace
{
    constexpr bool kWideIsUtf16 = sizeof (wchar_t) == 2;

    /** The longest wide text converted, as the operating systems' own UTF-16 calls accept. */
    constexpr std::size_t kMaxWideUnits = 0x7FFFFFFF;
}

bool toWide (std::string_view utf8, std::wstring& wide)
{
    wide.clear();
    wide.reserve (utf8.size());

    for (std::size_t position = 0; position < utf8.size();)
    {
        char32_t c = 0;
        const auto length = decodeUtf8 (utf8, position, c);

        if (length == 0)
        {
            // Cleared so a failing caller never holds half-converted text.
            wide.clear();
            return false;
        }

        if (kWideIsUtf16 && c >= 0x10000)
        {
            // U+1F600 gives v = 0xF600, so the pair is 0xD83D, 0xDE00.
            const auto v = c - 0x10000;
            wide.push_back (static_cast<wchar_t> (0xD800 + (v >> 10)));
            wide.push_back (static_cast<wchar_t> (0xDC00 + (v & 0x3FF)));
        }
        else
        {
            wide.push_back (static_cast<wchar_t> (c));
        }

        position += length;
    }

    return true;
}

std::string toUtf8 (std::wstring_view wide)
{
    if (wide.size() > kMaxWideUnits)
        return {};

    std::string out;
    out.reserve (wide.size());

    for (std::size_t i = 0; i < wide.size(); ++i)
    {
        auto c = static_cast<char32_t> (static_cast<std::uint32_t> (wide[i]));

        if (kWideIsUtf16)
        {
            // Keeps only the unit's 16 bits, so a unit whose widening added sign bits still reads
            // as its code unit.
            c &= 0xFFFF;

            // Only a high surrogate directly followed by a low one joins; 0xD83D, 0xDE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other surrogate stays as it is, and
            // appendUtf8 refuses it.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size())
            {
                const auto low = static_cast<char32_t> (static_cast<std::uint32_t> (wide[i + 1]) & 0xFFFF);

                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }

        if (! appendUtf8 (c, out)) // an unpaired surrogate or beyond U+10FFFF
            return {};
    }

    return out;
}

} // namespace tessel::files
