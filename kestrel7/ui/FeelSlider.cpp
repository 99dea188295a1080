#include "kestrel7/ui/FeelSlider.h"

#include "kestrel7/ui/GestureModifiers.h"

#include <cmath>
#include <cstdlib>

namespace kestrel7::ui
{

namespace
{
    // The mouse-button bits of juce::ModifierKeys; modifier comparisons ignore them.
    constexpr int mouseButtonFlags = juce::ModifierKeys::allMouseButtonModifiers;

    int keyboardFlags (const juce::ModifierKeys& mods)
    {
        return mods.getRawFlags() & ~mouseButtonFlags;
    }

    bool isPlainLeftButton (const juce::MouseEvent& e)
    {
        return e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown();
    }

    // The framework's velocity drag never moves faster than for this many pixels per event, or
    // the length of a linear slider's track when that is longer.
    constexpr double minimumTopSpeed = 200.0;

    // The length the framework's drag measures a slider by: a linear slider's track, and 1 for
    // the rotary styles, which it never measures.
    int dragRegionSize (juce::Slider& s)
    {
        if (! s.isHorizontal() && ! s.isVertical())
            return 1;

        const auto track = s.getLookAndFeel().getSliderLayout (s).sliderBounds;
        return s.isHorizontal() ? track.getWidth() : track.getHeight();
    }

    // Restores a flag on scope exit, but only if its owner still exists.
    struct ScopedOwnHandlerFlag
    {
        ScopedOwnHandlerFlag (juce::Component::SafePointer<juce::Component> ownerIn, bool& flagIn)
            : owner (ownerIn), flag (flagIn), previous (flagIn)
        {
            flag = true;
        }

        ~ScopedOwnHandlerFlag()
        {
            if (owner != nullptr)
                flag = previous;
        }

        juce::Component::SafePointer<juce::Component> owner;
        bool& flag;
        bool previous;
    };
}

FeelSlider::FeelSlider() = default;

FeelSlider::FeelSlider (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBoxPosition)
    : juce::Slider (style, textBoxPosition)
{
}

FeelSlider::~FeelSlider()
{
    stopTimer();
    stepNotification.reset();
    onInteraction = nullptr;
}

void FeelSlider::setFeel (const Feel& newFeel)
{
    feel = newFeel;

    // The modifier keys mean fine and reset here, so they must not also swap the drag mode.
    setVelocityModeParameters (getVelocitySensitivity(), getVelocityThreshold(), getVelocityOffset(),
                               false, juce::ModifierKeys::ctrlAltCommandModifiers);

    if (feel.resetOnDoubleClick)
        setDoubleClickReturnValue (true, feel.resetValue);
    else
        setDoubleClickReturnValue (false, getDoubleClickReturnValue());
}

bool FeelSlider::notifyInteraction (bool endStepsFirst)
{
    if (inInteractionCallback)
        return false;

    inInteractionCallback = true;
    juce::Component::SafePointer<FeelSlider> safe (this);

    if (endStepsFirst)
        endStepGesture();

    // A copy, so that the callback may replace itself.
    if (auto callback = onInteraction)
        callback();

    if (safe == nullptr)
        return false;

    inInteractionCallback = false;
    return isEnabled();
}

void FeelSlider::stepBy (int steps, bool fine)
{
    if (inInteractionCallback || ! isEnabled() || steps == 0)
        return;

    juce::Component::SafePointer<FeelSlider> safe (this);

    if (stepNotification == nullptr && ! notifyInteraction (false))
        return;

    const ScopedOwnHandlerFlag ownHandler (safe.getComponent(), inOwnHandler);
    lastStepMs = readClock (clock);

    if (stepNotification == nullptr)
    {
        // Opening the notification calls our drag start and the attachment's begin gesture; the
        // flag keeps startedDragging from ending the run it is part of.
        openingStepNotification = true;
        auto notification = std::make_unique<juce::Slider::ScopedDragNotification> (*this);

        if (safe == nullptr)
        {
            // The drag start deleted us: the notification must not reach back into the freed
            // slider, so it is let go without running its end.
            (void) notification.release();
            return;
        }

        stepNotification = std::move (notification);
        openingStepNotification = false;
    }

    if (! isTimerRunning())
        startTimer (timerIntervalMs);

    auto v = getValue();
    const int direction = steps > 0 ? 1 : -1;
    const auto count = std::llabs (static_cast<long long> (steps));

    for (long long i = 0; i < count; ++i)
    {
        const auto before = v;

        if (feel.gridKind != Feel::proportional)
        {
            v = stepOnGrid (v, direction, feel, fine, getMinimum(), getMaximum());
        }
        else
        {
            const auto s = fine ? feel.fineStep : feel.step;

            if (! (s > 0.0))
                break;

            // The slider's own proportion follows its skew, so the grid does too.
            const auto p = valueToProportionOfLength (v);
            const auto q = juce::jlimit (0.0, 1.0, nextGridIndex (p / s, direction) * s);
            v = proportionOfLengthToValue (q);
        }

        // The grid functions are pure: a step that changes nothing would change nothing again.
        if (v == before)
            break;
    }

    setValue (v, juce::sendNotificationSync);
}

void FeelSlider::endStepGesture()
{
    stopTimer();
    stepNotification.reset();
}

void FeelSlider::timerCallback()
{
    if (readClock (clock) - lastStepMs >= static_cast<juce::uint32> (stepIdleMs))
        endStepGesture();
}

void FeelSlider::mouseDown (const juce::MouseEvent& e)
{
    if (inInteractionCallback)
        return;

    velocityDragging = false;
    juce::Component::SafePointer<FeelSlider> safe (this);

    if (! isPlainLeftButton (e))
    {
        endStepGesture();

        if (safe != nullptr)
            juce::Slider::mouseDown (e);

        return;
    }

    if (! notifyInteraction (true))
        return;

    const ScopedOwnHandlerFlag ownHandler (safe.getComponent(), inOwnHandler);

    if (isDoubleClickReturnEnabled() && keyboardFlags (e.mods) == getGestureModifiers().resetModifier)
    {
        // One host gesture holding the reset.
        auto drag = std::make_unique<juce::Slider::ScopedDragNotification> (*this);

        if (safe == nullptr)
        {
            (void) drag.release(); // deleted by the drag start: nothing left to end
            return;
        }

        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);

        if (safe == nullptr)
            (void) drag.release();

        return;
    }

    lastMousePosition = dragPosition = e.position;
    fineMode = (e.mods.getRawFlags() & getGestureModifiers().fineModifier) != 0;

    // The framework's drag starts from the value before the press, which its press may snap.
    const auto valueAtPress = getValue();
    juce::Slider::mouseDown (e);

    if (safe != nullptr && getThumbBeingDragged() == 0 && takesVelocityDrag())
    {
        velocityDragging = true;
        velocityDragValue = valueAtPress;
    }
}

void FeelSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Re-read on every event, so pressing or releasing the modifier mid-drag switches at once;
    // each drag continues from where it is, so the value never jumps.
    fineMode = (e.mods.getRawFlags() & getGestureModifiers().fineModifier) != 0;
    const auto delta = e.position - lastMousePosition;
    lastMousePosition = e.position;

    if (velocityDragging)
    {
        if (isEnabled())
            dragWithVelocity (e, delta);

        return;
    }

    // The framework's absolute drag follows a virtual mouse that moves slower in fine mode.
    dragPosition += delta * (fineMode ? static_cast<float> (feel.fineDragRatio) : 1.0f);

    if (isEnabled())
        juce::Slider::mouseDrag (e.withNewPosition (dragPosition));
}

void FeelSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Component::SafePointer<FeelSlider> safe (this);
    juce::Slider::mouseUp (e.withNewPosition (dragPosition));

    if (safe != nullptr)
    {
        fineMode = false;
        velocityDragging = false;
    }
}

bool FeelSlider::takesVelocityDrag()
{
    if (! getVelocityBasedMode() || getVelocityModeIsSwappable())
        return false;

    const auto style = getSliderStyle();

    if (style != LinearHorizontal && style != LinearVertical && style != RotaryHorizontalDrag
        && style != RotaryVerticalDrag && style != RotaryHorizontalVerticalDrag)
        return false;

    return ! ((getMaximum() - getMinimum()) / dragRegionSize (*this) < getInterval());
}

void FeelSlider::dragWithVelocity (const juce::MouseEvent& e, juce::Point<float> move)
{
    // The framework's velocity drag, step for step. Every move, however small, steps by at least
    // a floor, so fine mode scales the step itself: scaling the move would leave a slow hand's
    // steps at the floor, as coarse as without the modifier.
    const auto style = getSliderStyle();
    const auto mouseDiff = style == RotaryHorizontalVerticalDrag               ? move.x - move.y
                           : (isHorizontal() || style == RotaryHorizontalDrag) ? move.x
                                                                               : move.y;

    const auto maxSpeed = juce::jmax (minimumTopSpeed, static_cast<double> (dragRegionSize (*this)));
    auto speed = juce::jlimit (0.0, maxSpeed, static_cast<double> (std::abs (mouseDiff)));

    if (speed != 0.0)
    {
        const auto overThreshold = juce::jmax (0.0, speed - getVelocityThreshold()) / maxSpeed;
        speed = 0.2 * getVelocitySensitivity()
                * (1.0 + std::sin (juce::MathConstants<double>::pi * (1.5 + juce::jmin (0.5, getVelocityOffset() + overThreshold))));

        if (fineMode)
            speed *= feel.fineDragRatio;

        if (mouseDiff < 0)
            speed = -speed;

        if (isVertical() || style == RotaryVerticalDrag)
            speed = -speed;

        auto newPos = valueToProportionOfLength (velocityDragValue) + speed;
        newPos = (isRotary() && ! getRotaryParameters().stopAtEnd) ? newPos - std::floor (newPos)
                                                                   : juce::jlimit (0.0, 1.0, newPos);
        velocityDragValue = proportionOfLengthToValue (newPos);
        e.source.enableUnboundedMouseMovement (true, false);
    }

    velocityDragValue = juce::jlimit (getMinimum(), getMaximum(), velocityDragValue);
    setValue (snapValue (velocityDragValue, juce::Slider::velocityDrag), juce::sendNotificationSync);
}

void FeelSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (inInteractionCallback)
        return;

    if (! isPlainLeftButton (e))
    {
        juce::Slider::mouseDoubleClick (e); // does nothing unless double-click reset is enabled
        return;
    }

    juce::Component::SafePointer<FeelSlider> safe (this);

    if (notifyInteraction (true))
    {
        const ScopedOwnHandlerFlag ownHandler (safe.getComponent(), inOwnHandler);
        juce::Slider::mouseDoubleClick (e);
    }
}

void FeelSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    if (! isEnabled() || ! isScrollWheelEnabled() || isTwoValue() || isThreeValue())
    {
        juce::Slider::mouseWheelMove (e, details);
        return;
    }

    // Some systems deliver a wheel event twice.
    const auto eventTime = e.eventTime.toMilliseconds();

    if (eventTime == lastWheelEventTime)
        return;

    lastWheelEventTime = eventTime;

    if (e.mods.isAnyMouseButtonDown() || getMinimum() >= getMaximum())
        return;

    const auto steps = wheel.consume (details, eventTime);

    if (steps == 0)
    {
        // A slow trackpad movement keeps the run alive.
        if (stepNotification != nullptr)
            lastStepMs = readClock (clock);

        return;
    }

    juce::Component::SafePointer<FeelSlider> safe (this);
    hideTextBox (false);

    // The wheel's fine key is always shift, whatever the host.
    if (safe != nullptr)
        stepBy (steps, e.mods.isShiftDown());
}

bool FeelSlider::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    const auto direction = arrowKeyDirection (key);
    const auto mods = key.getModifiers();
    const auto raw = mods.getRawFlags();

    if (direction != 0 && (raw == 0 || raw == juce::ModifierKeys::shiftModifier))
    {
        stepBy (direction, raw == juce::ModifierKeys::shiftModifier);
        return true;
    }

    // Arrows with ctrl or alt belong to the parent (a host or editor shortcut).
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    return juce::Slider::keyPressed (key);
}

void FeelSlider::startedDragging()
{
    if (inOwnHandler)
        return;

    juce::Component::SafePointer<FeelSlider> safe (this);

    if (! openingStepNotification)
        endStepGesture();

    if (safe != nullptr)
        if (auto callback = onInteraction)
            callback();
}

double FeelSlider::snapValue (double attemptedValue, juce::Slider::DragMode dragMode)
{
    if (dragMode == juce::Slider::notDragging || fineMode)
        return attemptedValue;

    return applySnap (attemptedValue, feel);
}

} // namespace kestrel7::ui
