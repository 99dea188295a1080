// Writes PNG sheets of the kit's controls into <build>/gallery, for looking at with one's own
// eyes after a change to the glass look. Run: kestrel7_tests --gtest_filter='Gallery.*'
// Probes check that every sheet really shows its controls.

#include "Rendering.h"

#include "kestrel7/glass/Drawing.h"
#include "kestrel7/glass/GlassLookAndFeel.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

using kestrel7::glass::GlassLookAndFeel;
using kestrel7::glass::Palette;

namespace
{
/** Where a sheet drew each control (in logical pixels), and on the knob sheet where each knob's
    value arc crosses twelve o'clock, lit when the knob's value reaches past the top. */
struct Layout
{
    // Logical-pixel rectangles; the test multiplies them by the sheet's scale before probing.
    std::vector<juce::Rectangle<int>> controls;
    // Each point is paired with whether the arc there should be lit, which is true for values
    // above 0.5.
    std::vector<std::pair<juce::Point<float>, bool>> arcTops;
};

juce::File galleryFolder()
{
    // Comes from the KESTREL7_GALLERY_DIR macro; the test creates the folder before writing into
    // it.
    return juce::File (KESTREL7_GALLERY_DIR);
}

struct Accent
{
    const char* name;
    juce::Colour main, bright;
};

// The knob sheet draws every row once per accent; the amber accent pairs amber with a brighter
// amber.
const Accent accents[] = {
    { "default", juce::Colour (0xffff4a2b), juce::Colour (0xffff7861) },
    { "amber", Palette::amber, Palette::amber.brighter (0.35f) },
};

// Paints a component at a place on the sheet, with the look the sheet uses.
void paintAt (juce::Graphics& g, juce::Component& component, juce::Rectangle<int> bounds)
{
    // The component is sized at origin 0 and the graphics origin moves instead, so it paints in
    // its own coordinates; the saved state restores the origin afterwards.
    component.setBounds (bounds.withZeroOrigin());
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (bounds.getPosition());
    component.paintEntireComponent (g, false);
}

void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (Palette::textMuted);
    g.setFont (juce::Font (11.0f));
    // One line, shrunk to fit the area if needed.
    g.drawFittedText (text, area, juce::Justification::centred, 1);
}

juce::Image sheet (int width, int height, float scale, const std::function<void (juce::Graphics&)>& draw)
{
    // The backdrop goes down first, so inkedShare has a known background to compare against.
    return kestrel7::test::render (
        width, height, [&] (juce::Graphics& g) {
            g.fillAll (Palette::backdrop);
            draw (g);
        },
        scale);
}

juce::Image knobSheet (float scale, Layout& layout)
{
    const int sizes[] = { 56, 90, 140 };
    const double values[] = { 0.0, 0.35, 0.75, 1.0 };

    // Width: four 150 px columns plus 20 px of margin. Height: each of the two accents takes 56 +
    // 90 + 140 px plus an 18 px gap per size, so 2 × (286 + 54) + 20 = 700 px.
    return sheet (4 * 150 + 20, 2 * (56 + 90 + 140 + 3 * 18) + 20, scale, [&] (juce::Graphics& g) {
        int y = 10;

        for (const auto& accent : accents)
        {
            // A new look for each accent, alive for every knob painted with it.
            GlassLookAndFeel look;
            look.setAccentColours (accent.main, accent.bright);

            for (const auto size : sizes)
            {
                for (int i = 0; i < 4; ++i)
                {
                    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
                    knob.setLookAndFeel (&look);
                    knob.setRange (0.0, 1.0);
                    knob.setValue (values[i], juce::dontSendNotification);

                    // Centres the knob in its 150 px column; for size 56 that is x = 10 + i·150 +
                    // 47.
                    const auto x = 10 + i * 150 + (150 - size) / 2;
                    paintAt (g, knob, { x, y, size, size });
                    layout.controls.push_back ({ x, y, size, size });

                    // The look's arc runs 4.5 px inside a 6 px margin; twelve o'clock lies halfway
                    // along the slider's default rotary range.
                    layout.arcTops.push_back ({ { (float) x + (float) size * 0.5f, (float) y + 10.5f }, values[i] > 0.5 });
                    caption (g, juce::String (accent.name) + " " + juce::String (values[i], 2), { 10 + i * 150, y + size, 150, 16 });
                    // Detaches the look before the knob goes out of scope.
                    knob.setLookAndFeel (nullptr);
                }

                // The next size starts below this knob and its 16 px caption, with 2 px to spare.
                y += size + 18;
            }
        }
    });
}

juce::Image sliderSheet (Layout& layout)
{
    // Drawn at scale 1 only.
    return sheet (460, 260, 1.0f, [&layout] (juce::Graphics& g) {
        GlassLookAndFeel look;
        juce::Component panel;
        // The sliders take their look from the panel they are added to, so each one is added
        // before painting and removed again once painted.
        panel.setLookAndFeel (&look);

        const double values[] = { 0.0, 0.3, 1.0 };

        for (int i = 0; i < 3; ++i)
        {
            juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            panel.addAndMakeVisible (slider);
            slider.setRange (0.0, 1.0);
            slider.setValue (values[i], juce::dontSendNotification);
            paintAt (g, slider, { 10, 10 + i * 40, 280, 24 });
            layout.controls.push_back ({ 10, 10 + i * 40, 280, 24 });
            panel.removeChildComponent (&slider);
        }

        juce::Slider disabled (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        panel.addAndMakeVisible (disabled);
        disabled.setRange (0.0, 1.0);
        disabled.setValue (0.6, juce::dontSendNotification);
        disabled.setEnabled (false);
        paintAt (g, disabled, { 10, 130, 280, 24 });
        layout.controls.push_back ({ 10, 130, 280, 24 });
        caption (g, "disabled", { 10, 154, 280, 14 });
        panel.removeChildComponent (&disabled);

        juce::Slider withText (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
        // A 60 px text box on the right; the track gets what is left of the 280 px.
        withText.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 24);
        panel.addAndMakeVisible (withText);
        withText.setRange (-12.0, 12.0, 0.1);
        withText.setValue (3.5, juce::dontSendNotification);
        paintAt (g, withText, { 10, 180, 280, 28 });
        layout.controls.push_back ({ 10, 180, 280, 28 });
        panel.removeChildComponent (&withText);

        for (int i = 0; i < 3; ++i)
        {
            juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
            panel.addAndMakeVisible (slider);
            slider.setRange (0.0, 1.0);
            slider.setValue (values[i], juce::dontSendNotification);
            paintAt (g, slider, { 320 + i * 44, 10, 24, 240 });
            layout.controls.push_back ({ 320 + i * 44, 10, 24, 240 });
            panel.removeChildComponent (&slider);
        }

        // Cleared before the look is destroyed; look is declared before panel, so it outlives
        // panel.
        panel.setLookAndFeel (nullptr);
    });
}

juce::Image buttonSheet (float scale, Layout& layout)
{
    return sheet (460, 220, scale, [&layout] (juce::Graphics& g) {
        GlassLookAndFeel look;
        juce::Component panel;
        panel.setLookAndFeel (&look);

        // The flags that the drawing calls take, set by hand for each button.
        struct State
        {
            const char* text;
            bool toggled, highlighted, down, enabled;
        };
        const State states[] = {
            { "PLAIN", false, false, false, true },
            { "HOVER", false, true, false, true },
            { "PRESSED", false, true, true, true },
            { "DISABLED", false, false, false, false },
            { "ON", true, false, false, true },
            { "ON HOVER", true, true, false, true },
            { "ON DOWN", true, true, true, true },
            { "ON OFF", true, false, false, false },
        };

        for (int i = 0; i < 8; ++i)
        {
            const auto& s = states[i];
            juce::TextButton button (s.text);
            panel.addAndMakeVisible (button);
            button.setToggleState (s.toggled, juce::dontSendNotification);
            button.setEnabled (s.enabled);
            button.setSize (100, 30);

            juce::Graphics::ScopedSaveState state (g);
            // Two rows of four: column i % 4 every 110 px, row i / 4 every 50 px.
            g.setOrigin ({ 10 + (i % 4) * 110, 10 + (i / 4) * 50 });
            // Background and text are drawn through the look directly, so the highlighted and
            // pressed states can be forced without a real mouse.
            look.drawButtonBackground (g, button, {}, s.highlighted, s.down);
            look.drawButtonText (g, button, s.highlighted, s.down);
            layout.controls.push_back ({ 10 + (i % 4) * 110, 10 + (i / 4) * 50, 100, 30 });
            panel.removeChildComponent (&button);
        }

        juce::ComboBox combo;
        panel.addAndMakeVisible (combo);
        combo.addItem ("Preset one", 1);
        combo.addItem ("Preset two", 2);
        combo.setSelectedId (1, juce::dontSendNotification);
        paintAt (g, combo, { 10, 120, 200, 28 });
        layout.controls.push_back ({ 10, 120, 200, 28 });
        panel.removeChildComponent (&combo);

        juce::ComboBox empty;
        panel.addAndMakeVisible (empty);
        empty.setTextWhenNothingSelected ("Choose...");
        paintAt (g, empty, { 230, 120, 200, 28 });
        layout.controls.push_back ({ 230, 120, 200, 28 });
        panel.removeChildComponent (&empty);

        // Pills drawn directly, as product widgets use them.
        kestrel7::glass::drawGlassPill (g, { 10, 170, 100, 26 }, 13, false, false);
        kestrel7::glass::drawGlassPill (g, { 120, 170, 100, 26 }, 13, false, true);
        kestrel7::glass::drawAccentPill (g, { 230, 170, 100, 26 }, Palette::ember, Palette::ember.brighter (0.3f), 13, false);
        kestrel7::glass::drawAccentPill (g, { 340, 170, 100, 26 }, Palette::amber, Palette::amber.brighter (0.3f), 6, true);

        // The four pills: 100 px wide at a 110 px pitch from x = 10.
        for (int i = 0; i < 4; ++i)
            layout.controls.push_back ({ 10 + i * 110, 170, 100, 26 });

        panel.setLookAndFeel (nullptr);
    });
}

juce::Image readoutSheet (Layout& layout)
{
    // Inside the frames drawn around two of them: the text alone must show.
    for (const auto area : { juce::Rectangle<int> { 10, 10, 300, 110 }, { 320, 10, 290, 110 }, { 10, 130, 300, 60 }, { 320, 130, 290, 60 } })
        layout.controls.push_back (area.reduced (2));

    return sheet (620, 200, 1.0f, [] (juce::Graphics& g) {
        g.setColour (Palette::panel);
        g.drawRect (10, 10, 300, 110);
        kestrel7::glass::drawValueReadout (g, { 10, 10, 300, 110 }, "-12.5", "dB", Palette::textBright, 1.0f);
        kestrel7::glass::drawValueReadout (g, { 320, 10, 290, 110 }, "440", "Hz", Palette::amber, 1.0f);
        g.drawRect (10, 130, 300, 60);
        // The last argument is the alpha the readout is drawn with; 0.5 and 0.3 test fainter text.
        kestrel7::glass::drawValueReadout (g, { 10, 130, 300, 60 }, "0.0", "", Palette::ember.brighter (0.35f), 0.5f);
        kestrel7::glass::drawValueReadout (g, { 320, 130, 290, 60 }, "-inf", "dB", Palette::cyan, 0.3f);
    });
}
/** The share (0 to 1) of an area's pixels that stand clearly apart from the sheet's backdrop. */
double inkedShare (const juce::Image& image, juce::Rectangle<int> area)
{
    // Clipping to the image keeps getPixelAt inside it; an area wholly outside gives 0.
    area = area.getIntersection (image.getBounds());
    int inked = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto b = Palette::backdrop;
            // The sum of absolute channel differences from the backdrop, alpha ignored. A pixel 10
            // brighter in every channel sums to 30, above 24, and counts as inked.
            const auto difference = std::abs (c.getRed() - b.getRed()) + std::abs (c.getGreen() - b.getGreen())
                                    + std::abs (c.getBlue() - b.getBlue());
            inked += difference > 24 ? 1 : 0;
        }

    // An empty area returns 0 instead of dividing by zero.
    return area.isEmpty() ? 0.0 : (double) inked / (double) (area.getWidth() * area.getHeight());
}

/** A bright, coloured pixel: the accent arc, not the grey track or the backdrop. */
float arcScore (juce::Colour c)
{
    // High only for colours that are both bright and saturated; a grey has saturation 0 and scores
    // 0 however bright it is.
    return c.getBrightness() * c.getSaturation();
}
} // namespace

TEST (Gallery, WritesPngsOfTheKitsControls)
{
    // JUCE's createDirectory also reports success when the folder already exists.
    ASSERT_TRUE (galleryFolder().createDirectory());

    struct Sheet
    {
        const char* file;
        float scale;
        std::function<juce::Image (Layout&)> make;
    };

    // The @2x sheets draw the same layout at scale 2; their rectangles and arc points are scaled
    // before probing.
    const Sheet sheets[] = {
        { "knobs.png", 1.0f, [] (Layout& l) { return knobSheet (1.0f, l); } },
        { "knobs@2x.png", 2.0f, [] (Layout& l) { return knobSheet (2.0f, l); } },
        { "sliders.png", 1.0f, sliderSheet },
        { "buttons_combos_pills.png", 1.0f, [] (Layout& l) { return buttonSheet (1.0f, l); } },
        { "buttons_combos_pills@2x.png", 2.0f, [] (Layout& l) { return buttonSheet (2.0f, l); } },
        { "readouts.png", 1.0f, readoutSheet },
    };

    for (const auto& s : sheets)
    {
        Layout layout;
        const auto image = s.make (layout);

        // Each control is on the picture: a blank or backdrop-only sheet fails here. The faintest
        // control, the "-inf" readout at 30 % alpha, still inks more than half a percent.
        ASSERT_FALSE (layout.controls.empty()) << s.file;

        for (const auto& control : layout.controls)
            EXPECT_GT (inkedShare (image, (control.toFloat() * s.scale).getSmallestIntegerContainer()), 0.004)
                << s.file << " " << control.toString();

        // Each knob's arc shows its value: lit at twelve o'clock exactly when the value reaches there.
        for (const auto& [top, lit] : layout.arcTops)
        {
            // Picks a pixel near the scaled twelve o'clock point, ranked by arcScore; a score
            // above 0.4 counts as lit.
            const auto pixel = kestrel7::test::bestNear (image, (top * s.scale).roundToInt(), arcScore);
            EXPECT_EQ (arcScore (pixel) > 0.4f, lit) << s.file << " " << top.toString() << " " << pixel.toDisplayString (true);
        }

        const auto file = galleryFolder().getChildFile (s.file);
        // FileOutputStream writes at the end of an existing file, so the old sheet is deleted
        // first; otherwise the new PNG would be added to the end of the old one.
        file.deleteFile();

        {
            // The stream is closed at the end of this block, so the file is complete before it is
            // read back.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << s.file;
        }

        // What was written reads back as the same picture.
        const auto reloaded = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (reloaded.isValid()) << s.file;
        EXPECT_EQ (reloaded.getBounds(), image.getBounds()) << s.file;
        // Spot-checks one pixel, a third of the way down the centre column.
        EXPECT_EQ (reloaded.getPixelAt (image.getWidth() / 2, image.getHeight() / 3),
                   image.getPixelAt (image.getWidth() / 2, image.getHeight() / 3))
            << s.file;
    }
}
