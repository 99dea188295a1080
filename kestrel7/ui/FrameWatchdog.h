#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace kestrel7::ui
{

/** A timer-driven frame clock for hosts that deliver no vertical blank. While its owner is
    active it calls onFrame with the measured frame interval in milliseconds, from warmUpSeconds
    after the owner became active or after the last external frame, whichever is later. So while
    another frame source (the display's vertical blank) reports its frames through
    noteExternalFrame, the watchdog stays quiet, and it takes over once they stop.
    Message thread only.
*/
class FrameWatchdog : public juce::Timer
{
public:
    /** A clock in seconds; replaceable so tests can drive time. */
    using Clock = std::function<double()>;

    FrameWatchdog();
    ~FrameWatchdog() override;

    std::function<void (float)> onFrame; ///< receives the frame interval in ms; may be empty
    std::function<bool()> isActive;      ///< the owner is showing; empty counts as always active
    double warmUpSeconds = 0.25;         ///< quiet time after becoming active or after an external frame
    int framesPerSecond = 30;            ///< timer rate; 0 or less stops the timer
    Clock clock;                         ///< seconds; the high-resolution millisecond counter by default

    /** Starts (or, for a rate of 0 or less, stops) the timer at framesPerSecond: every
        1000 / framesPerSecond ms, integer division.
    */
    void start();

    /** Tells the watchdog that another source just drove a frame: it stays quiet until
        warmUpSeconds have passed without one. Message thread.
    */
    void noteExternalFrame();

    /** One tick of the clock; called by the timer, or directly by a test. */
    void timerCallback() override;

private:
    double activeSince = -1.0;       // seconds; -1 while inactive
    double lastTickTime = -1.0;      // seconds of the last frame call; -1 when none since the last pause
    double lastExternalFrame = -1.0; // seconds of the last external frame; -1 when none yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrameWatchdog)
};

} // namespace kestrel7::ui
