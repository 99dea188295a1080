#include "kestrel7/glass/GlassLookAndFeel.h"

#include <gtest/gtest.h>

#include <map>

using kestrel7::glass::GlassLookAndFeel;

namespace
{
// Two images are the same cache entry's render when they share their pixel data.
bool sameRender (const juce::Image& a, const juce::Image& b)
{
    return a.isValid() && a.getPixelData() == b.getPixelData();
}

// Fills the whole cache with the diameters 10..33, one render each, oldest first.
std::map<int, juce::Image> fillCache (GlassLookAndFeel& look)
{
    std::map<int, juce::Image> images;

    for (int d = 10; d < 10 + GlassLookAndFeel::knobCacheSize; ++d)
        images[d] = look.getKnobImage (d, 1.0f);

    return images;
}
} // namespace

TEST (KnobCache, RepeatedRequestsShareOneRender)
{
    GlassLookAndFeel look;
    const auto first = look.getKnobImage (40, 1.0f);
    EXPECT_TRUE (sameRender (first, look.getKnobImage (40, 1.0f)));
    EXPECT_FALSE (sameRender (first, look.getKnobImage (41, 1.0f)));
}

TEST (KnobCache, The25thDiameterReplacesTheLeastRecentlyUsed)
{
    GlassLookAndFeel look;
    auto images = fillCache (look);

    // Touch the oldest entry, so the least recently used one is now diameter 11.
    ASSERT_TRUE (sameRender (images[10], look.getKnobImage (10, 1.0f)));

    const auto newcomer = look.getKnobImage (99, 1.0f);
    ASSERT_TRUE (newcomer.isValid());

    for (const auto& [diameter, image] : images)
    {
        if (diameter != 11)
        {
            EXPECT_TRUE (sameRender (image, look.getKnobImage (diameter, 1.0f))) << "diameter " << diameter;
        }
    }

    EXPECT_TRUE (sameRender (newcomer, look.getKnobImage (99, 1.0f)));
    EXPECT_FALSE (sameRender (images[11], look.getKnobImage (11, 1.0f))) << "11 was evicted and is rendered anew";
}

TEST (KnobCache, ANewAccentReRendersOnlyTheRequestedEntry)
{
    GlassLookAndFeel look;
    auto images = fillCache (look);

    look.setAccentColours (juce::Colour (0xffffa033), juce::Colour (0xffffbd70));
    const auto amber20 = look.getKnobImage (20, 1.0f);
    EXPECT_FALSE (sameRender (images[20], amber20));

    // The other 23 entries still hold their renders for the old accent; the next request for
    // any of them under the new accent would re-render it too, so go back before checking.
    look.setAccentColours (juce::Colour (0xffff4a2b), juce::Colour (0xffff7861));

    for (const auto& [diameter, image] : images)
    {
        if (diameter != 20)
        {
            EXPECT_TRUE (sameRender (image, look.getKnobImage (diameter, 1.0f))) << "diameter " << diameter;
        }
    }

    // One entry per diameter: the old accent at 20 renders again rather than finding a copy.
    EXPECT_FALSE (sameRender (images[20], look.getKnobImage (20, 1.0f)));
}

TEST (KnobCache, AccentsWithinOneQuantisationStepShareARender)
{
    GlassLookAndFeel look;
    look.setAccentColours (juce::Colour::fromHSV (0.010f, 0.80f, 0.89f, 1.0f), juce::Colours::white);
    const auto image = look.getKnobImage (30, 1.0f);

    // A tween moves the accent a little: still the same key, no new render.
    look.setAccentColours (juce::Colour::fromHSV (0.015f, 0.79f, 0.90f, 1.0f), juce::Colours::white);
    EXPECT_TRUE (sameRender (image, look.getKnobImage (30, 1.0f)));

    // A full hue step (1/24) further is a different key.
    look.setAccentColours (juce::Colour::fromHSV (0.010f + 1.0f / 24.0f, 0.80f, 0.89f, 1.0f), juce::Colours::white);
    EXPECT_FALSE (sameRender (image, look.getKnobImage (30, 1.0f)));
}

TEST (KnobCache, ADifferentScaleReRendersTheSameEntry)
{
    GlassLookAndFeel look;
    const auto normal = look.getKnobImage (30, 1.0f);
    const auto doubled = look.getKnobImage (30, 2.0f);

    EXPECT_FALSE (sameRender (normal, doubled));
    EXPECT_EQ (doubled.getWidth(), 2 * normal.getWidth());
    EXPECT_TRUE (sameRender (doubled, look.getKnobImage (30, 2.0f)));
    EXPECT_TRUE (sameRender (doubled, look.getKnobImage (30, std::nextafter (2.0f, 3.0f)))) << "float tolerance";
    EXPECT_FALSE (sameRender (doubled, look.getKnobImage (30, 1.0f)));
}

TEST (KnobCache, ImageSizesIncludeTheShadowPadding)
{
    struct Case
    {
        int diameter;
        float scale;
        int pixels;
    };
    const Case cases[] = {
        { 40, 1.0f, 64 }, // pad ceil(12) on each side
        { 41, 1.0f, 67 }, // pad ceil(12.3) = 13
        { 40, 2.0f, 128 },
        { 40, 1.5f, 96 },
        { 5, 1.0f, 14 },   // bodies are at least 8 pixels
        { 11, 1.25f, 24 }, // pad 4, 19 * 1.25 = 23.75, rounded up
        { 10, 1.0f, 16 },  // pad exactly 3
    };

    GlassLookAndFeel look;

    for (const auto& c : cases)
    {
        const auto image = look.getKnobImage (c.diameter, c.scale);
        EXPECT_EQ (image.getWidth(), c.pixels) << c.diameter << " at " << c.scale;
        EXPECT_EQ (image.getHeight(), c.pixels) << c.diameter << " at " << c.scale;
    }
}

TEST (KnobCache, AnImageHandedOutSurvivesTheEvictionOfItsEntry)
{
    GlassLookAndFeel look;
    const auto kept = look.getKnobImage (60, 1.0f);
    const auto keptWidth = kept.getWidth();
    const auto centre = kept.getPixelAt (keptWidth / 2, keptWidth / 2);

    // Push the entry out with 24 other diameters; the copy keeps its own pixels.
    for (int d = 10; d < 10 + GlassLookAndFeel::knobCacheSize; ++d)
        look.getKnobImage (d, 1.0f);

    EXPECT_TRUE (kept.isValid());
    EXPECT_EQ (kept.getWidth(), keptWidth);
    EXPECT_EQ (kept.getPixelAt (keptWidth / 2, keptWidth / 2), centre);
    EXPECT_FALSE (sameRender (kept, look.getKnobImage (60, 1.0f)));
}
