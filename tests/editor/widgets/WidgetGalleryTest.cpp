// Draws every product widget on one sheet and writes it as PNGs into <build>/gallery/editor, for
// looking at after any change to how a widget looks. The test probes a few pixels to make sure
// the sheet shows its widgets.
// Run: editor_tests --gtest_filter='WidgetGallery.*'

#include "editor/look/OnyxLookAndFeel.h"
#include "editor/widgets/ExactKnob.h"
#include "editor/widgets/GroupChip.h"
#include "editor/widgets/KnobSpecs.h"
#include "editor/widgets/Meters.h"
#include "editor/widgets/ModeSwitch.h"
#include "editor/widgets/ModuleSwitches.h"

#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"

#include "helpers/PngFiles.h"
#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kestrel7::glass::Palette;

namespace
{
// The folder comes from the ONYX_EDITOR_GALLERY_DIR macro.
juce::File galleryFolder()
{
    return juce::File (ONYX_EDITOR_GALLERY_DIR);
}

// Returns whether the write succeeded, so the test can expect each PNG to be written.
bool writePng (const juce::Image& image, const juce::String& name)
{
    return onyx::test::writePng (image, galleryFolder().getChildFile (name));
}

// Converts the plain value through the parameter's own range into 0..1 before setting it. The
// knobs are created after these calls, so they start from these values.
void setPlain (juce::AudioProcessorValueTreeState& state, const char* id, float plain)
{
    auto* p = state.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// A button drawn in a given state at a place on the sheet, without a mouse.
template <typename ButtonType>
void paintButtonAt (juce::Graphics& g, ButtonType& button, juce::Point<int> at, bool highlighted, bool down)
{
    // Restores the origin when the function returns, so each button is placed from the sheet's own
    // origin rather than from the previous button's.
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (at);
    button.paintButton (g, highlighted, down);
}

// The sheet: a backdrop with every widget laid out on it and captions under each.
class Sheet : public juce::Component
{
public:
    explicit Sheet (OnyxSummingAudioProcessor& processor)
    {
        // Sets the look-and-feel's accent colours to amber and to a second, lighter colour.
        look.setAccentColours (Palette::amber, juce::Colour (0xffffb867));
        setLookAndFeel (&look);
        auto& state = processor.parameters;
        // The parameters are set before any knob is created, so each knob shows its captioned
        // value from the start.
        setPlain (state, onyx::ids::trim, -3.25f);
        setPlain (state, onyx::ids::tone, 50.0f);
        setPlain (state, onyx::ids::allsat, 140.0f);
        setPlain (state, onyx::ids::push, 40.0f);
        setPlain (state, onyx::ids::eqAir, 2.5f);

        const auto& channel = onyx::widgets::channelKnobSpecs();
        const auto& bus = onyx::widgets::busKnobSpecs();
        // Creates a knob from its spec, gives it the spec's suffix, places it and records a
        // caption. Each knob lives in its own unique_ptr, so growing the vector does not move
        // knobs already added as children.
        const auto add = [this, &state] (const onyx::widgets::KnobSpec& spec, juce::Rectangle<int> bounds, const char* caption) {
            knobs.push_back (std::make_unique<onyx::widgets::ExactKnob> (state, spec.parameterId, spec.label, spec.defaultValue,
                                                                         spec.feel, spec.compact));
            knobs.back()->slider.setTextValueSuffix (spec.suffix);
            knobs.back()->setBounds (bounds);
            addAndMakeVisible (*knobs.back());
            captions.push_back ({ caption, bounds });
        };

        // The numbers pick entries from the spec tables; each caption states what that knob is
        // expected to show.
        add (channel[2], { 20, 20, 110, 140 }, "OUTPUT -3.2 dB (0.1 dB steps)");
        add (channel[0], { 150, 20, 110, 140 }, "TONE 50 %");
        add (bus[5], { 280, 20, 150, 210 }, "AIR, 210 px: scale 1.5");
        add (bus[0], { 450, 60, 170, 40 }, "compact ALL SATURATION");
        add (bus[1], { 450, 130, 60, 40 }, "compact, 60 px");

        channelSwitch.setBounds (650, 30, 170, 26);
        busSwitch.setBounds (650, 90, 170, 26);
        busSwitch.setBus (true);

        // The glide stops after 17 moves, so 30 frames leave the switch resting near BUS.
        for (int i = 0; i < 30; ++i)
            busSwitch.easeStep();

        halfway.setBounds (650, 150, 170, 26);
        halfway.setBus (true);

        // Two frames of 30 % leave the knob 1 - 0.7^2 = 51 % of the way to BUS, so it is captured
        // mid-glide.
        for (int i = 0; i < 2; ++i)
            halfway.easeStep();

        chip.setBounds (840, 30, 96, 26);
        chip.setGroup (3);

        for (auto* c : std::initializer_list<juce::Component*> { &channelSwitch, &busSwitch, &halfway, &chip })
            addAndMakeVisible (*c);

        captions.push_back ({ "CHANNEL", channelSwitch.getBounds() });
        captions.push_back ({ "BUS (eased)", busSwitch.getBounds() });
        captions.push_back ({ "gliding, 2 frames", halfway.getBounds() });
        captions.push_back ({ "group 3", chip.getBounds() });

        phasePlus.setBounds (20, 270, 200, 70);
        phaseMinus.setBounds (240, 270, 200, 70);
        // Fast and slow differ so that the picture shows the band between the two readings.
        phaseMinus.fast = -0.35f;
        phaseMinus.slow = 0.4f;
        levelLoud.setBounds (460, 270, 200, 70);
        levelLoud.levelDb = -12.0f;
        levelLoud.peakDb = -6.0f;
        // Left at its defaults; the caption shows -120 for it.
        levelSilent.setBounds (680, 270, 200, 70);

        for (auto* c : std::initializer_list<juce::Component*> { &phasePlus, &phaseMinus, &levelLoud, &levelSilent })
            addAndMakeVisible (*c);

        captions.push_back ({ "PHASE +1", phasePlus.getBounds() });
        captions.push_back ({ "PHASE -0.35 / 0.4", phaseMinus.getBounds() });
        captions.push_back ({ "LEVEL -12, peak -6", levelLoud.getBounds() });
        captions.push_back ({ "LEVEL -120", levelSilent.getBounds() });

        meter.setBounds (20, 380, 156, 380);
        meter.levelLeftDb = -6.0f;
        meter.levelRightDb = -14.0f;
        meter.peakDb = -3.0f;
        meter.inputDb = -8.4f;
        meter.scale = 0.875f;
        narrowMeter.setBounds (200, 380, 60, 240);
        narrowMeter.levelLeftDb = -24.0f;
        narrowMeter.levelRightDb = -48.0f;
        narrowMeter.peakDb = -20.0f;
        narrowMeter.inputDb = -120.0f;
        shortMeter.setBounds (280, 380, 156, 100);
        shortMeter.inputDb = 1.5f;
        shortMeter.peakDb = -111.0f;

        for (auto* c : std::initializer_list<juce::Component*> { &meter, &narrowMeter, &shortMeter })
            addAndMakeVisible (*c);

        captions.push_back ({ "PRE MASTER", meter.getBounds() });
        captions.push_back ({ "60 px", narrowMeter.getBounds() });
        captions.push_back ({ "100 px: no bars", shortMeter.getBounds() });

        glowAmber.setBounds (480, 560, 150, 150);
        glowAmber.warm = 1.0f;
        glowFlood.setBounds (660, 560, 150, 150);
        glowFlood.warm = 1.0f;
        glowFlood.flood = 1.0f;
        addAndMakeVisible (glowAmber);
        addAndMakeVisible (glowFlood);
        captions.push_back ({ "glow, warm 1", glowAmber.getBounds() });
        captions.push_back ({ "glow with FLOOD", glowFlood.getBounds() });

        // These buttons are sized but never added as children; paintOverChildren paints them
        // directly in four states.
        lamp.setSize (18, 18);
        bigLamp.setSize (40, 40);
        flood.setSize (56, 17);
        // The sheet's size is set last, after all its children have been placed.
        setSize (960, 800);
    }

    // Members are destroyed before the Component base, so the look-and-feel is cleared here, while
    // look still exists.
    ~Sheet() override
    {
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Palette::backdrop);
    }

    // Captions are drawn above the children, 2 px below each widget and 10 px wider on each side,
    // so they stay readable over anything a widget paints.
    void paintOverChildren (juce::Graphics& g) override
    {
        g.setFont (11.0f);
        g.setColour (Palette::textMuted);

        for (const auto& c : captions)
            g.drawText (c.text, c.bounds.getX() - 10, c.bounds.getBottom() + 2, c.bounds.getWidth() + 20, 16, juce::Justification::centred);

        // Lamps and the FLOOD switch in each state: off, hovered, pressed, on.
        struct State
        {
            bool on, highlighted, down;
            const char* text;
        };
        // The on state is drawn neither highlighted nor pressed.
        const State states[] = { { false, false, false, "off" }, { false, true, false, "hover" }, { false, false, true, "pressed" }, { true, false, false, "on" } };

        // The same three buttons draw every state, so their toggle state is reset before each
        // column; the columns start at x = 480 and are 110 px apart.
        for (int i = 0; i < 4; ++i)
        {
            const auto& s = states[i];
            const auto x = 480 + i * 110;
            lamp.setToggleState (s.on, juce::dontSendNotification);
            bigLamp.setToggleState (s.on, juce::dontSendNotification);
            flood.setToggleState (s.on, juce::dontSendNotification);
            paintButtonAt (g, lamp, { x, 390 }, s.highlighted, s.down);
            paintButtonAt (g, bigLamp, { x + 30, 380 }, s.highlighted, s.down);
            paintButtonAt (g, flood, { x, 440 }, s.highlighted, s.down);
            g.setColour (Palette::textMuted);
            g.drawText (s.text, x - 10, 470, 100, 16, juce::Justification::centred);
        }
    }

    onyx::OnyxLookAndFeel look;
    std::vector<std::unique_ptr<onyx::widgets::ExactKnob>> knobs;
    onyx::widgets::ModeSwitch channelSwitch, busSwitch, halfway;
    onyx::widgets::GroupChip chip;
    onyx::widgets::PhaseCell phasePlus, phaseMinus;
    onyx::widgets::LevelCell levelLoud, levelSilent;
    onyx::widgets::BusMeter meter, narrowMeter, shortMeter;
    onyx::widgets::PushGlow glowAmber, glowFlood;
    onyx::widgets::ModulePower lamp, bigLamp;
    onyx::widgets::FloodSwitch flood;

    struct Caption
    {
        juce::String text;
        juce::Rectangle<int> bounds;
    };
    std::vector<Caption> captions;
};

// Same test as in the meter tests: blue exceeds red by more than 30.
bool isCold (juce::Colour c)
{
    return c.getBlue() > c.getRed() + 30;
}
} // namespace

TEST (WidgetGallery, WritesTheWidgetSheet)
{
    ASSERT_TRUE (galleryFolder().createDirectory());
    onyx::group::Registry registry;
    // The registry is declared first, so it outlives the processor that is built from it.
    OnyxSummingAudioProcessor processor { registry };
    // The sheet is destroyed before the processor whose parameter state its knobs were built from.
    Sheet sheet (processor);

    // Renders at 1x and 2x; the probe helper multiplies sheet coordinates by the scale to find
    // image pixels.
    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto image = kestrel7::test::renderComponent (sheet, scale);
        const auto at = [&image, scale] (juce::Point<float> p) { return image.getPixelAt (juce::roundToInt (p.x * scale), juce::roundToInt (p.y * scale)); };

        // The sheet shows its widgets: the phase marker at +1, the meter's left bar, the glow.
        const auto phaseBar = sheet.phasePlus.barArea() + sheet.phasePlus.getPosition().toFloat();
        // With the default readings the phase marker sits at the right end of its bar.
        EXPECT_TRUE (isCold (at ({ phaseBar.getRight(), phaseBar.getCentreY() })));
        const auto leftBar = sheet.meter.layout().leftBar + sheet.meter.getPosition().toFloat();
        // The left bar at -6 dB is filled well above a point 30 px over its bottom.
        EXPECT_TRUE (isCold (at ({ leftBar.getCentreX(), leftBar.getBottom() - 30.0f })));
        const auto glowCentre = at (sheet.glowAmber.getBounds().getCentre().toFloat());
        // The amber glow makes its centre clearly redder than the backdrop.
        EXPECT_GT (glowCentre.getRed(), Palette::backdrop.getRed() + 40);
        // A knob's value box is drawn over the backdrop.
        const auto box = sheet.knobs[0]->valueEntry.getBounds() + sheet.knobs[0]->getPosition();
        // The probe sits 8 px below the centre of the first knob's value box.
        EXPECT_NE (at (box.getCentre().toFloat() + juce::Point<float> (0.0f, 8.0f)), Palette::backdrop);

        EXPECT_TRUE (writePng (image, scale > 1.0f ? "widgets@2x.png" : "widgets.png"));
    }
}
