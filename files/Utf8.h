#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel::files
{

/** Decodes the UTF-8 character that starts at `position`.

    Strict: no over-long forms, no surrogates, nothing above U+10FFFF, no lead bytes 0xF8..0xFF
    and no stray continuation bytes. Returns the number of bytes of the character (1 to 4) and
    stores its code point, or returns 0 when the bytes there are not a valid character (also at
    or past the end). Pure; any thread.
*/
std::size_t decodeUtf8 (std::string_view text, std::size_t position, char32_t& codePoint) noexcept;

/** True when the whole text is valid UTF-8 as decodeUtf8 reads it (the empty text is). */
bool isValidUtf8 (std::string_view text) noexcept;

/** The text with each character that is not a Unicode scalar value replaced by U+FFFD: a
    surrogate (also each half of a CESU-8 pair), a value above U+10FFFF, an over-long form, a
    lead byte with its continuation bytes missing or a stray continuation byte. A character is
    what the framework's UTF-8 reader takes as one: a lead byte with the continuation bytes that
    follow it, at most three. Valid text comes back unchanged. Pure; any thread.
*/
std::string withScalarValuesOnly (std::string_view text);

/** The longest start of `text` of at most `maxBytes` bytes that ends between two characters, so
    a text cut to it never ends inside one (a character as decodeUtf8 reads it; where the text
    is not valid UTF-8, the cut steps back over continuation bytes). The whole text when it is
    short enough. Pure; any thread.
*/
std::string_view prefixOfWholeCharacters (std::string_view text, std::size_t maxBytes) noexcept;

/** Appends the UTF-8 form of a code point; false (nothing appended) for a surrogate or a value
    above U+10FFFF. */
bool appendUtf8 (char32_t codePoint, std::string& out);

} // namespace tessel::files
