#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kestrel7::ui
{

/** Reads a typed number, optionally followed by a unit. White space around the text is ignored;
    when unit is not empty and the text ends with it (in any case, with or without a space
    before it) the unit is dropped. The number reads as strtod reads it in the C locale, whatever
    the process locale is: a point is the decimal separator; signs, exponents and hexadecimal
    floats are accepted, and a typed minus sign (U+2212) counts as '-'.
    No value for an empty text, anything left over after the number ("12abc", "1,5", "3 dBs"
    with the unit "dB"), a range error (1e-400), infinity, NaN or a magnitude beyond the largest
    float. Any thread.
*/
std::optional<float> parseNumberWithUnit (const juce::String& text, const juce::String& unit);

} // namespace kestrel7::ui
