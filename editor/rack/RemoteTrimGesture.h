#pragma once

#include "engine/group/Records.h"
#include "kestrel7/ui/MillisecondClock.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace onyx
{
namespace group
{
    class Registry;
}

/** The remote trim gesture on one Channel: a lease on its registry slot that makes the
    Channel's host see one begin and one end around every move made through it. Opening a
    gesture always ends the one held before. Gestures opened by steps (wheel, arrows) end
    on their own 400 ms after the last step, checked every 60 ms; the others end when
    their owner says so. Message thread only.
*/
class RemoteTrimGesture
{
public:
    /** Gesture end after this much time without a step, ms. */
    static constexpr juce::uint32 idleMs = 400;

    /** How often the idle time is checked, ms. */
    static constexpr int timerIntervalMs = 60;

    explicit RemoteTrimGesture (group::Registry& registry);

    /** Lets go of the state: ends the gesture, and a state kept alive by a running call
        never takes a lease again. */
    ~RemoteTrimGesture();

    /** Ends any held gesture, then opens one on the handle that only an explicit end
        closes. False when the lease is refused. */
    bool begin (const group::SlotHandle& handle);

    /** Moves the Channel's trim, dB (clamped to -12..+12). A refused move or NaN ends the
        gesture. */
    void moveTo (float db);

    /** Ends the gesture (the Channel's host hears the end once no call into it runs). */
    void end();

    /** One step of a run: keeps the gesture on this handle (or opens one, ending any other)
        and moves it to db; the gesture then ends 400 ms after the last step. */
    void stepTo (const group::SlotHandle& handle, float db);

    /** A wheel event too small for a step keeps a stepped gesture on this handle alive. */
    void keepAlive (const group::SlotHandle& handle);

    /** True while a gesture is held on this handle and the registry still honours it.
        Takes the registry mutex. */
    bool isActiveFor (const group::SlotHandle& handle) const;

    /** True while a gesture token is held (whether or not the registry still honours it). */
    bool isOpen() const noexcept;

    /** The last trim set through the gesture, dB (the Channel's trim when it began). */
    float value() const noexcept;

    /** Replaces the clock that measures idle time; tests drive it by hand. */
    void setClock (kestrel7::ui::MillisecondClock clock);

    /** What the 60 ms timer runs: ends a stale gesture, or a stepped one after 400 ms
        without a step. Tests call it directly. */
    void checkIdle();

    bool isIdleTimerRunning() const noexcept;

    struct State;

private:
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (RemoteTrimGesture)
};

} // namespace onyx
