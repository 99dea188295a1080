#pragma once

#include "kestrel7/glass/GlassLookAndFeel.h"

#include <array>
#include <cstdint>

namespace onyx
{

/** The product's look: the kit's glass look with its own rotary knob (hover ring, bipolar centre
    for ranges around zero, a gradient value arc tinted by the slider properties "onyxPushWarm"
    and "onyxPushFlood") and a knob value text that lights up in the bright accent while the knob
    is pressed. The editor owns one and sets it on itself. Message thread.

    A knob's unchanging parts (body, ticks, track arc, centre mark) are rendered once into an
    image at the display scale and at the knob's position within the device pixel, then copied
    on every frame; only the value arc, pointer, thumb and hover ring are drawn each time.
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

    /** Number of knob faces kept; the least recently used one is replaced. */
    static constexpr int faceCacheSize = 32;

private:
    /** What a knob face depends on, and its image. */
    struct KnobFace
    {
        juce::Image body;          ///< the cached body it was drawn with (its pixels identify it)
        int width = 0, height = 0; ///< the slider's drawing area
        float phaseX = 0.0f;       ///< the centre's position within its device pixel
        float phaseY = 0.0f;
        float scale = 0.0f;
        float startAngle = 0.0f, endAngle = 0.0f;
        bool bipolar = false;
        juce::Image image;     ///< the face; its top left lies on the device pixel (left, top)
        int left = 0, top = 0; ///< in device pixels, relative to the centre's device pixel
        std::uint64_t lastUse = 0;
    };

    std::array<KnobFace, faceCacheSize> faces {};
    std::uint64_t faceUses = 0;
};

} // namespace onyx
