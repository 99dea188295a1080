#include "PrecisionSlider.h"

#include "kestrel7/ui/GestureModifiers.h"

#include <new>

namespace onyx::widgets
{

namespace
{
    bool isPlainLeftButton (const juce::MouseEvent& e)
    {
        return e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown();
    }

    // The framework slider's value interface, except that a value set through it is an edit of
    // the knob like any other. The knob is a single-value slider.
    class ValueInterface : public juce::AccessibilityValueInterface
    {
    public:
        explicit ValueInterface (PrecisionSlider& s) : slider (s) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return slider.getValue(); }
        void setValue (double newValue) override { slider.setValueAsEdit (newValue); }
        juce::String getCurrentValueAsString() const override { return slider.getTextFromValue (getCurrentValue()); }
        void setValueAsString (const juce::String& text) override { setValue (slider.getValueFromText (text)); }

        AccessibleValueRange getRange() const override
        {
            // The framework's step: the interval, or a hundredth of the range without one. The
            // framework's own arrow-key step reads it from here.
            const auto interval = slider.getInterval();
            return { { slider.getMinimum(), slider.getMaximum() },
                     interval != 0.0 ? interval : slider.getRange().getLength() * 0.01 };
        }

    private:
        PrecisionSlider& slider;
    };

    class SliderAccessibility : public juce::AccessibilityHandler
    {
    public:
        explicit SliderAccessibility (PrecisionSlider& s)
            : juce::AccessibilityHandler (s, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                          Interfaces { std::make_unique<ValueInterface> (s) }),
              slider (s)
        {
        }

        juce::String getHelp() const override { return slider.getTooltip(); }

    private:
        PrecisionSlider& slider;
    };
}

PrecisionSlider::PrecisionSlider() = default;

PrecisionSlider::~PrecisionSlider()
{
    // The base ends the step run; a drag that is still open ends without its event, so the
    // event and the predicates go first and nothing reaches back into a half-destroyed knob.
    allowEdit = nullptr;
    prepareEdit = nullptr;
    dragging = false;
    lastMouseEvent.reset();
}

bool PrecisionSlider::isSteppingKey (const juce::KeyPress& key) noexcept
{
    const auto raw = key.getModifiers().getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers;
    return kestrel7::ui::arrowKeyDirection (key) != 0 && (raw == 0 || raw == juce::ModifierKeys::shiftModifier);
}

bool PrecisionSlider::isEditable()
{
    if (! allowsNow())
        return false;

    juce::Component::SafePointer<PrecisionSlider> safe (this);

    // A copy, so that the hook may replace itself.
    if (auto prepare = prepareEdit)
        if (! prepare())
            return false;

    return safe != nullptr && allowsNow();
}

void PrecisionSlider::releaseFineDrag()
{
    juce::Component::SafePointer<PrecisionSlider> safe (this);
    endStepGesture();

    if (safe == nullptr || ! dragging)
        return;

    dragging = false;

    if (lastMouseEvent.has_value())
    {
        const auto event = *lastMouseEvent;
        lastMouseEvent.reset();
        FeelSlider::mouseUp (event);
    }
}

bool PrecisionSlider::mayStartEdit()
{
    juce::Component::SafePointer<PrecisionSlider> safe (this);

    if (! isEditable() || safe == nullptr)
        return false;

    releaseFineDrag();
    return safe != nullptr && allowsNow();
}

void PrecisionSlider::setValueAsEdit (double newValue)
{
    if (! isEnabled() || ! mayStartEdit())
        return;

    // When the gesture's begin or the value deleted us, the notification must not reach back
    // into the freed slider: it lives in local storage, and its end runs only while we do.
    using Notification = juce::Slider::ScopedDragNotification;
    juce::Component::SafePointer<PrecisionSlider> safe (this);
    alignas (Notification) unsigned char storage[sizeof (Notification)];
    auto* notification = new (storage) Notification (*this);

    if (safe != nullptr)
        setValue (newValue, juce::sendNotificationSync);

    if (safe != nullptr)
        notification->~Notification();
}

std::unique_ptr<juce::AccessibilityHandler> PrecisionSlider::createAccessibilityHandler()
{
    return std::make_unique<SliderAccessibility> (*this);
}

void PrecisionSlider::mouseDown (const juce::MouseEvent& e)
{
    // No context menu: anything but a plain left click does nothing.
    if (! isEnabled() || ! isPlainLeftButton (e) || ! mayStartEdit())
        return;

    dragging = true;
    lastMouseEvent.reset();
    lastMouseEvent.emplace (e);
    FeelSlider::mouseDown (e);
}

void PrecisionSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    lastMouseEvent.reset();
    lastMouseEvent.emplace (e);
    FeelSlider::mouseDrag (e);
}

void PrecisionSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    dragging = false;
    lastMouseEvent.reset();
    FeelSlider::mouseUp (e);
}

void PrecisionSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (mayStartEdit())
        FeelSlider::mouseDoubleClick (e);
}

void PrecisionSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    // No fallback to the framework's wheel handling: a locked knob must not scroll its parent.
    juce::Component::SafePointer<PrecisionSlider> safe (this);

    if (isEditable() && safe != nullptr)
        FeelSlider::mouseWheelMove (e, details);
}

bool PrecisionSlider::keyPressed (const juce::KeyPress& key)
{
    // Only the keys that change the value settle the other part and ask the owner; Tab,
    // letters and shortcuts pass untouched, locked or not.
    if (! isSteppingKey (key))
        return FeelSlider::keyPressed (key);

    if (! isEnabled())
        return false;

    juce::Component::SafePointer<PrecisionSlider> safe (this);

    if (! isEditable())
        return true;

    return safe != nullptr ? FeelSlider::keyPressed (key) : true;
}

void PrecisionSlider::focusLost (juce::Component::FocusChangeType)
{
    releaseFineDrag();
}

void PrecisionSlider::visibilityChanged()
{
    FeelSlider::visibilityChanged();

    if (! isVisible())
        releaseFineDrag();
}

} // namespace onyx::widgets
