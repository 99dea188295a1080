/*
 * Tests the meter widgets: the decibel-to-fraction scale, per-frame easing, text readouts, the bus
 * meter's layout, and rendered pixels. LevelCell, BusMeter and PhaseCell each hold targets, and
 * each call to advance eases the shown values toward those targets by fixed fractions, one frame
 * at a time. Peak values hold for a set number of frames and then fall at a fixed rate. Painting
 * reads only the shown values. Across ballistics, text and pictures, a reading that is not finite
 * behaves as the -120 dB floor.
 */
#include "editor/widgets/Meters.h"

#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kestrel7::glass::Palette;
using onyx::widgets::BusMeter;
using onyx::widgets::LevelCell;
using onyx::widgets::meterFraction;
using onyx::widgets::PhaseCell;

namespace
{
// Used throughout to check that non-finite readings count as the floor.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Rounds the float probe position to the nearest pixel.
juce::Colour pixel (const juce::Image& image, float x, float y)
{
    return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y));
}

// Cyan and its deep end are blue above red; ember is red above blue.
bool isColdFill (juce::Colour c) { return c.getBlue() > c.getRed() + 30; }
// Red must exceed blue by over 60 and also be above 150, so a dim red band does not pass.
bool isEmber (juce::Colour c) { return c.getRed() > c.getBlue() + 60 && c.getRed() > 150; }

// Compares only RGB, each channel within the tolerance; alpha is ignored.
bool isCloseTo (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (MeterScale, IsCubicFromTheFloorAndTreatsWhatIsNotFiniteAsTheFloor)
{
    struct Case
    {
        float dB;
        float fraction;
    };
    // The cases fit ((dB + 120) / 120)^3 clamped to 0..1: -12 gives 0.9^3 = 0.729, -48 gives 0.6^3
    // = 0.216, +6 clamps to 1, and below -120 clamps to 0.
    const Case cases[] = {
        { 0.0f, 1.0f },
        { -12.0f, 0.729f },
        { -24.0f, 0.512f },
        { -48.0f, 0.216f },
        { -120.0f, 0.0f },
        { 6.0f, 1.0f },
        { -200.0f, 0.0f },
        { notANumber, 0.0f },
        { infinity, 0.0f },
        { -infinity, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dB);
        EXPECT_NEAR (meterFraction (c.dB), c.fraction, 1e-6f);
    }
}

TEST (MeterBallistics, LevelRisesFastFallsSlowlyAndItsPeakHoldsThirtyFramesThenFalls)
{
    LevelCell cell;
    cell.targetDb = 0.0f;
    cell.advance();
    // The cell starts at the floor, so one frame gives -120 + 120 × 0.6 = -48; the peak follows
    // the level upward at once.
    EXPECT_NEAR (cell.levelDb, -48.0f, 1e-4f); // 60 % of the way up in one frame
    EXPECT_EQ (cell.peakDb, cell.levelDb);

    // 40 more frames bring the level to within about 0.4^41 of 0 dB, so the peak that is held next
    // is close to 0.
    for (int i = 0; i < 40; ++i)
        cell.advance();

    cell.targetDb = -120.0f;
    const auto held = cell.peakDb;
    const auto before = cell.levelDb;
    cell.advance();
    // Falling is much slower than rising: each frame covers 9 % of the gap.
    EXPECT_NEAR (cell.levelDb, before + (-120.0f - before) * 0.09f, 1e-4f);

    // This is frames 2 to 30, so together with the advance above the peak has been held for 30
    // frames.
    for (int frame = 2; frame <= 30; ++frame)
        cell.advance();

    EXPECT_EQ (cell.peakDb, held) << "held for 30 frames";
    cell.advance();
    // On the 31st frame the peak starts falling by 0.6 dB per frame.
    EXPECT_NEAR (cell.peakDb, held - 0.6f, 1e-4f);
    cell.advance();
    EXPECT_NEAR (cell.peakDb, held - 1.2f, 1e-4f);

    // The peak never falls below the bar.
    for (int i = 0; i < 1000; ++i)
        cell.advance();

    EXPECT_GE (cell.peakDb, cell.levelDb);
    // After 1000 frames at 9 % per frame the level has settled on the floor, and the peak still
    // sits at or above it.
    EXPECT_NEAR (cell.levelDb, -120.0f, 0.01f);
}

TEST (MeterBallistics, BusMeterBarsAndPeakHoldThirtySixFramesThenFallHalfADecibel)
{
    BusMeter meter;
    meter.targetLeftDb = -6.0f;
    meter.targetRightDb = -60.0f;
    meter.targetInputDb = 0.0f;
    meter.advance();
    // Both bars rise by 65 % of the gap each frame: -6 dB is 114 dB above the floor, so the left
    // bar reaches -120 + 74.1 = -45.9.
    EXPECT_NEAR (meter.levelLeftDb, -120.0f + 114.0f * 0.65f, 1e-3f);
    EXPECT_NEAR (meter.levelRightDb, -120.0f + 60.0f * 0.65f, 1e-3f);
    // The input reading rises more slowly than the bars, at 60 %.
    EXPECT_NEAR (meter.inputDb, -120.0f + 120.0f * 0.6f, 1e-3f);
    // The peak tracks the louder of the two bars, here the left one.
    EXPECT_EQ (meter.peakDb, meter.levelLeftDb) << "the peak of both bars";

    for (int i = 0; i < 60; ++i)
        meter.advance();

    meter.targetLeftDb = meter.targetRightDb = meter.targetInputDb = -120.0f;
    const auto held = meter.peakDb;
    const auto left = meter.levelLeftDb;
    const auto input = meter.inputDb;
    meter.advance();
    // Bars fall 8 % of the gap per frame; the input falls 9 %.
    EXPECT_NEAR (meter.levelLeftDb, left + (-120.0f - left) * 0.08f, 1e-3f);
    EXPECT_NEAR (meter.inputDb, input + (-120.0f - input) * 0.09f, 1e-3f);

    for (int frame = 2; frame <= 36; ++frame)
        meter.advance();

    // The bus peak holds 36 frames, 6 longer than a LevelCell, and then falls 0.5 dB per frame.
    EXPECT_EQ (meter.peakDb, held);
    meter.advance();
    EXPECT_NEAR (meter.peakDb, held - 0.5f, 1e-4f);
}

TEST (MeterBallistics, AReadingThatIsNotFiniteCountsAsTheFloorAndDoesNotStick)
{
    LevelCell cell;
    BusMeter meter;
    PhaseCell phase;
    cell.targetDb = meter.targetLeftDb = meter.targetRightDb = meter.targetInputDb = notANumber;
    // Positive infinity is treated as the floor as well, not as a loud reading.
    meter.targetLeftDb = infinity;
    phase.target = notANumber;
    cell.advance();
    meter.advance();
    phase.advance();

    for (const auto v : { cell.levelDb, cell.peakDb, meter.levelLeftDb, meter.levelRightDb, meter.inputDb, meter.peakDb })
        EXPECT_EQ (v, -120.0f);

    EXPECT_TRUE (std::isfinite (phase.fast));
    EXPECT_TRUE (std::isfinite (phase.slow));

    // Already poisoned smoothed values recover on the next good reading.
    cell.levelDb = notANumber;
    cell.targetDb = -6.0f;
    cell.advance();
    EXPECT_TRUE (std::isfinite (cell.levelDb));
    EXPECT_GT (cell.levelDb, -120.0f);
}

TEST (MeterBallistics, PhaseFastAndSlowFollowTheTarget)
{
    PhaseCell phase;
    phase.target = -1.0f;
    phase.advance();
    // Both values start at +1; with target -1 the fast one covers 30 % of the gap, giving 0.4, and
    // the slow one covers 6 %, giving 0.88.
    EXPECT_NEAR (phase.fast, 1.0f - 2.0f * 0.3f, 1e-6f);
    EXPECT_NEAR (phase.slow, 1.0f - 2.0f * 0.06f, 1e-6f);
}

TEST (MeterTexts, ReadoutAndOutRow)
{
    struct Case
    {
        float dB;
        const char* readout;
        const char* out;
    };
    const Case cases[] = {
        { -3.0f, "-3.0", "OUT  -3.0" },
        { 0.0f, "0.0", "OUT  0.0" },
        { -99.9f, "-99.9", "OUT  -99.9" },
        { -99.95f, "-inf", "OUT  -99.9" },
        { -109.9f, "-inf", "OUT  -109.9" },
        { -110.0f, "-inf", "OUT  -inf" },
        { -120.0f, "-inf", "OUT  -inf" },
        { notANumber, "-inf", "OUT  -inf" },
        { infinity, "-inf", "OUT  -inf" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dB);
        EXPECT_EQ (BusMeter::readoutText (c.dB), c.readout);
        EXPECT_EQ (BusMeter::outText (c.dB), c.out);
    }

    // Phase readouts carry an explicit sign and two decimals.
    EXPECT_EQ (PhaseCell::readoutText (1.0f), "+1.00");
    EXPECT_EQ (PhaseCell::readoutText (0.0f), "+0.00");
    EXPECT_EQ (PhaseCell::readoutText (-0.35f), "-0.35");
}

TEST (BusMeterLayout, NarrowAndShortMetersClampEverySizeAtZero)
{
    struct Case
    {
        int w, h;
        float blockW;
    };
    // The expected block width is the meter width capped at 86 px: 156 and 86 give 86, 60 gives
    // 60, and 0 gives 0.
    const Case cases[] = { { 156, 400, 86.0f }, { 60, 400, 60.0f }, { 20, 400, 20.0f }, { 156, 60, 86.0f }, { 156, 30, 86.0f }, { 156, 10, 86.0f }, { 0, 0, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        BusMeter meter;
        meter.setSize (c.w, c.h);
        const auto l = meter.layout();

        for (const auto& r : { l.title, l.readout, l.divider, l.outRow, l.leftBar, l.rightBar })
        {
            EXPECT_GE (r.getWidth(), 0.0f);
            EXPECT_GE (r.getHeight(), 0.0f);

            // Rectangles collapsed to at most 1 px tall are exempt from the bottom-margin check.
            if (r.getHeight() > 1.0f)
            {
                EXPECT_LE (r.getBottom(), (float) c.h - 18.0f) << "the bottom 18 px stay empty";
            }
        }

        // Nothing is drawn into the bottom 18 rows, whatever the values.
        meter.levelLeftDb = meter.levelRightDb = meter.peakDb = meter.inputDb = 0.0f;

        // Rendering happens only when there are rows above the empty 18-row band.
        if (c.w > 0 && c.h > 18)
        {
            const auto image = kestrel7::test::renderComponent (meter);
            EXPECT_EQ (kestrel7::test::totalAlpha (image.getClippedImage ({ 0, c.h - 18, c.w, 18 })), 0.0);
        }

        // Block width is measured from the left bar's x to the right bar's right edge, plus the
        // label width.
        EXPECT_NEAR (l.rightBar.getRight() - l.leftBar.getX() + l.labelW, c.blockW, 1e-4f);
    }

    // Very short: the bars go first, then the rest.
    BusMeter meter;
    meter.setSize (156, 90);
    // At 90 px tall the bars have already collapsed to zero height while the readout still keeps
    // its height.
    EXPECT_EQ (meter.layout().leftBar.getHeight(), 0.0f);
    EXPECT_GT (meter.layout().readout.getHeight(), 0.0f);
    meter.setSize (156, 10);
    // At 10 px tall the readout collapses as well.
    EXPECT_EQ (meter.layout().readout.getHeight(), 0.0f);
}

TEST (MeterPictures, BarsFillFromTheirLevelAndNotAtTheFloor)
{
    BusMeter meter;
    meter.setSize (156, 400);
    const auto l = meter.layout();

    meter.levelLeftDb = 0.0f;
    meter.levelRightDb = -120.0f;
    meter.peakDb = -120.0f;
    auto image = kestrel7::test::renderComponent (meter);
    // At 0 dB the left bar is filled right up near its top.
    EXPECT_TRUE (isColdFill (pixel (image, l.leftBar.getCentreX(), l.leftBar.getY() + 20.0f)));
    // The right bar at the floor shows only the trough colour.
    EXPECT_TRUE (isCloseTo (pixel (image, l.rightBar.getCentreX(), l.rightBar.getBottom() - 20.0f), Palette::trough));

    // What is not finite draws as the floor too.
    meter.levelLeftDb = notANumber;
    meter.levelRightDb = infinity;
    meter.inputDb = notANumber;
    meter.peakDb = notANumber;
    image = kestrel7::test::renderComponent (meter);
    EXPECT_TRUE (isCloseTo (pixel (image, l.leftBar.getCentreX(), l.leftBar.getBottom() - 20.0f), Palette::trough));
    EXPECT_TRUE (isCloseTo (pixel (image, l.rightBar.getCentreX(), l.rightBar.getBottom() - 20.0f), Palette::trough));

    LevelCell cell;
    cell.setSize (200, 70);
    const auto bar = cell.barArea();
    const auto probeY = bar.getCentreY();

    // The floor, a level below it, NaN and -infinity must all draw no fill at all.
    for (const auto level : { -120.0f, -200.0f, notANumber, -infinity })
    {
        SCOPED_TRACE (level);
        cell.levelDb = level;
        cell.peakDb = -120.0f;
        image = kestrel7::test::renderComponent (cell);
        EXPECT_TRUE (isCloseTo (pixel (image, bar.getX() + 30.0f, probeY), Palette::trough));
    }

    cell.levelDb = -12.0f;
    image = kestrel7::test::renderComponent (cell);
    // The LevelCell bar fills from the left by the scale fraction, so -12 dB ends at 72.9 % of the
    // bar width.
    const auto fillEnd = bar.getX() + 0.729f * bar.getWidth();
    EXPECT_TRUE (isColdFill (pixel (image, fillEnd - 6.0f, probeY)));
    EXPECT_TRUE (isCloseTo (pixel (image, fillEnd + 10.0f, probeY), Palette::trough));
}

TEST (MeterPictures, PhaseMarkerIsCyanAtPlusOneAndEmberBelowZero)
{
    PhaseCell cell;
    cell.setSize (200, 70);
    const auto bar = cell.barArea();
    // Maps a phase value in -1..+1 linearly across the bar: -1 at the left edge, 0 at the middle,
    // +1 at the right edge.
    const auto xOf = [&bar] (float v) { return bar.getX() + (v + 1.0f) / 2.0f * bar.getWidth(); };

    // Default values put the marker at +1, where it is drawn cold; the point at +0.5 is not cold.
    auto image = kestrel7::test::renderComponent (cell);
    const auto atOne = pixel (image, xOf (1.0f), bar.getCentreY());
    EXPECT_TRUE (isColdFill (atOne)) << atOne.toDisplayString (true);
    EXPECT_FALSE (isColdFill (pixel (image, xOf (0.5f), bar.getCentreY())));

    cell.fast = -0.5f;
    cell.slow = 0.5f;
    image = kestrel7::test::renderComponent (cell);
    EXPECT_TRUE (isEmber (pixel (image, xOf (-0.5f), bar.getCentreY())));
    // The band between the two readings is ember too, only fainter.
    const auto band = pixel (image, xOf (0.25f), bar.getCentreY());
    EXPECT_GT (band.getRed(), band.getBlue());

    // Not a number: drawn at the scale's bottom, never as a path of NaN size.
    cell.fast = notANumber;
    cell.slow = notANumber;
    image = kestrel7::test::renderComponent (cell);
    // A NaN reading is drawn at -1, so the probe sits half a pixel inside the bar's left edge.
    EXPECT_TRUE (isEmber (pixel (image, xOf (-1.0f) + 0.5f, bar.getCentreY())));
}
