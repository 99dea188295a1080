#pragma once

#include "kestrel7/ui/Feel.h"
#include "kestrel7/ui/MillisecondClock.h"
#include "kestrel7/ui/WheelAccumulator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kestrel7::ui
{

/** The kit's slider base. On top of the framework slider it gives drags a fine mode (the fine
    modifier slows the drag by the feel's ratio, slow hands and fast ones alike, switching
    mid-drag without a jump), a plain click with exactly the reset modifier that resets as one
    gesture, snapping while dragging, wheel and arrow steps on the feel's grid, and an
    interaction callback.

    A run of wheel or key steps is wrapped in one framework drag notification, which a
    juce::SliderParameterAttachment turns into one host gesture; the run ends 400 ms after the
    last step (checked every 60 ms), on any mouse-down, on a drag start from elsewhere and on
    destruction.
    Message thread only.
*/
class FeelSlider : public juce::Slider,
                   private juce::Timer
{
public:
    /** A step run ends after this much inactivity, ms. */
    static constexpr int defaultStepIdleMs = 400;

    /** How often the step run's idle time is checked, ms. */
    static constexpr int timerIntervalMs = 60;

    FeelSlider();
    FeelSlider (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBoxPosition);

    /** Ends an open step run (so the host gesture ends) before the slider goes. */
    ~FeelSlider() override;

    /** Called when the user starts to interact with the slider (a press, a drag start, the
        first step of a run). It may replace itself or delete the slider.
    */
    std::function<void()> onInteraction;

    /** Copies the feel. The velocity-mode parameters keep their sensitivity, threshold and
        offset but lose the user's key swap, because the modifier keys mean fine and reset
        here; double-click reset to the feel's resetValue follows resetOnDoubleClick.
    */
    void setFeel (const Feel& newFeel);

    /** The feel in use. */
    const Feel& getFeel() const noexcept { return feel; }

    /** Calls onInteraction unless it is already running; endStepsFirst ends the step run first.
        Returns false when the callback was running, deleted the slider or left it disabled.
    */
    bool notifyInteraction (bool endStepsFirst);

    /** One run of grid steps (positive = up) inside the open step gesture, opening one if
        needed. fine takes the feel's fine step.
    */
    void stepBy (int steps, bool fine);

    /** Ends the step run: the framework drag ends, and with it the host gesture. */
    void endStepGesture();

    /** True while a run of wheel or key steps holds the drag notification open. */
    bool isStepGestureOpen() const noexcept { return stepNotification != nullptr; }

    /** Replaces the clock that measures step idle time (tests drive it by hand). */
    void setClock (MillisecondClock newClock) { clock = std::move (newClock); }

    /** One check of the step run's idle time: what the 60 ms timer runs. Tests call it. */
    void timerCallback() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void startedDragging() override;
    double snapValue (double attemptedValue, juce::Slider::DragMode dragMode) override;

private:
    /** Whether a drag starting now takes the kit's own velocity drag: a single-value slider in
        velocity mode, with no key to swap modes, of a style the framework drags by velocity, where
        one pixel moves less than one interval (else the framework drags absolutely).
    */
    bool takesVelocityDrag();

    /** One event of the velocity drag: the framework's step for the move, times the feel's fine
        ratio while in fine mode, added to the drag's own unrounded value.
    */
    void dragWithVelocity (const juce::MouseEvent& e, juce::Point<float> move);

    Feel feel;
    WheelAccumulator wheel;
    juce::Point<float> dragPosition;      // the virtual mouse position fed to the framework's absolute drag
    juce::Point<float> lastMousePosition; // the real mouse position at the previous event
    bool fineMode = false;
    bool velocityDragging = false;  // the running drag is the kit's velocity drag
    double velocityDragValue = 0.0; // that drag's value before rounding to the interval and snapping
    std::unique_ptr<juce::Slider::ScopedDragNotification> stepNotification;
    bool openingStepNotification = false;
    bool inInteractionCallback = false;
    bool inOwnHandler = false; // our own handlers are changing the value
    juce::uint32 lastStepMs = 0;
    int stepIdleMs = defaultStepIdleMs;
    juce::int64 lastWheelEventTime = 0;
    MillisecondClock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeelSlider)
};

} // namespace kestrel7::ui
