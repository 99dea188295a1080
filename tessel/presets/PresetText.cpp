/*
 * Byte-level text helpers for preset files: a seeded FNV-1a hash, hex in a fixed lower-case form,
 * checks on identifier bytes, a reversible escape for extra values and an LF line reader. Hex is
 * written and read in lower case only, so formatHex output of up to 16 digits parses with
 * parseHex, and escapeValue output unescapes with unescapeValue. The functions read only their
 * arguments and constant tables.
 */
#include "PresetText.h"

namespace tessel::presets
{

namespace
{
    constexpr char kHexDigits[] = "0123456789abcdef";

    bool isAsciiLetterOrDigit (unsigned char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    int lowerHexValue (char c) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }
}

std::uint64_t hashPresetText (std::string_view bytes) noexcept
{
    auto h = kPresetHashBasis;

    for (const char c : bytes)
    {
        // Each byte is taken as unsigned so that bytes 0x80..0xFF mix in the same way whether or
        // not char is signed.
        h ^= static_cast<unsigned char> (c);
        h *= kPresetHashPrime; // unsigned: wraps modulo 2^64
    }

    return h;
}

std::string formatHex (std::uint64_t value, int width)
{
    if (width <= 0)
        return {};

    std::string text (static_cast<std::size_t> (width), '0');

    // Digits are filled from the right, and the loop stops once value reaches zero, leaving the
    // preset zeros in place; bits above 4 * width are dropped. Example: formatHex (0x2F, 4) gives
    // "002f".
    for (int i = width - 1; i >= 0 && value != 0; --i)
    {
        text[static_cast<std::size_t> (i)] = kHexDigits[value & 0xFu];
        value >>= 4;
    }

    return text;
}

bool parseHex (std::string_view text, std::uint64_t& value) noexcept
{
    // With at most 16 digits, the 64-bit shift-and-or below cannot lose any bits.
    if (text.empty() || text.size() > 16)
        return false;

    std::uint64_t result = 0;

    for (const char c : text)
    {
        const auto digit = lowerHexValue (c);

        if (digit < 0)
            return false;

        result = (result << 4) | static_cast<std::uint64_t> (digit);
    }

    value = result;
    return true;
}

bool isValidProductCode (std::string_view code) noexcept
{
    if (code.empty() || code.size() > 16)
        return false;

    for (const char c : code)
    {
        const auto u = static_cast<unsigned char> (c);

        if (! (isAsciiLetterOrDigit (u) || u == '_' || u == '-'))
            return false;
    }

    return true;
}

bool isValidParameterId (std::string_view id) noexcept
{
    if (id.empty() || id.size() > 128)
        return false;

    for (const char c : id)
    {
        const auto u = static_cast<unsigned char> (c);

        if (u < 0x21 || u > 0x7E)
            return false;
    }

    return true;
}

bool isValidExtraKey (std::string_view key) noexcept
{
    if (key.empty() || key.size() > 64)
        return false;

    for (const char c : key)
    {
        const auto u = static_cast<unsigned char> (c);

        if (! (isAsciiLetterOrDigit (u) || u == '.' || u == '_' || u == '-'))
            return false;
    }

    return true;
}

std::string escapeValue (std::string_view raw)
{
    std::string out;
    out.reserve (raw.size());

    for (const char c : raw)
    {
        const auto u = static_cast<unsigned char> (c);

        if (u == '\\')
        {
            out += "\\\\";
        }
        else if (u == '\n')
        {
            out += "\\n";
        }
        else if (u == '\r')
        {
            out += "\\r";
        }
        else if (u < 0x20 || u == 0x7F)
        {
            // Example: byte 0x1B becomes "\x1b" in lower case, which is the only case
            // unescapeValue accepts.
            out += "\\x";
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 0xFu];
        }
        else
        {
            out += c;
        }
    }

    return out;
}

bool unescapeValue (std::string_view escaped, std::string& value)
{
    value.clear();

    for (std::size_t i = 0; i < escaped.size(); ++i)
    {
        // This is checked before each byte is added, so value may reach exactly
        // kMaxExtraValueBytes, but any further input fails.
        if (value.size() >= kMaxExtraValueBytes)
            return false; // one more byte would pass the limit

        const char c = escaped[i];

        if (c != '\\')
        {
            value += c;
            continue;
        }

        if (i + 1 >= escaped.size())
            return false;

        const char kind = escaped[++i];

        if (kind == '\\')
        {
            value += '\\';
        }
        else if (kind == 'n')
        {
            value += '\n';
        }
        else if (kind == 'r')
        {
            value += '\r';
        }
        else if (kind == 'x')
        {
            // Here i points at the 'x', so the digits at i + 1 and i + 2 both exist only when at
            // least 3 bytes remain.
            if (escaped.size() - i < 3)
                return false;

            const auto high = lowerHexValue (escaped[i + 1]);
            const auto low = lowerHexValue (escaped[i + 2]);

            if (high < 0 || low < 0)
                return false;

            value += static_cast<char> (static_cast<unsigned char> (high * 16 + low));
            i += 2;
        }
        else
        {
            return false;
        }
    }

    return true;
}

bool readLine (std::string_view text, std::size_t& position, std::string_view& line) noexcept
{
    if (position >= text.size())
        return false;

    const auto end = text.find ('\n', position);

    // A CR before the LF stays in the line. A last line with no LF is refused, and position keeps
    // its old value.
    if (end == std::string_view::npos)
        return false;

    line = text.substr (position, end - position);
    position = end + 1;
    return true;
}

} // namespace tessel::presets
