/*
 * Paints a lane rack: a rounded card carrying a cached backdrop image, then each lane inside it,
 * then a scrollbar and a SOLO tag. `rebuildLaneBackdrop` renders the backdrop at the device pixel
 * scale: a glass panel, dB guide marks, vignette and grain. `paint` rebuilds it whenever that
 * scale changes. While nothing is fading, `paint` copies the card's opaque middle rows from
 * `settledBase`, an opaque image that is drawn lazily and cleared on every rebuild. Bus racks draw
 * lanes as horizontal rows that scroll vertically; other racks draw vertical columns that scroll
 * horizontally. Meter colours come from `warmthColour`, and lane opacity comes from `laneAlpha`
 * combined with `viewFade` and `groupFade`.
 */
#include "editor/rack/LaneRack.h"

#include "editor/look/BackdropDrawing.h"
#include "editor/look/PixelGrid.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/FontFallback.h"
#include "kestrel7/glass/Palette.h"

#include <algorithm>
#include <cmath>

using kestrel7::glass::makeFont;
using kestrel7::glass::Palette;

namespace
{
// The corner radius of the rack's card, in whole pixels.
constexpr int cardCorner = 10;

// Adds the extra kerning factor on top of `makeFont`'s face for the given height and weight.
juce::Font font (float height, bool bold, float kerning)
{
    return makeFont (height, bold).withExtraKerningFactor (kerning);
}

// One point of a piecewise-linear curve; `piecewise` expects knots in ascending `t`.
struct Knot
{
    float t, value;
};

// Clamps to the first or last value outside the knot range and interpolates linearly inside it.
// For example, knots {0,0},{1,10} at t 0.25 give 2.5. A zero-width span yields the right-hand
// knot's value.
template <size_t N>
float piecewise (const Knot (&knots)[N], float t) noexcept
{
    if (t <= knots[0].t)
        return knots[0].value;

    for (size_t i = 1; i < N; ++i)
    {
        if (t <= knots[i].t)
        {
            const auto span = knots[i].t - knots[i - 1].t;
            const auto f = span > 0.0f ? (t - knots[i - 1].t) / span : 1.0f;
            return knots[i - 1].value + f * (knots[i].value - knots[i - 1].value);
        }
    }

    return knots[N - 1].value;
}

// Turns a difference of two hues in [0,1) into the shorter way round the colour circle; for
// example, 0.9 becomes -0.1.
float wrapDifference (float d) noexcept
{
    if (d > 0.5f)
        return d - 1.0f;
    if (d < -0.5f)
        return d + 1.0f;
    return d;
}

// Scales the colour's alpha by the factor, capped at 1 so factors above one cannot overflow it.
juce::Colour timesAlpha (juce::Colour c, float factor)
{
    return c.withAlpha (juce::jmin (1.0f, c.getFloatAlpha() * factor));
}

/** The rack's card at a fade: its fill and outline, then the backdrop over them at its opacity. */
void drawCard (juce::Graphics& g, float w, float h, float fade, const juce::Image& backdrop, float backdropOpacity)
{
    // The outline is inset by half a pixel so its 1-pixel stroke lands on pixel centres inside the
    // fill.
    g.setColour (timesAlpha (Palette::ink, fade));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, (float) cardCorner);
    g.setColour (timesAlpha (Palette::panel, fade));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, w - 1.0f, h - 1.0f }, (float) cardCorner, 1.0f);

    if (backdropOpacity > 0.0f && backdrop.isValid())
    {
        // Opacity is reset afterwards so later drawing on the same context is not faded.
        g.setOpacity (juce::jmin (1.0f, backdropOpacity));
        g.drawImage (backdrop, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
    }
}
} // namespace

//==============================================================================
juce::Colour LaneRack::warmthColour (float warmth, bool muted, bool bright)
{
    const auto base = bright ? Palette::cyan : Palette::cyanDeep;
    // A NaN warmth counts as 0. The dim variant compresses the range by 0.88, so with warmth 1 it
    // stops at t 0.88 and never reaches full ember.
    const auto t = juce::jlimit (0.0f, 1.0f, (bright ? 1.0f : 0.88f) * (std::isnan (warmth) ? 0.0f : warmth));

    const auto h0 = base.getHue(), s0 = base.getSaturation(), b0 = base.getBrightness();
    const auto h1 = Palette::amber.getHue(), s1 = Palette::amber.getSaturation(), b1 = Palette::amber.getBrightness();
    const auto h2 = Palette::ember.getHue(), s2 = Palette::ember.getSaturation(), b2 = Palette::ember.getBrightness();

    // Below t 0.42 the hue holds at the base until t/0.42 passes 0.48 (t ≈ 0.20), then reaches
    // amber exactly at 0.42. Above that it moves from amber toward ember; at t 0.71 it is halfway
    // between them.
    auto hue = t <= 0.42f ? h0 + (std::max (0.0f, t / 0.42f - 0.48f) / 0.52f) * wrapDifference (h1 - h0)
                          : h1 + ((t - 0.42f) / 0.58f) * wrapDifference (h2 - h1);
    // Wraps the interpolated hue back into [0,1), since stepping by a wrapped difference can leave
    // that range.
    hue -= std::floor (hue);

    // Saturation starts at the base colour's, rises to 0.32, dips to 0.08–0.10 around t 0.3–0.42,
    // then climbs to amber's at 0.8 and ember's at 1.
    const Knot saturation[] = { { 0.0f, s0 }, { 0.22f, 0.32f }, { 0.30f, 0.08f }, { 0.42f, 0.10f }, { 0.52f, 0.52f }, { 0.62f, 0.74f }, { 0.80f, s1 }, { 1.0f, s2 } };
    // `m1` lies 55% of the way from the base brightness toward 0.43; `m2` lies 55% of the way from
    // `m1` toward amber's brightness.
    const auto m1 = b0 + (0.43f - b0) * 0.55f;
    const auto m2 = m1 + (b1 - m1) * 0.55f;
    const Knot brightness[] = { { 0.0f, b0 }, { 0.28f, m1 }, { 0.52f, m2 }, { 0.80f, b1 }, { 1.0f, b2 } };

    // Alpha always comes from the base colour, whatever the warmth.
    auto c = juce::Colour::fromHSV (hue, piecewise (saturation, t), piecewise (brightness, t), base.getFloatAlpha());

    if (muted)
    {
        // Muting keeps the hue but cuts saturation to 15% and brightness to 55%.
        c = c.withSaturation (std::min (1.0f, c.getSaturation() * 0.15f));
        c = c.withBrightness (std::min (1.0f, c.getBrightness() * 0.55f));
    }

    return c;
}

float LaneRack::laneAlpha (const Lane& lane) const noexcept
{
    // An inactive lane drops to 0.38 and a lane at fadeIn 0 to 0.35 of full; a lane with both at
    // rest (inactiveFade 0, fadeIn 1) gets 1.
    auto a = (1.0f - lane.inactiveFade * 0.62f) * (lane.fadeIn * 0.65f + 0.35f);

    // While a solo dims the rack, only non-soloed lanes fade, down to 0.38 at full `soloDim`.
    if (soloDim > 0.0f && ! lane.soloed)
        a *= 1.0f - soloDim * 0.62f;

    return juce::jlimit (0.0f, 1.0f, a * viewFade * groupFade);
}

//==============================================================================
void LaneRack::rebuildLaneBackdrop()
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // Cleared on every rebuild so `paint` regenerates the opaque copy from the new backdrop.
    settledBase = {};

    if (w < 1.0f || h < 1.0f)
    {
        backdrop = {};
        return;
    }

    // The image is sized in device pixels and the transform lets the drawing below use component
    // coordinates.
    backdrop = juce::Image (juce::Image::ARGB, juce::roundToInt (w * backdropScale), juce::roundToInt (h * backdropScale), true);
    juce::Graphics g (backdrop);
    g.addTransform (juce::AffineTransform::scale (backdropScale));

    const auto accent = busRack ? Palette::amber : Palette::ember;
    onyx::GlassPanelStyle style;
    style.wash = 0.03f;
    style.glow = 0.07f;
    style.sideGlow = 0.0f;
    style.sideHueShift = 0.06f;
    style.floorGlow = 0.09f;
    style.vignette = 0.0f;
    style.grain = 0.0f;
    style.glowX = 0.5f;
    style.glowY = 0.3f;
    style.core = 0.055f;
    onyx::paintGlassPanel (g, { 0.0f, 0.0f, w, h }, accent, style, 1.0f);

    const float marks[] = { 0.0f, -6.0f, -12.0f, -24.0f, -48.0f };
    const char* labels[] = { "0", "-6", "-12", "-24", "-48" };
    const auto innerWidth = geometry().inner().getWidth();
    g.setFont (makeFont (9.0f, false));

    for (size_t i = 0; i < std::size (marks); ++i)
    {
        // Maps dB onto 0..1 over a 60 dB span: 0 dB gives 1, -48 dB gives 0.2.
        const auto p = (marks[i] + 60.0f) / 60.0f;
        // The 0 dB line uses the accent at alpha 51/255; the other lines use the edge colour at
        // 140/255.
        g.setColour (marks[i] == 0.0f ? accent.withAlpha ((juce::uint8) 51) : Palette::edge.withAlpha ((juce::uint8) 140));

        if (busRack)
        {
            // Bus racks draw vertical lines from x 122 across `innerWidth` - 264 pixels, with
            // labels under them; 0 dB sits at `innerWidth` - 142.
            const auto x = 122.0f + p * (innerWidth - 264.0f);
            g.drawLine (x, 12.0f, x, h - 22.0f, 1.0f);
            g.setColour (Palette::faint);
            g.drawText (labels[i], juce::Rectangle<float> (x - 16.0f, h - 21.0f, 32.0f, 10.0f), juce::Justification::centred, false);
        }
        else
        {
            // Channel racks draw horizontal lines, with 0 dB at y 22 and lower marks toward h -
            // 22, labelled at the right edge.
            const auto y = (h - 22.0f) - p * (h - 44.0f);
            g.drawLine (12.0f, y, w - 36.0f, y, 1.0f);
            g.setColour (Palette::faint);
            g.drawText (labels[i], juce::Rectangle<float> (w - 34.0f, y - 5.0f, 22.0f, 10.0f), juce::Justification::centredRight, false);
        }
    }

    // Vignette and grain come last so they also cover the guide marks.
    onyx::paintVignette (g, { 0.0f, 0.0f, w, h }, 0.12f);
    onyx::paintGrain (g, { 0.0f, 0.0f, w, h }, 0.008f);
}

void LaneRack::paint (juce::Graphics& g)
{
    // The scale is clamped to 1..4. A mismatch (for example, after moving to a display with
    // another density) rebuilds the backdrop at the new resolution.
    const auto scale = juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    if (! juce::approximatelyEqual (scale, backdropScale))
    {
        backdropScale = scale;
        rebuildLaneBackdrop();
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    // At full solo dim the backdrop shows at half strength.
    const auto backdropOpacity = (1.0f - soloDim * 0.5f) * viewFade * groupFade;

    const auto paintCard = [&] { drawCard (g, w, h, groupFade, backdrop, backdropOpacity); };

    // Settled, the card is opaque between its rounded ends: there it is copied from an opaque
    // image of the same drawing (plain pixel copies, no blending); the ends are drawn as before.
    if (const auto cardRows = getOpaqueArea (scale); ! cardRows.isEmpty() && backdrop.isValid())
    {
        // Built only when missing and reused until `rebuildLaneBackdrop` clears it. It is drawn at
        // full fade, which matches the settled state that `getOpaqueArea` requires.
        if (! settledBase.isValid())
        {
            settledBase = juce::Image (juce::Image::RGB, backdrop.getWidth(), backdrop.getHeight(), true,
                                       juce::SoftwareImageType());
            juce::Graphics base (settledBase);
            base.addTransform (juce::AffineTransform::scale (backdropScale));
            drawCard (base, w, h, 1.0f, backdrop, 1.0f);
        }

        {
            // The saved state limits the clip to the middle rows for this copy only.
            const juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (cardRows);
            g.setOpacity (1.0f);
            g.drawImage (settledBase, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
        }

        // The rounded top and bottom ends are drawn normally, clipped away from the copied rows.
        const juce::Graphics::ScopedSaveState save (g);
        g.excludeClipRegion (cardRows);
        paintCard();
    }
    else
    {
        paintCard();
    }

    // With no lanes, only the hint text is drawn; there is no scrollbar or SOLO tag.
    if (lanes.empty())
    {
        g.setColour (timesAlpha (Palette::faint, groupFade));
        g.setFont (font (10.0f, true, 0.14f));
        g.drawFittedText ("NO OTHER ONYX INSTANCES VISIBLE IN THIS GROUP\nINSERT ONYX ON YOUR TRACKS, OR YOUR HOST MAY BE ISOLATING PLUGINS",
                          juce::Rectangle<float> (24.0f, 24.0f, w - 48.0f, h - 48.0f).toNearestInt(),
                          juce::Justification::centred, 3);
        return;
    }

    const auto geo = geometry();
    const auto inner = geo.inner();
    const auto extent = geo.extent();

    {
        const juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (inner.toNearestInt());

        for (size_t i = 0; i < lanes.size(); ++i)
        {
            // Near and far edges are taken along the scroll axis: vertical for bus racks,
            // horizontal otherwise.
            const auto r = geo.lane ((int) i, laneScale, scrollPos);
            const auto nearEdge = busRack ? r.getY() : r.getX();
            const auto farEdge = busRack ? r.getBottom() : r.getRight();

            // Lanes wholly outside the visible extent plus the margin are skipped.
            if (farEdge < onyx::LaneGeometry::margin || nearEdge > extent + onyx::LaneGeometry::margin)
                continue;

            if (busRack)
                paintBusLane (g, lanes[i], r);
            else
                paintChannelColumn (g, lanes[i], r);
        }
    }

    const auto content = contentLength();

    // For example, with content 600, extent 300, a track of 280 and `scrollPos` 150, the thumb
    // starts at 140 and is 140 long.
    if (content > extent)
    {
        const auto thick = std::min (3.0f, busRack ? inner.getWidth() : inner.getHeight());
        const auto track = busRack ? juce::Rectangle<float> (inner.getRight() - thick, inner.getY(), thick, inner.getHeight())
                                   : juce::Rectangle<float> (inner.getX(), inner.getBottom() - thick, inner.getWidth(), thick);
        const auto trackLength = busRack ? track.getHeight() : track.getWidth();
        const auto offset = scrollPos / content * trackLength;
        const auto length = extent / content * trackLength;
        const auto thumb = busRack ? juce::Rectangle<float> (track.getX(), track.getY() + offset, thick, length)
                                   : juce::Rectangle<float> (track.getX() + offset, track.getY(), length, thick);

        g.setColour (timesAlpha (Palette::panel, groupFade));
        g.fillRoundedRectangle (track, 1.5f);
        g.setColour (timesAlpha (Palette::faint, groupFade));
        g.fillRoundedRectangle (thumb, 1.5f);
    }

    // The tag appears once `soloDim` passes 0.02 and grows stronger as it rises.
    if (soloDim > 0.02f)
    {
        g.setColour (Palette::faint.withAlpha (juce::jlimit (0.0f, 1.0f, soloDim * 0.8f * groupFade)));
        g.setFont (font (9.0f, true, 0.16f));
        g.drawText ("SOLO", juce::Rectangle<float> (10.0f, 2.0f, w - 20.0f, std::min (h, 16.0f) - 4.0f),
                    juce::Justification::topRight, true);
    }
}

// Returns the card rows between the two corner radii (height 100 gives rows 10 to 90), or an empty
// rectangle when copying them opaquely would not match the blended drawing.
juce::Rectangle<int> LaneRack::getOpaqueArea (float scale) const
{
    // Settled means no solo dimming and both view and group fades at full.
    const auto settled = soloDim <= 0.0f && viewFade >= 1.0f && groupFade >= 1.0f;
    const auto cardRows = juce::Rectangle<int> (0, cardCorner, getWidth(), getHeight() - 2 * cardCorner);

    // The seam between the copied rows and the drawn ends must fall on whole device pixels.
    const auto clamped = juce::jlimit (1.0f, 4.0f, scale);

    if (! settled || cardRows.isEmpty() || ! onyx::liesOnWholePixels (*this, clamped))
        return {};

    // Through a translucent layer the card would let what is under it show.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (c->getAlpha() < 1.0f)
            return {};

    return cardRows;
}

// Uses `BusLaneParts` for layout and draws, left to right: the body and colour tag, name, solo
// button, meter, trim slider and value, then any focus ring and fade-in glow.
void LaneRack::paintBusLane (juce::Graphics& g, const Lane& lane, juce::Rectangle<float> r) const
{
    const auto a = laneAlpha (lane);
    const auto parts = onyx::BusLaneParts::of (r);
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto n = parts.name.getWidth();

    g.setColour (Palette::panelDeep.withAlpha (a));
    g.fillRoundedRectangle (r, 7.0f);

    // A colour of 0 means no tag; the tag is at most 3.5 pixels wide and inset 5 pixels top and
    // bottom.
    if (lane.colour != 0)
    {
        g.setColour (juce::Colour (lane.colour).withAlpha (0.95f * a));
        g.fillRoundedRectangle ({ x, y + 5.0f, std::min (n, 3.5f), std::max (0.0f, h - 10.0f) }, 1.6f);
    }

    // A name is the user's: drawn in a font that has its characters.
    const auto name = lane.name.toUpperCase();
    g.setFont (kestrel7::glass::fontWithGlyphsFor (name, font (10.0f, true, 0.1f)));
    g.setColour ((lane.isSelf ? Palette::textBright : Palette::text).withAlpha (a));
    // The name box leaves 25.5 pixels free at the right end of the name area.
    g.drawText (name, juce::Rectangle<float> (x + 7.5f, y, std::max (0.0f, n - 25.5f), h), juce::Justification::centredLeft, true);

    g.setFont (font (8.5f, true, 0.02f));

    if (lane.soloed)
    {
        // The solo button uses `groupFade` only, so it is not dimmed by lane alpha.
        g.setColour (timesAlpha (Palette::amber, groupFade));
        g.fillEllipse (parts.solo);
        g.setColour (timesAlpha (Palette::onAccent, groupFade));
    }
    else
    {
        g.setColour (timesAlpha (Palette::edge, groupFade));
        g.drawEllipse (parts.solo.withSizeKeepingCentre (13.0f, 13.0f).reduced (0.5f), 1.0f);
        g.setColour (Palette::faint.withAlpha (0.7f * a));
    }

    g.drawText ("S", parts.solo, juce::Justification::centred, false);

    const auto& meter = parts.meter;
    g.setColour (Palette::panelDeep.brighter (0.06f).withAlpha (a));
    g.fillRoundedRectangle (meter, 3.0f);

    // Width follows level, and the fill is skipped until it is longer than 1 pixel.
    const auto length = std::max (0.0f, meter.getWidth() * lane.level);

    if (length > 1.0f)
    {
        const auto dim = warmthColour (lane.warmth, lane.muted, false);
        const auto bright = warmthColour (lane.warmth, lane.muted, true);
        // The gradient runs from the dim colour at the meter's start to the bright colour at the
        // level's tip, capped by a 2.2-pixel highlight.
        g.setGradientFill (juce::ColourGradient (dim.withAlpha (0.85f * a), meter.getX(), meter.getCentreY(),
                                                 bright.withAlpha (a), meter.getX() + length, meter.getCentreY(), false));
        g.fillRoundedRectangle (meter.withWidth (length), 3.0f);

        const auto tip = std::min (length, 2.2f);
        g.setColour (bright.brighter (0.3f).withAlpha (0.9f * a));
        g.fillRoundedRectangle ({ meter.getX() + length - tip, meter.getY(), tip, meter.getHeight() }, 1.2f);
    }

    if (lane.muted)
    {
        g.setColour (Palette::faint.withAlpha (a));
        g.setFont (font (8.5f, true, 0.05f));
        g.drawText ("MUTED", meter, juce::Justification::centred, false);
    }

    const auto xt = parts.trim.getX(), tw = parts.trim.getWidth(), cy = y + h / 2.0f;
    g.setColour (Palette::edge.withAlpha (a));
    g.drawLine (xt, cy, xt + tw, cy, 1.0f);

    // Ticks mark -12 to +12 dB across the trim track; the 0 dB tick is taller.
    for (const auto d : { -12.0f, -6.0f, 0.0f, 6.0f, 12.0f })
    {
        const auto tx = xt + (d + 12.0f) / 24.0f * tw;
        const auto half = d == 0.0f ? 4.0f : 2.5f;
        g.drawLine (tx, cy - half, tx, cy + half, 1.0f);
    }

    // A NaN trim counts as 0 and is clamped to ±12. For example, +6 dB puts the thumb's centre
    // three quarters along the track, since 3.5 is half the 7-pixel thumb.
    const auto trim = juce::jlimit (-12.0f, 12.0f, std::isnan (lane.trimDb) ? 0.0f : lane.trimDb);
    const auto thumbX = xt + (trim + 12.0f) / 24.0f * tw - 3.5f;
    g.setColour (Palette::amber.withAlpha (0.24f * a));
    g.fillRoundedRectangle ({ thumbX - 2.5f, cy - 9.0f, 12.0f, 18.0f }, 4.5f);
    auto thumbColour = Palette::amber.brighter (0.35f);
    thumbColour = thumbColour.withBrightness (std::min (1.0f, thumbColour.getBrightness() * 0.85f));
    g.setColour (thumbColour.withAlpha (a));
    g.fillRoundedRectangle ({ thumbX, cy - 6.5f, 7.0f, 13.0f }, 3.0f);

    // Values within 0.005 of zero show as 0.00, so a tiny negative trim cannot print as "-0.00".
    const auto shown = std::abs (lane.trimDb) < 0.005f ? 0.0f : lane.trimDb;
    g.setColour (Palette::textBright.withAlpha (a));
    g.setFont (makeFont (10.0f, false));
    g.drawText (juce::String (shown, 2) + " dB", parts.value, juce::Justification::centred, false);

    // The ring needs a real selection (slot ≥ 0) matching this lane, and keyboard focus on this
    // component or a child.
    if (selected.slot >= 0 && lane.handle == selected && hasKeyboardFocus (true))
    {
        g.setColour (Palette::textBright.withAlpha ((juce::uint8) 178));
        g.drawRoundedRectangle ({ x + 0.75f, y + 0.75f, std::max (0.0f, w - 1.5f), std::max (0.0f, h - 1.5f) }, 7.0f, 1.0f);
    }

    if (lane.fadeIn < 0.97f)
    {
        // While a lane fades in, an amber halo up to 2 pixels wide shrinks and fades; it stops
        // drawing above fadeIn 0.97.
        const auto v = (1.0f - lane.fadeIn) * 2.0f;
        g.setColour (Palette::amber.withAlpha ((1.0f - lane.fadeIn) * 0.3f * viewFade * groupFade));
        g.fillRoundedRectangle ({ x - v, y - v, w + 2.0f * v, h + 2.0f * v }, 9.0f);
    }
}

// Draws a vertical column: body, level bar, fade-in glow, rotated name, then the solo and mute
// strip, the self outline and the colour tag.
void LaneRack::paintChannelColumn (juce::Graphics& g, const Lane& lane, juce::Rectangle<float> r) const
{
    const auto a = laneAlpha (lane);
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (Palette::panelDeep.withAlpha (a));
    g.fillRoundedRectangle (r, 7.0f);

    const auto length = std::max (2.0f, (h - 24.0f) * lane.level);
    const auto top = y + h - 12.0f - length;
    const juce::Rectangle<float> bar (x + 4.0f, top, std::max (0.0f, w - 8.0f), length);
    const auto bright = warmthColour (lane.warmth, lane.muted, true);
    const auto dim = warmthColour (lane.warmth, lane.muted, false);
    g.setGradientFill (juce::ColourGradient (bright.withAlpha (a), bar.getCentreX(), bar.getY(), dim.withAlpha (0.85f * a),
                                             bar.getCentreX(), bar.getBottom(), false));
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (bright.brighter (0.3f).withAlpha (0.9f * a));
    g.fillRoundedRectangle (bar.withHeight (std::min (length, 2.2f)), 1.2f);

    if (lane.fadeIn < 0.97f)
    {
        const auto v = (1.0f - lane.fadeIn) * 2.0f;
        g.setColour (Palette::ember.withAlpha ((1.0f - lane.fadeIn) * 0.3f * viewFade * groupFade));
        g.fillRoundedRectangle ({ x - v, y - v, w + 2.0f * v, h + 2.0f * v }, 9.0f);
    }

    {
        const juce::Graphics::ScopedSaveState save (g);
        const auto centre = r.getCentre();
        // Rotating a quarter turn back about the centre makes the name read bottom to top; the box
        // is h - 30 long and w deep.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        const auto boxLength = std::max (0.0f, h - 30.0f);
        const juce::Rectangle<float> box (centre.x - boxLength / 2.0f, centre.y - w / 2.0f, boxLength, w);
        const auto text = lane.name.toUpperCase();
        g.setFont (kestrel7::glass::fontWithGlyphsFor (text, font (9.0f, true, 0.14f)));
        g.setColour (Palette::black.withAlpha (0.55f * a));
        // A dark copy offset by one pixel gives the name a shadow.
        g.drawText (text, box.translated (1.0f, 1.0f), juce::Justification::centredLeft, true);
        g.setColour ((lane.isSelf ? Palette::textBright : Palette::text).withAlpha (a));
        g.drawText (text, box, juce::Justification::centredLeft, true);
    }

    // The bottom strip is at most 12 pixels high; its left cell, up to 7 pixels wide, holds the
    // solo dot and its right end holds "M".
    const auto f = std::min (h, 12.0f);
    auto strip = juce::Rectangle<float> (x + 3.0f, y + h - f + 2.0f, std::max (0.0f, w - 6.0f), std::max (0.0f, f - 4.0f));
    const auto cell = strip.removeFromLeft (std::min (7.0f, strip.getWidth()));

    if (lane.soloed)
    {
        g.setColour (timesAlpha (Palette::ember, 0.95f * groupFade));
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (cell.getCentre()));
    }

    if (lane.muted)
    {
        g.setColour (Palette::faint.withAlpha (a));
        g.setFont (font (8.0f, true, 0.05f));
        g.drawText ("M", strip, juce::Justification::centredRight, false);
    }

    if (lane.isSelf)
    {
        // The self outline keeps at least a quarter of `groupFade` as alpha and stops above the
        // bottom strip.
        g.setColour (timesAlpha (Palette::ember, groupFade * 0.25f + 0.55f * a));
        g.drawRoundedRectangle ({ x + 0.8f, y + 0.8f, std::max (0.0f, w - 1.6f), std::max (0.0f, h - f - 1.6f) }, 7.0f, 1.2f);
    }

    if (lane.colour != 0)
    {
        // The colour tag runs along the top edge, inset 6 pixels on each side.
        g.setColour (timesAlpha (juce::Colour (lane.colour), 0.9f * a));
        g.fillRoundedRectangle ({ x + 6.0f, y, std::max (0.0f, w - 12.0f), 3.0f }, 1.5f);
    }
}
