#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace onyx::widgets
{

/** The two-position CHANNEL / BUS switch of both views' headers. It shows the mode its view
    writes (setBus, every frame) and only reports the user's choice through onModeChosen; its
    knob glides towards the shown side by easeStep. Message thread only.
*/
class ModeSwitch : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    ModeSwitch();

    /** Called with the mode the user picked (true = BUS) when it differs from the shown one. */
    std::function<void (bool)> onModeChosen;

    /** Shows a mode; never calls onModeChosen. */
    void setBus (bool shouldShowBus);

    /** One frame of the knob's glide: 30 % of the way to the shown side, unless already within
        0.003 of it (then nothing changes, so the knob never lands exactly).
    */
    void easeStep();

    /** The mode shown (true = BUS). */
    bool isBusShown() const noexcept { return isBus; }

    /** The knob's eased position: 0 = CHANNEL, 1 = BUS. */
    float getKnobPosition() const noexcept { return knobPosition; }

    /** True between a press inside the switch and its release. */
    bool isPressed() const noexcept { return pressed; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (juce::Component::FocusChangeType) override;
    void visibilityChanged() override;

private:
    void choose (bool bus);

    bool pressed = false;
    bool pressedBusSide = false;
    bool isBus = false;
    float knobPosition = 0.0f; // 0 = CHANNEL, 1 = BUS

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitch)
};

/** The outline both header controls draw while they hold the keyboard focus. */
void paintFocusOutline (juce::Graphics& g, juce::Component& c);

} // namespace onyx::widgets
