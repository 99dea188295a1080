/*
 * Tests the editor's motion and colour helpers against fixed numbers: the ease-out curve, a colour
 * tween that moves a colour towards a target over a duration, and the blend functions that mix
 * accent colours by hue. Hue comparisons go through hueDistance, which measures round the colour
 * circle, so hues near 0 and near 1 count as close. A tween is driven by reset to a start colour,
 * startTo with a target and duration, then advance in steps or finish, reading current and
 * isRunning in between.
 */
#include "editor/ModeTable.h"
#include "editor/look/ColourBlend.h"
#include "editor/look/ColourTween.h"
#include "editor/look/Easing.h"

#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using onyx::ColourTween;
using onyx::easeOut;

namespace
{
// Two warm accents shared by the tween and blend tests below.
const juce::Colour ember { 0xffff6a3a };
const juce::Colour amber { 0xffffa033 };

// Hues run 0..1 around a circle, so the distance is the shorter of the direct gap and the
// wrap-around gap: for 0.9 and 0.1, d is 0.8 and the result is 0.2.
float hueDistance (float a, float b)
{
    const auto d = std::abs (a - b);
    return juce::jmin (d, 1.0f - d);
}
} // namespace

// The tolerance of 2e-5 allows for float rounding in the curve while still pinning its shape at
// each reference point.
TEST (EaseOut, MatchesTheCurveAtReferencePoints)
{
    struct Case
    {
        float x, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 0.1f, 0.49439f },
        { 0.25f, 0.82562f },
        { 0.5f, 0.97178f },
        { 1.0f, 1.0f },
        // Outside 0..1 the input is clamped; NaN counts as the start.
        { -0.5f, 0.0f },
        { -1e9f, 0.0f },
        { 1.5f, 1.0f },
        { 1e9f, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (easeOut (c.x), c.expected, 2e-5f) << "x = " << c.x;
}

// A thousand even steps from 0 to 1 check that no output is lower than the one before it.
TEST (EaseOut, RisesSteeplyAndNeverFalls)
{
    auto previous = easeOut (0.0f);

    for (int i = 1; i <= 1000; ++i)
    {
        const auto y = easeOut ((float) i / 1000.0f);
        EXPECT_GE (y, previous) << "at " << i;
        previous = y;
    }

    // Half the way is done in the first tenth of the time.
    EXPECT_GT (easeOut (0.1f), 0.45f);
}

// A tween that was never reset or started has nothing to move and reports fully transparent black.
TEST (ColourTween, NewTweenIsIdleOnTransparentBlack)
{
    ColourTween tween;
    EXPECT_FALSE (tween.isRunning());
    EXPECT_EQ (tween.current(), juce::Colour (0x00000000));
}

TEST (ColourTween, TakesTheShortWayAndEndsExactlyOnTheTarget)
{
    struct Case
    {
        juce::Colour from, to;
    };
    const Case cases[] = {
        { ember, amber },
        { amber, ember },
        // Across the red end of the circle: magenta to orange goes through red, not through green.
        { juce::Colour (0xffff00c0), juce::Colour (0xffff8000) },
        { juce::Colour (0xff2080ff), juce::Colour (0xffff3020) },
    };

    // Each case uses a fresh tween so no state carries over from the previous pair.
    for (const auto& c : cases)
    {
        ColourTween tween;
        tween.reset (c.from);
        tween.startTo (c.to, 280.0f);
        ASSERT_TRUE (tween.isRunning());

        const auto fromHue = c.from.getHue();
        const auto toHue = c.to.getHue();
        const auto span = hueDistance (fromHue, toHue);

        // Forty steps of 8 add up to 320, past the duration of 280, so the tween must have stopped
        // and landed on its target after the loop.
        for (int frame = 0; frame < 40; ++frame)
        {
            tween.advance (8.0f);
            const auto now = tween.current();

            // On the short arc every hue is within the span of both ends.
            EXPECT_LE (hueDistance (now.getHue(), fromHue), span + 0.01f) << frame;
            // A hue that went the long way round would lie farther than the span from one of the
            // two ends, and the 0.01 allows for rounding.
            EXPECT_LE (hueDistance (now.getHue(), toHue), span + 0.01f) << frame;
        }

        EXPECT_FALSE (tween.isRunning());
        EXPECT_EQ (tween.current(), c.to);
    }
}

// A grey has no hue of its own, so mid-way the colour should still carry the starting hue and some
// saturation rather than swinging through other hues.
TEST (ColourTween, TowardsAGreyKeepsTheStartHue)
{
    ColourTween tween;
    tween.reset (ember);
    tween.startTo (juce::Colour (0xff808080), 200.0f);
    tween.advance (60.0f);

    const auto middle = tween.current();
    EXPECT_GT (middle.getSaturation(), 0.05f);
    EXPECT_LT (hueDistance (middle.getHue(), ember.getHue()), 0.01f);

    // A step of 1000, far past the duration of 200, ends exactly on the grey.
    tween.advance (1000.0f);
    EXPECT_EQ (tween.current(), juce::Colour (0xff808080));
}

// The reverse case: starting from a grey, the hue is taken from the target at once, here after 50
// of 200.
TEST (ColourTween, FromAGreyTakesTheTargetHue)
{
    ColourTween tween;
    tween.reset (juce::Colour (0xff404040));
    tween.startTo (amber, 200.0f);
    tween.advance (50.0f);
    EXPECT_LT (hueDistance (tween.current().getHue(), amber.getHue()), 0.01f);
}

TEST (ColourTween, StartingTowardsTheSameTargetDoesNotRestart)
{
    ColourTween tween;
    tween.reset (ember);
    tween.startTo (amber, 280.0f);
    tween.advance (100.0f);
    const auto before = tween.current();

    // Calling startTo again with the same target must keep the colour and the elapsed time.
    tween.startTo (amber, 280.0f);
    EXPECT_EQ (tween.current(), before);

    // 100 earlier plus 180 now make 280, so the tween ends only if the first start's clock was
    // kept.
    tween.advance (180.0f);
    EXPECT_FALSE (tween.isRunning());
}

// A zero duration jumps straight to the target without running.
TEST (ColourTween, ZeroDurationNegativeAndNaNStepsAreSafe)
{
    ColourTween tween;
    tween.reset (ember);
    tween.startTo (amber, 0.0f);
    EXPECT_FALSE (tween.isRunning());
    EXPECT_EQ (tween.current(), amber);

    tween.startTo (ember, 100.0f);
    // Negative and NaN steps add no time, so the colour stays at the start of the new tween while
    // it keeps running.
    tween.advance (-50.0f);
    tween.advance (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (tween.isRunning());
    EXPECT_EQ (tween.current(), amber) << "no time has passed";

    // finish jumps to the target regardless of how far the tween had got.
    tween.finish();
    EXPECT_EQ (tween.current(), ember);
}

TEST (ColourBlend, LighterAccentFollowsTheFormula)
{
    struct Case
    {
        juce::uint32 accent, lighter;
    };
    const Case cases[] = {
        { 0xffff6a3a, 0xffff906d },
        { 0xffffa033, 0xffffb867 },
        { 0xffff4a2b, 0xffff7861 },
        { 0x80000000, 0x80424242 }, // alpha kept; black lightens by 7/27 of the way
        { 0xffffffff, 0xffffffff },
    };

    // Comparing whole ARGB words checks alpha and every channel exactly; white cannot get lighter,
    // so it maps to itself.
    for (const auto& c : cases)
        EXPECT_EQ (onyx::lighterAccent (juce::Colour (c.accent)).getARGB(), c.lighter) << std::hex << c.accent;
}

TEST (ColourBlend, BlendHueGoesTheShortWayAndClamps)
{
    const juce::Colour magenta { 0xffff00c0 };
    const juce::Colour orange { 0xffff8000 };

    // Amounts are clamped to 0..1, so -3 gives the start and 7 gives the end.
    EXPECT_EQ (onyx::blendHue (magenta, orange, 0.0f).getARGB(), magenta.getARGB());
    EXPECT_EQ (onyx::blendHue (magenta, orange, -3.0f).getARGB(), magenta.getARGB());
    EXPECT_EQ (onyx::blendHue (magenta, orange, 7.0f).getARGB(), orange.getARGB());

    // Half way from magenta (hue ~0.875) to orange (~0.083) lies in the reds, near hue 0.
    const auto middle = onyx::blendHue (magenta, orange, 0.5f);
    EXPECT_LT (hueDistance (middle.getHue(), 0.98f), 0.02f);

    // Alpha is blended linearly as well, so half way from transparent to opaque is about half
    // alpha.
    const auto halfAlpha = onyx::blendHue (ember.withAlpha (0.0f), ember, 0.5f);
    EXPECT_NEAR (halfAlpha.getFloatAlpha(), 0.5f, 0.01f);
}

TEST (ColourBlend, DippedBlendIsPalerInTheMiddleOnly)
{
    const auto a = ember;
    const auto b = kestrel7::glass::Palette::cyan;

    EXPECT_EQ (onyx::blendHueDipped (a, b, 0.0f).getARGB(), a.getARGB());
    EXPECT_EQ (onyx::blendHueDipped (a, b, 1.0f).getARGB(), b.getARGB());

    const auto plain = onyx::blendHue (a, b, 0.5f);
    const auto dipped = onyx::blendHueDipped (a, b, 0.5f);
    // At the ends the dipped blend matches the plain one; in the middle only saturation drops to
    // 0.15 of the plain blend, and brightness is unchanged.
    EXPECT_NEAR (dipped.getSaturation(), 0.15f * plain.getSaturation(), 0.01f);
    EXPECT_NEAR (dipped.getBrightness(), plain.getBrightness(), 0.01f);
}

TEST (ColourBlend, WarmthTintPullsOnlyTowardsWarmAccents)
{
    const juce::Colour base { 0xff6080a0 };

    // Cold accents and greys leave the base alone.
    EXPECT_EQ (onyx::warmthTint (kestrel7::glass::Palette::cyan, base), base);
    EXPECT_EQ (onyx::warmthTint (juce::Colour (0xff808080), base), base);

    // A saturated ember takes the base to its own hue at the base's brightness, opaque.
    const auto tinted = onyx::warmthTint (ember, base.withAlpha (0.5f));
    EXPECT_LT (hueDistance (tinted.getHue(), ember.getHue()), 0.005f);
    EXPECT_NEAR (tinted.getBrightness(), base.getBrightness(), 0.01f);
    EXPECT_EQ (tinted.getAlpha(), 255);
    // The tinted saturation is 1.35 times the accent's, capped at 1.
    EXPECT_NEAR (tinted.getSaturation(), juce::jmin (1.0f, 1.35f * ember.getSaturation()), 0.01f);

    // A yellow at 85 degrees counts half.
    const auto yellow = juce::Colour (85.0f / 360.0f, 1.0f, 1.0f, 1.0f);
    const auto half = onyx::warmthTint (yellow, base);
    // Half weight moves saturation half of the way from the base towards full.
    EXPECT_NEAR (half.getSaturation(), base.getSaturation() + (1.0f - base.getSaturation()) * 0.5f, 0.02f);
}
