/*
 * Colour arithmetic for the backdrop: lightening channels towards white, setting alpha from a
 * float, blending hues the short way round in HSB, and a tint that takes a warm accent's hue. The
 * blends and the tint convert both colours to hue, saturation, brightness and alpha through one
 * shared helper.
 */
#include "editor/look/ColourBlend.h"

#include <cmath>

namespace onyx
{

namespace
{
    struct Hsba
    {
        float h = 0.0f, s = 0.0f, b = 0.0f, a = 0.0f;
    };

    Hsba hsbaOf (juce::Colour c)
    {
        Hsba x;
        c.getHSB (x.h, x.s, x.b);
        x.a = c.getFloatAlpha();
        return x;
    }

    // A hue difference moved into -0.5..0.5: the short way round the circle.
    float shortHueDelta (float from, float to) noexcept
    {
        // From 0.9 to 0.1 the raw difference of −0.8 becomes 0.2, so the blend passes through red
        // instead of through blue.
        auto delta = to - from;

        if (delta > 0.5f)
            delta -= 1.0f;
        else if (delta < -0.5f)
            delta += 1.0f;

        return delta;
    }

    float wrapHue (float h) noexcept
    {
        return h - std::floor (h);
    }

    // t already clamped; the blended saturation is multiplied by saturationFactor.
    juce::Colour blendHueWithSaturation (juce::Colour a, juce::Colour b, float t, float saturationFactor)
    {
        const auto x = hsbaOf (a);
        const auto y = hsbaOf (b);

        return juce::Colour (wrapHue (x.h + shortHueDelta (x.h, y.h) * t),
                             (x.s + (y.s - x.s) * t) * saturationFactor,
                             x.b + (y.b - x.b) * t,
                             x.a + (y.a - x.a) * t);
    }

    // How much a hue in degrees counts as warm: reds and oranges fully, fading out through
    // yellow, nothing for greens to violets, fading back in through magenta.
    float warmWeight (float degrees) noexcept
    {
        // For example, 85° weighs 0.5, and 340° weighs 0.5 too.
        if (degrees <= 70.0f)
            return 1.0f;
        if (degrees < 100.0f)
            return 1.0f - (degrees - 70.0f) / 30.0f;
        if (degrees <= 320.0f)
            return 0.0f;
        return (degrees - 320.0f) / 40.0f;
    }
}

juce::Colour lighterBy (juce::Colour c, float k) noexcept
{
    // k is the share of each channel's distance to white that is kept: 1 leaves the colour as it
    // is, 0 gives white.
    const auto channel = [k] (juce::uint8 x) { return (juce::uint8) (255.0f - (255.0f - (float) x) * k); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

juce::Colour atAlpha (juce::Colour c, float v) noexcept
{
    // Clamped, so a v of 1.2 gives 255 and a negative v gives 0.
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (v * 255.0f)));
}

juce::Colour blendHue (juce::Colour a, juce::Colour b, float t)
{
    return blendHueWithSaturation (a, b, juce::jlimit (0.0f, 1.0f, t), 1.0f);
}

juce::Colour blendHueDipped (juce::Colour a, juce::Colour b, float t)
{
    t = juce::jlimit (0.0f, 1.0f, t);
    // Saturation dips in the middle of the blend: the factor is 0.15 at t = 0.5 and 1 at both
    // ends.
    return blendHueWithSaturation (a, b, t, 1.0f - 0.85f * std::sin (juce::MathConstants<float>::pi * t));
}

juce::Colour warmthTint (juce::Colour accent, juce::Colour base)
{
    const auto a = hsbaOf (accent);
    const auto b = hsbaOf (base);
    // A saturation of 0.25 or more counts fully; an accent at 30° with saturation 0.1 gives f =
    // 0.4.
    const auto f = std::min (4.0f * a.s, 1.0f) * warmWeight (a.h * 360.0f);

    if (! (f > 0.0f))
        return base;

    const auto saturation = b.s + (juce::jlimit (0.0f, 1.0f, 1.35f * std::max (a.s, b.s)) - b.s) * f;
    // Takes the accent's hue whenever f is above 0, keeps the base's brightness, and makes the
    // result opaque.
    return juce::Colour (a.h, saturation, b.b, 1.0f);
}

} // namespace onyx
