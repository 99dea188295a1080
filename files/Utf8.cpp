/*
 * Reads and writes UTF-8 one character at a time. decodeUtf8 is the strict reader: isValidUtf8
 * walks a text with it, and withScalarValuesOnly copies what it accepts and replaces the rest with
 * U+FFFD. prefixOfWholeCharacters works from byte patterns alone. appendUtf8 writes, refusing the
 * same surrogates and out-of-range values the reader rejects.
 */
#include "Utf8.h"

namespace tessel::files
{

std::size_t decodeUtf8 (std::string_view text, std::size_t position, char32_t& codePoint) noexcept
{
    if (position >= text.size())
        return 0;

    const auto lead = static_cast<unsigned char> (text[position]);

    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }

    std::size_t length = 0;
    char32_t value = 0;
    // The least value this length may encode; below it the form is over-long, as C0 80 decodes to
    // 0, under 0x80.
    char32_t smallest = 0;

    if (lead >= 0xC0 && lead <= 0xDF)
    {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF7)
    {
        length = 4;
        value = lead & 0x07u;
        smallest = 0x10000;
    }
    else
    {
        return 0; // a continuation byte or 0xF8..0xFF where a character should start
    }

    // Cannot wrap: position is already known to be below the size.
    if (text.size() - position < length)
        return 0;

    for (std::size_t i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char> (text[position + i]);

        if ((next & 0xC0u) != 0x80u)
            return 0;

        // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }

    // ED A0 80 decodes to the surrogate 0xD800, and F4 90 80 80 to 0x110000; both end here.
    if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;

    codePoint = value;
    return length;
}

std::string withScalarValuesOnly (std::string_view text)
{
    constexpr std::string_view replacement = "\xef\xbf\xbd"; // U+FFFD
    std::string result;
    result.reserve (text.size());

    for (std::size_t position = 0; position < text.size();)
    {
        char32_t ignored = 0;

        if (const auto length = decodeUtf8 (text, position, ignored); length != 0)
        {
            result.append (text, position, length);
            position += length;
            continue;
        }

        // One character as the framework reads it: the lead byte and the continuation bytes
        // its top bits announce, as far as they are there.
        const auto lead = static_cast<unsigned char> (text[position++]);
        // Three also covers 0xF8..0xFF, whose top bits announce no count.
        std::size_t continuations = 3;

        if (lead < 0xC0)
            continuations = 0;
        else if (lead < 0xE0)
            continuations = 1;
        else if (lead < 0xF0)
            continuations = 2;

        // Stops at the first byte that is no continuation, so a valid character after a broken one
        // is kept. ED A0 B0 thus becomes one U+FFFD, while each stray 0x80 becomes its own.
        for (std::size_t i = 0; i < continuations && position < text.size() && (static_cast<unsigned char> (text[position]) & 0xC0u) == 0x80u; ++i)
            ++position;

        result += replacement;
    }

    return result;
}

bool isValidUtf8 (std::string_view text) noexcept
{
    for (std::size_t position = 0; position < text.size();)
    {
        char32_t ignored = 0;
        const auto length = decodeUtf8 (text, position, ignored);

        if (length == 0)
            return false;

        position += length;
    }

    return true;
}

std::string_view prefixOfWholeCharacters (std::string_view text, std::size_t maxBytes) noexcept
{
    if (text.size() <= maxBytes)
        return text;

    // The first byte left out starts a character unless it continues one.
    auto length = maxBytes;

    // text[length] exists because the text is longer than maxBytes. With C3 A9 and maxBytes 1,
    // byte A9 continues a character, so the cut falls back to 0.
    while (length > 0 && (static_cast<unsigned char> (text[length]) & 0xC0u) == 0x80u)
        --length;

    return text.substr (0, length);
}

bool appendUtf8 (char32_t codePoint, std::string& out)
{
    // Checked before any byte is written, so a refused value leaves out unchanged.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return false;

    const auto byte = [&out] (char32_t b) { out.push_back (static_cast<char> (static_cast<unsigned char> (b))); };

    if (codePoint < 0x80)
    {
        byte (codePoint);
    }
    else if (codePoint < 0x800)
    {
        byte (0xC0 | (codePoint >> 6));
        byte (0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        byte (0xE0 | (codePoint >> 12));
        byte (0x80 | ((codePoint >> 6) & 0x3F));
        byte (0x80 | (codePoint & 0x3F));
    }
    else
    {
        // 0x1F600 becomes F0 9F 98 80.
        byte (0xF0 | (codePoint >> 18));
        byte (0x80 | ((codePoint >> 12) & 0x3F));
        byte (0x80 | ((codePoint >> 6) & 0x3F));
        byte (0x80 | (codePoint & 0x3F));
    }

    return true;
}

} // namespace tessel::files
