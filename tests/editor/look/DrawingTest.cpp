/*
 * Renders the editor's backdrop painters, header and dimming veil into offscreen images and checks
 * the pixels: where ink lands, how much alpha there is in total, and whether two renders match
 * exactly. The render, totalAlpha, inkBounds and samePixels helpers turn each drawing into numbers
 * to compare, so each test states only geometry and colour rules. Panel tests share one accent and
 * one area, and everyLayer adds vignette and grain amounts to the backdrop style so that a single
 * panel draw includes those layers too.
 */
#include "editor/look/BackdropDrawing.h"
#include "editor/look/Header.h"
#include "editor/look/RoomDimVeil.h"

#include "kestrel7/glass/Palette.h"

#include "kestrel7/Rendering.h"

#include <gtest/gtest.h>

using kestrel7::glass::Palette;
using kestrel7::test::inkBounds;
using kestrel7::test::render;
using kestrel7::test::samePixels;
using kestrel7::test::totalAlpha;

namespace
{
const juce::Colour ember { 0xffff6a3a };
// Same size as the 120 by 90 images rendered below, so the area fills the whole image.
const juce::Rectangle<float> area { 0.0f, 0.0f, 120.0f, 90.0f };

onyx::GlassPanelStyle everyLayer()
{
    auto style = onyx::backdropPanelStyle (0.4f, 0.3f);
    style.vignette = 0.14f;
    style.grain = 0.008f;
    return style;
}
} // namespace

// For every painter, zero or negative strength and an empty rectangle must leave the image fully
// transparent, while full strength on the area must draw something.
TEST (BackdropDrawing, NothingAtZeroStrengthOrOnAnEmptyArea)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::Graphics&, juce::Rectangle<float>, float)> draw;
    };
    // Each painter is wrapped to the same signature so one loop can drive them all; the fixed 6.0
    // is a shape argument, not the strength.
    const Case cases[] = {
        { "grain", [] (auto& g, auto r, float s) { onyx::paintGrain (g, r, s); } },
        { "vignette", [] (auto& g, auto r, float s) { onyx::paintVignette (g, r, s); } },
        { "glow line", [] (auto& g, auto r, float s) { onyx::paintGlowLine (g, r, 6.0f, ember, s); } },
        { "inset", [] (auto& g, auto r, float s) { onyx::paintInsetPanel (g, r, 6.0f, s); } },
        { "glass panel", [] (auto& g, auto r, float s) {
             auto style = onyx::backdropPanelStyle (0.5f, 0.5f);
             onyx::paintGlassPanel (g, r, ember, style, s);
         } },
    };

    for (const auto& c : cases)
    {
        for (const auto strength : { 0.0f, -1.0f })
            EXPECT_EQ (totalAlpha (render (120, 90, [&] (auto& g) { c.draw (g, area, strength); })), 0.0) << c.name;

        EXPECT_EQ (totalAlpha (render (120, 90, [&] (auto& g) { c.draw (g, {}, 1.0f); })), 0.0) << c.name << " empty";
        EXPECT_GT (totalAlpha (render (120, 90, [&] (auto& g) { c.draw (g, area, 1.0f); })), 0.0) << c.name;
    }

    // The knob socket takes no strength, so only the empty-area case applies to it.
    EXPECT_EQ (totalAlpha (render (60, 60, [] (auto& g) { onyx::paintKnobSocket (g, {}); })), 0.0);
}

TEST (BackdropDrawing, GrainIsTheSameOnEveryRunAndClampedAt0012)
{
    const auto draw = [] (float alpha) { return render (300, 200, [alpha] (auto& g) { onyx::paintGrain (g, { 0, 0, 300, 200 }, alpha); }); };

    // Two separate renders at the same alpha must match exactly, so the grain cannot depend on
    // anything that changes between runs.
    EXPECT_TRUE (samePixels (draw (0.012f), draw (0.012f)));
    EXPECT_TRUE (samePixels (draw (0.5f), draw (0.012f))) << "anything above 0.012 draws as 0.012";
    // Below the clamp the grain scales with alpha, so half the alpha gives less total ink.
    EXPECT_LT (totalAlpha (draw (0.006f)), totalAlpha (draw (0.012f)));

    // The tile repeats every 128 pixels from the area's corner.
    const auto image = draw (0.012f);
    EXPECT_EQ (image.getPixelAt (5, 7), image.getPixelAt (5 + 128, 7 + 128));
}

TEST (BackdropDrawing, VignetteDarkensCornersNotTheCentre)
{
    const auto image = render (200, 120, [] (auto& g) { onyx::paintVignette (g, { 0, 0, 200, 120 }, 1.0f); });

    // At most 0.2 of black in the very corner; the middle is untouched.
    EXPECT_NEAR (image.getPixelAt (0, 0).getFloatAlpha(), 0.2f, 0.02f);
    // Both opposite corners are checked, so the darkening is symmetric and not tied to one edge.
    EXPECT_NEAR (image.getPixelAt (199, 119).getFloatAlpha(), 0.2f, 0.02f);
    EXPECT_EQ (image.getPixelAt (100, 60).getAlpha(), 0);
}

TEST (BackdropDrawing, GlassPanelTintsInTheAccentsFamily)
{
    const auto image = render (120, 90, [] (auto& g) { onyx::paintGlassPanel (g, area, ember, everyLayer(), 1.0f); });
    // A point inside the panel where the accent glow is expected to show.
    const auto atGlow = image.getPixelAt (48, 27);

    EXPECT_GT (atGlow.getAlpha(), 20);
    EXPECT_GT (atGlow.getRed(), atGlow.getBlue()) << "warm";

    // At intensity 0 only the style's vignette and grain remain: the corners, not the glow.
    const auto quiet = render (120, 90, [] (auto& g) { onyx::paintGlassPanel (g, area, ember, everyLayer(), 0.0f); });
    EXPECT_GT (quiet.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_LT (quiet.getPixelAt (48, 27).getAlpha(), 5);
}

// In a 60 by 40 area the circle has centre (30, 20) and radius 20, so the top, left and bottom rim
// points are (30, 0), (10, 20) and (30, 39).
TEST (BackdropDrawing, KnobSocketHasAPanelRimAndAClearMiddle)
{
    const auto image = render (60, 40, [] (auto& g) { onyx::paintKnobSocket (g, { 0, 0, 60, 40 }); });

    // The socket is the 40-pixel circle centred in the area.
    for (const auto rim : { juce::Point<int> (30, 0), juce::Point<int> (10, 20), juce::Point<int> (30, 39) })
    {
        const auto c = image.getPixelAt (rim.x, rim.y);
        EXPECT_GT (c.getAlpha(), 200) << rim.toString();
        // Colours read back from premultiplied pixels may be off by a step or two.
        EXPECT_NEAR (c.getRed(), Palette::panel.getRed(), 3) << rim.toString();
        EXPECT_NEAR (c.getGreen(), Palette::panel.getGreen(), 3) << rim.toString();
        EXPECT_NEAR (c.getBlue(), Palette::panel.getBlue(), 3) << rim.toString();
    }

    EXPECT_EQ (image.getPixelAt (30, 20).getAlpha(), 0);
    // (2, 2) lies about 33 pixels from the centre, well beyond the radius of 20.
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "outside the circle";

    // Shade grows towards the rim.
    EXPECT_GT (image.getPixelAt (30, 3).getAlpha(), image.getPixelAt (30, 8).getAlpha());
}

TEST (BackdropDrawing, GlowLineIsLitAtTheTopAndFadesDown)
{
    const auto image = render (100, 60, [] (auto& g) { onyx::paintGlowLine (g, { 0, 0, 100, 60 }, 4.0f, ember, 1.0f); });
    const auto top = image.getPixelAt (50, 0);
    // A point on the left side far below the top edge, where the glow should have faded almost
    // away.
    const auto side = image.getPixelAt (0, 50);

    EXPECT_GT (top.getAlpha(), 150);
    // More green than the accent shows the line is drawn in the lighter accent rather than the
    // accent itself.
    EXPECT_GT (top.getGreen(), ember.getGreen()) << "the lighter accent";
    EXPECT_LT (side.getAlpha(), 30);
}

TEST (Header, LogoIsEmbeddedAtItsSize)
{
    const auto& logo = onyx::logoImage();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 394);
    EXPECT_EQ (logo.getHeight(), 96);
    EXPECT_EQ (logo.getFormat(), juce::Image::ARGB);
    // A second call returning the same object shows the image is decoded once and cached.
    EXPECT_EQ (&onyx::logoImage(), &logo) << "decoded once";
}

TEST (Header, LogoIsAtMost16PixelsHighAndFadesWithAlpha)
{
    struct Case
    {
        juce::Rectangle<float> rect;
        const char* title;
        int expectedHeight;
    };
    // The logo is 394 by 96, so at 16 pixels high it is about 66 wide, which is why only the left
    // 70 columns are searched for its ink; a 12-high rectangle caps it at 12.
    const Case cases[] = {
        { { 10, 0, 300, 40 }, "", 16 },
        { { 10, 0, 300, 12 }, "", 12 },
        { { 10, 0, 300, 40 }, "BUS", 16 },
    };

    for (const auto& c : cases)
    {
        const auto image = render (320, 40, [&] (auto& g) { onyx::paintHeader (g, c.rect, 1.0f, c.title); });
        const auto logoInk = inkBounds (image.getClippedImage ({ 0, 0, 70, 40 }), 20);

        EXPECT_LE (logoInk.getHeight(), c.expectedHeight) << c.rect.toString();
        // Anti-aliased edges under the ink threshold of 20 can trim up to three rows, hence the
        // lower bound.
        EXPECT_GE (logoInk.getHeight(), c.expectedHeight - 3) << c.rect.toString();
        EXPECT_GE (logoInk.getX(), 10) << "drawn from the rectangle's left";
    }

    const auto full = render (320, 40, [] (auto& g) { onyx::paintHeader (g, { 0, 0, 300, 40 }, 1.0f, "CHANNEL"); });
    const auto faded = render (320, 40, [] (auto& g) { onyx::paintHeader (g, { 0, 0, 300, 40 }, 0.5f, "CHANNEL"); });
    const auto none = render (320, 40, [] (auto& g) { onyx::paintHeader (g, { 0, 0, 300, 40 }, 0.0f, "CHANNEL"); });

    // Alpha scales all the ink, so half alpha gives about half the total and zero gives none.
    EXPECT_NEAR (totalAlpha (faded) / totalAlpha (full), 0.5, 0.05);
    EXPECT_EQ (totalAlpha (none), 0.0);

    // A title draws to the right of the logo only.
    const auto titled = render (320, 40, [] (auto& g) { onyx::paintHeader (g, { 0, 0, 300, 40 }, 1.0f, "CHANNEL"); });
    const auto untitled = render (320, 40, [] (auto& g) { onyx::paintHeader (g, { 0, 0, 300, 40 }, 1.0f, {}); });
    // A title adds ink more than 20 pixels past the logo's right edge.
    EXPECT_GT (inkBounds (titled).getRight(), inkBounds (untitled).getRight() + 20);
}

TEST (RoomDimVeil, DimsAtMost045AndNothingWhenBarelyOn)
{
    struct Case
    {
        float level;
        int expectedAlpha;
    };
    // 0.45 of 255 is about 115 and half that is 57; levels of 0.004 and below draw nothing.
    const Case cases[] = { { 1.0f, 115 }, { 0.5f, 57 }, { 0.003f, 0 }, { 0.004f, 0 }, { 0.0f, 0 } };

    for (const auto& c : cases)
    {
        onyx::RoomDimVeil veil;
        veil.setSize (40, 30);
        veil.level = c.level;
        const auto image = kestrel7::test::renderComponent (veil);
        EXPECT_NEAR (image.getPixelAt (20, 15).getAlpha(), c.expectedAlpha, 1) << c.level;
    }

    onyx::RoomDimVeil veil;
    bool clicks = true, childClicks = true;
    // The veil must let every click through to whatever lies beneath it and to its children.
    veil.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    veil.setSize (40, 30);
    veil.level = 1.0f;
    // The hole covers (10, 10) to (20, 20): (15, 15) inside stays clear while (5, 5) outside gets
    // the full veil.
    veil.hole = { 10, 10, 10, 10 };
    const auto image = kestrel7::test::renderComponent (veil);
    EXPECT_EQ (image.getPixelAt (15, 15).getAlpha(), 0) << "the hole stays clear";
    EXPECT_NEAR (image.getPixelAt (5, 5).getAlpha(), 115, 1);
}
