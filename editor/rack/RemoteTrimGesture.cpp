/*
 * Keeps at most one registry gesture per instance and carries each trim move through it to the
 * registry. begin opens a gesture that only end closes. stepTo opens or reuses one, moves it and
 * arms a timer that closes it after idle time. moveTo clamps each value and forwards it. All state
 * lives in a shared State, and every public method and the timer reach it through a local
 * shared_ptr copy, so a registry call that destroys the owner cannot free the State under the
 * running method. release clears the token before it tells the registry, and the destructor's
 * cleared attached flag stops any later lease.
 */
#include "editor/rack/RemoteTrimGesture.h"

#include "engine/dsp/Constants.h"
#include "engine/group/Registry.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace onyx
{
using group::GestureHandle;
using group::SlotHandle;

namespace
{
    constexpr float trimRangeDb = dsp::kTrimRangeDb;
}

// State is the Timer and is shared-owned, so timerCallback can hold itself alive while release
// calls into the registry.
struct RemoteTrimGesture::State final : juce::Timer,
                                        std::enable_shared_from_this<State>
{
    explicit State (group::Registry& r) : registry (&r) {}
    ~State() override { stopTimer(); }

    group::Registry* registry;
    GestureHandle gesture;
    // Cleared once the owner is gone; each path that would take or keep a lease checks it again
    // after a registry call.
    bool attached = true;
    // True only for a gesture opened by begin, so keepAlive leaves it alone; release resets it.
    bool explicitEnd = false;
    float value = 0.0f;
    // Clock reading at the last step; the idle check subtracts in unsigned arithmetic.
    juce::uint32 lastMoveMs = 0;
    kestrel7::ui::MillisecondClock clock;

    bool isActiveFor (const SlotHandle& handle) const
    {
        // A token of 0 means no gesture is held.
        return attached && gesture.token != 0 && gesture.handle == handle && registry->isGestureHandleValid (gesture);
    }

    // The lease: a held gesture is kept only for the same handle; otherwise whatever gesture
    // anyone holds on the slot is ended first, so a second rack takes the Channel over.
    bool acquire (const SlotHandle& handle)
    {
        if (! attached)
            return false;

        // A held gesture is reused only for the same handle while the registry still honours it;
        // callers release first when the handle differs.
        if (gesture.token != 0)
            return gesture.handle == handle && registry->isGestureHandleValid (gesture);

        registry->endGestureForHandle (handle);
        const auto start = registry->beginGesture (handle);

        // Let go of while the Channel was being called, or a gesture was stored meanwhile by a
        // call that came back into us: what was obtained is returned at once.
        if (! attached || gesture.token != 0)
        {
            if (start.ok)
                registry->endGesture (start.gesture);

            return false;
        }

        if (! start.ok)
            return false;

        gesture = start.gesture;
        // The first value read back is the Channel's trim when the gesture began.
        value = start.startTrimDb;
        return true;
    }

    void setValue (float x)
    {
        if (! attached || gesture.token == 0)
            return;

        // jlimit takes an infinity to the nearer bound; NaN stays NaN and ends the gesture.
        const auto a = std::isnan (x) ? x : juce::jlimit (-trimRangeDb, trimRangeDb, x);
        // The registry call can re-enter and replace or clear gesture; comparing tokens afterwards
        // shows whether the same gesture is still held.
        const auto sent = gesture;
        const auto alive = ! std::isnan (a) && registry->setGestureTrimDb (sent, a);

        if (! attached)
            return;

        if (alive && gesture.token == sent.token)
            value = a;
        else
            release();
    }

    void release()
    {
        stopTimer();
        explicitEnd = false;
        // The token is cleared before endGesture, so a call that re-enters from the registry sees
        // no gesture.
        const auto copy = gesture;
        gesture = {};

        if (copy.token != 0)
            registry->endGesture (copy);
    }

    void touch()
    {
        lastMoveMs = kestrel7::ui::readClock (clock);

        // The timer is started only once; each later step just moves lastMoveMs, and idle time
        // counts from that.
        if (! isTimerRunning())
            startTimer (timerIntervalMs);
    }

    void timerCallback() override
    {
        const auto keepAlive = shared_from_this();

        if (! registry->isGestureHandleValid (gesture))
            release();
        else if (kestrel7::ui::readClock (clock) - lastMoveMs >= idleMs) // unsigned: wraps safely
            release();
    }
};

RemoteTrimGesture::RemoteTrimGesture (group::Registry& registry)
    : state (std::make_shared<State> (registry))
{
}

RemoteTrimGesture::~RemoteTrimGesture()
{
    const auto keep = state;
    // Cleared before release, so anything re-entering during endGesture cannot take a new lease.
    keep->attached = false;
    keep->release();
}

bool RemoteTrimGesture::begin (const SlotHandle& handle)
{
    const auto keep = state;
    keep->release();

    if (! keep->attached)
        return false;

    keep->explicitEnd = true;
    return keep->acquire (handle);
}

void RemoteTrimGesture::moveTo (float db)
{
    const auto keep = state;
    keep->setValue (db);
}

void RemoteTrimGesture::end()
{
    const auto keep = state;
    keep->release();
}

void RemoteTrimGesture::stepTo (const SlotHandle& handle, float db)
{
    const auto keep = state;

    // A gesture on another handle, or one the registry no longer honours, is ended before the
    // lease is asked for.
    if (! keep->isActiveFor (handle))
        keep->release();

    if (! keep->attached)
        return;

    keep->explicitEnd = false;

    if (keep->acquire (handle))
    {
        keep->setValue (db);

        // setValue may have released the gesture on a refusal or NaN; the idle timer is armed only
        // if it is still held.
        if (keep->gesture.token != 0)
            keep->touch();
    }
}

void RemoteTrimGesture::keepAlive (const SlotHandle& handle)
{
    const auto keep = state;

    if (keep->isActiveFor (handle) && ! keep->explicitEnd)
        keep->touch();
}

bool RemoteTrimGesture::isActiveFor (const SlotHandle& handle) const
{
    return state->isActiveFor (handle);
}

bool RemoteTrimGesture::isOpen() const noexcept
{
    return state->gesture.token != 0;
}

float RemoteTrimGesture::value() const noexcept
{
    return state->value;
}

void RemoteTrimGesture::setClock (kestrel7::ui::MillisecondClock clock)
{
    state->clock = std::move (clock);
}

// Runs the timer path synchronously.
void RemoteTrimGesture::checkIdle()
{
    state->timerCallback();
}

bool RemoteTrimGesture::isIdleTimerRunning() const noexcept
{
    return state->isTimerRunning();
}

} // namespace onyx
