/*
 * Paints the Bus view's module strip. ModulePower and FloodSwitch are toggle buttons that flip on
 * click and draw from their toggle, highlight and down states. PushGlow eases warm and flood once
 * per frame in advance, stores the values it painted, and needsRepaint compares against them so
 * the owner repaints only when the change is visible. The helpers keep computed sizes at or above
 * 0 and drawn values inside 0..1.
 */
#include "ModuleSwitches.h"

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

    constexpr float lightK = 0.7692308f;    // the lamps' lighter tone
    constexpr float floodHueAmount = 0.94f; // of the way from amber to cyan
    constexpr float glowStrength = 0.35f;   // glow alpha at full Push reduction
    constexpr float startAngle = 0.55f;     // the power symbol's gap, radians either side of the top

    // Sizes are derived by subtracting insets; on a tiny component they would go negative.
    float nonNegative (float x) noexcept
    {
        return x > 0.0f ? x : 0.0f;
    }

    // A drawn 0..1 value: what is not finite is the floor.
    float unit (float v) noexcept
    {
        return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
    }

    // Angles are radians, measured clockwise from the top.
    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

//==============================================================================
ModulePower::ModulePower() : juce::Button ("power")
{
    setClickingTogglesState (true);
}

void ModulePower::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The lamp is a circle in the centred square of the smaller side, inset 1.5: at 24 x 20 that
    // gives s = 20, x0 = 3.5, y0 = 1.5, d = 17 and a centre at (12, 10).
    const auto s = nonNegative (juce::jmin (w, h));
    const auto x0 = w / 2.0f - s / 2.0f + 1.5f;
    const auto y0 = h / 2.0f - s / 2.0f + 1.5f;
    const auto d = nonNegative (s - 3.0f);
    const auto cx = x0 + d / 2.0f;
    const auto cy = y0 + d / 2.0f;

    if (on)
    {
        // A radial glow from the centre that turns clear 0.55 s above the lamp, on an ellipse 3
        // pixels wider all round.
        g.setGradientFill (juce::ColourGradient (Palette::amber.withAlpha ((juce::uint8) 71), cx, cy,
                                                 Palette::amber.withAlpha ((juce::uint8) 0), cx, y0 - 0.55f * s, true));
        g.fillEllipse (x0 - 3.0f, y0 - 3.0f, d + 6.0f, d + 6.0f);
    }

    // The shadow 1.1 below is dropped while pressed, so the lamp seems to sink.
    if (! down)
    {
        g.setColour (Palette::black.withAlpha ((juce::uint8) 66));
        g.fillEllipse (x0, y0 + 1.1f, d, d);
    }

    g.setColour (Palette::field);
    g.fillEllipse (x0, y0, d, d);

    g.setColour (Palette::white.withAlpha ((juce::uint8) (down ? 13 : 28)));
    // A faint highlight along the upper rim, 1.05 radians either side of the top.
    strokeArc (g, cx, cy, nonNegative (d / 2.0f - 0.8f), -1.05f, 1.05f, 1.0f);

    if (on)
        g.setColour (Palette::amber.withAlpha ((juce::uint8) 217));
    else
        g.setColour (Palette::edge.withAlpha ((juce::uint8) (highlighted ? 255 : 204)));

    g.drawEllipse (x0 + 0.5f, y0 + 0.5f, nonNegative (d - 1.0f), nonNegative (d - 1.0f), 1.0f);

    if (on)
        g.setColour (lighterBy (Palette::amber, lightK));
    else
        g.setColour (Palette::textMuted.withAlpha ((juce::uint8) (highlighted ? 255 : 191)));

    // The power symbol's ring leaves a gap of startAngle either side of the top, where the stem
    // below stands.
    strokeArc (g, cx, cy, nonNegative ((d - 0.54f * s) / 2.0f), startAngle, juce::MathConstants<float>::twoPi - startAngle, 1.6f);
    g.drawLine (cx, y0 + 0.27f * s - 1.5f, cx, cy - 0.5f, 1.6f);
}

//==============================================================================
FloodSwitch::FloodSwitch() : juce::Button ("FLOOD")
{
    setClickingTogglesState (true);
}

juce::Colour FloodSwitch::floodColour()
{
    return blendHue (Palette::amber, Palette::cyan, floodHueAmount).withMultipliedBrightness (0.9f);
}

void FloodSwitch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    // A 1-pixel margin all round; the pill is drawn from (1, 1) and its glow spreads 3 pixels
    // beyond it.
    const auto w = nonNegative ((float) getWidth() - 2.0f);
    const auto h = nonNegative ((float) getHeight() - 2.0f);
    const auto r = h / 2.0f;
    const auto f = floodColour();

    if (on)
    {
        g.setGradientFill (juce::ColourGradient (f.withAlpha ((juce::uint8) 64), w / 2.0f + 1.0f, r + 1.0f,
                                                 f.withAlpha ((juce::uint8) 0), w / 2.0f + 1.0f, 1.0f - h, true));
        g.fillRoundedRectangle (-2.0f, -2.0f, w + 6.0f, h + 6.0f, r + 3.0f);
    }

    kestrel7::glass::drawGlassPill (g, { 1.0f, 1.0f, w, h }, r, highlighted, down);

    if (on)
    {
        g.setColour (f.withAlpha ((juce::uint8) 230));
        g.drawRoundedRectangle (1.5f, 1.5f, nonNegative (w - 1.0f), nonNegative (h - 1.0f), r, 1.0f);
    }

    if (on)
        g.setColour (lighterBy (f, lightK));
    else
        g.setColour (Palette::faint.withAlpha ((juce::uint8) (highlighted ? 255 : 204)));

    // The 5-pixel lamp dot is centred in the pill's left rounded end, at (r + 1, r + 1).
    g.fillEllipse (r + 1.0f - 2.5f, r + 1.0f - 2.5f, 5.0f, 5.0f);

    if (on)
        g.setColour (Palette::textBright);
    else
        g.setColour (Palette::textMuted.withAlpha ((juce::uint8) (highlighted ? 255 : 217)));

    g.setFont (kestrel7::glass::makeFont (9.0f, true).withExtraKerningFactor (0.1f));
    // The label takes the room to the right of the dot.
    g.drawText ("FLOOD", juce::Rectangle<float> (r + 5.0f, 1.0f, nonNegative (w - 1.5f * r - 4.0f), h),
                juce::Justification::centred, false);
}

//==============================================================================
PushGlow::PushGlow()
{
    // The glow sits behind the knob and must not take its clicks.
    setInterceptsMouseClicks (false, false);
}

void PushGlow::advance() noexcept
{
    // Each value passes through unit, so a NaN value or target restarts from 0; warm from 0
    // towards 1 reads 0.2, 0.36, 0.488.
    warm = unit (warm) + (unit (warmTarget) - unit (warm)) * 0.2f;
    flood = unit (flood) + (unit (floodTarget) - unit (flood)) * 0.1f;
}

bool PushGlow::needsRepaint() const noexcept
{
    // Written as negated comparisons so a NaN difference counts as a change; the painted values
    // start at -1, so the first check always asks for a paint.
    return ! (std::abs (warm - paintedWarm) <= 0.004f) || ! (std::abs (flood - paintedFlood) <= 0.01f);
}

void PushGlow::paint (juce::Graphics& g)
{
    // Stored before the early return, so a glow that faded out is not asked to repaint again.
    paintedWarm = warm;
    paintedFlood = flood;

    // Also false for a value that is not a number.
    if (! (warm >= 0.01f))
        return;

    const auto floodHue = blendHue (Palette::amber, Palette::cyan, floodHueAmount);
    const auto k = blendHueDipped (Palette::amber, floodHue, unit (flood));
    // At warm = 1 the alpha is round (0.35 * 255) = 89; at warm = 0.5 it is 45.
    const auto alpha = (juce::uint8) juce::roundToInt (unit (warm * glowStrength) * 255.0f);
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The glow is a circle of half the smaller side, centred.
    const auto radius = juce::jmin (w, h) / 2.0f;

    g.setGradientFill (juce::ColourGradient (k.withAlpha (alpha), w / 2.0f, h / 2.0f,
                                             k.withAlpha ((juce::uint8) 0), w / 2.0f, h / 2.0f - radius, true));
    // The gradient is clear beyond its radius: of the ellipse only that circle needs filling.
    g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre ({ w / 2.0f, h / 2.0f }));
}

} // namespace onyx::widgets
