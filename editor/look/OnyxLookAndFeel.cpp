#include "editor/look/OnyxLookAndFeel.h"

#include "editor/look/ColourBlend.h"
#include "editor/look/PixelGrid.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

#include <cmath>

namespace onyx
{

namespace
{
    using kestrel7::glass::Palette;

    const juce::Identifier pushWarmProperty { "onyxPushWarm" };
    const juce::Identifier pushFloodProperty { "onyxPushFlood" };

    juce::Colour withAlphaByte (juce::Colour c, int alpha)
    {
        return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
    }

    // The colour at a fraction of its own alpha.
    juce::Colour scaledAlpha (juce::Colour c, float factor)
    {
        return withAlphaByte (c, juce::roundToInt ((float) c.getAlpha() * factor));
    }

    juce::Point<float> pointOnCircle (float cx, float cy, float radius, float angle)
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // A knob's unchanging parts in the order the knob draws them: the body image at its logical
    // size, the ticks (with room for them), the track arc and, for a range around zero, the
    // centre mark.
    void drawKnobFace (juce::Graphics& g, const juce::Image& body, float scale, float cx, float cy, float r,
                       float dial, float a0, float a1, bool bipolar)
    {
        if (body.isValid())
        {
            const auto area = juce::Rectangle<float> ((float) body.getWidth() / scale, (float) body.getHeight() / scale)
                                  .withCentre ({ cx, cy });

            if (g.clipRegionIntersects (area.getSmallestIntegerContainer()))
            {
                g.setOpacity (1.0f);
                g.drawImage (body, area, juce::RectanglePlacement::stretchToFit);
            }
        }

        if (r <= 0.0f)
            return;

        if (r - dial >= 10.5f)
        {
            for (int i = 0; i <= 20; ++i)
            {
                const auto angle = a0 + (float) i * (a1 - a0) / 20.0f;
                g.setColour (Palette::faint.withAlpha (i % 5 == 0 ? 0.55f : 0.32f));
                g.drawLine ({ pointOnCircle (cx, cy, dial + 2.5f, angle),
                              pointOnCircle (cx, cy, juce::jmin (r - 5.0f, dial + 5.8f), angle) },
                            1.0f);
            }
        }

        g.setColour (withAlphaByte (Palette::edge, 230));
        strokeArc (g, cx, cy, r, a0, a1, 1.6f);

        if (bipolar)
        {
            const auto middle = 0.5f * (a0 + a1);
            g.setColour (Palette::faint);
            g.drawLine ({ pointOnCircle (cx, cy, r - 3.0f, middle), pointOnCircle (cx, cy, r + 3.0f, middle) }, 1.2f);
        }
    }

    // The knob face rendered into an image whose top left corner lies on the device pixel
    // (baseX + left, baseY + top), base being the device pixel of the centre: copied at that whole
    // pixel, every edge lands where drawing the face directly would put it.
    juce::Image renderFace (const juce::Image& body, float scale, float cx, float cy, float r, float dial,
                            float a0, float a1, bool bipolar, float baseX, float baseY, int& left, int& top)
    {
        const auto bodyHalf = body.isValid() ? 0.5f * (float) juce::jmax (body.getWidth(), body.getHeight()) / scale : 0.0f;
        const auto half = juce::jmax (bodyHalf, r > 0.0f ? r + 4.0f : 0.0f) + 1.0f;
        const auto x0 = std::floor ((cx - half) * scale), y0 = std::floor ((cy - half) * scale);
        const auto x1 = std::ceil ((cx + half) * scale), y1 = std::ceil ((cy + half) * scale);
        left = (int) (x0 - baseX);
        top = (int) (y0 - baseY);

        juce::Image image (juce::Image::ARGB, juce::jmax (1, (int) (x1 - x0)), juce::jmax (1, (int) (y1 - y0)), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale).translated (-x0, -y0));
        drawKnobFace (g, body, scale, cx, cy, r, dial, a0, a1, bipolar);
        return image;
    }

    // Warmth brightens an accent by up to a quarter, capped at full brightness.
    juce::Colour warmed (juce::Colour c, float warm)
    {
        return juce::Colour (c.getHue(), c.getSaturation(), juce::jmin (1.0f, c.getBrightness() * (1.0f + 0.25f * warm)),
                             c.getAlpha());
    }

    // True while a mouse button is down on the component or inside it (during a drag the
    // framework keeps the pressed component as the source's component).
    bool isPressed (juce::Component& component)
    {
        for (auto& source : juce::Desktop::getInstance().getMouseSources())
        {
            if (! source.isDragging())
                continue;

            if (auto* under = source.getComponentUnderMouse())
                if (under == &component || component.isParentOf (under))
                    return true;
        }

        return false;
    }
}

float OnyxLookAndFeel::tintAmount (const juce::Slider& slider, const juce::Identifier& property)
{
    const auto& value = slider.getProperties()[property];

    if (! (value.isDouble() || value.isInt() || value.isInt64()))
        return 0.0f;

    const auto x = (double) value;
    return std::isfinite (x) ? (float) juce::jlimit (0.0, 1.0, x) : 0.0f;
}

void OnyxLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float pos, float a0, float a1, juce::Slider& slider)
{
    const auto bw = (float) juce::jmax (width - 12, 0);
    const auto bh = (float) juce::jmax (height - 12, 0);
    const auto d = juce::jmin (bw, bh);
    const auto cx = (float) x + 6.0f + 0.5f * (bw - d) + 0.5f * d;
    const auto cy = (float) y + 6.0f + 0.5f * (bh - d) + 0.5f * d;
    const auto r = 0.5f * d - 4.5f; // arc radius
    const auto dial = 0.66f * r;    // knob body radius
    const auto t = a0 + pos * (a1 - a0);
    const auto scale = juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    juce::Graphics::ScopedSaveState state (g);

    const auto accentColour = getAccent();
    const auto bright = getAccentBright();

    // Hover ring (only with room for it: a negative dial would draw it inside out).
    if (r > 0.0f && slider.isEnabled() && slider.isMouseOver())
    {
        g.setColour (withAlphaByte (accentColour, 10));
        g.drawEllipse (juce::Rectangle<float> (2.0f * dial + 7.0f, 2.0f * dial + 7.0f).withCentre ({ cx, cy }), 7.0f);
        g.setColour (withAlphaByte (bright, 26));
        g.drawEllipse (juce::Rectangle<float> (2.0f * dial + 1.6f, 2.0f * dial + 1.6f).withCentre ({ cx, cy }), 1.2f);
    }

    const auto bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;

    // The body, ticks, track arc and centre mark: the same on every frame, so drawn from a face
    // rendered once at this position within the device pixel (the picture stays the same).
    const auto body = getKnobImage (juce::jmax (juce::roundToInt (2.0f * dial), 10), scale);

    if (! liesOnWholePixels (slider, scale))
    {
        drawKnobFace (g, body, scale, cx, cy, r, dial, a0, a1, bipolar);
    }
    else
    {
        const auto centreX = cx * scale, centreY = cy * scale;
        const auto baseX = std::floor (centreX), baseY = std::floor (centreY);
        const auto phaseX = centreX - baseX, phaseY = centreY - baseY;

        const auto matches = [&] (const KnobFace& f) {
            return f.body == body && f.width == width && f.height == height && f.phaseX == phaseX && f.phaseY == phaseY
                   && f.scale == scale && f.startAngle == a0 && f.endAngle == a1 && f.bipolar == bipolar;
        };

        // The face that matches, else the least recently used one (the first of equals).
        auto* face = &faces.front();

        for (auto& candidate : faces)
        {
            if (matches (candidate))
            {
                face = &candidate;
                break;
            }

            if (candidate.lastUse < face->lastUse)
                face = &candidate;
        }

        if (! matches (*face))
        {
            *face = { body, width, height, phaseX, phaseY, scale, a0, a1, bipolar, {}, 0, 0, 0 };
            face->image = renderFace (body, scale, cx, cy, r, dial, a0, a1, bipolar, baseX, baseY, face->left, face->top);
        }

        face->lastUse = ++faceUses;

        if (face->image.isValid())
        {
            const auto x0 = (float) baseX + (float) face->left, y0 = (float) baseY + (float) face->top;
            const auto area = juce::Rectangle<float> (x0, y0, (float) face->image.getWidth(), (float) face->image.getHeight()) / scale;

            if (g.clipRegionIntersects (area.getSmallestIntegerContainer()))
            {
                g.setOpacity (1.0f);
                g.drawImageTransformed (face->image, juce::AffineTransform::translation (x0, y0).scaled (1.0f / scale));
            }
        }
    }

    // Without room for the arc its radius would be negative and every mark below would be drawn
    // mirrored through the centre: such a knob is its body alone.
    if (r <= 0.0f)
        return;

    const auto warm = tintAmount (slider, pushWarmProperty);
    const auto flood = tintAmount (slider, pushFloodProperty);
    const auto accentW = warmed (accentColour, warm);
    const auto brightW = warmed (bright, warm);
    auto arcColour = accentW;
    auto highlight = brightW;

    if (flood > 0.001f)
    {
        const auto target = blendHue (Palette::amber, Palette::cyan, 0.94f);
        arcColour = blendHueDipped (accentW, target, flood);
        highlight = blendHueDipped (brightW, lighterBy (target, 0.8f), flood);
    }

    auto from = a0, to = t;
    auto showArc = pos > 0.004f;

    if (bipolar)
    {
        const auto middle = 0.5f * (a0 + a1);
        from = juce::jmin (t, middle);
        to = juce::jmax (t, middle);
        showArc = std::abs (t - middle) > 0.012f;
    }

    if (showArc)
    {
        g.setColour (arcColour.withAlpha (0.13f + 0.1f * warm));
        strokeArc (g, cx, cy, r, from, to, 9.0f);

        g.setGradientFill (juce::ColourGradient (scaledAlpha (arcColour, 0.8f), cx - r, cy + r,
                                                 scaledAlpha (highlight, 0.8f), cx + r, cy - r, false));
        strokeArc (g, cx, cy, r, from, to, 3.0f);
    }

    g.setColour (withAlphaByte (Palette::textBright, 235));
    g.drawLine ({ pointOnCircle (cx, cy, 0.45f * dial, t), pointOnCircle (cx, cy, 0.88f * dial, t) }, 2.0f);

    const auto thumb = pointOnCircle (cx, cy, r, t);
    g.setColour (withAlphaByte (highlight, 71));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (thumb));
    g.setColour (scaledAlpha (highlight, 0.9f));
    g.fillEllipse (juce::Rectangle<float> (4.2f, 4.2f).withCentre (thumb));
}

void OnyxLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());

    if (slider == nullptr || label.isBeingEdited() || ! slider->isEnabled() || ! isPressed (*slider))
    {
        GlassLookAndFeel::drawLabel (g, label);
        return;
    }

    g.setColour (getAccentBright());
    g.setFont (kestrel7::glass::makeFont (13.5f, true));
    g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 1, 0.0f);
}

} // namespace onyx
