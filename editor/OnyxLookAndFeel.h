#pragma once

#include "kestrel7/glass/GlassLookAndFeel.h"

namespace onyx
{

/** The product's look: the kit's glass look with its own rotary knob (hover ring, bipolar centre
    for ranges around zero, a gradient value arc tinted by the slider properties "onyxPushWarm"
    and "onyxPushFlood") and a knob value text that lights up in the bright accent while the knob
    is pressed. The editor owns one and sets it on itself. Message thread.
*/
class OnyxLookAndFeel : public kestrel7::glass::GlassLookAndFeel
{
public:
    /** A slider property read as a tint amount: numbers clamped to 0..1; anything else (absent,
        text, a boolean, NaN or infinity) counts as 0.
    */
    static float tintAmount (const juce::Slider& slider, const juce::Identifier& property);

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
};

} // namespace onyx
