/*
 * Checks the glass look and its drawing helpers by rendering into images and reading pixels back:
 * total alpha, ink bounds and colours at chosen points. Controls are mounted in a parent that
 * carries GlassLookAndFeel and are rendered through that parent. RotaryGeometry recomputes the
 * knob's centre and radii, so tests can sample points on the arc, the pointer and the ticks. Tests
 * that draw text skip when no typeface is installed.
 */
#include "Rendering.h"

#include "kestrel7/glass/Drawing.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/GlassLookAndFeel.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/glass/ScopedDisabledLayer.h"

#include <gtest/gtest.h>

#include <memory>

using kestrel7::glass::GlassLookAndFeel;
using kestrel7::glass::Palette;
namespace kt = kestrel7::test;

namespace
{
// True when JUCE can list at least one typeface name.
bool haveFonts()
{
    return ! juce::Font::findAllTypefaceNames().isEmpty();
}

// A control inside a parent panel, both using the glass look.
struct Mounted
{
    // Declared first so it is destroyed last; the destructor also detaches it from the parent
    // first, so no component still uses the look when it goes.
    GlassLookAndFeel look;
    juce::Component parent;
    std::unique_ptr<juce::Component> control;

    explicit Mounted (std::unique_ptr<juce::Component> c, int w, int h) : control (std::move (c))
    {
        // Only the parent is given the look; the control has none of its own and takes it from its
        // parent.
        parent.setLookAndFeel (&look);
        parent.setSize (w, h);
        control->setBounds (0, 0, w, h);
        parent.addAndMakeVisible (*control);
    }

    // Removes and destroys the control, then clears the parent's look, all before the members are
    // destroyed in reverse order.
    ~Mounted()
    {
        parent.removeAllChildren();
        control.reset();
        parent.setLookAndFeel (nullptr);
    }
};

std::unique_ptr<juce::Component> makeToggledButton()
{
    auto button = std::make_unique<juce::TextButton> ("ON");
    // Toggled on without a notification, so the button draws in its on state and no listener runs.
    button->setClickingTogglesState (true);
    button->setToggleState (true, juce::dontSendNotification);
    return button;
}

std::unique_ptr<juce::Component> makePlainButton()
{
    return std::make_unique<juce::TextButton> ("OFF");
}

std::unique_ptr<juce::Component> makeSlider (juce::Slider::SliderStyle style, double value)
{
    // No text box, so only the knob or track is drawn; with range 0 to 1 the value is also the
    // proportion that angleAt and the pixel checks use.
    auto slider = std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox);
    slider->setRange (0.0, 1.0);
    slider->setValue (value, juce::dontSendNotification);
    return slider;
}

// The geometry the rotary drawing uses for a square slider of the given size at (0, 0).
struct RotaryGeometry
{
    explicit RotaryGeometry (int size)
    {
        // For size 120: side 108, centre 6 + 54 = 60, arc radius 54 - 4.5 = 49.5 and body radius
        // 0.66 × 49.5 ≈ 32.7.
        const auto side = (float) (size - 12);
        centre = 6.0f + side * 0.5f;
        arcRadius = side * 0.5f - 4.5f;
        bodyRadius = 0.66f * arcRadius;
    }

    float angleAt (const juce::Slider& s, float proportion) const
    {
        const auto p = s.getRotaryParameters();
        return p.startAngleRadians + proportion * (p.endAngleRadians - p.startAngleRadians);
    }

    float centre, arcRadius, bodyRadius;
};
} // namespace

TEST (GlassDrawing, DisabledControlsDrawAtAbout038OfTheirAlpha)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::Component>()> make;
        int w, h;
    };
    const Case cases[] = {
        { "toggled button", makeToggledButton, 120, 36 },
        { "plain button", makePlainButton, 120, 36 },
        { "rotary knob", [] { return makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.6); }, 90, 90 },
        { "linear slider", [] { return makeSlider (juce::Slider::LinearHorizontal, 0.4); }, 180, 28 },
    };

    for (const auto& c : cases)
    {
        for (const bool throughParent : { false, true })
        {
            // A fresh mount on each pass, so the enabled baseline is always measured with
            // everything enabled.
            Mounted mounted (c.make(), c.w, c.h);
            const auto enabled = kt::totalAlpha (kt::renderComponent (mounted.parent));

            (throughParent ? mounted.parent : *mounted.control).setEnabled (false);
            // Disabling only the parent still disables the control, because JUCE's isEnabled also
            // checks the parents.
            ASSERT_FALSE (mounted.control->isEnabled());
            const auto disabled = kt::totalAlpha (kt::renderComponent (mounted.parent));

            ASSERT_GT (enabled, 0.0) << c.what;
            // The total alpha after disabling, divided by the alpha before, must fall between
            // 0.365 and 0.395 for both ways of disabling.
            EXPECT_NEAR (disabled / enabled, 0.38, 0.015) << c.what << (throughParent ? " (parent disabled)" : "");
        }
    }
}

TEST (GlassDrawing, ScopedDisabledLayerIsOnlyActiveForDisabledComponents)
{
    juce::Component parent, child;
    // Added without being made visible; the test changes only which component is enabled.
    parent.addChildComponent (child);

    const auto activeFor = [&child] {
        bool active = false;
        // The layer is built against a 4 by 4 image, queried and destroyed inside the paint call.
        kt::render (4, 4, [&] (juce::Graphics& g) { active = kestrel7::glass::ScopedDisabledLayer (g, child).isActive(); });
        return active;
    };

    // With both enabled it is inactive; a disabled parent, and then a disabled child on its own,
    // each make it active.
    EXPECT_FALSE (activeFor());
    parent.setEnabled (false);
    EXPECT_TRUE (activeFor());
    parent.setEnabled (true);
    child.setEnabled (false);
    EXPECT_TRUE (activeFor());
}

TEST (GlassDrawing, ValueReadoutIsCentredInItsArea)
{
    if (! haveFonts())
        GTEST_SKIP() << "no fonts installed";

    struct Case
    {
        const char* value;
        const char* unit;
        juce::Rectangle<float> area;
    };
    const Case cases[] = {
        { "-12.5", "dB", { 0, 0, 300, 100 } },
        { "440", "Hz", { 40, 10, 260, 90 } },
        { "0.0", "", { 0, 0, 300, 100 } },
        { "1", "", { 100, 0, 200, 100 } },
    };

    for (const auto& c : cases)
    {
        const auto image = kt::render (300, 100, [&] (juce::Graphics& g) {
            kestrel7::glass::drawValueReadout (g, c.area, c.value, c.unit, juce::Colour (0xff40ff40), 1.0f);
        });

        const auto ink = kt::inkBounds (image);
        ASSERT_FALSE (ink.isEmpty()) << c.value;

        // Glyph side bearings make the ink a little narrower than the advance widths.
        EXPECT_NEAR (ink.toFloat().getCentreX(), c.area.getCentreX(), 4.0f) << c.value << " " << c.unit;
        EXPECT_NEAR (ink.toFloat().getCentreY(), c.area.getCentreY(), 12.0f) << c.value << " " << c.unit;

        // The value is drawn in its colour; the unit, right of it, in the muted text colour.
        const auto leftInk = image.getPixelAt (ink.getX() + 1, ink.getCentreY());
        bool sawValueColour = false;

        // Scans the left half of the ink for a fully opaque pixel with green 0xff and red 0x40,
        // the value's colour; leftInk only labels a failure.
        for (int x = ink.getX(); x < ink.getCentreX(); ++x)
            for (int y = ink.getY(); y < ink.getBottom(); ++y)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() == 255)
                    sawValueColour = sawValueColour || (p.getGreen() == 0xff && p.getRed() == 0x40);

        EXPECT_TRUE (sawValueColour) << c.value << " " << leftInk.toDisplayString (true);

        // An empty unit has no muted text to look for.
        if (*c.unit != 0)
        {
            bool sawMutedColour = false;

            // The unit sits at the right, so its muted colour must show among the last 12 columns
            // of ink.
            for (int x = ink.getRight() - 12; x < ink.getRight(); ++x)
                for (int y = ink.getY(); y < ink.getBottom(); ++y)
                    if (const auto p = image.getPixelAt (x, y); p.getAlpha() == 255)
                        sawMutedColour = sawMutedColour || p == Palette::textMuted;

            EXPECT_TRUE (sawMutedColour) << c.unit;
        }
    }
}

TEST (GlassDrawing, AValueTooWideForItsAreaIsDrawnSmallerNotCut)
{
    if (! haveFonts())
        GTEST_SKIP() << "no fonts installed";

    // A narrow meter column: at full size "-99.9 dB" is about twice as wide as the area.
    const juce::Rectangle<float> area (40, 0, 90, 60);

    // The area runs from x 40 to 130 in a 170-wide image, leaving room on both sides so text drawn
    // past the area would show as ink outside it.
    for (const char* value : { "-99.9", "-inf", "1.5" })
    {
        const auto image = kt::render (170, 60, [&] (juce::Graphics& g) {
            kestrel7::glass::drawValueReadout (g, area, value, "dB", juce::Colour (0xff40ff40), 1.0f);
        });

        const auto ink = kt::inkBounds (image);
        ASSERT_FALSE (ink.isEmpty()) << value;
        // The ink must stay within the area's horizontal span and stay centred on it.
        EXPECT_GE (ink.getX(), (int) area.getX()) << value;
        EXPECT_LE (ink.getRight(), (int) area.getRight()) << value;
        EXPECT_NEAR (ink.toFloat().getCentreX(), area.getCentreX(), 4.0f) << value;
    }
}

TEST (GlassDrawing, ValueReadoutScaleBelowTheMinimumActsAsTheMinimum)
{
    const auto draw = [] (float scale) {
        return kt::render (120, 40, [scale] (juce::Graphics& g) {
            kestrel7::glass::drawValueReadout (g, { 0, 0, 120, 40 }, "-3.0", "dB", Palette::textBright, scale);
        });
    };

    // 0.05 serves as the floor: scales 0 and -2 must draw exactly the same pixels as it.
    const auto minimum = draw (0.05f);
    EXPECT_TRUE (kt::samePixels (draw (0.0f), minimum));
    EXPECT_TRUE (kt::samePixels (draw (-2.0f), minimum));
    // At the floor the ink is at most 5 pixels tall.
    EXPECT_LE (kt::inkBounds (minimum, 0).getHeight(), 5);
}

TEST (GlassDrawing, PillsPutTheirColoursWhereTheyBelong)
{
    // The pill covers x 10 to 110 and y 10 to 40 in a 120 by 50 image.
    const juce::Rectangle<float> r (10, 10, 100, 30);
    const juce::Colour accent (0xffff4a2b), bright (0xffff7861);

    for (const bool down : { false, true })
    {
        const auto accentPill = kt::render (120, 50, [&] (juce::Graphics& g) {
            kestrel7::glass::drawAccentPill (g, r, accent, bright, 15.0f, down);
        });
        const auto glassPill = kt::render (120, 50, [&] (juce::Graphics& g) {
            kestrel7::glass::drawGlassPill (g, r, 15.0f, false, down);
        });

        // Three rows through column 60, all inside the pill's height, checked both raised and
        // pressed.
        for (const auto y : { 18, 25, 32 })
        {
            EXPECT_TRUE (kt::looksLikeAccent (accentPill.getPixelAt (60, y)))
                << "down " << down << " y " << y << " " << accentPill.getPixelAt (60, y).toDisplayString (true);
            EXPECT_TRUE (kt::looksLikeDarkGlass (glassPill.getPixelAt (60, y)))
                << "down " << down << " y " << y << " " << glassPill.getPixelAt (60, y).toDisplayString (true);
        }

        // Rounded ends: the corner of the rectangle stays empty.
        EXPECT_LT (accentPill.getPixelAt (11, 11).getAlpha(), 60);
        // (11, 11) is one pixel in from the rectangle's corner, well outside a corner of radius
        // 15.
        EXPECT_LT (glassPill.getPixelAt (11, 11).getAlpha(), 60);

        // A lit pill is brighter at its top than at its bottom.
        EXPECT_GT (accentPill.getPixelAt (60, 14).getBrightness(), accentPill.getPixelAt (60, 36).getBrightness());
    }

    // Only a raised pill casts a shadow below itself.
    const auto shadowAt = [&] (bool down) {
        // Row 41 is just below the pill's bottom edge at 40, so any alpha there comes from a
        // shadow.
        return kt::render (120, 50, [&] (juce::Graphics& g) { kestrel7::glass::drawGlassPill (g, r, 15.0f, false, down); })
            .getPixelAt (60, 41)
            .getAlpha();
    };
    EXPECT_GT (shadowAt (false), 0);
    EXPECT_EQ (shadowAt (true), 0);
}

TEST (GlassDrawing, PillCornersAreLimitedToHalfTheHeight)
{
    // 24 high, so half the height is 12; a requested radius of 100 must render the same as 12.
    const juce::Rectangle<float> r (4, 4, 80, 24);

    EXPECT_TRUE (kt::samePixels (kt::render (90, 34, [&] (juce::Graphics& g) { kestrel7::glass::drawGlassPill (g, r, 100.0f, true, false); }),
                                 kt::render (90, 34, [&] (juce::Graphics& g) { kestrel7::glass::drawGlassPill (g, r, 12.0f, true, false); })));
    EXPECT_TRUE (kt::samePixels (kt::render (90, 34, [&] (juce::Graphics& g) { kestrel7::glass::drawAccentPill (g, r, Palette::amber, Palette::amber.brighter(), 100.0f, false); }),
                                 kt::render (90, 34, [&] (juce::Graphics& g) { kestrel7::glass::drawAccentPill (g, r, Palette::amber, Palette::amber.brighter(), 12.0f, false); })));

    // A pill of no height still draws (clamped sizes, negative corners) without harm.
    const auto flat = kt::render (90, 34, [] (juce::Graphics& g) {
        // Zero height; the test only asks that drawing returns and leaves a valid image.
        kestrel7::glass::drawGlassPill (g, { 4, 10, 80, 0 }, 6.0f, false, false);
        kestrel7::glass::drawAccentPill (g, { 4, 20, 80, 0 }, Palette::ember, Palette::amber, 6.0f, true);
    });
    EXPECT_TRUE (flat.isValid());
}

TEST (GlassDrawing, RotaryKnobDrawsArcTrackPointerAndThumbInTheirColours)
{
    Mounted mounted (makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.75), 120, 120);
    // makeSlider built this control, so the cast to Slider holds.
    auto& slider = dynamic_cast<juce::Slider&> (*mounted.control);
    const auto image = kt::renderComponent (mounted.parent);
    const RotaryGeometry geo (120);

    // Reads the pixel at a given proportion of the knob's sweep and a given distance from its
    // centre.
    const auto at = [&] (float proportion, float radius) {
        const auto p = kt::onCircle (geo.centre, geo.centre, radius, geo.angleAt (slider, proportion));
        return image.getPixelAt (p.x, p.y);
    };

    // The value arc runs from the start to the value in the accent...
    for (const auto proportion : { 0.1f, 0.3f, 0.5f, 0.65f })
        EXPECT_TRUE (kt::looksLikeAccent (at (proportion, geo.arcRadius))) << proportion << " " << at (proportion, geo.arcRadius).toDisplayString (true);

    // ...and beyond it only the dark track shows.
    const auto alphaOf = [] (juce::Colour c) { return (int) c.getAlpha(); };
    // Only fully opaque pixels score their brightness; a partly covered pixel scores 0.
    const auto brightnessOf = [] (juce::Colour c) { return c.getAlpha() == 255 ? c.getBrightness() : 0.0f; };

    // 0.85 and 0.95 lie past the value 0.75; bestNear is given alpha as its score, and the pixel
    // it returns must be opaque, dark and not accent.
    for (const auto proportion : { 0.85f, 0.95f })
    {
        const auto p = kt::onCircle (geo.centre, geo.centre, geo.arcRadius, geo.angleAt (slider, proportion));
        const auto track = kt::bestNear (image, p, alphaOf);
        EXPECT_FALSE (kt::looksLikeAccent (track)) << proportion;
        EXPECT_LT (track.getBrightness(), 0.3f) << proportion << " " << track.toDisplayString (true);
        EXPECT_GT (track.getAlpha(), 180) << proportion;
    }

    // The pointer is bright and nearly white; the thumb at the arc's end is the bright accent.
    const auto pointer = kt::bestNear (image, kt::onCircle (geo.centre, geo.centre, 0.7f * geo.bodyRadius, geo.angleAt (slider, 0.75f)),
                                       brightnessOf);
    // The pointer is sampled at 0.7 of the body radius at the value's angle; each channel above
    // 200 means near white.
    EXPECT_GT (pointer.getRed(), 200) << pointer.toDisplayString (true);
    EXPECT_GT (pointer.getGreen(), 200);
    EXPECT_GT (pointer.getBlue(), 200);
    // The thumb sits where the arc ends, at 0.75, and must be exactly this bright accent.
    EXPECT_EQ (at (0.75f, geo.arcRadius), juce::Colour (0xffff7861));

    // A knob this size has room for ticks: a tick stands out against the gap beside it.
    const auto tickRadius = geo.bodyRadius + 4.0f;
    // The tick radius is about 32.7 + 4 = 36.7; the tick at halfway must be more than 0.05
    // brighter than the gap at 0.525.
    EXPECT_GT (at (0.5f, tickRadius).getBrightness(), at (0.525f, tickRadius).getBrightness() + 0.05f);

    // The body is dark glass.
    EXPECT_TRUE (kt::looksLikeDarkGlass (image.getPixelAt ((int) geo.centre - 8, (int) geo.centre + 8)));
}

TEST (GlassDrawing, RotaryKnobAtItsMinimumDrawsNoValueArc)
{
    // 0.004 is just above the minimum; like 0, it must leave no accent anywhere on the arc.
    for (const auto value : { 0.0, 0.004 })
    {
        Mounted mounted (makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, value), 120, 120);
        auto& slider = dynamic_cast<juce::Slider&> (*mounted.control);
        const auto image = kt::renderComponent (mounted.parent);
        const RotaryGeometry geo (120);

        for (const auto proportion : { 0.05f, 0.2f, 0.5f, 0.9f })
        {
            const auto p = kt::onCircle (geo.centre, geo.centre, geo.arcRadius, geo.angleAt (slider, proportion));
            EXPECT_FALSE (kt::looksLikeAccent (image.getPixelAt (p.x, p.y))) << value << " at " << proportion;
        }
    }
}

TEST (GlassDrawing, TinyRotaryKnobsStillDrawTheirBody)
{
    // By RotaryGeometry's formula a 12-pixel knob has side 0 and a negative arc radius; the test
    // only requires some drawn alpha.
    Mounted mounted (makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.5), 12, 12);
    const auto image = kt::renderComponent (mounted.parent);
    EXPECT_GT (kt::totalAlpha (image), 0.0);
}

TEST (GlassDrawing, LinearSliderFillsToTheThumbInTheAccent)
{
    {
        // At 0.5 on 200 pixels the thumb is near the middle: x 30 must be accent and x 170 exactly
        // the trough colour.
        Mounted mounted (makeSlider (juce::Slider::LinearHorizontal, 0.5), 200, 24);
        const auto image = kt::renderComponent (mounted.parent);

        EXPECT_TRUE (kt::looksLikeAccent (image.getPixelAt (30, 12))) << image.getPixelAt (30, 12).toDisplayString (true);
        EXPECT_TRUE (kt::looksLikeDarkGlass (image.getPixelAt (170, 12))) << image.getPixelAt (170, 12).toDisplayString (true);
        EXPECT_EQ (image.getPixelAt (170, 12), Palette::trough);
    }
    {
        // Vertical at 0.25: accent near the bottom (y 175) and trough near the top (y 30), so the
        // fill grows upward from the bottom.
        Mounted mounted (makeSlider (juce::Slider::LinearVertical, 0.25), 24, 200);
        const auto image = kt::renderComponent (mounted.parent);

        EXPECT_TRUE (kt::looksLikeAccent (image.getPixelAt (12, 175))) << image.getPixelAt (12, 175).toDisplayString (true);
        EXPECT_EQ (image.getPixelAt (12, 30), Palette::trough);
    }
}

TEST (GlassDrawing, ComboBoxIsAGlassPillWithAMutedChevron)
{
    auto combo = std::make_unique<juce::ComboBox>();
    combo->addItem ("First", 1);
    Mounted mounted (std::move (combo), 160, 28);
    const auto image = kt::renderComponent (mounted.parent);

    // (40, 20) lies in the body, well left of the chevron.
    EXPECT_TRUE (kt::looksLikeDarkGlass (image.getPixelAt (40, 20)));

    // The chevron's lowest point sits 14 pixels left of the body's right edge, 3 below its middle.
    const auto chevron = image.getPixelAt (145, 16);
    // Seven rows above the chevron sample, used as the pill's own brightness for comparison.
    const auto pillAbove = image.getPixelAt (145, 7);
    EXPECT_GT (chevron.getBrightness(), pillAbove.getBrightness() + 0.15f) << chevron.toDisplayString (true);
    // Red and blue within 40 of each other means a grey chevron, not an accent hue.
    EXPECT_LT (std::abs (chevron.getBlue() - chevron.getRed()), 40);
}

TEST (GlassDrawing, FontsAndTheColourTable)
{
    GlassLookAndFeel look;
    juce::Slider plain, tight;
    // The k7TightValue property on a slider switches its value text height from 13.5 to 10.5.
    tight.getProperties().set ("k7TightValue", true);

    EXPECT_FLOAT_EQ (kestrel7::glass::getSliderTextHeight (plain), 13.5f);
    EXPECT_FLOAT_EQ (kestrel7::glass::getSliderTextHeight (tight), 10.5f);

    juce::Label inTight, loose;
    loose.setFont (juce::Font (22.0f));
    // A label inside the tight slider takes the tight height in bold; a label with its own 22-high
    // font keeps that height.
    tight.addAndMakeVisible (inTight);
    EXPECT_FLOAT_EQ (look.getLabelFont (inTight).getHeight(), 10.5f);
    EXPECT_TRUE (look.getLabelFont (inTight).isBold());
    EXPECT_FLOAT_EQ (look.getLabelFont (loose).getHeight(), 22.0f);
    tight.removeChildComponent (&inTight);

    EXPECT_TRUE (kestrel7::glass::makeFont (12.0f, true).isBold());
    EXPECT_FALSE (kestrel7::glass::makeFont (12.0f, false).isBold());
    EXPECT_FLOAT_EQ (kestrel7::glass::makeFont (12.0f, false).getHeight(), 12.0f);

    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId), Palette::backdrop);
    EXPECT_EQ (look.findColour (juce::ComboBox::arrowColourId), Palette::textMuted);

    // Setting the accent also updates the colours derived from it: the popup highlight at alpha
    // 230, the editor highlight at 89, the caret at full alpha, and highlighted text in onAccent.
    look.setAccentColours (Palette::amber, Palette::amber.brighter());
    EXPECT_EQ (look.getAccent(), Palette::amber);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), Palette::amber.withAlpha ((juce::uint8) 230));
    EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId), Palette::amber.withAlpha ((juce::uint8) 89));
    EXPECT_EQ (look.findColour (juce::CaretComponent::caretColourId), Palette::amber);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId), Palette::onAccent);
}
