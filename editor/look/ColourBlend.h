#pragma once

#include <juce_graphics/juce_graphics.h>

// Hue-aware colour arithmetic shared by the product's drawing. Pure; any thread.
namespace onyx
{

/** Each of red, green and blue x becomes trunc (255 - (255 - x) * k), in single precision; the
    alpha is kept. k = 20/27 gives the product's lighter accent.
*/
juce::Colour lighterBy (juce::Colour c, float k) noexcept;

/** The colour with its alpha replaced by v (0..1, rounded to a byte and clamped). */
juce::Colour atAlpha (juce::Colour c, float v) noexcept;

/** Moves from a towards b by t (clamped to 0..1): the hue the short way round the circle,
    saturation, brightness and alpha in a straight line.
*/
juce::Colour blendHue (juce::Colour a, juce::Colour b, float t);

/** blendHue with the saturation multiplied by 1 - 0.85 sin (pi t), so the way from a to b passes
    through a paler middle.
*/
juce::Colour blendHueDipped (juce::Colour a, juce::Colour b, float t);

/** A warm accent (hue up to about 100 degrees, or above 320) pulls base towards its hue, more the
    more saturated the accent is; the base keeps its brightness and becomes opaque. A cold or grey
    accent returns base unchanged.
*/
juce::Colour warmthTint (juce::Colour accent, juce::Colour base);

} // namespace onyx
