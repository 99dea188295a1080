#pragma once

#include "kestrel7/ui/FeelSlider.h"

#include <functional>
#include <memory>
#include <optional>

namespace onyx::widgets
{

/** The slider of the product knob: a feel slider that accepts mouse, wheel and stepping-key
    edits only while its owner allows them, and that first lets its knob settle the value box.
    A locked slider changes nothing, swallows the stepping keys and the wheel (so a parent does
    not scroll under a locked knob) and lets every other key pass.
    Message thread only.
*/
class PrecisionSlider : public kestrel7::ui::FeelSlider
{
public:
    PrecisionSlider();

    /** Ends a running drag and step run before the slider goes. */
    ~PrecisionSlider() override;

    /** Asked before every edit; false locks the slider. Empty allows. Set by the knob's owner. */
    std::function<bool()> allowEdit;

    /** Run before every edit, after allowEdit; may have side effects (the knob settles its value
        box here). Returns false when the knob no longer exists. Empty allows. Set by the knob.
    */
    std::function<bool()> prepareEdit;

    /** allowEdit, then prepareEdit, then whether the slider still exists and allowEdit still
        allows. May delete the slider.
    */
    bool isEditable();

    /** Ends an open step run (its host gesture ends), then a running drag with the last event it
        saw (the drag's host gesture ends). May delete the slider through the gesture's end.
    */
    void releaseFineDrag();

    /** A value set from outside the mouse, wheel and keys (assistive technology sets values this
        way): refused while the slider is disabled or not editable; otherwise the running drag or
        step run ends and the value is set inside one drag notification, which the attachment
        turns into one host gesture. May delete the slider.
    */
    void setValueAsEdit (double newValue);

    /** True from an accepted left-button press until its drag ends. */
    bool isDragging() const noexcept { return dragging; }

    /** True for the keys that step the value: the arrows, alone or with shift. */
    static bool isSteppingKey (const juce::KeyPress& key) noexcept;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (juce::Component::FocusChangeType) override;

private:
    // Assistive technology changes the value through setValueAsEdit, never around the checks.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool allowsNow() const { return ! allowEdit || allowEdit(); }

    /** Whether a new edit (a press, a double-click, a value from outside) may start: the slider
        is editable, any running drag or step run has ended, and allowEdit still allows. False
        also when the slider was deleted on the way. */
    bool mayStartEdit();

    bool dragging = false;
    // The framework's mouse events can be neither default-made nor assigned, so the last one is
    // held here and only a held one can end a drag from outside.
    std::optional<juce::MouseEvent> lastMouseEvent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrecisionSlider)
};

} // namespace onyx::widgets
