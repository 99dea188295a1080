#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace tessel::updates
{

/** Reads one JSON text (RFC 8259) from untrusted bytes, or refuses it whole (nullopt).

    Only standard JSON: valid UTF-8, double-quoted strings with the standard escapes (a surrogate
    pair joined into one character), no control characters inside strings, numbers in the
    standard form, true, false, null, white space of space, tab, CR and LF, and nothing after the
    value but white space. No single quotes, comments, NaN or Infinity, byte order mark or
    trailing commas.

    Objects and arrays nest at most maxDepth deep (a lone object or array is 1 deep), counted
    before each is opened. The reader does not recurse, so any text, however nested, is refused
    with the same small stack; the value it returns holds at most maxDepth levels.

    Objects read as juce::DynamicObject (the last of repeated names wins), arrays as var arrays,
    null as a void var. Integers of up to 18 digits read exactly, as int when they fit, else as
    int64; every other number as the nearest double. Refused as well, since a juce::var cannot
    hold them: a number beyond the range of a double (in size or in smallness), a member with an
    empty name and a text holding the character U+0000.

    Pure; any thread.
*/
std::optional<juce::var> readStrictJson (std::string_view text, int maxDepth);

} // namespace tessel::updates
