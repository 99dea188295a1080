#pragma once

#include <juce_core/juce_core.h>

namespace tessel::updates
{

/** Compares two dotted version texts part by part: negative when a is older than b, 0 when they
    name the same version, positive when a is newer.

    Missing parts count as "0", so "1.2" equals "1.2.0". Parts made only of digits compare as
    numbers of any length (leading zeros ignored, then the longer run is larger, then digit by
    digit), so "10" beats "9" and forty-digit parts neither overflow nor wrap. Any other part
    compares as text, so "1.2.3b" is newer than "1.2.3". Pure; any thread.
*/
int compareVersions (const juce::String& a, const juce::String& b);

} // namespace tessel::updates
