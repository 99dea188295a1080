#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::presets
{

/** The starting value of the preset hash.

    Chosen once for this product family ("TsslPrst" in ASCII) and never to be changed: every saved
    preset's end line and every long file name's suffix depend on it, and a build with another
    value would report every existing preset as damaged. It is deliberately not the standard
    FNV-1a offset basis, so a generic FNV-1a tool cannot be mistaken for our checker.
*/
constexpr std::uint64_t kPresetHashBasis = 0x5473736c50727374ull;

/** The 64-bit FNV prime of the hash step. */
constexpr std::uint64_t kPresetHashPrime = 0x100000001b3ull;

/** Largest preset file, in bytes. */
constexpr std::size_t kMaxPresetFileBytes = 0x100000;

/** Largest text before the end line the writer produces (the end line needs 21 bytes, the rest
    is a margin so a written file is always comfortably readable). */
constexpr std::size_t kMaxPresetBodyBytes = kMaxPresetFileBytes - 32;

/** Largest decoded extra value, in bytes. */
constexpr std::size_t kMaxExtraValueBytes = 0x80000;

/** Most parameter lines and extra lines a preset holds. */
constexpr std::size_t kMaxPresetParams = 4096;
constexpr std::size_t kMaxPresetExtras = 16;

/** FNV-1a over the bytes, from kPresetHashBasis. Pure; any thread. */
std::uint64_t hashPresetText (std::string_view bytes) noexcept;

/** Exactly `width` lower-case hex digits of the low 4 * width bits, most significant first. */
std::string formatHex (std::uint64_t value, int width);

/** 1 to 16 digits 0-9 or a-f, most significant first; false for anything else (upper case too). */
bool parseHex (std::string_view text, std::uint64_t& value) noexcept;

/** 1 to 16 bytes of ASCII letters, digits, underscore or hyphen. */
bool isValidProductCode (std::string_view code) noexcept;

/** 1 to 128 bytes of printable ASCII without the space (0x21..0x7E). */
bool isValidParameterId (std::string_view id) noexcept;

/** 1 to 64 bytes of ASCII letters, digits, full stop, underscore or hyphen. */
bool isValidExtraKey (std::string_view key) noexcept;

/** The escaped form of an extra value: backslash, LF, CR, other control bytes and 0x7F escaped;
    every other byte, spaces and 0x80..0xFF included, as it is. */
std::string escapeValue (std::string_view raw);

/** Reverses escapeValue. The value is cleared first; false for an unknown or cut-off escape, an
    upper-case hex digit in a \x escape, or a result longer than kMaxExtraValueBytes. Raw control
    bytes that a writer should have escaped are copied as they are. */
bool unescapeValue (std::string_view escaped, std::string& value);

/** Takes the bytes from `position` up to the next LF and moves `position` past that LF. Bytes
    after the last LF form no line: false, nothing moves. */
bool readLine (std::string_view text, std::size_t& position, std::string_view& line) noexcept;

} // namespace tessel::presets
