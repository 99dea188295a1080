/*
 * Keeps both ends of a tween in HSB plus alpha, with the signed hue step between them. startTo
 * takes the colour shown now as the new start. current() eases elapsed over duration and
 * interpolates between the ends. advance moves time on. Once the tween is idle, only the target is
 * shown, so the stored ends matter only while it runs.
 */
#include "editor/look/ColourTween.h"

#include "editor/look/Easing.h"

#include <cmath>

namespace onyx
{

namespace
{
    // Below this saturation a colour has no hue worth keeping.
    constexpr float greySaturation = 0.001f;
}

void ColourTween::reset (juce::Colour c)
{
    target = c;
    c.getHSB (fromHue, fromSaturation, fromBrightness);
    fromAlpha = c.getFloatAlpha();
    toHue = fromHue;
    toSaturation = fromSaturation;
    toBrightness = fromBrightness;
    toAlpha = fromAlpha;
    hueDelta = 0.0f;
    duration = 0.0f;
    elapsed = 0.0f;
}

void ColourTween::startTo (juce::Colour c, float durationMs)
{
    if (c == target)
        return;

    // Written as a negation so that a NaN duration also resets, rather than starting a tween that
    // would never end.
    if (! (durationMs > 0.0f))
    {
        reset (c);
        return;
    }

    // Read before the target is overwritten below, because current() returns the old target once
    // idle; a retarget mid-tween then carries on from the shown colour without a jump.
    const auto start = current();
    start.getHSB (fromHue, fromSaturation, fromBrightness);
    fromAlpha = start.getFloatAlpha();

    target = c;
    c.getHSB (toHue, toSaturation, toBrightness);
    toAlpha = c.getFloatAlpha();

    // A grey has no hue of its own: it borrows the other end's, so the tween only fades.
    const auto targetIsGrey = toSaturation < greySaturation;
    const auto startIsGrey = fromSaturation < greySaturation;

    if (targetIsGrey && ! startIsGrey)
        toHue = fromHue;
    else if (startIsGrey && ! targetIsGrey)
        fromHue = toHue;

    hueDelta = toHue - fromHue;

    // Wraps the step into -0.5..0.5 so the hue goes the short way. For example, from 0.9 to 0.1
    // the raw step of -0.8 becomes 0.2, which passes through 0.
    if (hueDelta > 0.5f)
        hueDelta -= 1.0f;
    else if (hueDelta < -0.5f)
        hueDelta += 1.0f;

    duration = durationMs;
    elapsed = 0.0f;
}

juce::Colour ColourTween::current() const
{
    if (! isRunning())
        return target;

    const auto t = easeOut (elapsed / duration);
    const auto hue = fromHue + hueDelta * t;

    // fromHue + hueDelta * t can leave 0..1 (0.9 + 0.2 = 1.1); subtracting the floor brings it
    // back to 0.1.
    return juce::Colour (hue - std::floor (hue),
                         fromSaturation + (toSaturation - fromSaturation) * t,
                         fromBrightness + (toBrightness - fromBrightness) * t,
                         fromAlpha + (toAlpha - fromAlpha) * t);
}

void ColourTween::advance (float dtMs) noexcept
{
    elapsed = juce::jmin (duration, elapsed + (dtMs > 0.0f ? dtMs : 0.0f));
}

} // namespace onyx
