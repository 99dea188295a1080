#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The Bus view's module strip: the power lamps of the modules, the FLOOD switch and the glow
// behind PUSH. They only draw; the view binds the switches to their parameters and feeds the
// glow each frame. Message thread only.
namespace onyx::widgets
{

/** The circular lamp with a power symbol that switches a module in and out of the chain. */
class ModulePower : public juce::Button
{
public:
    ModulePower();

    /** Public so that a picture can show every state without a mouse. */
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulePower)
};

/** The small "FLOOD" pill that turns PUSH into an upward expander. */
class FloodSwitch : public juce::Button
{
public:
    FloodSwitch();

    /** The switch's colour while on: about 94 % of the way from amber to cyan, a little darker. */
    static juce::Colour floodColour();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloodSwitch)
};

/** A soft glow behind the PUSH knob: its strength follows the Bus gain reduction, its hue FLOOD.
    It takes no mouse clicks.
*/
class PushGlow : public juce::Component
{
public:
    PushGlow();

    float warmTarget = 0.0f;    ///< Push gain reduction to show, 0..1 (3 dB = 1)
    float warm = 0.0f;          ///< eased value that is drawn
    float paintedWarm = -1.0f;  ///< warm at the last paint
    float flood = 0.0f;         ///< eased FLOOD state that is drawn, 0..1
    float floodTarget = 0.0f;   ///< 1 while FLOOD is on, else 0
    float paintedFlood = -1.0f; ///< flood at the last paint

    /** One frame of the view's easing: warm moves 20 % and flood 10 % towards their targets. */
    void advance() noexcept;

    /** True when the drawn values moved far enough from the painted ones to be worth a repaint. */
    bool needsRepaint() const noexcept;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PushGlow)
};

} // namespace onyx::widgets
