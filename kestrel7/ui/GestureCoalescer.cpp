#include "kestrel7/ui/GestureCoalescer.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace kestrel7::ui
{

/** What the coalescer shares with its running timer callback and steps, so that either can keep
    it alive while the coalescer itself is being destroyed. depth counts host calls made by this
    state that are still in progress; while it is non-zero, steps are dropped and ends deferred.
*/
struct GestureCoalescer::State : public juce::Timer,
                                 public std::enable_shared_from_this<State>
{
    ~State() override { stopTimer(); }

    juce::uint32 now() const { return readClock (clock); }

    /** Closes the open gesture, if any, with depth raised during the host call. */
    void closeOpenGesture()
    {
        if (! open)
            return;

        open = false;

        if (auto* p = std::exchange (parameterInGesture, nullptr))
        {
            ++depth;
            p->endChangeGesture();
            --depth;
        }

        endRequested = false;
    }

    void endGesture()
    {
        stopTimer();
        endRequested = true;

        if (depth != 0)
            return; // a host call of ours is in progress: the caller finishes the end

        endRequested = false;
        closeOpenGesture();
    }

    void completeDeferredEnd()
    {
        if (! endRequested || depth != 0)
            return;

        endRequested = false;
        closeOpenGesture();
    }

    void keepAlive()
    {
        if (attached && open && ! endRequested)
        {
            lastActivityMs = now();

            if (! isTimerRunning())
                startTimer (timerIntervalMs);
        }
    }

    void timerCallback() override
    {
        // The last holder may be the coalescer being destroyed from inside the host call below.
        const auto keepAliveWhileRunning = shared_from_this();

        if (now() - lastActivityMs >= static_cast<juce::uint32> (idleMs))
            endGesture();
    }

    juce::RangedAudioParameter* parameter = nullptr;          // the parameter the steps apply to
    juce::RangedAudioParameter* parameterInGesture = nullptr; // the parameter whose gesture is open
    int idleMs = defaultIdleMs;
    int depth = 0;
    bool attached = true;      // false once the coalescer is gone
    bool open = false;         // a host gesture is open
    bool endRequested = false; // an end was asked for while depth was non-zero
    juce::uint32 lastActivityMs = 0;
    MillisecondClock clock;
};

namespace
{
    // A wheel event reports at most about a million steps (the accumulator's bound); the grid
    // functions are pure, so once a step leaves the value where it is, further ones would too.
    double stepParameterValue (const juce::NormalisableRange<float>& range, double v, int steps,
                               const Feel& feel, bool fine)
    {
        const int direction = steps > 0 ? 1 : -1;
        const auto count = std::llabs (static_cast<long long> (steps));

        for (long long i = 0; i < count; ++i)
        {
            const auto before = v;

            if (feel.gridKind != Feel::proportional)
            {
                v = stepOnGrid (v, direction, feel, fine, range.start, range.end);
            }
            else
            {
                const auto s = fine ? feel.fineStep : feel.step;

                if (! (s > 0.0))
                    break;

                const auto p = static_cast<double> (range.convertTo0to1 (range.snapToLegalValue (static_cast<float> (v))));
                const auto q = juce::jlimit (0.0, 1.0, nextGridIndex (p / s, direction) * s);
                v = static_cast<double> (range.snapToLegalValue (range.convertFrom0to1 (static_cast<float> (q))));
            }

            if (v == before)
                break;
        }

        return v;
    }
}

GestureCoalescer::GestureCoalescer()
    : state (std::make_shared<State>())
{
}

GestureCoalescer::~GestureCoalescer()
{
    state->attached = false;
    state->endGesture();
    state.reset();
}

void GestureCoalescer::setParameter (juce::RangedAudioParameter* newParameter)
{
    if (newParameter == state->parameter)
        return;

    state->parameter = newParameter;
    state->endGesture();
}

void GestureCoalescer::nudge (int steps, const Feel& feel, bool fine)
{
    const auto s = state; // held for the whole call: a host callback may destroy the coalescer

    if (s->parameter == nullptr || steps == 0 || ! s->attached || s->depth != 0)
        return;

    auto* const param = s->parameter;
    const auto& range = param->getNormalisableRange();
    const auto current = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, param->getValue())));
    const auto v = static_cast<float> (stepParameterValue (range, static_cast<double> (current), steps, feel, fine));

    if (s->parameter != param || ! std::isfinite (v))
        return;

    const auto target = range.convertTo0to1 (range.snapToLegalValue (v));

    if (! s->attached || s->parameter != param || s->depth != 0 || s->endRequested)
        return;

    if (! s->open)
    {
        s->parameterInGesture = param;
        s->open = true;
        ++s->depth;
        param->beginChangeGesture();
        --s->depth;
        s->completeDeferredEnd();

        if (! s->attached || ! s->open || s->parameter != param || s->parameterInGesture != param)
            return;
    }

    s->keepAlive();

    if (s->parameterInGesture == param)
    {
        ++s->depth;
        param->setValueNotifyingHost (target);
        --s->depth;

        if (s->endRequested && s->depth == 0)
        {
            s->endRequested = false;
            s->closeOpenGesture();
        }
    }
}

void GestureCoalescer::keepAlive()
{
    state->keepAlive();
}

void GestureCoalescer::flush()
{
    state->endGesture();
}

bool GestureCoalescer::isGestureOpen() const noexcept
{
    return state->open;
}

void GestureCoalescer::setClock (MillisecondClock clock)
{
    state->clock = std::move (clock);
}

void GestureCoalescer::checkIdle()
{
    state->timerCallback();
}

bool GestureCoalescer::isIdleTimerRunning() const noexcept
{
    return state->isTimerRunning();
}

} // namespace kestrel7::ui
