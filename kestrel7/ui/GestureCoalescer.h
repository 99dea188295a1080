#pragma once

#include "kestrel7/ui/Feel.h"
#include "kestrel7/ui/MillisecondClock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kestrel7::ui
{

/** Groups a run of wheel or key steps on one parameter into one host gesture: the first step
    begins it, each step sets a value notifying the host, and the gesture ends once idleMs
    (400 ms) have passed without a step, checked by a 60 ms timer, or at once on flush, on a
    change of parameter and on destruction. Hosts then record one undo step and one automation
    edit per run instead of one per notch.

    A host may call back into us from inside beginChangeGesture or setValueNotifyingHost; steps
    arriving during such a call are dropped and an end asked for during it is carried out when
    the call returns, so gestures never nest.
    Message thread only.
*/
class GestureCoalescer
{
public:
    /** Gesture end after this much inactivity, ms. */
    static constexpr int defaultIdleMs = 400;

    /** How often the idle time is checked, ms. */
    static constexpr int timerIntervalMs = 60;

    GestureCoalescer();

    /** Ends any open gesture; a timer callback or step still running keeps the state alive but
        opens nothing new.
    */
    ~GestureCoalescer();

    /** Sets the parameter the steps apply to (not owned; may be null). A different parameter
        ends the open gesture at once; the same one keeps it.
    */
    void setParameter (juce::RangedAudioParameter* parameter);

    /** Applies steps grid steps (positive = up) to the parameter inside the open gesture,
        opening one if needed. fine takes the feel's fine step.
    */
    void nudge (int steps, const Feel& feel, bool fine);

    /** A wheel event too small for a whole step keeps an open gesture from ending. */
    void keepAlive();

    /** Ends the open gesture now. */
    void flush();

    /** True while a host gesture is open. */
    bool isGestureOpen() const noexcept;

    /** Replaces the clock that measures idle time (tests drive it by hand). */
    void setClock (MillisecondClock clock);

    /** One check of the idle timer: what the 60 ms timer runs. Tests call it directly. */
    void checkIdle();

    /** True while the idle timer runs. */
    bool isIdleTimerRunning() const noexcept;

    struct State;

private:
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GestureCoalescer)
};

} // namespace kestrel7::ui
