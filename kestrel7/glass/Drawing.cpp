/*
 * Paints the kit's recurring surfaces on a juce::Graphics context: a centred value-and-unit
 * readout, and two rounded pill surfaces, the lit accent one and the neutral glass one. Both pills
 * draw in the same order. First comes a drop shadow when not pressed. Then a vertical-gradient
 * body is filled as a rounded path, and gloss and shade layers are clipped to that path inside a
 * saved state. Last, an outline is drawn after that state is restored. The helpers in the
 * anonymous namespace turn alpha bytes into colours and build vertical gradients, using a flat
 * colour where a span is too thin for one.
 */
#include "kestrel7/glass/Drawing.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

namespace kestrel7::glass
{

namespace
{
    // Alpha bytes are written as the designers specified them, out of 255.
    juce::Colour withAlphaByte (juce::Colour c, int alpha)
    {
        // The alpha is clamped to 0..255 before the cast, so 300 gives 255 and -5 gives 0 rather
        // than wrapping round in the byte.
        return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
    }

    // A vertical gradient over the given span, stops as (proportion, colour).
    juce::ColourGradient verticalGradient (float top, float bottom, float x,
                                           std::initializer_list<std::pair<double, juce::Colour>> stops)
    {
        // At least two stops are needed. The first and last become the gradient's ends at top and
        // bottom, and only the stops between them are added with addColour. With stops {0, a},
        // {0.38, b}, {1, c}, a sits at the top, c at the bottom and b is added at 0.38.
        jassert (stops.size() >= 2);
        const auto& first = *stops.begin();
        const auto& last = *(stops.end() - 1);

        juce::ColourGradient gradient (first.second, x, top, last.second, x, bottom, false);

        for (auto it = stops.begin() + 1; it != stops.end() - 1; ++it)
            gradient.addColour (it->first, it->second);

        return gradient;
    }

    // A gradient whose two ends coincide makes the renderer divide by zero; a pill or strip that
    // thin is a line at most, so it takes the first colour flat.
    void setVerticalFill (juce::Graphics& g, juce::Rectangle<float> span,
                          std::initializer_list<std::pair<double, juce::Colour>> stops)
    {
        // The threshold is a hundredth of a logical pixel; below it the first stop's colour fills
        // flat, so a collapsed gloss takes its top colour.
        if (span.getHeight() < 0.01f)
            g.setColour (stops.begin()->second);
        else
            g.setGradientFill (verticalGradient (span.getY(), span.getBottom(), span.getX(), stops));
    }

    void fillWithGradient (juce::Graphics& g, juce::Rectangle<float> area,
                           std::initializer_list<std::pair<double, juce::Colour>> stops)
    {
        // An empty area draws nothing and sets no fill, so the context keeps whatever colour or
        // gradient it had.
        if (area.isEmpty())
            return;

        setVerticalFill (g, area, stops);
        g.fillRect (area);
    }
}

void drawValueReadout (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& value,
                       const juce::String& unit, juce::Colour colour, float scale)
{
    // A scale of zero or below would give an empty font; a tiny readout is still a readout.
    auto s = juce::jmax (scale, 0.05f);
    const auto hasUnit = unit.isNotEmpty();

    // Measures the whole readout at a trial scale with the same fonts, kerning and gap as the
    // layout below, so shrinking and drawing agree. The shrink scales s by the area's width over
    // this measure. A readout 200 wide at s 1 in a 150-wide area is redrawn at s 0.75, and a
    // zero-width area is left unshrunk.
    const auto widthAt = [&] (float sc) {
        const auto unitWidth = hasUnit ? makeFont (12.0f * sc, true).withExtraKerningFactor (0.1f).getStringWidthFloat (unit) : 0.0f;
        return makeFont (52.0f * sc, false).getStringWidthFloat (value) + unitWidth + (hasUnit ? 5.0f * sc : 0.0f);
    };

    // A long value ("-99.9", "-inf") in a narrow area is drawn smaller rather than cut at both sides.
    if (const auto wanted = widthAt (s); wanted > area.getWidth() && area.getWidth() > 0.0f)
        s = juce::jmax (0.05f, s * area.getWidth() / wanted);

    const auto valueFont = makeFont (52.0f * s, false);
    const auto unitFont = makeFont (12.0f * s, true).withExtraKerningFactor (0.1f);

    const auto valueWidth = valueFont.getStringWidthFloat (value);
    const auto unitWidth = hasUnit ? unitFont.getStringWidthFloat (unit) : 0.0f;
    const auto gap = hasUnit ? 5.0f * s : 0.0f;

    // The pair's total width is centred. In a 100-wide area at x 0, with a 60-wide value, gap 5
    // and 15-wide unit, x0 is 10, the value spans 10..70 and the unit starts at 75. A pair wider
    // than the area gives a negative offset and overhangs both sides equally.
    const auto x0 = area.getX() + (area.getWidth() - (gap + valueWidth + unitWidth)) * 0.5f;
    // Adding half of ascent minus descent to the middle centres the box from ascent to descent.
    // With ascent 40, descent 10 and middle 50, the baseline is 65 and the glyph box spans 25..75.
    const auto baseline = area.getY() + area.getHeight() * 0.5f
                          + (valueFont.getAscent() - valueFont.getDescent()) * 0.5f;

    g.setColour (colour);
    g.setFont (valueFont);
    g.drawSingleLineText (value, juce::roundToInt (x0), juce::roundToInt (baseline));

    if (hasUnit)
    {
        g.setColour (Palette::textMuted);
        g.setFont (unitFont);
        // The unit shares the value's baseline, so its smaller glyphs sit on the same line as the
        // digits rather than being centred themselves.
        g.drawSingleLineText (unit, juce::roundToInt (x0 + valueWidth + gap), juce::roundToInt (baseline));
    }
}

void drawAccentPill (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour accent,
                     juce::Colour accentBright, float cornerRadius, bool isDown)
{
    // Capping the radius at half the height turns a large cornerRadius into a semicircular end:
    // height 20 with radius 30 uses 10.
    const auto c = juce::jmin (r.getHeight() * 0.5f, cornerRadius);

    juce::Path body;
    body.addRoundedRectangle (r, c);

    // An unpressed pill gets a dark copy one pixel lower and an accent glow 1.8 out on every side.
    // The glow's radius grows by the same 1.8, so its corners follow the body's.
    if (! isDown)
    {
        g.setColour (withAlphaByte (Palette::black, 56));
        g.fillRoundedRectangle (r.translated (0.0f, 1.1f), c);
        g.setColour (withAlphaByte (accent, 56));
        g.fillRoundedRectangle (r.expanded (1.8f), c + 1.8f);
    }

    // Pressed, both gradient ends are darker than their unpressed colours.
    const auto top = isDown ? accentBright.darker (0.08f) : accentBright.brighter (0.18f);
    const auto bottom = isDown ? accent.darker (0.25f) : accent.darker (0.15f);
    setVerticalFill (g, r, { { 0.0, top }, { 1.0, bottom } });
    g.fillPath (body);

    {
        // The saved state limits the clip to this block, so every layer in it stays inside the
        // body and the outline below is drawn unclipped.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);

        // A white gloss over the top 55%, fading to clear, weaker when pressed.
        const auto glossArea = r.withHeight (juce::jmax (0.0f, 0.55f * r.getHeight()));
        fillWithGradient (g, glossArea, { { 0.0, withAlphaByte (Palette::white, isDown ? 46 : 107) }, { 0.38, withAlphaByte (Palette::white, isDown ? 26 : 56) }, { 1.0, withAlphaByte (Palette::white, 0) } });

        const auto lightHeight = 0.24f * r.getHeight();
        // A faint light along the bottom 24%, rising from clear to white at the lower edge.
        fillWithGradient (g, r.withTop (r.getBottom() - lightHeight),
                          { { 0.0, withAlphaByte (Palette::white, 0) }, { 1.0, withAlphaByte (Palette::white, 46) } });

        g.setColour (withAlphaByte (accent.darker (0.55f), 115));
        g.fillRect (juce::Rectangle<float> (r.getX(), r.getBottom() - 1.4f, r.getWidth(), 1.4f));

        // Pressed, an inner shadow in a deep shade of the accent falls over the top 48%.
        if (isDown)
        {
            const auto shade = accent.darker (0.62f);
            fillWithGradient (g, r.withHeight (juce::jmax (0.0f, 0.48f * r.getHeight())),
                              { { 0.0, withAlphaByte (shade, 107) },
                                { 0.45, withAlphaByte (shade, 41) },
                                { 1.0, withAlphaByte (shade, 0) } });
        }
    }

    g.setColour (withAlphaByte (accentBright.brighter (0.35f), isDown ? 76 : 153));
    // The outline is inset by 0.9 and its radius reduced by the same, so it runs just inside the
    // body's edge with matching curvature.
    g.drawRoundedRectangle (r.reduced (0.9f), c - 0.9f, 1.1f);
}

void drawGlassPill (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius,
                    bool isHighlighted, bool isDown)
{
    const auto c = juce::jmin (r.getHeight() * 0.5f, cornerRadius);

    juce::Path body;
    body.addRoundedRectangle (r, c);

    // Unpressed, two shadows: a copy one pixel lower, and a softer one 0.6 wider on each side and
    // 1.4 lower.
    if (! isDown)
    {
        g.setColour (withAlphaByte (Palette::black, 66));
        g.fillRoundedRectangle (r.translated (0.0f, 1.1f), c);
        g.setColour (withAlphaByte (Palette::black, 26));
        g.fillRoundedRectangle (juce::Rectangle<float> (r.getX() - 0.6f, r.getY() + 1.4f,
                                                        juce::jmax (0.0f, r.getWidth() + 1.2f),
                                                        juce::jmax (0.0f, r.getHeight() + 1.2f)),
                                c + 0.6f);
    }

    const auto deepField = Palette::field.darker (0.1f);
    // Pressed, the body runs from the deep field colour down to a lighter one. Unpressed, it runs
    // from the raised colour, a little brighter when highlighted, down to the deep field.
    const auto top = isDown ? deepField : (isHighlighted ? Palette::raised.brighter (0.07f) : Palette::raised);
    const auto bottom = isDown ? Palette::field.darker (0.02f) : deepField;
    setVerticalFill (g, r, { { 0.0, top }, { 1.0, bottom } });
    g.fillPath (body);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);

        // Pressed: a dark inner shadow over the top 45% and a faint light line along the bottom
        // edge.
        if (isDown)
        {
            fillWithGradient (g, r.withHeight (juce::jmax (0.0f, 0.45f * r.getHeight())),
                              { { 0.0, withAlphaByte (Palette::black, 76) },
                                { 0.45, withAlphaByte (Palette::black, 31) },
                                { 1.0, withAlphaByte (Palette::black, 0) } });
            g.setColour (withAlphaByte (Palette::white, 13));
            g.fillRect (juce::Rectangle<float> (r.getX(), r.getBottom() - 1.2f, r.getWidth(), 1.2f));
        }
        else
        {
            // Unpressed: a one-pixel highlight just under the top edge, inset one pixel at each
            // side, and a sheen over the top 38%, both stronger when highlighted.
            g.setColour (withAlphaByte (Palette::white, isHighlighted ? 41 : 28));
            g.fillRect (juce::Rectangle<float> (r.getX() + 1.0f, r.getY() + 0.8f,
                                                juce::jmax (0.0f, r.getWidth() - 2.0f), 1.0f));
            fillWithGradient (g, r.withHeight (juce::jmax (0.0f, 0.38f * r.getHeight())),
                              { { 0.0, withAlphaByte (Palette::white, isHighlighted ? 18 : 13) },
                                { 1.0, withAlphaByte (Palette::white, 0) } });
        }
    }

    g.setColour (withAlphaByte (Palette::edge, 242));
    // The rim is inset 0.4 with its radius reduced to match, so the one-pixel line stays inside
    // the body.
    g.drawRoundedRectangle (r.reduced (0.4f), c - 0.4f, 1.0f);
}

} // namespace kestrel7::glass
