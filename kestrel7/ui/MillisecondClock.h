#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kestrel7::ui
{

/** The clock the kit's idle timers read: milliseconds, unsigned 32-bit, wrapping; differences are
    taken modulo 2^32, so a wrap in the middle of a gesture measures correctly.
    Controls take one so that tests can drive time by hand; empty means the framework's
    millisecond counter.
*/
using MillisecondClock = std::function<juce::uint32()>;

/** The clock's reading now: the given clock, or juce::Time::getMillisecondCounter when empty. */
inline juce::uint32 readClock (const MillisecondClock& clock)
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

} // namespace kestrel7::ui
