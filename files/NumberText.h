#pragma once

#include <string_view>

namespace tessel::files
{

/** strtod in the "C" locale, whatever locale the process runs in: `end` (when not null) receives
    the first character not read and errno is set, as strtod does them. Any thread.
*/
double strtodInCLocale (const char* text, char** end);

/** The number at the start of `text` as the C library's strtod reads it in the "C" locale,
    whatever locale the process runs in: white space, a sign, then decimal digits with a point
    and an exponent, a hexadecimal number ("0x1.8p3"), "inf", "infinity" or "nan". Digits past
    a double's precision round as strtod rounds them; an exponent too large gives infinity with
    the number's sign, one too small zero (or the nearest subnormal). Reading stops at the first
    character that is not part of the number; a text that starts with none gives 0.
    Pure; any thread.
*/
double readDouble (std::string_view text);

/** The whole number at the start of `text` as strtoll reads it in base 10: white space, a
    sign, then decimal digits. A number beyond the range of long long gives the nearer end of
    it; a text that starts with none gives 0. Pure; any thread.
*/
long long readInteger (std::string_view text) noexcept;

/** True when `text` is a whole number as the framework writes one (an optional "-", then decimal
    digits, nothing else) whose value an int holds with its sign turned: such a number the
    framework's integer reader (juce::String::getIntValue) reads exactly. That reader wraps a
    larger one, and its negation of -2147483648 overflows. Pure; any thread.
*/
bool isPlainInt (std::string_view text) noexcept;

/** True when `text` is a number as the framework writes one (an optional "-", decimal digits,
    optionally a point and more digits, optionally an exponent: "e" or "E", a sign and at most
    three digits, nothing else) of at most 18 digits before the exponent: such a number the
    framework's reader of doubles (juce::String::getDoubleValue) reads as strtod does. That reader
    drops the digits past its 18th after a point and wraps a long exponent. Pure; any thread.
*/
bool isPlainDecimal (std::string_view text) noexcept;

} // namespace tessel::files
