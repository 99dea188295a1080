// Writes PNG sheets of the kit's controls into <build>/gallery, for looking at with one's own
// eyes after a change to the glass look. Run: kestrel7_tests --gtest_filter='Gallery.*'

#include "Rendering.h"

#include "kestrel7/glass/Drawing.h"
#include "kestrel7/glass/GlassLookAndFeel.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using kestrel7::glass::GlassLookAndFeel;
using kestrel7::glass::Palette;

namespace
{
juce::File galleryFolder()
{
    return juce::File (KESTREL7_GALLERY_DIR);
}

struct Accent
{
    const char* name;
    juce::Colour main, bright;
};

const Accent accents[] = {
    { "default", juce::Colour (0xffff4a2b), juce::Colour (0xffff7861) },
    { "amber", Palette::amber, Palette::amber.brighter (0.35f) },
};

// Paints a component at a place on the sheet, with the look the sheet uses.
void paintAt (juce::Graphics& g, juce::Component& component, juce::Rectangle<int> bounds)
{
    component.setBounds (bounds.withZeroOrigin());
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (bounds.getPosition());
    component.paintEntireComponent (g, false);
}

void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (Palette::textMuted);
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (text, area, juce::Justification::centred, 1);
}

juce::Image sheet (int width, int height, float scale, const std::function<void (juce::Graphics&)>& draw)
{
    return kestrel7::test::render (width, height, [&] (juce::Graphics& g) {
        g.fillAll (Palette::backdrop);
        draw (g);
    }, scale);
}

juce::Image knobSheet (float scale)
{
    const int sizes[] = { 56, 90, 140 };
    const double values[] = { 0.0, 0.35, 0.75, 1.0 };

    return sheet (4 * 150 + 20, 2 * (56 + 90 + 140 + 3 * 18) + 20, scale, [&] (juce::Graphics& g) {
        int y = 10;

        for (const auto& accent : accents)
        {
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

                    const auto x = 10 + i * 150 + (150 - size) / 2;
                    paintAt (g, knob, { x, y, size, size });
                    caption (g, juce::String (accent.name) + " " + juce::String (values[i], 2), { 10 + i * 150, y + size, 150, 16 });
                    knob.setLookAndFeel (nullptr);
                }

                y += size + 18;
            }
        }
    });
}

juce::Image sliderSheet()
{
    return sheet (460, 260, 1.0f, [] (juce::Graphics& g) {
        GlassLookAndFeel look;
        juce::Component panel;
        panel.setLookAndFeel (&look);

        const double values[] = { 0.0, 0.3, 1.0 };

        for (int i = 0; i < 3; ++i)
        {
            juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            panel.addAndMakeVisible (slider);
            slider.setRange (0.0, 1.0);
            slider.setValue (values[i], juce::dontSendNotification);
            paintAt (g, slider, { 10, 10 + i * 40, 280, 24 });
            panel.removeChildComponent (&slider);
        }

        juce::Slider disabled (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        panel.addAndMakeVisible (disabled);
        disabled.setRange (0.0, 1.0);
        disabled.setValue (0.6, juce::dontSendNotification);
        disabled.setEnabled (false);
        paintAt (g, disabled, { 10, 130, 280, 24 });
        caption (g, "disabled", { 10, 154, 280, 14 });
        panel.removeChildComponent (&disabled);

        juce::Slider withText (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
        withText.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 24);
        panel.addAndMakeVisible (withText);
        withText.setRange (-12.0, 12.0, 0.1);
        withText.setValue (3.5, juce::dontSendNotification);
        paintAt (g, withText, { 10, 180, 280, 28 });
        panel.removeChildComponent (&withText);

        for (int i = 0; i < 3; ++i)
        {
            juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
            panel.addAndMakeVisible (slider);
            slider.setRange (0.0, 1.0);
            slider.setValue (values[i], juce::dontSendNotification);
            paintAt (g, slider, { 320 + i * 44, 10, 24, 240 });
            panel.removeChildComponent (&slider);
        }

        panel.setLookAndFeel (nullptr);
    });
}

juce::Image buttonSheet (float scale)
{
    return sheet (460, 220, scale, [] (juce::Graphics& g) {
        GlassLookAndFeel look;
        juce::Component panel;
        panel.setLookAndFeel (&look);

        struct State { const char* text; bool toggled, highlighted, down, enabled; };
        const State states[] = {
            { "PLAIN", false, false, false, true }, { "HOVER", false, true, false, true },
            { "PRESSED", false, true, true, true }, { "DISABLED", false, false, false, false },
            { "ON", true, false, false, true },    { "ON HOVER", true, true, false, true },
            { "ON DOWN", true, true, true, true },  { "ON OFF", true, false, false, false },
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
            g.setOrigin ({ 10 + (i % 4) * 110, 10 + (i / 4) * 50 });
            look.drawButtonBackground (g, button, {}, s.highlighted, s.down);
            look.drawButtonText (g, button, s.highlighted, s.down);
            panel.removeChildComponent (&button);
        }

        juce::ComboBox combo;
        panel.addAndMakeVisible (combo);
        combo.addItem ("Preset one", 1);
        combo.addItem ("Preset two", 2);
        combo.setSelectedId (1, juce::dontSendNotification);
        paintAt (g, combo, { 10, 120, 200, 28 });
        panel.removeChildComponent (&combo);

        juce::ComboBox empty;
        panel.addAndMakeVisible (empty);
        empty.setTextWhenNothingSelected ("Choose...");
        paintAt (g, empty, { 230, 120, 200, 28 });
        panel.removeChildComponent (&empty);

        // Pills drawn directly, as product widgets use them.
        kestrel7::glass::drawGlassPill (g, { 10, 170, 100, 26 }, 13, false, false);
        kestrel7::glass::drawGlassPill (g, { 120, 170, 100, 26 }, 13, false, true);
        kestrel7::glass::drawAccentPill (g, { 230, 170, 100, 26 }, Palette::ember, Palette::ember.brighter (0.3f), 13, false);
        kestrel7::glass::drawAccentPill (g, { 340, 170, 100, 26 }, Palette::amber, Palette::amber.brighter (0.3f), 6, true);

        panel.setLookAndFeel (nullptr);
    });
}

juce::Image readoutSheet()
{
    return sheet (620, 200, 1.0f, [] (juce::Graphics& g) {
        g.setColour (Palette::panel);
        g.drawRect (10, 10, 300, 110);
        kestrel7::glass::drawValueReadout (g, { 10, 10, 300, 110 }, "-12.5", "dB", Palette::textBright, 1.0f);
        kestrel7::glass::drawValueReadout (g, { 320, 10, 290, 110 }, "440", "Hz", Palette::amber, 1.0f);
        g.drawRect (10, 130, 300, 60);
        kestrel7::glass::drawValueReadout (g, { 10, 130, 300, 60 }, "0.0", "", Palette::ember.brighter (0.35f), 0.5f);
        kestrel7::glass::drawValueReadout (g, { 320, 130, 290, 60 }, "-inf", "dB", Palette::cyan, 0.3f);
    });
}
} // namespace

TEST (Gallery, WritesPngsOfTheKitsControls)
{
    ASSERT_TRUE (galleryFolder().createDirectory());

    struct Sheet { const char* file; std::function<juce::Image()> make; };
    const Sheet sheets[] = {
        { "knobs.png", [] { return knobSheet (1.0f); } },
        { "knobs@2x.png", [] { return knobSheet (2.0f); } },
        { "sliders.png", sliderSheet },
        { "buttons_combos_pills.png", [] { return buttonSheet (1.0f); } },
        { "buttons_combos_pills@2x.png", [] { return buttonSheet (2.0f); } },
        { "readouts.png", readoutSheet },
    };

    for (const auto& s : sheets)
    {
        const auto image = s.make();
        const auto file = galleryFolder().getChildFile (s.file);
        file.deleteFile();

        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << s.file;
        }

        // What was written reads back as the same picture.
        const auto reloaded = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (reloaded.isValid()) << s.file;
        EXPECT_EQ (reloaded.getBounds(), image.getBounds()) << s.file;
        EXPECT_EQ (reloaded.getPixelAt (image.getWidth() / 2, image.getHeight() / 3),
                   image.getPixelAt (image.getWidth() / 2, image.getHeight() / 3)) << s.file;
    }
}
