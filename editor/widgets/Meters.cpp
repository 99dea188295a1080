/*
 * Paints three meters: a phase-correlation bar, a horizontal level bar with a peak marker, and a
 * two-channel vertical bus meter with a large input readout. Each meter keeps target values and
 * smoothed displayed values. advance() moves the displayed values one frame towards the targets,
 * rising faster than falling, and runs the peak hold, so it belongs once per frame before a
 * repaint; paint only reads the result. Non-finite numbers are replaced by the meter floor or by
 * -1 at each read, so a bad reading cannot stick. meterFraction maps dB onto a bar along a cubic
 * curve, and cellRows splits a cell into a title row and a body.
 */
#include "Meters.h"

#include "editor/look/ColourBlend.h"

#include "kestrel7/glass/Drawing.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

#include <cmath>

namespace onyx::widgets
{

namespace
{
    using kestrel7::glass::Palette;

    constexpr float pad = 12.0f;   // left and right inset of the cells' contents
    constexpr float topPad = 8.0f; // top and bottom inset of the cells' contents

    // NaN fails the comparison, so it becomes 0 as well.
    float nonNegative (float x) noexcept
    {
        return x > 0.0f ? x : 0.0f;
    }

    // Moves a smoothed value towards its target, faster rising than falling.
    // A peak marker: it jumps up to the level and holds there for `holdLength` frames, then
    // falls `fallDb` a frame until it meets the level again.
    void holdPeak (float& peakDb, int& framesLeft, float levelDb, int holdLength, float fallDb) noexcept
    {
        peakDb = finiteDb (peakDb);

        // A level at or above the peak lifts the peak and restarts the hold. Once the hold runs
        // out the peak drops fallDb per frame: with fallDb 0.6 and a steady level 10 dB below, the
        // peak meets the level on the 17th frame.
        if (peakDb <= levelDb)
        {
            peakDb = levelDb;
            framesLeft = holdLength;
        }
        else if (framesLeft < 1)
        {
            peakDb = juce::jmax (peakDb - fallDb, levelDb);
        }
        else
        {
            --framesLeft;
        }
    }

    // Closes a fixed fraction of the gap each frame: from -60 towards -20 at 0.6 gives -36, and
    // from -20 towards -60 at 0.09 gives -23.6.
    float approach (float value, float target, float rising, float falling) noexcept
    {
        return value + (target - value) * (value < target ? rising : falling);
    }

    // A correlation as the cell draws it: within -1..1, and the scale's bottom when not finite.
    float finiteCorrelation (float v) noexcept
    {
        return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : -1.0f;
    }

    // The caption of a cell, left-aligned in its title row.
    void paintCellTitle (juce::Graphics& g, const juce::String& text, float cw, float titleH)
    {
        g.setColour (Palette::textMuted);
        g.setFont (kestrel7::glass::makeFont (9.5f, true).withExtraKerningFactor (0.12f));
        g.drawText (text, juce::Rectangle<float> (pad, topPad, cw, titleH), juce::Justification::centredLeft, true);
    }

    // cw is the content width, titleH the title row's height, y the top of the body and rem the
    // body's height.
    struct CellRows
    {
        float cw, titleH, y, rem;
    };

    // The title row of a cell; rem is the height below it.
    CellRows cellRows (const juce::Component& c) noexcept
    {
        CellRows r;
        // For a 200×60 cell: cw 176 and rem 44, then titleH 15, rem 29 and y 23.
        r.cw = nonNegative ((float) c.getWidth() - 2.0f * pad);
        r.rem = nonNegative ((float) c.getHeight() - 2.0f * topPad);
        r.titleH = juce::jmin (r.rem, 15.0f);
        r.rem -= r.titleH;
        r.y = topPad + r.titleH;
        return r;
    }
}

// Clamps the value to meterFloorDb..0, takes the linear fraction and cubes it, so the top of the
// range gets most of the bar: halfway down to the floor fills 0.125.
float meterFraction (float dB) noexcept
{
    if (! std::isfinite (dB))
        return 0.0f;

    const auto f = (juce::jlimit (meterFloorDb, 0.0f, dB) - meterFloorDb) / -meterFloorDb;
    return f * f * f;
}

float finiteDb (float dB) noexcept
{
    return std::isfinite (dB) ? dB : meterFloorDb;
}

//==============================================================================
PhaseCell::PhaseCell() = default;

void PhaseCell::advance() noexcept
{
    // A reading that is not finite must not stay in the smoothed values for ever.
    const auto t = finiteCorrelation (target);
    // The fast value closes 30 % of the gap per frame and the slow one 6 %: moving from 0 towards
    // 1 they read 0.3 and 0.06 after one frame.
    fast = finiteCorrelation (fast) + (t - finiteCorrelation (fast)) * 0.3f;
    slow = finiteCorrelation (slow) + (t - finiteCorrelation (slow)) * 0.06f;
}

// The scale labels take up to 13 px at the bottom and the bar is centred in the rest, at most 12
// px tall. A 29 px body leaves 16, an inset of 2 and a 12 px bar.
juce::Rectangle<float> PhaseCell::barArea() const noexcept
{
    auto rows = cellRows (*this);
    const auto labelH = juce::jmin (rows.rem, 13.0f);
    rows.rem -= labelH;
    const auto inset = juce::jmax (rows.rem / 2.0f - 6.0f, 0.0f);
    return { pad, rows.y + inset, rows.cw, nonNegative (rows.rem - 2.0f * inset) };
}

juce::String PhaseCell::readoutText (float correlation)
{
    const auto v = finiteCorrelation (correlation);
    // Zero and positive values get a plus sign: 0.5 gives "+0.50".
    return (v >= 0.0f ? "+" : "") + juce::String (v, 2);
}

void PhaseCell::paint (juce::Graphics& g)
{
    const auto rows = cellRows (*this);
    const auto cw = rows.cw;
    paintCellTitle (g, "PHASE", cw, rows.titleH);

    const auto labelH = juce::jmin (rows.rem, 13.0f);
    const auto labelY = rows.y + rows.rem - labelH;
    g.setColour (Palette::faint);
    g.setFont (kestrel7::glass::makeFont (9.0f, false));
    const juce::Rectangle<float> labels (pad, labelY, cw, labelH);
    g.drawText ("-1", labels, juce::Justification::centredLeft, true);
    g.drawText ("0", labels, juce::Justification::centred, true);
    g.drawText ("+1", labels, juce::Justification::centredRight, true);

    const auto bar = barArea();
    const auto barY = bar.getY();
    const auto barH = bar.getHeight();
    g.setColour (Palette::trough);
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (Palette::panel);
    // This vertical line marks a correlation of 0.
    g.drawLine (pad + cw / 2.0f, barY, pad + cw / 2.0f, barY + barH, 1.0f);

    const auto f = finiteCorrelation (fast);
    const auto s = finiteCorrelation (slow);
    // Maps -1..1 across the content width.
    const auto xOf = [cw] (float v) { return (v + 1.0f) / 2.0f * cw + pad; };
    const auto c = f < 0.0f ? Palette::ember : Palette::cyan;

    // A faint band spans from the fast value to the slow one and is at least 2 px wide. The bright
    // marker at the fast value overhangs the bar by 2 px above and below.
    const auto lo = xOf (juce::jmin (f, s));
    g.setColour (c.withAlpha ((juce::uint8) 56));
    g.fillRoundedRectangle (lo, barY + 1.5f, juce::jmax (xOf (juce::jmax (f, s)) - lo, 2.0f), nonNegative (barH - 3.0f), 2.0f);

    g.setColour (c.withAlpha ((juce::uint8) 89));
    g.fillRoundedRectangle (xOf (f) - 2.6f, barY - 2.0f, 5.2f, barH + 4.0f, 2.4f);
    g.setColour (lighterBy (c, 0.8f));
    g.fillRoundedRectangle (xOf (f) - 1.1f, barY - 2.0f, 2.2f, barH + 4.0f, 1.1f);

    g.setColour (Palette::textBright.withAlpha ((juce::uint8) 230));
    g.setFont (kestrel7::glass::makeFont (12.0f, true));
    // The readout is right-aligned in the title row, opposite the caption.
    g.drawText (readoutText (f), juce::Rectangle<float> (pad, topPad, cw, rows.titleH),
                juce::Justification::centredRight, true);
}

//==============================================================================
LevelCell::LevelCell() = default;

void LevelCell::advance() noexcept
{
    // The level rises by 60 % of the gap per frame and falls by 9 %.
    levelDb = approach (finiteDb (levelDb), finiteDb (targetDb), 0.6f, 0.09f);
    holdPeak (peakDb, peakHoldFrames, levelDb, holdFrames, 0.6f);
}

juce::Rectangle<float> LevelCell::barArea() const noexcept
{
    auto rows = cellRows (*this);
    // The labels take up to 10 px and the bar is at most 16 px tall, centred above them.
    const auto labelH = juce::jmin (rows.rem, 10.0f);
    rows.rem -= labelH;
    const auto inset = juce::jmax (rows.rem / 2.0f - 8.0f, 0.0f);
    return { pad, rows.y + inset, rows.cw, nonNegative (rows.rem - 2.0f * inset) };
}

void LevelCell::paint (juce::Graphics& g)
{
    const auto rows = cellRows (*this);
    const auto cw = rows.cw;
    paintCellTitle (g, "LEVEL", cw, rows.titleH);

    const auto labelH = juce::jmin (rows.rem, 10.0f);
    const auto labelY = rows.y + rows.rem - labelH;
    const auto bar = barArea();
    const auto barY = bar.getY();
    const auto barH = bar.getHeight();

    g.setColour (Palette::trough);
    g.fillRoundedRectangle (bar, 3.0f);

    const auto xOf = [cw] (float dB) { return meterFraction (dB) * cw + pad; };
    g.setFont (kestrel7::glass::makeFont (9.0f, false));

    for (const auto tick : { -24, -12, 0 })
    {
        // Ticks use the same cubic mapping as the fill, so they line up with it.
        const auto x = xOf ((float) tick);
        g.setColour (Palette::panel);
        g.drawLine (x, barY, x, barY + barH, 1.0f);
        g.setColour (Palette::faint);
        g.drawText (juce::String (tick), juce::Rectangle<float> (x - 14.0f, labelY, 28.0f, labelH), juce::Justification::centred, true);
    }

    // A fill of at most a pixel would only be a smear at the floor.
    const auto fw = meterFraction (levelDb) * cw;

    if (fw > 1.0f)
    {
        const auto midY = barY + barH / 2.0f;
        // The gradient spans the whole width, so a short fill shows only the deep end of it.
        g.setGradientFill (juce::ColourGradient (Palette::cyanDeep, pad, midY, Palette::cyan, pad + cw, midY, false));
        g.fillRoundedRectangle (pad, barY, fw, barH, 3.0f);
    }

    const auto px = xOf (peakDb);
    g.setColour (Palette::ice.withAlpha ((juce::uint8) 242));
    g.drawLine (px, barY - 1.0f, px, barY + barH + 1.0f, 1.4f);
}

//==============================================================================
BusMeter::BusMeter() = default;

void BusMeter::advance() noexcept
{
    levelLeftDb = approach (finiteDb (levelLeftDb), finiteDb (targetLeftDb), 0.65f, 0.08f);
    levelRightDb = approach (finiteDb (levelRightDb), finiteDb (targetRightDb), 0.65f, 0.08f);
    inputDb = approach (finiteDb (inputDb), finiteDb (targetInputDb), 0.6f, 0.09f);
    // The peak follows the louder channel and falls 0.5 dB a frame once its hold runs out.
    holdPeak (peakDb, peakHoldFrames, juce::jmax (levelLeftDb, levelRightDb), holdFrames, 0.5f);
}

juce::String BusMeter::readoutText (float dB)
{
    dB = finiteDb (dB);
    // Values of -99.95 dB and below print "-inf" instead of a three-digit figure.
    return dB <= -99.95f ? juce::String ("-inf") : juce::String (dB, 1);
}

juce::String BusMeter::outText (float dB)
{
    dB = finiteDb (dB);
    return "OUT  " + (dB <= -110.0f ? juce::String ("-inf") : juce::String (dB, 1));
}

// Works from the top down, with rest as the height still unused. At 120×300 and scale 1 the top
// section is 72 (title 15, readout 57), then come a 10 px divider row and a 6 px gap, and the 14
// px out row sits at y 268. The bars are 174 tall from y 91. The 86 px block starts at x 17 with
// two 29.5 px bars and a 3 px gap between them, and the dB labels fill the last 24 px at x 79.
BusMeter::Layout BusMeter::layout() const noexcept
{
    Layout l;
    const auto w = (float) juce::jmax (0, getWidth());
    const auto h = (float) juce::jmax (0, getHeight());
    // A non-finite scale counts as 1 and a negative one as 0.
    const auto s = std::isfinite (scale) ? nonNegative (scale) : 1.0f;

    // The bottom 18 pixels stay empty; what is left goes from the top, and the bars get the rest.
    auto rest = h - juce::jmin (h, 18.0f);
    const auto topH = juce::jmin (rest, 54.0f * s + 18.0f);
    rest -= topH;
    const auto titleH = juce::jmin (topH, 15.0f);
    l.title = { 0.0f, 0.0f, w, titleH };
    l.readout = { 0.0f, titleH, w, topH - titleH };

    const auto dH = juce::jmin (rest, 10.0f);
    l.divider = { 10.0f, topH + dH / 2.0f - 0.5f, nonNegative (w - 20.0f), 1.0f };
    rest -= dH;
    auto y = topH + dH;

    const auto gap = juce::jmin (rest, 6.0f);
    y += gap;
    rest -= gap;

    const auto outH = juce::jmin (rest, 14.0f);
    l.outRow = { 0.0f, y + rest - outH, w, outH };
    rest -= outH;

    const auto barH = nonNegative (rest - 6.0f);
    const auto barTop = y + 3.0f;
    const auto blockW = juce::jmin (w, 86.0f);
    const auto blockX = (w - blockW) / 2.0f;
    l.labelW = juce::jmin (blockW, 24.0f);
    l.labelX = blockX + blockW - l.labelW;
    const auto barsW = blockW - l.labelW;
    // nonNegative keeps the bar widths at zero or more on very narrow meters.
    const auto leftW = nonNegative (juce::jmin (barsW, (barsW - 3.0f) / 2.0f));
    const auto barGap = nonNegative (juce::jmin (barsW - leftW, 3.0f));
    const auto rightX = blockX + leftW + barGap;
    const auto rightW = nonNegative (barsW - leftW - barGap);
    l.leftBar = { blockX, barTop, leftW, barH };
    l.rightBar = { rightX, barTop, rightW, barH };
    // The frame sits 2 px outside both bars.
    l.frame = { blockX - 2.0f, barTop - 2.0f, rightX + rightW - blockX + 4.0f, barH + 4.0f };
    return l;
}

void BusMeter::paintBar (juce::Graphics& g, juce::Rectangle<float> area, float dB)
{
    g.setColour (Palette::trough);
    g.fillRoundedRectangle (area, 2.5f);
    // The fill grows up from the bar's bottom, inset 1 px on each side.
    const auto f = meterFraction (dB) * area.getHeight();

    if (f > 1.0f)
    {
        const auto cx = area.getCentreX();
        g.setGradientFill (juce::ColourGradient (Palette::cyan, cx, area.getY(), Palette::cyanDeep, cx, area.getBottom(), false));
        g.fillRoundedRectangle (area.getX() + 1.0f, area.getBottom() - f, nonNegative (area.getWidth() - 2.0f), f, 2.0f);
    }
}

void BusMeter::paint (juce::Graphics& g)
{
    const auto l = layout();
    const auto s = std::isfinite (scale) ? nonNegative (scale) : 1.0f;

    // The large readout may be taller than a short meter's top section; the bottom stays empty.
    g.reduceClipRegion (0, 0, getWidth(), getHeight() - juce::jmin (getHeight(), 18));

    g.setColour (Palette::textMuted);
    g.setFont (kestrel7::glass::makeFont (9.5f, true).withExtraKerningFactor (0.16f));
    g.drawText ("PRE MASTER", l.title, juce::Justification::centred, true);

    if (! l.readout.isEmpty())
        kestrel7::glass::drawValueReadout (g, l.readout, readoutText (inputDb), "dB", lighterBy (Palette::amber, 0.7407407f), 0.86f * s);

    g.setColour (Palette::panel);
    g.fillRect (l.divider);

    g.setColour (Palette::textMuted);
    g.setFont (kestrel7::glass::makeFont (10.0f, false));
    // The OUT row shows the held peak, not the level.
    g.drawText (outText (peakDb), l.outRow, juce::Justification::centred, true);

    const auto barH = l.leftBar.getHeight();

    // A meter too short for its bars drops the whole bar block, so its bottom stays empty.
    if (barH <= 0.0f)
        return;
    g.setColour (Palette::edge.withAlpha ((juce::uint8) 178));
    g.drawRoundedRectangle (l.frame, 4.0f, 1.0f);
    paintBar (g, l.leftBar, levelLeftDb);
    paintBar (g, l.rightBar, levelRightDb);

    const auto barTop = l.leftBar.getY();
    const auto blockX = l.leftBar.getX();
    const auto rightEnd = l.rightBar.getRight();
    // Maps dB to height, with 0 dB at the top of the bars.
    const auto yOf = [barTop, barH] (float dB) { return barTop + barH - meterFraction (dB) * barH; };
    g.setFont (kestrel7::glass::makeFont (8.5f, false));

    // A mark at or below the floor is clamped by meterFraction and lands on the bar's bottom.
    for (const auto mark : { 0, -6, -12, -24, -48, -120 })
    {
        const auto y = yOf ((float) mark);
        g.setColour (Palette::panel);
        g.drawLine (blockX, y, rightEnd, y, 1.0f);
        g.setColour (Palette::faint);
        g.drawText (juce::String (mark), juce::Rectangle<float> (l.labelX + 2.0f, y - 6.0f, nonNegative (l.labelW - 2.0f), 12.0f),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (Palette::ice.withAlpha ((juce::uint8) 242));
    // The peak line crosses both bars.
    const auto py = yOf (peakDb);
    g.drawLine (blockX, py, rightEnd, py, 1.6f);
}

} // namespace onyx::widgets
