#include "editor/widgets/ModuleSwitches.h"
#include "editor/look/ColourBlend.h"

#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kestrel7::glass::Palette;
using onyx::widgets::FloodSwitch;
using onyx::widgets::ModulePower;
using onyx::widgets::PushGlow;

namespace
{
// Pictures at four times the size, so that one-pixel lines cover whole probe pixels.
constexpr float probeScale = 4.0f;

template <typename ButtonType>
juce::Image renderButton (ButtonType& button, bool highlighted, bool down)
{
    return kestrel7::test::render (
        button.getWidth(), button.getHeight(),
        [&] (juce::Graphics& g) { button.paintButton (g, highlighted, down); }, probeScale);
}

juce::Colour at (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) (x * probeScale), (int) (y * probeScale));
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// A colour painted at an alpha over an opaque one.
juce::Colour over (juce::Colour below, juce::Colour above, int alpha)
{
    return below.overlaidWith (above.withAlpha ((juce::uint8) alpha));
}
} // namespace

// A 40 px lamp: its ring runs through y = 2 and 38, the symbol's stem down the middle from
// y = 10.8 to 19.5, the shadow shows below the body between y = 38.5 and 39.6.
TEST (ModulePower, OffHoverAndPressShowInRingSymbolShadowAndGloss)
{
    ModulePower lamp;
    lamp.setSize (40, 40);
    ASSERT_EQ (lamp.getName(), "power");
    ASSERT_TRUE (lamp.getClickingTogglesState());

    const auto off = renderButton (lamp, false, false);
    const auto hover = renderButton (lamp, true, false);
    const auto pressed = renderButton (lamp, false, true);

    // Ring at the bottom, over the body.
    EXPECT_TRUE (near (at (off, 20.0f, 38.0f), over (Palette::field, Palette::edge, 204)));
    EXPECT_TRUE (near (at (hover, 20.0f, 38.0f), Palette::edge));
    // The symbol's stem.
    EXPECT_TRUE (near (at (off, 20.0f, 15.0f), over (Palette::field, Palette::textMuted, 191)));
    EXPECT_TRUE (near (at (hover, 20.0f, 15.0f), Palette::textMuted));
    // Shadow below the body: gone when pressed.
    EXPECT_GT (at (off, 20.0f, 39.3f).getAlpha(), 40);
    EXPECT_EQ (at (pressed, 20.0f, 39.3f).getAlpha(), 0);
    // Gloss just inside the ring at the top: dimmer when pressed.
    EXPECT_TRUE (near (at (off, 20.0f, 2.6f), over (Palette::field, Palette::white, 28)));
    EXPECT_TRUE (near (at (pressed, 20.0f, 2.6f), over (Palette::field, Palette::white, 13)));
    // No glow around an off lamp.
    EXPECT_EQ (at (off, 20.0f, 0.5f).getAlpha(), 0);
}

TEST (ModulePower, OnShowsTheAmberGlowRingAndBrightSymbolAtOnce)
{
    ModulePower lamp;
    lamp.setSize (40, 40);
    lamp.setToggleState (true, juce::dontSendNotification);
    const auto on = renderButton (lamp, false, false);

    EXPECT_TRUE (near (at (on, 20.0f, 38.0f), over (Palette::field, Palette::amber, 217)));
    EXPECT_TRUE (near (at (on, 20.0f, 15.0f), onyx::lighterBy (Palette::amber, 0.7692308f)));
    EXPECT_GT (at (on, 20.0f, 0.5f).getAlpha(), 0) << "the outer glow";
}

TEST (FloodSwitch, OnTakesTheFloodColourInOutlineGlowAndLamp)
{
    // Worked out by hand in HSV: amber (32.1 deg, 0.800, 1.000) and cyan (196.7 deg, 0.446, 0.949)
    // meet 94 % of the way at (186.8 deg, 0.468, 0.952); 90 % of that brightness is 0.857, which
    // is red 116.4, green 206.9, blue 218.5.
    const auto f = FloodSwitch::floodColour();
    EXPECT_NEAR (f.getRed(), 116.4, 1.0);
    EXPECT_NEAR (f.getGreen(), 206.9, 1.0);
    EXPECT_NEAR (f.getBlue(), 218.5, 1.0);
    EXPECT_EQ (f.getAlpha(), 255);
    EXPECT_GT (f.getBlue(), f.getRed()) << "nearly cyan";
    EXPECT_LT (f.getBrightness(), Palette::cyan.getBrightness() + 0.01f);

    FloodSwitch button;
    button.setSize (56, 17);
    ASSERT_TRUE (button.getClickingTogglesState());
    const auto off = renderButton (button, false, false);
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = renderButton (button, false, false);

    // Lamp dot at (r + 1, r + 1) with r = 7.5.
    EXPECT_TRUE (near (at (on, 8.5f, 8.5f), onyx::lighterBy (f, 0.7692308f), 3));
    const auto offLamp = at (off, 8.5f, 8.5f);
    EXPECT_LT (offLamp.getBlue() - offLamp.getRed(), 25) << "a grey lamp while off";
    EXPECT_GT (offLamp.getRed(), 50);
    // Outline along the top edge, and the glow above the pill.
    const auto outline = at (on, 28.0f, 1.6f);
    EXPECT_GT (outline.getBlue(), outline.getRed() + 30);
    const auto plainEdge = at (off, 28.0f, 1.6f);
    EXPECT_LT (plainEdge.getBlue(), plainEdge.getRed() + 30);
    EXPECT_GT (at (on, 28.0f, 0.4f).getAlpha(), 0);
    EXPECT_EQ (at (off, 28.0f, 0.4f).getAlpha(), 0);
}

TEST (PushGlow, CentreAlphaFollowsTheReductionAndNothingIsDrawnBelowOnePercent)
{
    PushGlow glow;
    glow.setSize (400, 400); // large, so the gradient's centre pixel is near its exact centre
    bool clicks = true, childClicks = true;
    glow.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    struct Case
    {
        float warm;
        int centreAlpha;
    };
    const Case cases[] = { { 1.0f, 89 }, { 0.5f, 45 }, { 4.0f, 255 }, { 0.0099f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 }, { -std::numeric_limits<float>::infinity(), 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.warm);
        glow.warm = c.warm;
        const auto image = kestrel7::test::renderComponent (glow);
        EXPECT_NEAR (image.getPixelAt (200, 200).getAlpha(), c.centreAlpha, 1);

        if (c.centreAlpha == 0)
        {
            EXPECT_EQ (kestrel7::test::totalAlpha (image), 0.0);
        }

        EXPECT_TRUE (glow.paintedWarm == c.warm || std::isnan (c.warm));
    }

    // Amber without FLOOD, the flood colour with it.
    glow.warm = 1.0f;
    glow.flood = 0.0f;
    auto centre = kestrel7::test::renderComponent (glow).getPixelAt (200, 200);
    EXPECT_GT (centre.getRed(), centre.getBlue());
    glow.flood = 1.0f;
    centre = kestrel7::test::renderComponent (glow).getPixelAt (200, 200);
    EXPECT_GT (centre.getBlue(), centre.getRed());
}

TEST (PushGlow, EasesTowardsItsTargetsAndAsksForARepaintOnlyForVisibleMoves)
{
    PushGlow glow;
    EXPECT_TRUE (glow.needsRepaint()) << "never painted";
    glow.warmTarget = 1.0f;
    glow.floodTarget = 1.0f;
    glow.advance();
    EXPECT_FLOAT_EQ (glow.warm, 0.2f);
    EXPECT_FLOAT_EQ (glow.flood, 0.1f);

    glow.paintedWarm = glow.warm;
    glow.paintedFlood = glow.flood;
    EXPECT_FALSE (glow.needsRepaint());
    glow.warm += 0.004f;
    EXPECT_FALSE (glow.needsRepaint());
    glow.warm += 0.001f;
    EXPECT_TRUE (glow.needsRepaint());

    glow.warmTarget = std::numeric_limits<float>::quiet_NaN();
    glow.advance();
    EXPECT_TRUE (std::isfinite (glow.warm));
}
