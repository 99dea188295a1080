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

/** Appends the UTF-8 form of a code point; false (nothing appended) for a surrogate or a value
    above U+10FFFF. */
bool appendUtf8 (char32_t codePoint, std::string& out);

} // namespace tessel::files
