/*
 * Styles the kit's components as a LookAndFeel_V4 subclass. The constructor sets palette colours
 * on the standard colour ids, and the overrides paint buttons, combo boxes, labels, dialog text
 * fields and linear and rotary sliders with the shared pill helpers and fonts. Knob bodies are
 * rendered into images at the display's physical scale and kept in knobCache, keyed by diameter,
 * scale and a quantised accent, with a use counter choosing the entry to replace. Both slider
 * kinds draw their body or thumb from that cache. The popup-menu overrides put the current item's
 * text in menuItemText while the base class runs, so getPopupMenuFont can pick a font with glyphs
 * for it.
 */
#include "kestrel7/glass/GlassLookAndFeel.h"

#include "kestrel7/glass/Drawing.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/FontFallback.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/glass/ScopedDisabledLayer.h"

#include <cfloat>
#include <cmath>

namespace kestrel7::glass
{

namespace
{
    // Heights of a slider's value text: the smaller when the slider's properties hold a true
    // k7TightValue.
    constexpr float tightValueTextHeight = 10.5f;
    constexpr float valueTextHeight = 13.5f;

    const juce::Colour defaultAccent { 0xffff4a2b };
    const juce::Colour defaultAccentBright { 0xffff7861 };

    juce::Colour withAlphaByte (juce::Colour c, int alpha)
    {
        return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
    }

    // Display scales are compared with float tolerance (relative epsilon, absolute smallest
    // normal); the framework's own helper has no tolerance argument in this version.
    bool scalesMatch (float a, float b) noexcept
    {
        // Equal within one float epsilon of the larger magnitude, or within the smallest normal
        // float for values at or near zero. Adjacent floats near 2, about 2.4e-7 apart, match; 2
        // and 2.001 do not.
        const auto difference = std::abs (a - b);
        return difference <= FLT_MIN || difference <= FLT_EPSILON * juce::jmax (std::abs (a), std::abs (b));
    }

    // The accent quantised in HSB (hue in 1/24, saturation and brightness in 1/16 steps), so that
    // an accent tween does not re-render the knob bodies on every frame.
    std::uint32_t quantisedAccentKey (juce::Colour accent)
    {
        float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
        accent.getHSB (hue, saturation, brightness);

        // Each component is rounded to its step. Hue 0.02 gives round (0.48) / 24 = 0, and
        // saturation 0.83 gives 13 / 16 = 0.8125, so a small accent change keeps the same key
        // until a step is crossed. Alpha is fixed at 1, so the key ignores transparency.
        const auto quantise = [] (float value, float steps) { return (float) std::round (value * steps) / steps; };

        return juce::Colour::fromHSV (quantise (hue, 24.0f), quantise (saturation, 16.0f),
                                      quantise (brightness, 16.0f), 1.0f)
            .getARGB();
    }

    float physicalScale (juce::Graphics& g)
    {
        // Never below 1, so a knob image is never rendered with fewer pixels than its logical
        // size.
        return juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    }

    // The point at an angle (0 up, clockwise) and radius around a centre.
    juce::Point<float> pointOnCircle (float cx, float cy, float radius, float angle)
    {
        // At angle pi/2 and radius 10 around (0, 0) the point is (10, 0); at angle 0 it is (0,
        // -10), straight up on screen.
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    juce::PathStrokeType roundStroke (float thickness)
    {
        return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
    {
        juce::Path arc;
        // addCentredArc measures angles the same way, clockwise from straight up, so arcs and
        // pointOnCircle's points line up.
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, roundStroke (thickness));
    }

    // The knob body: a dark, lit, rimmed disc with a faint accent tint along its top edge.
    // Sizes are logical; the image is rendered at the display scale.
    juce::Image renderKnobBody (int diameter, float scale, std::uint32_t colourKey)
    {
        // Diameters below 8 draw at 8, and the pad leaves room for the drop shadow. A diameter of
        // 40 gives a pad of (120 + 9) / 10 = 12 and a 64-unit side, which is 128 pixels at scale
        // 2.
        const auto baseInt = juce::jmax (8, diameter);
        const auto base = (float) baseInt;
        const auto pad = (float) ((3 * baseInt + 9) / 10); // ceil (0.3 * base), exact in integers
        const auto size = base + 2.0f * pad;
        const auto pixels = juce::jmax (1, (int) std::ceil (size * scale));

        juce::Image image (juce::Image::ARGB, pixels, pixels, true);

        // An image that could not be made is returned empty, and drawKnobImage draws nothing for
        // it.
        if (! image.isValid())
            return {};

        juce::Graphics g (image);
        // Everything below is drawn in logical units through this transform, the same units as the
        // diameter.
        g.addTransform (juce::AffineTransform::scale (scale));

        const auto c = size * 0.5f;
        const auto r = base * 0.5f;

        // Drop shadow, a little below the centre.
        {
            // The shadow reaches 0.9 of the pad beyond the body and is centred 0.11 of the radius
            // below its middle, fading radially from alpha 122 to 0.
            const auto shadowRadius = 0.9f * pad + r;
            const auto sy = c + 0.11f * r;
            juce::ColourGradient shadow (withAlphaByte (Palette::black, 122), c, sy,
                                         withAlphaByte (Palette::black, 0), c + shadowRadius, sy, true);
            shadow.addColour (0.6, withAlphaByte (Palette::black, 82));
            shadow.addColour (0.78, withAlphaByte (Palette::black, 33));
            shadow.addColour (0.91, withAlphaByte (Palette::black, 10));
            g.setGradientFill (shadow);
            g.fillEllipse (c - shadowRadius, sy - shadowRadius, 2.0f * shadowRadius, 2.0f * shadowRadius);
        }

        const juce::Rectangle<float> bodyArea (pad, pad, base, base);

        {
            // The body darkens from top to bottom, with a middle stop at 0.52.
            juce::ColourGradient body (Palette::raised.brighter (0.1f), 0.0f, pad,
                                       Palette::field.darker (0.16f), 0.0f, pad + base, false);
            body.addColour (0.52, Palette::raised.darker (0.03f));
            g.setGradientFill (body);
            g.fillEllipse (bodyArea);
        }

        {
            // A white sheen over the top 42%, clipped to the disc so its corners do not show.
            juce::Graphics::ScopedSaveState state (g);
            juce::Path circle;
            circle.addEllipse (bodyArea);
            g.reduceClipRegion (circle);

            g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::white, 17), 0.0f, pad,
                                                     withAlphaByte (Palette::white, 0), 0.0f, pad + 0.42f * base,
                                                     false));
            g.fillRect (bodyArea.withHeight (0.42f * base));
        }

        // A soft inner ring, its width 0.11 of the radius and at least one unit.
        g.setColour (withAlphaByte (Palette::black, 26));
        g.drawEllipse (bodyArea.reduced (0.055f * r), juce::jmax (1.0f, 0.11f * r));

        g.setColour (withAlphaByte (Palette::edge, 242));
        // The rim is inset half a unit, so its 1.1-wide stroke stays inside the body's edge.
        g.drawEllipse ({ pad + 0.5f, pad + 0.5f, juce::jmax (0.0f, base - 1.0f), juce::jmax (0.0f, base - 1.0f) }, 1.1f);

        const auto pi = juce::MathConstants<float>::pi;
        g.setColour (withAlphaByte (Palette::black, 87));
        // A dark arc along the lower edge, 1.15 radians either side of pi, straight down.
        strokeArc (g, c, c, r - 0.8f, pi - 1.15f, pi + 1.15f, 1.2f);

        // The only accent-dependent part: three fading arcs over the top edge.
        const auto key = juce::Colour (colourKey);
        // The tint keeps the key's hue, takes 0.16 of its saturation and has brightness 0.55 plus
        // 0.4 of the key's. A fully bright accent gives 0.95, and the clamp keeps the result
        // within 0..1.
        const auto tint = juce::Colour::fromHSV (key.getHue(), 0.16f * key.getSaturation(),
                                                 juce::jlimit (0.0f, 1.0f, 0.55f + 0.4f * key.getBrightness()), 1.0f);

        struct TintArc
        {
            float halfAngle, stroke, alpha;
        };
        // Narrower arcs are thinner and more opaque. Stacked, they give the strongest tint at the
        // top, fading towards the sides.
        static constexpr TintArc tintArcs[] { { 1.45f, 1.6f, 0.12f }, { 1.15f, 1.3f, 0.30f }, { 0.80f, 1.0f, 0.60f } };

        for (const auto& arc : tintArcs)
        {
            g.setColour (tint.withAlpha (arc.alpha));
            strokeArc (g, c, c, r - 1.0f, -arc.halfAngle, arc.halfAngle, arc.stroke);
        }

        return image;
    }

    // Draws a knob body image centred on a point at its logical size.
    void drawKnobImage (juce::Graphics& g, const juce::Image& image, float scale, juce::Point<float> centre)
    {
        if (! image.isValid())
            return;

        // Images are drawn with the context's current opacity: whatever translucent colour the
        // caller set last would otherwise fade the body.
        g.setOpacity (1.0f);

        // The image is drawn at its pixel size divided by the scale it was made at. A 128-pixel
        // image made at scale 2 covers 64 logical units around the centre, one image pixel per
        // device pixel.
        const auto w = (float) image.getWidth() / scale;
        const auto h = (float) image.getHeight() / scale;
        g.drawImage (image, juce::Rectangle<float> (w, h).withCentre (centre), juce::RectanglePlacement::stretchToFit);
    }
}

float getSliderTextHeight (const juce::Slider& slider)
{
    // A slider without the property reads as false and gets 13.5.
    return static_cast<bool> (slider.getProperties()["k7TightValue"]) ? tightValueTextHeight : valueTextHeight;
}

//==============================================================================
GlassLookAndFeel::GlassLookAndFeel()
{
    const auto transparent = juce::Colour (0x00000000);

    // Colours the base look would otherwise choose are replaced with the palette's. Outlines and
    // slider text-box backgrounds are made fully transparent.
    setColour (juce::ResizableWindow::backgroundColourId, Palette::backdrop);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::Label::textWhenEditingColourId, Palette::textBright);
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxTextColourId, Palette::textBright);
    setColour (juce::TextEditor::backgroundColourId, Palette::field);
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    setColour (juce::TextEditor::textColourId, Palette::textBright);
    setColour (juce::TextEditor::highlightedTextColourId, Palette::textBright);
    setColour (juce::ComboBox::backgroundColourId, Palette::field);
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::arrowColourId, Palette::textMuted);
    setColour (juce::PopupMenu::backgroundColourId, Palette::field);
    setColour (juce::PopupMenu::textColourId, Palette::text);

    // Dialogs are glass cards like the rest: the base look would give them its own slate.
    setColour (juce::AlertWindow::backgroundColourId, Palette::surface);
    setColour (juce::AlertWindow::textColourId, Palette::text);
    setColour (juce::AlertWindow::outlineColourId, Palette::edge);

    // The accent-dependent colour ids are set through the same method a later accent change uses,
    // so both start from the same values.
    setAccentColours (defaultAccent, defaultAccentBright);
}

GlassLookAndFeel::~GlassLookAndFeel()
{
    // The cached images go before the base class, while the look is still whole.
    for (auto& entry : knobCache)
        entry.image = {};
}

void GlassLookAndFeel::setAccentColours (juce::Colour newAccent, juce::Colour newAccentBright)
{
    // Only the accent fields and the accent-dependent colour ids change here. Knob images take up
    // the new accent on their next request, because getKnobImage compares the quantised key.
    accent = newAccent;
    accentBright = newAccentBright;

    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (accent, 230));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::onAccent);
    setColour (juce::TextEditor::highlightColourId, withAlphaByte (accent, 89));
    setColour (juce::CaretComponent::caretColourId, accent);
}

juce::Image GlassLookAndFeel::getKnobImage (int diameter, float scale)
{
    const auto key = quantisedAccentKey (accent);

    // One entry serves one diameter at a time: the entry holding this diameter, else the least
    // recently used one (the first of equals).
    auto* entry = &knobCache.front();

    // A matching diameter ends the search at once; until then, each entry is compared with the
    // best so far by lastUse.
    for (auto& candidate : knobCache)
    {
        if (candidate.diameter == diameter)
        {
            entry = &candidate;
            break;
        }

        // Strictly less keeps the earliest of entries with equal lastUse.
        if (candidate.lastUse < entry->lastUse)
            entry = &candidate;
    }

    // The loop above leaves the least recently used entry only when no diameter matched.
    const auto hit = entry->diameter == diameter && entry->colourKey == key && scalesMatch (entry->scale, scale);

    // A miss re-renders in place. With a matching diameter, a changed accent key or scale replaces
    // that diameter's image; with no match, the least recently used entry takes the new diameter.
    if (! hit)
    {
        entry->diameter = diameter;
        entry->colourKey = key;
        entry->scale = scale;
        entry->image = renderKnobBody (diameter, scale, key);
    }

    // Every request, hit or miss, stamps the entry with the next counter value and so makes it the
    // most recently used.
    entry->lastUse = ++useCounter;
    return entry->image;
}

//==============================================================================
void GlassLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The saved state undoes on return whatever the disabled layer and the pills change in the
    // context.
    juce::Graphics::ScopedSaveState state (g);
    ScopedDisabledLayer disabled (g, button);

    // A 2-pixel margin on every side, clamped to zero for tiny buttons. Half the inner height as
    // the corner radius makes the ends fully round.
    const juce::Rectangle<float> inner (2.0f, 2.0f, juce::jmax (0.0f, (float) button.getWidth() - 4.0f),
                                        juce::jmax (0.0f, (float) button.getHeight() - 4.0f));
    const auto corner = inner.getHeight() * 0.5f;

    // The accent pill is inset another 0.6 on each side (origin 2.6, size 1.2 smaller), inside the
    // margin its 1.8-pixel glow spreads into.
    if (button.getToggleState())
        drawAccentPill (g,
                        { 2.6f, 2.6f, juce::jmax (0.0f, inner.getWidth() - 1.2f), juce::jmax (0.0f, inner.getHeight() - 1.2f) },
                        accent, accentBright, corner, shouldDrawButtonAsDown);
    else
        drawGlassPill (g, inner, corner, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // The focus ring starts 1.4 outside the inner pill on every side (0.6 against 2, size 2.8
    // larger), with the radius grown by the same 1.4 so it runs parallel to the pill.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (withAlphaByte (accent, 166));
        g.drawRoundedRectangle ({ 0.6f, 0.6f, juce::jmax (0.0f, inner.getWidth() + 2.8f),
                                  juce::jmax (0.0f, inner.getHeight() + 2.8f) },
                                corner + 1.4f, 1.2f);
    }
}

juce::Font GlassLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeFont (10.5f, true).withExtraKerningFactor (0.08f);
}

void GlassLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                       bool shouldDrawButtonAsHighlighted, bool)
{
    juce::Graphics::ScopedSaveState state (g);
    ScopedDisabledLayer disabled (g, button);

    // Uses the same font the base class is told about through getTextButtonFont, so measuring and
    // drawing agree.
    g.setFont (getTextButtonFont (button, button.getHeight()));

    // Text is kept 4 pixels in from each side and drawn on one line.
    const juce::Rectangle<int> area (4, 0, juce::jmax (0, button.getWidth() - 8), juce::jmax (0, button.getHeight()));
    const auto text = button.getButtonText();

    if (button.getToggleState())
    {
        // A dark engraving one pixel lower, then the text itself: pressed into the lit surface.
        g.setColour (withAlphaByte (accent.darker (0.55f), 140));
        g.drawFittedText (text, area.translated (0, 1), juce::Justification::centred, 1, 0.0f);
        g.setColour (Palette::onAccent);
    }
    else
    {
        g.setColour (shouldDrawButtonAsHighlighted ? Palette::textBright : Palette::text);
    }

    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.0f);
}

// When called from the base class while the two overrides below are running, menuItemText holds
// that item's text, so the font falls back only for characters that item needs.
juce::Font GlassLookAndFeel::getPopupMenuFont()
{
    return fontWithGlyphsFor (menuItemText, makeFont (13.0f, false));
}

void GlassLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColour)
{
    // ScopedValueSetter sets menuItemText for this call only and restores its earlier value on
    // return, so measuring and drawing each see their own item.
    const juce::ScopedValueSetter<juce::String> item (menuItemText, text);
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                       shortcutKeyText, icon, textColour);
}

void GlassLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight)
{
    const juce::ScopedValueSetter<juce::String> item (menuItemText, text);
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

//==============================================================================
juce::Font GlassLookAndFeel::getAlertWindowTitleFont()
{
    return makeFont (16.0f, true);
}

juce::Font GlassLookAndFeel::getAlertWindowMessageFont()
{
    // A message may quote a name the user typed, and a dialog's text field takes this font
    // before anything is typed into it: neither text is known here, so the font falls back for
    // any character the kit's font lacks (text the kit's font has draws as it always did).
    return fontWithFallback (makeFont (14.0f, false));
}

juce::Font GlassLookAndFeel::getAlertWindowFont()
{
    return makeFont (13.0f, false);
}

void GlassLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Only an editor whose direct parent is an AlertWindow gets the rounded field; every other
    // editor keeps the base look.
    auto* dialog = dynamic_cast<juce::AlertWindow*> (editor.getParentComponent());

    if (dialog == nullptr)
    {
        LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
        return;
    }

    // Inset half a pixel, so the one-pixel outline stays inside the editor's bounds.
    const juce::Rectangle<float> field (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f),
                                        juce::jmax (0.0f, (float) height - 1.0f));
    // The fill comes from the editor's background colour and the outline from the dialog's outline
    // colour, both looked up at paint time.
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (field, 4.0f);
    g.setColour (dialog->findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (field, 4.0f, 1.0f);
}

void GlassLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                     int, int, int, int, juce::ComboBox& box)
{
    // The body is inset 0.8 on every side. The pill caps the 8-pixel radius at half the body
    // height, so a box 14 high gets 6.2.
    const juce::Rectangle<float> body (0.8f, 0.8f, juce::jmax (0.0f, (float) width - 1.6f),
                                       juce::jmax (0.0f, (float) height - 1.6f));

    drawGlassPill (g, body, 8.0f, box.isMouseOver (false), isButtonDown);

    // True also when a child of the box, such as its label, has the focus.
    if (box.hasKeyboardFocus (true))
    {
        g.setColour (withAlphaByte (accent, 166));
        g.drawRoundedRectangle (body, 8.0f, 1.0f);
    }

    const auto right = body.getRight();
    const auto middle = body.getCentreY();

    // A downward chevron 8 wide and 4.5 high, its right end 10 pixels in from the body's right
    // edge, near the vertical middle.
    juce::Path chevron;
    chevron.startNewSubPath (right - 18.0f, middle - 1.5f);
    chevron.lineTo (right - 14.0f, middle + 3.0f);
    chevron.lineTo (right - 10.0f, middle - 1.5f);

    g.setColour (Palette::textMuted);
    g.strokePath (chevron, roundStroke (1.6f));
}

juce::Font GlassLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (10.5f, true).withExtraKerningFactor (0.06f);
}

void GlassLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A label inside a combo box goes to drawComboBoxText, one inside a slider gets the value
    // style, and any other label gets the base look.
    if (dynamic_cast<juce::ComboBox*> (label.getParentComponent()) != nullptr)
    {
        drawComboBoxText (g, label);
        return;
    }

    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());

    if (slider == nullptr)
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    // While being edited, the label draws nothing of its own.
    if (label.isBeingEdited())
        return;

    // A disabled slider's value is drawn at alpha 102 of 255, about 40%.
    g.setColour (withAlphaByte (Palette::textBright, label.isEnabled() ? 255 : 102));
    // Same font as getLabelFont gives a slider's label, so the text measures as it is drawn.
    g.setFont (makeFont (getSliderTextHeight (*slider), true));
    g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 1, 0.0f);
}

void GlassLookAndFeel::drawComboBoxText (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;

    if (! label.isBeingEdited())
    {
        // One line at the box's own size, cut with an ellipsis: the base look would break a
        // long name over two lines and shrink it. The text may be a name the user typed.
        const auto text = label.getText();
        // The text colour is halved in alpha when the label is disabled, like the outline below.
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (fontWithGlyphsFor (text, getLabelFont (label)));
        // The label's border is taken off its bounds, and the last argument turns on the ellipsis
        // for text that does not fit.
        g.drawText (text, getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()), label.getJustificationType(), true);
    }

    // The outline is drawn whether or not the label is being edited.
    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (label.getLocalBounds());
}

juce::Font GlassLookAndFeel::getLabelFont (juce::Label& label)
{
    // A slider's text box takes the bold value font at the slider's chosen height; other labels
    // keep their own font.
    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
        return makeFont (getSliderTextHeight (*slider), true);

    return label.getFont();
}

//==============================================================================
void GlassLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto horizontal = style == juce::Slider::LinearHorizontal;

    // Only the plain horizontal and vertical styles are drawn here; every other linear style goes
    // to the base look.
    if (! horizontal && style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    juce::Graphics::ScopedSaveState state (g);
    ScopedDisabledLayer disabled (g, slider);

    const juce::Rectangle<float> bounds ((float) x, (float) y, (float) width, (float) height);
    constexpr float thickness = 5.0f;
    // The track runs 8 pixels short of the slider, and is at least 8 long. A 100-wide horizontal
    // slider gets a 92-long, 5-thick track centred in its bounds.
    const auto length = juce::jmax (8.0f, (horizontal ? bounds.getWidth() : bounds.getHeight()) - 8.0f);
    const auto track = (horizontal ? juce::Rectangle<float> (length, thickness)
                                   : juce::Rectangle<float> (thickness, length))
                           .withCentre (bounds.getCentre());

    g.setColour (Palette::trough);
    g.fillRoundedRectangle (track, 2.5f);

    // A dark line inside the track's top or left edge, and a faint light just past its bottom or
    // right edge, give the trough depth.
    g.setColour (withAlphaByte (Palette::black, 115));
    g.fillRect (horizontal ? juce::Rectangle<float> (track.getX() + 1.5f, track.getY(), juce::jmax (0.0f, track.getWidth() - 3.0f), 1.2f)
                           : juce::Rectangle<float> (track.getX(), track.getY() + 1.5f, 1.2f, juce::jmax (0.0f, track.getHeight() - 3.0f)));

    g.setColour (withAlphaByte (Palette::white, 15));
    g.fillRect (horizontal ? juce::Rectangle<float> (track.getX() + 1.5f, track.getBottom() + 0.4f, track.getWidth() - 3.0f, 1.0f)
                           : juce::Rectangle<float> (track.getRight() + 0.4f, track.getY() + 1.5f, 1.0f, track.getHeight() - 3.0f));

    // The thumb position, kept on the track.
    float p = 0.0f;
    juce::Rectangle<float> fill;

    if (horizontal)
    {
        // The thumb is kept on the track: on a track from 4 to 96, a position of 100 draws at 96
        // and one of 0 at 4.
        p = sliderPos < track.getX() ? track.getX() : juce::jmin (track.getRight(), sliderPos);
        // Horizontal fill runs from the left end to the thumb. Vertical fill runs from the thumb
        // down to the bottom end.
        fill = { track.getX(), track.getY(), juce::jmax (0.0f, p - track.getX()), track.getHeight() };
    }
    else
    {
        p = sliderPos < track.getY() ? track.getY() : juce::jmin (track.getBottom(), sliderPos);
        fill = { track.getX(), p, track.getWidth(), juce::jmax (0.0f, track.getBottom() - p) };
    }

    // A fill under one pixel long is skipped, so a slider at its start shows the bare trough.
    if ((horizontal ? fill.getWidth() : fill.getHeight()) >= 1.0f)
    {
        g.setColour (withAlphaByte (accent, 51));
        g.fillRoundedRectangle (fill.expanded (2.0f), 4.5f);

        // A wider accent glow first, then the fill itself graded from accent at bottom-left to the
        // bright accent at top-right.
        g.setGradientFill (juce::ColourGradient (accent, fill.getBottomLeft(), accentBright, fill.getTopRight(), false));
        g.fillRoundedRectangle (fill, 2.5f);
    }

    const auto cross = horizontal ? bounds.getHeight() : bounds.getWidth();
    // The thumb is the cross size less 4, limited to 12..20: a 30-high horizontal slider gets 20,
    // one 14 high gets 12.
    const auto thumbDiameter = juce::jlimit (12.0f, 20.0f, cross - 4.0f);
    const auto thumbCentre = horizontal ? juce::Point<float> (p, track.getCentreY())
                                        : juce::Point<float> (track.getCentreX(), p);
    const auto scale = physicalScale (g);
    // The diameter is rounded to whole pixels, so repaints ask the cache for the same key.
    drawKnobImage (g, getKnobImage (juce::roundToInt (thumbDiameter), scale), scale, thumbCentre);

    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (withAlphaByte (Palette::textBright, 166));
        g.drawRoundedRectangle (bounds.getX() + 1.0f, bounds.getY() + 1.0f, juce::jmax (0.0f, bounds.getWidth() - 2.0f),
                                juce::jmax (0.0f, bounds.getHeight() - 2.0f), 4.0f, 1.2f);
    }

    const auto half = 0.21f * thumbDiameter;
    g.setColour (withAlphaByte (Palette::textBright, 235));

    if (horizontal)
        g.drawLine (thumbCentre.x, thumbCentre.y - half, thumbCentre.x, thumbCentre.y + half, 1.6f);
    else
        g.drawLine (thumbCentre.x - half, thumbCentre.y, thumbCentre.x + half, thumbCentre.y, 1.6f);
}

void GlassLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float pos, float startAngle, float endAngle, juce::Slider& slider)
{
    juce::Graphics::ScopedSaveState state (g);
    ScopedDisabledLayer disabled (g, slider);

    // Six pixels are kept free on every side and the knob is a centred square. A 100 by 80 slider
    // gives w 88, h 68, side 68, radius 34, and a left edge at x + 16.
    const auto w = (float) juce::jmax (0, width - 12);
    const auto h = (float) juce::jmax (0, height - 12);
    const auto side = juce::jmin (w, h);
    const auto radius = side * 0.5f;
    const auto left = (float) x + 6.0f + (w - side) * 0.5f;
    const auto top = (float) y + 6.0f + (h - side) * 0.5f;
    const auto cx = left + radius;
    const auto cy = top + radius;
    const auto angle = startAngle + pos * (endAngle - startAngle);
    // In that example t is 29.5, u is about 19.5, and the body image is 39 pixels across; bodies
    // smaller than 10 are drawn at 10.
    const auto t = radius - 4.5f; // arc radius
    const auto u = 0.66f * t;     // knob body radius

    const auto scale = physicalScale (g);
    drawKnobImage (g, getKnobImage (juce::jmax (10, juce::roundToInt (2.0f * u)), scale), scale, { cx, cy });

    const auto focused = slider.hasKeyboardFocus (true);

    // A ring just outside the knob square: stronger and thicker for keyboard focus, faint while
    // hovered or dragged.
    if (focused || slider.isMouseOverOrDragging())
    {
        g.setColour (Palette::textBright.withAlpha (focused ? 0.65f : 0.25f));
        g.drawEllipse (left - 1.0f, top - 1.0f, juce::jmax (0.0f, side + 2.0f), juce::jmax (0.0f, side + 2.0f),
                       focused ? 1.3f : 0.8f);
    }

    // Ticks only where there is room for them between the body and the arc.
    if (t - u >= 10.5f)
    {
        // t - u is 0.34 of t, so ticks appear only once t reaches about 30.9, a radius of about
        // 35.4; the 29.5 above has none. There are 21 ticks, every fifth brighter, running from
        // 2.5 outside the body to at most 5 inside the arc.
        for (int i = 0; i <= 20; ++i)
        {
            const auto tickAngle = startAngle + (float) i * (endAngle - startAngle) / 20.0f;
            g.setColour (Palette::faint.withAlpha (i % 5 == 0 ? 0.55f : 0.32f));
            g.drawLine (juce::Line<float> (pointOnCircle (cx, cy, u + 2.5f, tickAngle),
                                           pointOnCircle (cx, cy, juce::jmin (t - 5.0f, u + 5.8f), tickAngle)),
                        1.0f);
        }
    }

    g.setColour (withAlphaByte (Palette::edge, 230));
    // The full track arc from start to end, under the value arc.
    strokeArc (g, cx, cy, t, startAngle, endAngle, 1.6f);

    // At a position of 0.004 or less no value arc is drawn, so a knob at its start shows only the
    // track.
    if (pos > 0.004f)
    {
        // A 9-wide translucent glow under a 3-wide stroke graded diagonally across the arc's
        // square.
        g.setColour (withAlphaByte (accent, 41));
        strokeArc (g, cx, cy, t, startAngle, angle, 9.0f);

        // The gradient needs two distinct ends; a knob too small for an arc radius gets it flat.
        if (t > 0.0f)
            g.setGradientFill (juce::ColourGradient (accent, cx - t, cy + t, accentBright, cx + t, cy - t, false));
        else
            g.setColour (accent);

        strokeArc (g, cx, cy, t, startAngle, angle, 3.0f);
    }

    g.setColour (withAlphaByte (Palette::textBright, 235));
    // The pointer runs from 0.45 to 0.88 of the body's radius along the current angle.
    g.drawLine (juce::Line<float> (pointOnCircle (cx, cy, 0.45f * u, angle), pointOnCircle (cx, cy, 0.88f * u, angle)), 2.0f);

    // A bright dot on the arc at the current angle, a 4.2-wide core inside a 9-wide translucent
    // halo.
    const auto thumb = pointOnCircle (cx, cy, t, angle);
    g.setColour (withAlphaByte (accentBright, 89));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (thumb));
    g.setColour (accentBright);
    g.fillEllipse (juce::Rectangle<float> (4.2f, 4.2f).withCentre (thumb));
}

juce::Label* GlassLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class makes the label; only its justification and colours are changed here. While
    // being edited, it gets the field background and an accent outline at alpha 153.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);

    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, Palette::textBright);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::backgroundWhenEditingColourId, Palette::field);
    label->setColour (juce::Label::outlineWhenEditingColourId, withAlphaByte (accent, 153));

    return label;
}

} // namespace kestrel7::glass
