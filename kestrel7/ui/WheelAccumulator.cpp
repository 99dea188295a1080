#include "kestrel7/ui/WheelAccumulator.h"

#include <cmath>

namespace kestrel7::ui
{

namespace
{
    constexpr juce::int64 pauseMs = 500;   // a longer pause starts afresh
    constexpr float notchPerStep = 0.42f;  // one notch of a typical wheel is about 0.42
    constexpr float smoothPerStep = 0.06f; // trackpad movement that makes one step

    // No real wheel event comes near this many steps; the bound keeps the conversion to int
    // defined for whatever a driver reports.
    constexpr float maxSteps = 1.0e6f;

    int truncatedSteps (float steps)
    {
        return (int) juce::jlimit (-maxSteps, maxSteps, steps);
    }
}

int WheelAccumulator::consume (const juce::MouseWheelDetails& wheel, juce::int64 eventTimeMs)
{
    // Horizontal movement counts with its sign inverted, so scrolling right steps down.
    auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;

    if (wheel.isReversed)
        delta = -delta;

    // A non-finite delta (a broken driver) is treated like no movement at all.
    if (delta == 0.0f || ! std::isfinite (delta))
        return 0;

    if (eventTimeMs - lastEventMs > pauseMs)
        remainder = 0.0f;

    lastEventMs = eventTimeMs;

    if (! wheel.isSmooth)
    {
        remainder = 0.0f;
        const auto steps = juce::jmax (1, truncatedSteps (std::round (std::abs (delta) / notchPerStep)));
        return delta < 0.0f ? -steps : steps;
    }

    auto carried = remainder;

    // A reversal drops what was collected in the other direction.
    if (carried != 0.0f && (carried < 0.0f) != (delta < 0.0f))
        carried = 0.0f;

    const auto sum = delta + carried;
    const auto steps = truncatedSteps (sum / smoothPerStep);
    remainder = std::abs ((float) steps) < maxSteps ? sum - (float) steps * smoothPerStep : 0.0f;
    return steps;
}

} // namespace kestrel7::ui
