/*
 * Paints the layers of the product's glass backdrop with gradient fills through juce::Graphics.
 * paintGlassPanel derives its tints from the accent through the ColourBlend helpers, clips to the
 * rect, and stacks wash, broad glow, core, side glow and floor glow, each scaled by the clamped
 * intensity. It then adds paintVignette and paintGrain at the style's own strengths, which are
 * drawn even at intensity 0. Every painter saves and restores the graphics state, so its fill,
 * opacity and clip changes do not reach later drawing. The grain comes from one tile built on
 * first use and shared by all calls.
 */
#include "editor/look/BackdropDrawing.h"

#include "editor/look/ColourBlend.h"

#include "kestrel7/glass/Palette.h"

#include <cmath>

namespace onyx
{

namespace
{
    using kestrel7::glass::Palette;

    constexpr int grainTileSize = 128;
    // Caps the grain's opacity whatever alpha a caller passes, so a speck never gets past about
    // 0.009 of alpha (0.75 × 0.012).
    constexpr float maxGrainAlpha = 0.012f;
    // Caps the vignette so the darkest corner is at most 0.2 alpha of black.
    constexpr float maxVignette = 0.2f;

    // Any fixed value: the grain only has to look the same on every run.
    constexpr juce::int64 grainSeed = 0x4f6e79785f47726eLL;

    // The tile is made once per process; every backdrop shares its pixels.
    const juce::Image& grainTile()
    {
        // A function-local static is built once, on the first call, and later calls return the
        // same image.
        static const juce::Image tile = [] {
            juce::Image image (juce::Image::ARGB, grainTileSize, grainTileSize, true, juce::SoftwareImageType());
            juce::Random random (grainSeed);
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < grainTileSize; ++y)
            {
                for (int x = 0; x < grainTileSize; ++x)
                {
                    // Three draws per pixel in a fixed order from a fixed seed; changing the order
                    // or the count of draws changes the whole pattern.
                    const auto white = random.nextBool();
                    const auto u1 = random.nextFloat();
                    const auto u2 = random.nextFloat();
                    const auto speck = white ? Palette::white : Palette::black;
                    // The sum of two uniform draws gives alphas from 0.25 to 0.75, clustered near
                    // 0.5 (u1 = 0.2, u2 = 0.6 gives 0.45).
                    pixels.setPixelColour (x, y, speck.withAlpha (0.25f + 0.25f * (u1 + u2)));
                }
            }

            return image;
        }();

        return tile;
    }

    // Adds colour stops to a gradient from (proportion, colour) pairs after its two ends.
    void addStops (juce::ColourGradient& gradient, std::initializer_list<std::pair<double, juce::Colour>> stops)
    {
        for (const auto& [proportion, colour] : stops)
            gradient.addColour (proportion, colour);
    }

    juce::ColourGradient radial (juce::Point<float> centre, float radius, juce::Colour inner, juce::Colour outer)
    {
        // JUCE takes a radial gradient's radius as the distance from the first point to the
        // second, so the second point is set radius to the right of the centre.
        return juce::ColourGradient (inner, centre, outer, centre.translated (radius, 0.0f), true);
    }
}

// Leaves vignette and grain at 0, so paintGlassPanel skips those two layers for this style.
GlassPanelStyle backdropPanelStyle (float glowX, float glowY) noexcept
{
    GlassPanelStyle style;
    style.wash = 0.035f;
    style.glow = 0.125f;
    style.sideGlow = 0.06f;
    style.sideHueShift = 0.06f;
    style.floorGlow = 0.085f;
    style.glowX = glowX;
    style.glowY = glowY;
    style.core = 0.11f;
    return style;
}

void paintGrain (juce::Graphics& g, juce::Rectangle<float> rect, float alpha)
{
    // Written as !(alpha > 0) so a NaN alpha also draws nothing.
    if (rect.isEmpty() || ! (alpha > 0.0f))
        return;

    juce::Graphics::ScopedSaveState state (g);
    // Anchoring the tile at the rect's floored corner keeps specks on whole pixels and moves the
    // grain with the rect instead of the window's origin.
    const auto anchor = juce::AffineTransform::translation (std::floor (rect.getX()), std::floor (rect.getY()));
    g.setFillType (juce::FillType (grainTile(), anchor));
    g.setOpacity (juce::jmin (alpha, maxGrainAlpha));
    g.fillRect (rect);
}

void paintVignette (juce::Graphics& g, juce::Rectangle<float> rect, float strength)
{
    if (rect.isEmpty() || ! (strength > 0.0f))
        return;

    // For example, a strength of 0.5 becomes 0.2; the earlier check has already turned away 0 and
    // below.
    const auto s = juce::jmin (juce::jlimit (0.0f, 1.0f, strength), maxVignette);
    // Half the diagonal: the distance from the centre to each corner, e.g. 250 for a 300 × 400
    // rect.
    const auto r = 0.5f * std::hypot (rect.getWidth(), rect.getHeight());
    const auto centre = rect.getCentre();

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (rect.getSmallestIntegerContainer());

    for (const auto corner : { rect.getTopLeft(), rect.getTopRight(), rect.getBottomLeft(), rect.getBottomRight() })
    {
        // The gradient's edge lies 40 % of the way from the corner to the centre.
        const auto edge = corner + (centre - corner) * 0.4f;
        juce::ColourGradient gradient (atAlpha (Palette::black, s), corner, juce::Colours::transparentBlack, edge, true);
        addStops (gradient, { { 0.4, atAlpha (Palette::black, 0.42f * s) }, { 0.7, atAlpha (Palette::black, 0.12f * s) } });
        g.setGradientFill (gradient);
        // The square's half side of 0.4 r equals the corner-to-edge distance of the gradient, and
        // only the quarter of it inside rect is filled.
        g.fillRect (juce::Rectangle<float> (0.8f * r, 0.8f * r).withCentre (corner).getIntersection (rect));
    }
}

void paintGlassPanel (juce::Graphics& g, juce::Rectangle<float> rect, juce::Colour accent,
                      const GlassPanelStyle& style, float intensity)
{
    if (rect.isEmpty())
        return;

    // At 0 every tinted layer is skipped, but the vignette and grain below are still drawn.
    const auto i = juce::jlimit (0.0f, 1.0f, intensity);

    if (i > 0.0f)
    {
        const auto big = juce::jmax (rect.getWidth(), rect.getHeight());
        // Brightness is raised by 1.55 and capped at 1, keeping hue, saturation and alpha.
        const auto bright = juce::Colour (accent.getHue(), accent.getSaturation(),
                                          juce::jmin (1.0f, 1.55f * accent.getBrightness()), accent.getAlpha());
        // Keeps 71.4 % of each channel's distance to white: a channel of 100 becomes 144.
        const auto light = lighterBy (accent, 0.71428573f);
        const auto mix = bright.interpolatedWith (light, 0.4f);
        // Turns the mixed tint towards the accent's hue when the accent is warm and saturated;
        // otherwise it returns mix unchanged.
        const auto warm = warmthTint (accent, mix);
        const auto mixToWarm = [&] (float p) { return mix.interpolatedWith (warm, p); };
        const juce::Point<float> glowPoint (rect.getX() + rect.getWidth() * style.glowX,
                                            rect.getY() + rect.getHeight() * style.glowY);

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (rect.getSmallestIntegerContainer());

        if (style.wash > 0.0f)
        {
            g.setColour (atAlpha (accent, i * style.wash));
            g.fillRect (rect);
        }

        if (style.glow > 0.0f)
        {
            const auto a = style.glow * i;
            // Stops fade to nothing at 0.7 of a 0.85 radius, so the glow ends about 0.6 of the
            // larger side from the glow point.
            auto gradient = radial (glowPoint, 0.85f * big, atAlpha (mix, a), atAlpha (warm, 0.0f));
            addStops (gradient, { { 0.18, atAlpha (mixToWarm (0.3f), 0.62f * a) },
                                  { 0.36, atAlpha (mixToWarm (0.7f), 0.3f * a) },
                                  { 0.55, atAlpha (warm, juce::jmin (style.glow, 0.02f) * i) },
                                  { 0.7, atAlpha (warm, 0.0f) } });
            g.setGradientFill (gradient);
            g.fillRect (rect);
        }

        if (style.core > 0.0f)
        {
            const auto a = style.core * i;
            auto gradient = radial (glowPoint, 0.22f * big, atAlpha (mix, a), atAlpha (warm, 0.0f));
            addStops (gradient, { { 0.3, atAlpha (mixToWarm (0.25f), 0.6f * a) },
                                  { 0.6, atAlpha (mixToWarm (0.65f), 0.22f * a) },
                                  { 0.85, atAlpha (warm, 0.06f * a) } });
            g.setGradientFill (gradient);
            // The 0.44 square is the core's full diameter; outside the core the gradient is
            // transparent, so the fill is limited to that square.
            g.fillRect (juce::Rectangle<float> (0.44f * big, 0.44f * big).withCentre (glowPoint).getIntersection (rect));
        }

        if (style.sideGlow > 0.0f)
        {
            const auto turn = [&style] (juce::Colour c) {
                const auto hue = c.getHue() + style.sideHueShift;
                // Wraps the turned hue into 0..1: 0.98 + 0.06 gives 0.04. Alpha is set later by
                // atAlpha.
                return juce::Colour (hue - std::floor (hue), c.getSaturation(), c.getBrightness(), 1.0f);
            };

            const auto mix2 = turn (mix);
            const auto warm2 = warmthTint (turn (accent), mix2);
            const auto a = style.sideGlow * i;
            // The side glow's centre sits at 24 % of the width and 88 % of the height.
            const juce::Point<float> centre (rect.getX() + 0.24f * rect.getWidth(),
                                             rect.getY() + rect.getHeight() - 0.12f * rect.getHeight());
            auto gradient = radial (centre, 0.6f * big, atAlpha (mix2, a), atAlpha (warm2, 0.0f));
            addStops (gradient, { { 0.3, atAlpha (mix2.interpolatedWith (warm2, 0.4f), 0.42f * a) },
                                  { 0.55, atAlpha (warm2, juce::jmin (style.sideGlow, 0.015f) * i) },
                                  { 0.7, atAlpha (warm2, 0.0f) } });
            g.setGradientFill (gradient);
            g.fillRect (rect);
        }

        if (style.floorGlow > 0.0f)
        {
            const auto a = style.floorGlow * i;
            // Trims the top so that only the bottom 38 % of the rect remains.
            const auto band = rect.withTrimmedTop (rect.getHeight() - 0.38f * rect.getHeight());

            // Skips a band too thin to show, such as one in a rect only a few hundredths of a
            // pixel high.
            if (band.getHeight() > 0.01f)
            {
                // Vertical gradient from transparent at the band's top to mix at full floor alpha
                // at its bottom edge.
                juce::ColourGradient gradient (atAlpha (warm, 0.0f), band.getCentreX(), band.getY(),
                                               atAlpha (mix, a), band.getCentreX(), band.getBottom(), false);
                addStops (gradient, { { 0.3, atAlpha (warm, 0.09f * a) },
                                      { 0.55, atAlpha (mixToWarm (0.55f), 0.28f * a) },
                                      { 0.8, atAlpha (mixToWarm (0.2f), 0.62f * a) } });
                g.setGradientFill (gradient);
                g.fillRect (band);
            }
        }
    }

    // Called after the tinted layers' saved state is restored, so these two apply their own
    // clipping and opacity.
    paintVignette (g, rect, style.vignette);
    paintGrain (g, rect, style.grain);
}

void paintGlowLine (juce::Graphics& g, juce::Rectangle<float> rect, float cornerRadius,
                    juce::Colour accent, float strength)
{
    if (rect.isEmpty() || ! (strength > 0.0f))
        return;

    // Lit at the top with a colour close to white, down to 22 % strength at 45 % of the height,
    // transparent at the bottom.
    juce::ColourGradient gradient (atAlpha (lighterBy (accent, 0.7407407f), strength), rect.getCentreX(), rect.getY(),
                                   atAlpha (accent, 0.0f), rect.getCentreX(), rect.getBottom(), false);
    gradient.addColour (0.45, atAlpha (accent, 0.22f * strength));

    juce::Graphics::ScopedSaveState state (g);
    g.setGradientFill (gradient);
    // Half-pixel inset and one pixel less in size keep the 1-pixel stroke inside rect; jmax stops
    // a rect narrower than a pixel from giving a negative size.
    g.drawRoundedRectangle ({ rect.getX() + 0.5f, rect.getY() + 0.5f, juce::jmax (rect.getWidth() - 1.0f, 0.0f),
                              juce::jmax (rect.getHeight() - 1.0f, 0.0f) },
                            cornerRadius, 1.0f);
}

void paintInsetPanel (juce::Graphics& g, juce::Rectangle<float> rect, float cornerRadius, float strength)
{
    if (rect.isEmpty() || ! (strength > 0.0f))
        return;

    juce::Graphics::ScopedSaveState state (g);
    juce::Path outline;
    outline.addRoundedRectangle (rect, cornerRadius);
    // Clipping to the rounded outline stops the sheen from crossing outside the curved corners.
    g.reduceClipRegion (outline);

    const auto y = rect.getY() + 1.5f;
    const auto clear = atAlpha (Palette::white, 0.0f);
    // Horizontal gradient: transparent at both ends, full strength from 15 % to 85 % of the way
    // across.
    juce::ColourGradient gradient (clear, rect.getX() + 1.0f, y, clear, rect.getRight() - 1.0f, y, false);
    addStops (gradient, { { 0.15, atAlpha (Palette::white, strength) }, { 0.85, atAlpha (Palette::white, strength) } });
    g.setGradientFill (gradient);
    // A one-pixel strip one pixel below the top, inset a pixel on each side; its centre is the
    // gradient's y of 1.5.
    g.fillRect (juce::Rectangle<float> (rect.getX() + 1.0f, rect.getY() + 1.0f, rect.getWidth() - 2.0f, 1.0f));
}

void paintKnobSocket (juce::Graphics& g, juce::Rectangle<float> rect)
{
    if (rect.isEmpty())
        return;

    // The largest square centred in rect, so a 60 × 40 rect gives a 40-pixel socket.
    const auto d = juce::jmin (rect.getWidth(), rect.getHeight());
    const auto square = juce::Rectangle<float> (d, d).withCentre (rect.getCentre());

    juce::Graphics::ScopedSaveState state (g);
    // Clear out to 0.58 of the radius, then shade rising to 14/255 at 0.85 and 31/255 at the rim.
    auto gradient = radial (square.getCentre(), d * 0.5f, juce::Colours::transparentBlack, Palette::black.withAlpha ((juce::uint8) 31));
    addStops (gradient, { { 0.58, juce::Colours::transparentBlack }, { 0.85, Palette::black.withAlpha ((juce::uint8) 14) } });
    g.setGradientFill (gradient);
    g.fillEllipse (square);

    g.setColour (Palette::panel);
    const auto side = juce::jmax (d - 1.0f, 0.0f);
    // A diameter of d − 1 keeps the 1-pixel rim inside the square.
    g.drawEllipse (juce::Rectangle<float> (side, side).withCentre (square.getCentre()), 1.0f);
}

} // namespace onyx
