#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrel7::ui
{

/** Turns mouse-wheel movement into whole control steps. A notched wheel steps at once; a smooth
    (trackpad) wheel collects its small deltas until they make a step. The time comes with each
    event (its own time stamp), so the accumulator reads no clock of its own.
    One per control; message thread.
*/
struct WheelAccumulator
{
    /** The signed number of whole steps for one wheel event, 0 when none.
        eventTimeMs is the event's time stamp in milliseconds; a pause of more than 500 ms
        since the last event with movement drops any collected rest.
    */
    int consume (const juce::MouseWheelDetails& wheel, juce::int64 eventTimeMs);

    float remainder = 0.0f;      ///< smooth movement not yet turned into a step
    juce::int64 lastEventMs = 0; ///< time stamp of the last event with movement, ms
};

} // namespace kestrel7::ui
