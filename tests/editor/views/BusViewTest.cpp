#include "editor/EditorTestSupport.h"
#include "editor/RepaintedScreen.h"
#include "editor/WidgetTestSupport.h"

#include "editor/ModeTable.h"
#include "editor/look/Header.h"
#include "editor/views/BusView.h"
#include "editor/views/OnyxPresetConfig.h"
#include "editor/widgets/KnobSpecs.h"

#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"

#include "helpers/MessagePump.h"
#include "helpers/PngFiles.h"
#include "helpers/ProcessorProbe.h"
#include "helpers/ScopedEnvironment.h"
#include "kestrel7/ParameterFixture.h"
#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using kestrel7::test::mouseEventAt;
using kestrel7::test::notch;
using onyx::test::GestureCounter;

namespace
{
using R = juce::Rectangle<float>;
using I = juce::Rectangle<int>;

/** A Bus instance on its own registry with its view, plus Channels that join its group. */
class BusViewTest : public ::testing::Test
{
protected:
    BusViewTest() { bus.setMode (1); }

    std::unique_ptr<BusView> makeView (int w = 940, int h = 700)
    {
        auto v = std::make_unique<BusView> (bus);
        v->setSize (w, h);
        return v;
    }

    OnyxSummingAudioProcessor& addChannel (int group = 1)
    {
        channels.push_back (std::make_unique<OnyxSummingAudioProcessor> (registry));
        channels.back()->setGroup (group);
        return *channels.back();
    }

    float plain (const char* id) const
    {
        auto* p = bus.parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void setPlain (const char* id, float value)
    {
        auto* p = bus.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** One block of a steady tone of the given peak through an instance. */
    static void playBlock (OnyxSummingAudioProcessor& p, float amplitude, int samples = 256)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        juce::MidiBuffer midi;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, amplitude * (float) std::sin (0.05 * i + c));

        p.processBlock (buffer, midi);
    }

    static void ticks (BusView& v, int frames)
    {
        for (int i = 0; i < frames; ++i)
            v.tick (16.7f);
    }

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor bus { registry };
    std::vector<std::unique_ptr<OnyxSummingAudioProcessor>> channels;
};

void expectRect (R actual, R expected, const std::string& what)
{
    EXPECT_EQ (actual, expected) << what << ": got " << actual.toString() << ", want " << expected.toString();
}

void expectBounds (const juce::Component& c, I expected, const std::string& what)
{
    EXPECT_EQ (c.getBounds(), expected) << what << ": got " << c.getBounds().toString() << ", want " << expected.toString();
}

juce::File galleryFolder()
{
    return juce::File (ONYX_EDITOR_GALLERY_DIR);
}

} // namespace

//==============================================================================
// The layout's worked example: 940 x 700 without lanes.
TEST_F (BusViewTest, LaysOutTheWorkedExampleWithoutLanes)
{
    auto v = makeView();

    expectBounds (v->modeSwitch, { 792, 7, 132, 30 }, "mode switch");
    expectBounds (v->groupChip, { 186, 7, 86, 30 }, "group chip");
    expectBounds (v->abButton, { 280, 7, 34, 30 }, "A/B");
    expectBounds (v->copyButton, { 318, 7, 52, 30 }, "COPY");
    expectBounds (v->presetBox, { 378, 8, 190, 28 }, "preset box");
    expectBounds (v->rack, { 16, 52, 908, 260 }, "rack");

    expectRect (v->getCellAreas()[0], { 16, 328, 219, 78 }, "ALL SATURATION cell");
    expectRect (v->getCellAreas()[1], { 245, 328, 219, 78 }, "PHASE cell");
    expectRect (v->getCellAreas()[2], { 474, 328, 219, 78 }, "LEVEL cell");
    expectRect (v->getCellAreas()[3], { 703, 328, 219, 78 }, "MIX cell");
    expectBounds (v->allSatKnob, { 26, 348, 199, 52 }, "ALL SATURATION knob");
    expectBounds (v->mixKnob, { 713, 348, 199, 52 }, "MIX knob");
    expectBounds (v->phaseCell, { 245, 328, 219, 78 }, "PHASE");
    expectBounds (v->levelCell, { 474, 328, 219, 78 }, "LEVEL");

    expectRect (v->getMeterPanelArea(), { 768, 406, 156, 286 }, "meter panel");
    expectBounds (v->preMasterMeter, { 768, 416, 156, 276 }, "meter");
    expectBounds (v->modulePowers[0], { 737, 406, 18, 18 }, "EQ lamp");
    expectRect (v->getEqHeaderArea(), { 16, 406, 714, 18 }, "EQ header");
    expectRect (v->getEqPanelArea(), { 16, 424, 740, 118 }, "EQ panel");
    expectBounds (v->eqKnobs[0], { 28, 431, 170, 104 }, "LOW");
    expectBounds (v->eqKnobs[1], { 210, 431, 170, 104 }, "LOW MIDS");
    expectBounds (v->eqKnobs[2], { 392, 431, 170, 104 }, "HIGH MIDS");
    expectBounds (v->eqKnobs[3], { 574, 431, 170, 104 }, "AIR");

    expectRect (v->getBottomPanelArea(), { 16, 550, 740, 142 }, "bottom panel");
    expectBounds (v->pushKnob, { 28, 556, 179, 130 }, "PUSH");
    expectBounds (v->pushGlow, { 12, 540, 211, 162 }, "PUSH glow");
    expectBounds (v->modulePowers[1], { 189, 556, 18, 18 }, "PUSH lamp");
    expectBounds (v->floodSwitch, { 28, 556, 56, 17 }, "FLOOD");
    expectBounds (v->widthKnob, { 207, 556, 179, 130 }, "WIDTH");
    expectBounds (v->modulePowers[3], { 368, 556, 18, 18 }, "WIDTH lamp");
    expectBounds (v->spaceKnob, { 386, 556, 179, 130 }, "SPACE");
    expectBounds (v->modulePowers[2], { 547, 556, 18, 18 }, "SPACE lamp");
    expectBounds (v->outputKnob, { 565, 556, 179, 130 }, "OUTPUT");

    // Sockets sit under the dials: LOW is 170 x 104, so the body is 69 px and the circle 75 px.
    expectRect (v->getSocketAreas()[0], { 75.5f, 443.0f, 75.0f, 75.0f }, "LOW socket");
    // PUSH is 179 x 130: body 95, circle 101.
    expectRect (v->getSocketAreas()[4], { 67.0f, 568.0f, 101.0f, 101.0f }, "PUSH socket");

    EXPECT_EQ (v->veil.getBounds(), v->getLocalBounds());
    EXPECT_EQ (v->veil.hole, v->rack.getBounds());
}

// With one lane the rack gives its spare room away: 26 px to the equaliser row, 40 to the bottom.
TEST_F (BusViewTest, OneLaneGivesTheSpareRoomToTheRowsBelow)
{
    auto v = makeView();
    addChannel();
    v->tick (16.7f);
    ASSERT_EQ (v->rack.getLanes().size(), 1u);

    expectBounds (v->rack, { 16, 52, 908, 194 }, "rack");
    expectRect (v->getCellAreas()[0], { 16, 262, 219, 78 }, "ALL SATURATION cell");
    expectRect (v->getMeterPanelArea(), { 768, 340, 156, 352 }, "meter panel");
    expectRect (v->getEqHeaderArea(), { 16, 340, 714, 18 }, "EQ header");
    expectRect (v->getEqPanelArea(), { 16, 358, 740, 144 }, "EQ panel");
    expectBounds (v->eqKnobs[0], { 28, 365, 170, 130 }, "LOW");
    expectRect (v->getBottomPanelArea(), { 16, 510, 740, 182 }, "bottom panel");
    expectBounds (v->pushKnob, { 28, 516, 179, 170 }, "PUSH");
    expectBounds (v->pushGlow, { 12, 500, 211, 202 }, "PUSH glow");
}

// Many lanes: the rack takes avail - 380 (at least 120), the equaliser row gets nothing extra.
TEST_F (BusViewTest, ManyLanesTakeAvailMinus380AndAtLeast120)
{
    for (int i = 0; i < 16; ++i)
        addChannel();

    struct Case
    {
        int w, h;
        I rack;
        R eqPanel;
    };
    const Case cases[] = {
        { 940, 700, { 16, 52, 908, 260 }, { 16, 424, 740, 118 } },
        { 900, 660, { 16, 52, 868, 220 }, { 16, 384, 700, 118 } },
        { 1700, 1240, { 16, 52, 1668, 800 }, { 16, 964, 1500, 118 } },
        // avail 420 - 380 = 40 is too little: the rack keeps 120 and the rows below squeeze.
        { 940, 480, { 16, 52, 908, 120 }, { 16, 284, 740, 118 } },
    };

    for (const auto& c : cases)
    {
        auto v = makeView (c.w, c.h);
        v->tick (16.7f);
        ASSERT_EQ (v->rack.getLanes().size(), 16u);
        const auto size = std::to_string (c.w) + " x " + std::to_string (c.h);
        expectBounds (v->rack, c.rack, "rack at " + size);
        expectRect (v->getEqPanelArea(), c.eqPanel, "EQ panel at " + size);
    }
}

// The editor's limits: both ends lay out with every control inside the view.
TEST_F (BusViewTest, LaysOutAtTheSizeLimits)
{
    struct Case
    {
        int w, h;
        I modeSwitch, rack;
        R meterPanel, cell3;
        I push, output;
    };
    const Case cases[] = {
        { 900, 660, { 752, 7, 132, 30 }, { 16, 52, 868, 220 }, { 728, 366, 156, 286 }, { 673, 288, 209, 78 }, { 28, 516, 169, 130 }, { 535, 516, 169, 130 } },
        { 1700, 1240, { 1552, 7, 132, 30 }, { 16, 52, 1668, 800 }, { 1528, 946, 156, 286 }, { 1273, 868, 409, 78 }, { 28, 1096, 369, 130 }, { 1135, 1096, 369, 130 } },
    };

    for (const auto& c : cases)
    {
        auto v = makeView (c.w, c.h);
        const auto size = std::to_string (c.w) + " x " + std::to_string (c.h);
        expectBounds (v->modeSwitch, c.modeSwitch, "mode switch at " + size);
        expectBounds (v->rack, c.rack, "rack at " + size);
        expectRect (v->getMeterPanelArea(), c.meterPanel, "meter panel at " + size);
        expectRect (v->getCellAreas()[3], c.cell3, "MIX cell at " + size);
        expectBounds (v->pushKnob, c.push, "PUSH at " + size);
        expectBounds (v->outputKnob, c.output, "OUTPUT at " + size);

        // The PUSH glow is the one child meant to bleed past the panels (and 2 px past the view).
        for (auto* child : v->getChildren())
        {
            if (child != &v->pushGlow)
            {
                EXPECT_TRUE (v->getLocalBounds().contains (child->getBounds())) << child->getName() << " at " << size;
            }
        }
    }
}

TEST_F (BusViewTest, MeterScaleFollowsTheSizeWithinItsBounds)
{
    struct Case
    {
        int w, h;
        float scale;
    };
    const Case cases[] = {
        { 940, 700, 0.875f },
        { 1700, 1240, 1.15f },
        { 900, 560, 0.72f },
        { 700, 400, 0.72f },
        { 1060, 1000, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto v = makeView (c.w, c.h);
        EXPECT_FLOAT_EQ (v->preMasterMeter.scale, c.scale) << c.w << " x " << c.h;
    }
}

TEST_F (BusViewTest, TinySizesLayOutWithoutNegativeSizes)
{
    for (const auto& size : { juce::Point<int> (0, 0), { 10, 10 }, { 100, 60 }, { 300, 200 } })
    {
        auto v = makeView (size.x, size.y);

        for (auto* child : v->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }

        // And it paints without trouble.
        if (size.x > 0)
            kestrel7::test::renderComponent (*v);
    }
}

//==============================================================================
// The ten knobs: ids, captions, defaults equal to the parameters' own, forms, feels, suffixes
// and UTF-8 tooltips.
TEST_F (BusViewTest, BuildsTheTenKnobsFromTheTable)
{
    auto v = makeView();

    struct Row
    {
        const char* id;
        const char* label;
        bool compact;
        double step, fineStep, snap, detentRadius;
        const char* suffix;
        const char* tooltipStart;
    };
    // The dash of every tooltip is U+2014, three bytes of UTF-8.
    const Row rows[] = {
        { "allsat", "ALL SATURATION", true, 5, 1, 0, 0, "", "ALL SATURATION \xe2\x80\x94 scales every Channel's Tone" },
        { "mix", "MIX", true, 5, 1, 0, 0, "", "MIX \xe2\x80\x94 parallel blend" },
        { "eq_low", "LOW 45 HZ", false, 0.5, 0.1, 1, 0.35, " dB", "LOW 45 HZ \xe2\x80\x94 wide low shelf; \xc2\xb1"
                                                                  "6 dB" },
        { "eq_lowmid", "LOW MIDS 550", false, 0.5, 0.1, 1, 0.35, " dB", "LOW MIDS 550 \xe2\x80\x94 wide bell at 550 Hz" },
        { "eq_highmid", "HIGH MIDS 3K", false, 0.5, 0.1, 1, 0.35, " dB", "HIGH MIDS 3K \xe2\x80\x94 wide bell at 3 kHz" },
        { "eq_air", "AIR 22K", false, 0.5, 0.1, 1, 0.35, " dB", "AIR 22K \xe2\x80\x94 air shelf" },
        { "push", "PUSH", false, 5, 1, 0, 0, " %", "PUSH \xe2\x80\x94 opto bus glue" },
        { "width", "WIDTH", false, 5, 1, 0, 0, " %", "WIDTH \xe2\x80\x94 side-only expansion" },
        { "space", "SPACE", false, 5, 1, 0, 0, " %", "SPACE \xe2\x80\x94 split-band harmonics" },
        { "busout", "OUTPUT", false, 0.5, 0.1, 1, 0.35, " dB", "OUTPUT \xe2\x80\x94 bus output trim; \xc2\xb1"
                                                               "12 dB" },
    };

    const auto knobs = v->knobs();

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = rows[i];
        auto& knob = *knobs[i];
        SCOPED_TRACE (row.label);

        EXPECT_EQ (knob.parameter->getParameterID(), juce::String (row.id));
        EXPECT_EQ (knob.slider.getName(), juce::String (row.label));
        EXPECT_EQ (knob.isCompact(), row.compact);
        EXPECT_EQ (knob.slider.getTextValueSuffix(), juce::String (row.suffix));

        const auto& feel = knob.slider.getFeel();
        const auto parameterDefault = (double) knob.parameter->convertFrom0to1 (knob.parameter->getDefaultValue());
        EXPECT_DOUBLE_EQ (feel.resetValue, parameterDefault);
        EXPECT_DOUBLE_EQ (onyx::widgets::busKnobSpecs()[i].defaultValue, parameterDefault);
        EXPECT_EQ (feel.gridKind, kestrel7::ui::Feel::linear);
        EXPECT_DOUBLE_EQ (feel.step, row.step);
        EXPECT_DOUBLE_EQ (feel.fineStep, row.fineStep);
        EXPECT_DOUBLE_EQ (feel.snapInterval, row.snap);
        EXPECT_DOUBLE_EQ (feel.detentRadius, row.detentRadius);
        EXPECT_DOUBLE_EQ (feel.fineDragRatio, 0.1);
        EXPECT_DOUBLE_EQ (feel.snapThreshold, 0.15);
        EXPECT_TRUE (feel.resetOnDoubleClick);

        const auto tooltip = knob.slider.getTooltip().toStdString();
        EXPECT_EQ (tooltip.rfind (row.tooltipStart, 0), 0u) << tooltip;
    }

    EXPECT_EQ (v->primarySlider(), &v->pushKnob.slider);
}

TEST_F (BusViewTest, TooltipsOfTheOtherControlsAreUtf8)
{
    auto v = makeView();
    const auto dash = std::string ("\xe2\x80\x94");

    const std::pair<juce::SettableTooltipClient*, std::string> cases[] = {
        { &v->phaseCell, "PHASE " + dash + " stereo correlation" },
        { &v->levelCell, "LEVEL " + dash + " the summed level" },
        { &v->preMasterMeter, "PRE MASTER " + dash + " the summed level into the Bus" },
        { &v->modulePowers[0], "EQ " + dash + " module in or out of the chain" },
        { &v->modulePowers[1], "PUSH " + dash + " module in or out of the chain" },
        { &v->modulePowers[2], "SPACE " + dash + " module in or out of the chain" },
        { &v->modulePowers[3], "WIDTH " + dash + " module in or out; off is an exact bypass" },
        { &v->groupChip, "GROUP " + dash + " this Bus's console (1-8)" },
        { &v->modeSwitch, "MODE " + dash + " CHANNEL on every track" },
        { &v->abButton, "A/B " + dash + " switches between two setting slots" },
        { &v->copyButton, "COPY " + dash + " copies the live settings" },
        { &v->presetBox, "PRESETS " + dash + " factory Bus jobs" },
    };

    for (const auto& [client, start] : cases)
        EXPECT_EQ (client->getTooltip().toStdString().rfind (start, 0), 0u) << client->getTooltip();

    EXPECT_EQ (v->floodSwitch.getTooltip().toStdString(),
               "FLOOD " + dash + " flips Push into an upward expander; lifts up to 4.2 dB (3 dB of expansion plus up to "
                                 "1.2 dB on transient edges) instead of gluing down. Click-free");
}

TEST_F (BusViewTest, PushResetsToZeroByEveryResetGesture)
{
    auto v = makeView();
    auto& s = v->pushKnob.slider;
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    setPlain (onyx::ids::push, 60.0f);
    s.mouseDoubleClick (mouseEventAt (s, { 40.0f, 40.0f }, left));
    EXPECT_FLOAT_EQ (plain (onyx::ids::push), 0.0f) << "double-click";

    setPlain (onyx::ids::push, 60.0f);
    s.mouseDown (mouseEventAt (s, { 40.0f, 40.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier)));
    s.mouseUp (mouseEventAt (s, { 40.0f, 40.0f }, {}));
    EXPECT_FLOAT_EQ (plain (onyx::ids::push), 0.0f) << "reset click";

    setPlain (onyx::ids::push, 60.0f);
    auto& box = v->pushKnob.valueEntry;
    box.mouseDown (mouseEventAt (box, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier)));
    EXPECT_FLOAT_EQ (plain (onyx::ids::push), 0.0f) << "value box reset";
}

// The lamps and FLOOD follow their switches both ways.
TEST_F (BusViewTest, LampsAndFloodAreAttachedToTheirSwitches)
{
    auto v = makeView();
    const char* ids[] = { onyx::ids::eqOn, onyx::ids::pushOn, onyx::ids::spaceOn, onyx::ids::widthOn };

    for (int i = 0; i < 4; ++i)
    {
        auto& lamp = v->modulePowers[(size_t) i];
        SCOPED_TRACE (ids[i]);
        EXPECT_TRUE (lamp.getToggleState()) << "modules start on";

        setPlain (ids[i], 0.0f);
        EXPECT_FALSE (lamp.getToggleState());

        lamp.setToggleState (true, juce::sendNotificationSync); // as a click does
        EXPECT_FLOAT_EQ (plain (ids[i]), 1.0f);
    }

    EXPECT_FALSE (v->floodSwitch.getToggleState());
    EXPECT_TRUE (v->floodSwitch.getClickingTogglesState());
    v->floodSwitch.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain (onyx::ids::flood), 1.0f);
    setPlain (onyx::ids::flood, 0.0f);
    EXPECT_FALSE (v->floodSwitch.getToggleState());
}

//==============================================================================
// A/B ends an open wheel gesture of a value box first, then swaps and relabels.
TEST_F (BusViewTest, SwitchingABEndsAnOpenWheelGestureFirst)
{
    auto v = makeView();
    auto& box = v->pushKnob.valueEntry;
    juce::uint32 now = 5000;
    box.getCoalescer().setClock ([&now] { return now; });

    // A holds PUSH 20, B holds PUSH 70.
    setPlain (onyx::ids::push, 20.0f);
    v->toggleAB();
    ASSERT_TRUE (bus.isUsingB());
    EXPECT_EQ (v->abButton.getButtonText(), "B");
    setPlain (onyx::ids::push, 70.0f);

    GestureCounter host (*bus.parameters.getParameter (onyx::ids::push));
    box.mouseWheelMove (mouseEventAt (box, { 5.0f, 5.0f }, {}), notch (1.0f));
    ASSERT_TRUE (box.getCoalescer().isGestureOpen());
    host.events.clear();

    v->abButton.triggerClick();
    onyx::test::dispatchPendingMessages();

    EXPECT_FALSE (bus.isUsingB());
    EXPECT_EQ (v->abButton.getButtonText(), "A");
    EXPECT_FALSE (v->abButton.getToggleState()) << "clicking does not toggle the button";
    EXPECT_FALSE (box.getCoalescer().isGestureOpen());
    ASSERT_FALSE (host.events.empty());
    EXPECT_EQ (host.events.front(), "end") << "the gesture ends before the swap sets the values";
    EXPECT_GT (host.firstIndexOf ("value"), host.firstIndexOf ("end"));
    EXPECT_FLOAT_EQ (plain (onyx::ids::push), 20.0f);
}

TEST_F (BusViewTest, CopyLeavesOpenGesturesAlone)
{
    auto v = makeView();
    auto& box = v->widthKnob.valueEntry;
    juce::uint32 now = 5000;
    box.getCoalescer().setClock ([&now] { return now; });
    setPlain (onyx::ids::width, 40.0f);

    GestureCounter host (*bus.parameters.getParameter (onyx::ids::width));
    box.mouseWheelMove (mouseEventAt (box, { 5.0f, 5.0f }, {}), notch (1.0f));
    ASSERT_TRUE (box.getCoalescer().isGestureOpen());
    host.events.clear();

    v->copyToOtherSlot();

    EXPECT_TRUE (box.getCoalescer().isGestureOpen());
    EXPECT_EQ (host.count ("end"), 0);
    EXPECT_TRUE (bus.hasOtherSlot());

    // The copy holds the live value: switching to it keeps WIDTH where the wheel left it.
    const auto live = plain (onyx::ids::width);
    v->toggleAB();
    EXPECT_FLOAT_EQ (plain (onyx::ids::width), live);
}

// A factory program from the box loads only after the edits settled.
TEST_F (BusViewTest, AProgramFromThePresetBoxLoadsAfterTheEditsSettle)
{
    auto v = makeView();

    // The nine factory programs with ids 1 to 9, the current one shown.
    ASSERT_EQ (v->presetBox.getNumItems(), 9);

    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (v->presetBox.getItemId (i), i + 1);
        EXPECT_EQ (v->presetBox.getItemText (i), bus.getProgramName (i));
    }

    EXPECT_EQ (v->presetBox.getSelectedId(), bus.getCurrentProgram() + 1);
    EXPECT_EQ (v->presetBox.getTextWhenNothingSelected(), "PRESETS");

    auto& box = v->pushKnob.valueEntry;
    juce::uint32 now = 5000;
    box.getCoalescer().setClock ([&now] { return now; });
    GestureCounter host (*bus.parameters.getParameter (onyx::ids::push));
    box.mouseWheelMove (mouseEventAt (box, { 5.0f, 5.0f }, {}), notch (1.0f));
    ASSERT_TRUE (box.getCoalescer().isGestureOpen());
    host.events.clear();

    v->presetBox.setSelectedId (2, juce::sendNotificationSync); // "Mix Bus Glue": PUSH 45

    EXPECT_EQ (bus.getCurrentProgram(), 1);
    EXPECT_FALSE (box.getCoalescer().isGestureOpen());
    ASSERT_FALSE (host.events.empty());
    EXPECT_EQ (host.events.front(), "end");
    EXPECT_FLOAT_EQ (plain (onyx::ids::push), 45.0f);

    // The user section's commands settle too.
    ASSERT_TRUE (v->presetBox.beforeUserAction != nullptr);
    box.mouseWheelMove (mouseEventAt (box, { 5.0f, 5.0f }, {}), notch (1.0f));
    ASSERT_TRUE (box.getCoalescer().isGestureOpen());
    EXPECT_TRUE (v->presetBox.beforeUserAction());
    EXPECT_FALSE (box.getCoalescer().isGestureOpen());
}

// A program chosen elsewhere (the host) shows in the box without being loaded again.
TEST_F (BusViewTest, TheBoxShowsTheCurrentProgramWithoutSendingAChange)
{
    auto v = makeView();
    int changes = 0;
    const auto original = v->presetBox.onChange;
    v->presetBox.onChange = [&changes, original] {
        ++changes;
        original();
    };

    bus.setCurrentProgram (4);
    setPlain (onyx::ids::push, 77.0f); // a user edit after the program
    const auto counter = bus.stateChangeCounter.load();

    v->tick (16.7f);

    EXPECT_EQ (v->presetBox.getSelectedId(), 5);
    EXPECT_EQ (changes, 0);
    EXPECT_FLOAT_EQ (plain (onyx::ids::push), 77.0f) << "the program is not applied again";
    EXPECT_EQ (bus.stateChangeCounter.load(), counter);
}

// The box names the preset the knobs hold once each preset dialog completes, ticks only that
// one, and a view built again for the instance shows it too.
TEST_F (BusViewTest, ThePresetBoxShowsTheCurrentPresetAfterEachDialogAndInARebuiltView)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("onyx-bus-presets", {});
    ASSERT_TRUE (root.createDirectory().wasOk());
    const onyx::test::ScopedEnvironment appData ("APPDATA", root.getFullPathName().toStdString());
    constexpr int B = 10000;

    auto v = makeView();
    auto& box = v->presetBox;
    auto& presets = v->presetController;
    const auto factoryName = bus.getProgramName (bus.getCurrentProgram());
    ASSERT_EQ (box.getText(), factoryName);

    // The items of the menu as it would open now, and which of them are ticked.
    const auto tickedItems = [&box] {
        juce::StringArray ticked;
        const auto menu = box.buildPopupMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
            if (it.getItem().isTicked)
                ticked.add (it.getItem().text);

        return ticked.joinIntoString (" + ");
    };
    const auto answer = [&presets] (const juce::String& text, const juce::String& button) {
        const auto dialogs = presets.getOpenDialogs();
        ASSERT_EQ (dialogs.size(), 1u);

        if (auto* field = dialogs.front()->getTextEditor ("name"); field != nullptr && text.isNotEmpty())
            field->setText (text);

        dialogs.front()->triggerButtonClick (button);
        onyx::test::dispatchPendingMessages();
        EXPECT_TRUE (presets.getOpenDialogs().empty());
    };

    // Save.
    setPlain (onyx::ids::push, 33.0f);
    tickedItems();
    box.handleMenuResult (B + 1);
    answer ("My Glue", "Save");
    EXPECT_EQ (box.getText(), "My Glue");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (tickedItems(), "My Glue");

    // Rename.
    box.handleMenuResult (B + 500);
    answer ("Glue Two", "Rename");
    EXPECT_EQ (box.getText(), "Glue Two");
    EXPECT_EQ (tickedItems(), "Glue Two");

    // Delete: the deleted preset is no longer named; the box shows that nothing is chosen.
    box.handleMenuResult (B + 900);
    answer ({}, "Delete");
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (tickedItems(), "");

    // Load, straight through the controller rather than the menu.
    ASSERT_TRUE (presets.savePreset ("Warm Glue", false).ok());
    setPlain (onyx::ids::push, 0.0f);
    box.setSelectedId (1, juce::dontSendNotification);
    tickedItems();
    ASSERT_TRUE (presets.loadListedPreset (0).ok());
    EXPECT_EQ (box.getText(), "Warm Glue");
    EXPECT_FLOAT_EQ (plain (onyx::ids::push), 33.0f);
    v->tick (16.7f);
    EXPECT_EQ (box.getText(), "Warm Glue");

    // CHANNEL and back to BUS: the view built again names the preset the knobs still hold.
    v.reset();
    bus.setMode (0);
    bus.setMode (1);
    v = makeView();
    EXPECT_EQ (v->presetBox.getText(), "Warm Glue");
    EXPECT_EQ (v->presetController.currentName, "Warm Glue");
    EXPECT_EQ (v->presetBox.getSelectedId(), 0);
    v->tick (16.7f);
    EXPECT_EQ (v->presetBox.getText(), "Warm Glue");

    // A factory program chosen while the view was away replaces the preset, and the name goes.
    v.reset();
    bus.setCurrentProgram (3);
    v = makeView();
    EXPECT_EQ (v->presetBox.getSelectedId(), 4);
    EXPECT_TRUE (v->presetController.currentName.isEmpty());

    v.reset();
    root.deleteRecursively();
}

//==============================================================================
// What the preset box names when the settings change hands: through the box, the host, a view
// built again and a session reopened in a new instance.

namespace
{
/** A Bus view over a per-user preset folder in a fresh temporary folder, with user presets whose
    PUSH differs from every factory program's, so the knobs tell which one they hold. */
class BusViewPresetNames : public BusViewTest
{
public:
    BusViewPresetNames()
    {
        EXPECT_TRUE (root.createDirectory().wasOk());

        for (const auto& [name, push] : userPresets)
            writeUserPreset (name, push);

        view = makeView();
    }

    ~BusViewPresetNames() override
    {
        reopenedEditor.reset();
        view.reset();
        onyx::test::dispatchPendingMessages(); // dismissed dialogs go asynchronously
        root.deleteRecursively();
    }

    /** Writes a user preset of another instance's settings with PUSH at `push`. */
    void writeUserPreset (const juce::String& name, float push)
    {
        onyx::group::Registry otherRegistry;
        OnyxSummingAudioProcessor other { otherRegistry };
        auto* p = other.parameters.getParameter (onyx::ids::push);
        p->setValueNotifyingHost (p->convertTo0to1 (push));
        tessel::presets::PresetController writer (onyx::makePresetConfig (other));
        ASSERT_TRUE (writer.savePreset (name, false).ok()) << name;
    }

    /** The index of a user preset in the list the box's popup shows now. */
    int listedIndexOf (tessel::presets::PresetController& presets, const juce::String& name)
    {
        presets.listedPresets = presets.getStore().listPresets();

        for (size_t i = 0; i < presets.listedPresets.size(); ++i)
            if (presets.listedPresets[i].name == name.toStdString())
                return (int) i;

        ADD_FAILURE() << "no user preset " << name;
        return -1;
    }

    /** A click on a factory program in the box's popup. */
    void chooseProgram (int index)
    {
        view->presetBox.handleMenuResult (index + 1);
        onyx::test::dispatchPendingMessages(); // the box's change arrives asynchronously
        view->tick (16.7f);
    }

    /** The user turns a knob of the view (the host hears of it as of any edit). */
    void turn (const char* id, float plainValue)
    {
        setPlain (id, plainValue);
        view->tick (16.7f);
    }

    /** A click on a user preset in the box's popup. */
    void loadPreset (const juce::String& name)
    {
        auto& box = view->presetBox;
        box.buildPopupMenu();
        box.handleMenuResult (box.firstUserItemId + tessel::presets::PresetComboBox::loadItemOffset
                              + listedIndexOf (view->presetController, name));
        view->tick (16.7f);
    }

    /** A save, a rename and a delete, as the answers to their dialogs run them. */
    void savePreset (const juce::String& name)
    {
        view->presetController.saveWithName (name);
        view->tick (16.7f);
    }

    void renamePreset (const juce::String& name, const juce::String& newName)
    {
        auto& presets = view->presetController;
        const auto index = listedIndexOf (presets, name);
        ASSERT_GE (index, 0);
        ASSERT_TRUE (presets.renamePreset (presets.listedPresets[(size_t) index], newName).ok());
    }

    void deletePreset (const juce::String& name)
    {
        auto& presets = view->presetController;
        const auto index = listedIndexOf (presets, name);
        ASSERT_GE (index, 0);
        ASSERT_TRUE (presets.deletePreset (presets.listedPresets[(size_t) index]).ok());
    }

    /** A click on A/B, and one on COPY, in the view on screen. */
    void clickAB()
    {
        auto* v = shownView();
        ASSERT_NE (v, nullptr);
        v->toggleAB();
        v->tick (16.7f);
    }

    void clickCopy()
    {
        auto* v = shownView();
        ASSERT_NE (v, nullptr);
        v->copyToOtherSlot();
        v->tick (16.7f);
    }

    /** The items the box's popup ticks, joined by "|". */
    juce::String tickedInMenu() const
    {
        juce::StringArray ticked;
        const auto menu = shownView()->presetBox.buildPopupMenu();

        for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
            if (item.getItem().isTicked)
                ticked.add (item.getItem().text);

        return ticked.joinIntoString ("|");
    }

    /** The mode switch to CHANNEL, and back to BUS: the Bus view goes and a new one comes. */
    void showChannel()
    {
        view.reset();
        bus.setMode (0);
    }

    void showBus()
    {
        bus.setMode (1);
        view = makeView();
        view->tick (16.7f);
    }

    /** The host chooses a program from its own thread, and the message thread's timer lands it. */
    void hostChoosesProgram (int index)
    {
        std::thread ([this, index] { bus.setCurrentProgram (index); }).join();
        onyx::test::ProcessorProbe::runTimer (bus);

        if (view != nullptr)
            view->tick (16.7f);
    }

    /** The host loads a state another Bus instance saved, as after it chose a program or
        loaded a user preset (empty name: none). */
    void hostLoadsState (int program, const juce::String& userPreset)
    {
        onyx::group::Registry otherRegistry;
        OnyxSummingAudioProcessor other { otherRegistry };
        other.setMode (1);
        other.setCurrentProgram (program);

        if (userPreset.isNotEmpty())
        {
            tessel::presets::PresetController loader (onyx::makePresetConfig (other));
            ASSERT_TRUE (loader.loadListedPreset (listedIndexOf (loader, userPreset)).ok());
        }

        juce::MemoryBlock block;
        other.getStateInformation (block);
        bus.setStateInformation (block.getData(), (int) block.getSize());

        if (view != nullptr)
            view->tick (16.7f);
    }

    /** The app quits (its window and state saved) and starts again: a new instance restores
        the state, a new window shows it. */
    void quitAndStartAgain()
    {
        view.reset();
        juce::MemoryBlock block;
        bus.getStateInformation (block);
        startWithState (block);
    }

    void startWithState (const juce::MemoryBlock& block)
    {
        reopenedEditor.reset();
        reopened = std::make_unique<OnyxSummingAudioProcessor> (reopenedRegistry);
        reopened->setStateInformation (block.getData(), (int) block.getSize());
        reopenedEditor = std::make_unique<OnyxSummingAudioProcessorEditor> (*reopened, [] { return 1000.0; });
        reopenedEditor->advanceFrame (16.7f);
    }

    /** The Bus view on screen now, in the reopened window once there is one. */
    BusView* shownView() const
    {
        return reopenedEditor != nullptr ? dynamic_cast<BusView*> (reopenedEditor->getView()) : view.get();
    }

    /** What the box shows: its text, or its placeholder when it names nothing. */
    juce::String shownName() const
    {
        const auto* v = shownView();

        if (v == nullptr)
            return "(no Bus view)";

        return v->presetBox.getText().isNotEmpty() ? v->presetBox.getText() : v->presetBox.getTextWhenNothingSelected();
    }

    /** PUSH as the instance on screen holds it. */
    float shownPush() const
    {
        auto& p = reopened != nullptr ? *reopened : bus;
        auto* push = p.parameters.getParameter (onyx::ids::push);
        return push->convertFrom0to1 (push->getValue());
    }

protected:
    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("onyx-bus-preset-names", {});
    const onyx::test::ScopedEnvironment appData { "APPDATA", root.getFullPathName().toStdString() };
    const std::vector<std::pair<juce::String, float>> userPresets { { "My First", 33.0f }, { "My Glue", 61.0f }, { "Drums/Bus: v1", 72.0f } };
    std::unique_ptr<BusView> view;

    onyx::group::Registry reopenedRegistry;
    std::unique_ptr<OnyxSummingAudioProcessor> reopened;
    std::unique_ptr<OnyxSummingAudioProcessorEditor> reopenedEditor;
};

/** A sequence of steps a user and a host take, and what the box then shows over which PUSH. */
struct PresetNameCase
{
    const char* name;
    std::function<void (BusViewPresetNames&)> steps;
    const char* shown;
    float push;
};

void PrintTo (const PresetNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class BusViewPresetNameSequences : public BusViewPresetNames, public ::testing::WithParamInterface<PresetNameCase>
{
};
} // namespace

// The box never names a program or preset other than the last one loaded, however the view is
// rebuilt and whoever loads next.
TEST_P (BusViewPresetNameSequences, TheBoxNamesTheLastProgramOrPresetLoaded)
{
    GetParam().steps (*this);

    EXPECT_EQ (shownName(), juce::String (GetParam().shown));
    EXPECT_NEAR (shownPush(), GetParam().push, 1e-3f) << "the knobs hold something else";
}

INSTANTIATE_TEST_SUITE_P (
    Views, BusViewPresetNameSequences,
    ::testing::Values (
        PresetNameCase { "ProgramThenPresetThenChannelAndBack",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (1); // "Mix Bus Glue"
                             s.loadPreset ("My First");
                             s.showChannel();
                             s.showBus();
                         },
                         "My First", 33.0f },
        PresetNameCase { "PresetThenTheSameProgramFromTheHost",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (1);
                             s.loadPreset ("My First");
                             s.hostChoosesProgram (1);
                         },
                         "Mix Bus Glue", 45.0f },
        PresetNameCase { "PresetThenTheSameProgramFromTheHostWhileInChannel",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (1);
                             s.loadPreset ("My First");
                             s.showChannel();
                             s.hostChoosesProgram (1);
                             s.showBus();
                         },
                         "Mix Bus Glue", 45.0f },
        PresetNameCase { "PresetThenAHostStateOfTheSameProgramWhileInChannel",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (1);
                             s.loadPreset ("My First");
                             s.showChannel();
                             s.hostLoadsState (1, {});
                             s.showBus();
                         },
                         "Mix Bus Glue", 45.0f },
        PresetNameCase { "PresetThenAHostStateOfTheSameProgram",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (1);
                             s.loadPreset ("My First");
                             s.hostLoadsState (1, {});
                         },
                         "Mix Bus Glue", 45.0f },
        PresetNameCase { "PresetThenAHostStateOfAnotherPreset",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (1);
                             s.loadPreset ("My First");
                             s.hostLoadsState (1, "My Glue");
                         },
                         "My Glue", 61.0f },
        PresetNameCase { "PresetRenamedThenChannelAndBack",
                         [] (BusViewPresetNames& s) {
                             s.loadPreset ("My First");
                             s.renamePreset ("My First", "My Second");
                             s.showChannel();
                             s.showBus();
                         },
                         "My Second", 33.0f },
        PresetNameCase { "PresetDeletedThenChannelAndBack",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (1);
                             s.loadPreset ("My First");
                             s.deletePreset ("My First");
                             s.showChannel();
                             s.showBus();
                         },
                         "PRESETS", 33.0f },
        PresetNameCase { "PresetThenProgramThenChannelAndBack",
                         [] (BusViewPresetNames& s) {
                             s.loadPreset ("My First");
                             s.chooseProgram (1);
                             s.showChannel();
                             s.showBus();
                         },
                         "Mix Bus Glue", 45.0f },
        PresetNameCase { "ProgramThenPresetThenQuitAndStartAgain",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (6); // "Open Air"
                             s.loadPreset ("Drums/Bus: v1");
                             s.quitAndStartAgain();
                         },
                         "Drums/Bus: v1", 72.0f },
        PresetNameCase { "ProgramThenPresetThenSessionReopened",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (1);
                             s.loadPreset ("My Glue");
                             s.quitAndStartAgain();
                         },
                         "My Glue", 61.0f },
        PresetNameCase { "PresetThenProgramThenSessionReopened",
                         [] (BusViewPresetNames& s) {
                             s.loadPreset ("My Glue");
                             s.chooseProgram (1);
                             s.quitAndStartAgain();
                         },
                         "Mix Bus Glue", 45.0f },
        PresetNameCase { "PresetThenABThenProgramThenBack",
                         [] (BusViewPresetNames& s) {
                             s.loadPreset ("My First");
                             s.clickAB();
                             s.chooseProgram (1);
                             s.clickAB();
                         },
                         "My First", 33.0f },
        PresetNameCase { "PresetThenABThenProgramThenBackAndForth",
                         [] (BusViewPresetNames& s) {
                             s.loadPreset ("My First");
                             s.clickAB();
                             s.chooseProgram (1);
                             s.clickAB();
                             s.clickAB();
                         },
                         "Mix Bus Glue", 45.0f },
        PresetNameCase { "ProgramThenABThenPresetThenBack",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (6); // "Open Air"
                             s.clickAB();
                             s.loadPreset ("My Glue");
                             s.clickAB();
                         },
                         "Open Air", 15.0f },
        PresetNameCase { "PresetThenABThenProgramThenQuitAndStartAgainThenBack",
                         [] (BusViewPresetNames& s) {
                             s.loadPreset ("My First");
                             s.clickAB();
                             s.chooseProgram (1);
                             s.quitAndStartAgain();
                             s.clickAB();
                         },
                         "My First", 33.0f },
        PresetNameCase { "PresetThenABThenProgramThenBackThenCopyThenAB",
                         [] (BusViewPresetNames& s) {
                             s.loadPreset ("My First");
                             s.clickAB();
                             s.chooseProgram (1);
                             s.clickAB();
                             s.clickCopy();
                             s.clickAB();
                         },
                         "My First", 33.0f },
        // The program the box shows, chosen again after a knob moved: it loads again.
        PresetNameCase { "ProgramThenPushTurnedThenTheSameProgram",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (1); // "Mix Bus Glue", PUSH 45
                             s.turn (onyx::ids::push, 65.0f);
                             s.chooseProgram (1);
                         },
                         "Mix Bus Glue", 45.0f },
        // A user preset named like a factory program: showing it selects no program, so the
        // program of that name loads at the first choice.
        PresetNameCase { "PresetNamedLikeAProgramThenThatProgram",
                         [] (BusViewPresetNames& s) {
                             s.writeUserPreset ("Open Air", 52.0f);
                             s.loadPreset ("Open Air");
                             s.chooseProgram (6); // the factory "Open Air", PUSH 15
                         },
                         "Open Air", 15.0f },
        PresetNameCase { "ProgramEditedAndSavedUnderItsNameThenThatProgram",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (6); // "Open Air"
                             s.turn (onyx::ids::push, 52.0f);
                             s.savePreset ("Open Air");
                             s.chooseProgram (6);
                         },
                         "Open Air", 15.0f },
        PresetNameCase { "PresetDeletedThenSessionReopened",
                         [] (BusViewPresetNames& s) {
                             s.chooseProgram (6);
                             s.loadPreset ("My Glue");
                             s.deletePreset ("My Glue");
                             s.quitAndStartAgain();
                         },
                         "PRESETS", 61.0f }),
    [] (const ::testing::TestParamInfo<PresetNameCase>& row) { return std::string (row.param.name); });

// A program chosen in the box is reported to the host: a host that saves its own Program value
// saves the one chosen, and has no stale one to send back when the session reopens. The user's
// choice right after a state load is no host's echo of its Program value: it applies.
TEST_F (BusViewPresetNames, AProgramChosenInTheBoxIsReportedToTheHost)
{
    onyx::test::ProgramReports reports (bus);

    chooseProgram (6); // "Open Air"
    EXPECT_EQ (reports.programs, std::vector<int> { 6 });

    // A user preset keeps the program number; the host is told it again all the same.
    loadPreset ("My Glue");
    EXPECT_EQ (reports.programs, (std::vector<int> { 6, 6 }));
    chooseProgram (1); // "Mix Bus Glue"
    EXPECT_EQ (reports.programs, (std::vector<int> { 6, 6, 1 }));

    hostLoadsState (3, {});
    chooseProgram (6);
    EXPECT_EQ (reports.programs, (std::vector<int> { 6, 6, 1, 6 }));
    EXPECT_EQ (shownName(), "Open Air");
    EXPECT_NEAR (shownPush(), 15.0f, 1e-3f) << "the choice right after a load did not apply";
}

// After a switch the box's menu ticks what the now live slot holds, and nothing the other holds.
TEST_F (BusViewPresetNames, AfterASwitchTheMenuTicksWhatTheLiveSlotHolds)
{
    loadPreset ("My First");
    clickAB();
    chooseProgram (1); // "Mix Bus Glue"
    EXPECT_EQ (tickedInMenu(), "Mix Bus Glue");
    clickAB();
    EXPECT_EQ (tickedInMenu(), "My First");
    clickAB();
    EXPECT_EQ (tickedInMenu(), "Mix Bus Glue");
}

// Bypass is neither slot's: A/B and COPY from the view leave it as the user set it.
TEST_F (BusViewPresetNames, ABAndCopyLeaveBypassAsItIs)
{
    setPlain (onyx::ids::bypass, 1.0f);
    clickAB(); // B starts bypassed too
    setPlain (onyx::ids::bypass, 0.0f);
    clickAB();
    EXPECT_FLOAT_EQ (plain (onyx::ids::bypass), 0.0f) << "back in A";
    setPlain (onyx::ids::bypass, 1.0f);
    clickCopy();
    clickAB();
    EXPECT_FLOAT_EQ (plain (onyx::ids::bypass), 1.0f) << "in B after COPY";
}

// A state saved by an earlier build names its program as it always did; a name read from a state
// is shown only when it is a name a user preset can have, and otherwise the box names nothing.
TEST_F (BusViewPresetNames, AReopenedStateNamesOnlyAUsablePresetName)
{
    chooseProgram (6); // "Open Air"
    loadPreset ("My Glue");
    view.reset();

    juce::MemoryBlock saved;
    bus.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    // The block's layout around the text, its bytes unchecked, as a damaged file could hold it.
    const auto blockOf = [] (const std::string& text) {
        const auto length = (std::uint32_t) text.size();
        const unsigned char size[4] = { (unsigned char) length, (unsigned char) (length >> 8), (unsigned char) (length >> 16), (unsigned char) (length >> 24) };
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        block.append (size, 4);
        block.append (text.data(), text.size());
        block.append ("", 1);
        return block;
    };

    struct Case
    {
        const char* what;
        std::optional<std::string> storedName; // none: an earlier build's state
        const char* shown;                     // null: the state is refused whole
    };
    const Case cases[] = {
        { "an earlier build's state", std::nullopt, "Open Air" },
        { "a name", "Night Drive", "Night Drive" },
        { "no name", "", "PRESETS" },
        { "65 characters", std::string (65, 'x'), "PRESETS" },
        { "4000 characters", std::string (4000, 'x'), "PRESETS" },
        { "a line break", "Two&#10;Lines", "PRESETS" },
        { "a direction mark", "Left&#8207;Right", "PRESETS" },
        // Not UTF-8: the whole state is refused, as any damaged one, and the instance stays a Channel.
        { "bytes that are not UTF-8", "Bad\xC3\x28\xFF Name", nullptr },
        { "a code point above U+10FFFF", "Beyond \xF7\xBF\xBF\xBF Unicode", nullptr },
    };

    for (const auto& c : cases)
    {
        auto edited = *xml;
        edited.removeAttribute ("settingsName");

        if (c.storedName.has_value())
            edited.setAttribute ("settingsName", "@@NAME@@");

        auto text = edited.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

        if (const auto at = text.find ("@@NAME@@"); at != std::string::npos)
            text.replace (at, 8, *c.storedName);

        startWithState (blockOf (text));

        if (c.shown == nullptr)
        {
            EXPECT_EQ (shownName(), juce::String ("(no Bus view)")) << c.what;
            continue;
        }

        EXPECT_EQ (shownName(), juce::String (c.shown)) << c.what;
        EXPECT_NEAR (shownPush(), 61.0f, 1e-3f) << c.what;
    }
}

//==============================================================================
TEST_F (BusViewTest, WarnsInEmberWhileTwoBusesShareTheGroup)
{
    auto v = makeView();
    v->tick (16.7f);
    EXPECT_FALSE (v->isWarningOfTwoBuses());
    const auto quiet = kestrel7::test::renderComponent (*v);

    auto& second = addChannel();
    second.setMode (1);
    v->tick (16.7f);
    EXPECT_TRUE (v->isWarningOfTwoBuses());
    EXPECT_EQ (v->getBusCount(), 2);
    EXPECT_EQ (BusView::twoBusWarningText (v->getBusCount()), "2 BUS INSTANCES IN THIS GROUP");

    // The header now holds ember-coloured text that was not there before.
    const auto warned = kestrel7::test::renderComponent (*v);
    int emberPixels = 0;

    for (int y = 0; y < 44; ++y)
        for (int x = 16; x < v->modeSwitch.getX(); ++x)
        {
            const auto c = warned.getPixelAt (x, y);

            if (c != quiet.getPixelAt (x, y) && c.getRed() > 120 && c.getRed() > c.getGreen() + 40 && c.getGreen() > c.getBlue())
                ++emberPixels;
        }

    EXPECT_GT (emberPixels, 30);

    // A Bus in another group does not count; the warning goes when the second Bus leaves.
    second.setGroup (2);
    v->tick (16.7f);
    EXPECT_FALSE (v->isWarningOfTwoBuses());
    const auto header = juce::Rectangle<int> (0, 0, v->modeSwitch.getX(), 44);
    EXPECT_TRUE (kestrel7::test::samePixels (kestrel7::test::renderComponent (*v).getClippedImage (header), quiet.getClippedImage (header)));
}

TEST_F (BusViewTest, TheWarningIsRedrawnWhenTheBusCountChanges)
{
    auto v = makeView();
    v->setVisible (true);
    auto& second = addChannel();
    second.setMode (1);
    ticks (*v, 90);
    ASSERT_EQ (v->entrance.state, onyx::OnyxView::Entrance::finished);
    ASSERT_TRUE (v->isWarningOfTwoBuses());

    auto* recorder = new onyx::test::RepaintRecorder();
    v->setCachedComponentImage (recorder); // the view owns it from here
    recorder->clear();                     // installing it repainted the view
    const auto warning = v->getWarningArea().getSmallestIntegerContainer();
    ASSERT_FALSE (warning.isEmpty());

    // A steady count leaves the warning alone.
    ticks (*v, 3);
    EXPECT_FALSE (recorder->touches (warning));

    // 2 -> 3 -> 2 -> 1: the warning's stretch is redrawn on each change, the last time to clear it.
    auto& third = addChannel();
    third.setMode (1);
    const std::function<void()> changes[] = { [] {}, [&third] { third.setGroup (2); }, [&second] { second.setGroup (2); } };
    const int counts[] = { 3, 2, 1 };

    for (size_t i = 0; i < std::size (counts); ++i)
    {
        changes[i]();
        recorder->clear();
        v->tick (16.7f);
        EXPECT_EQ (v->getBusCount(), counts[i]);
        EXPECT_TRUE (recorder->covers (warning)) << "after the count became " << counts[i];
    }

    recorder->clear();
    ticks (*v, 3);
    EXPECT_FALSE (recorder->touches (warning));
}

TEST_F (BusViewTest, TheWarningFitsWholeAtEverySizeTheWindowMayHave)
{
    const auto& limits = onyx::modeRow (1);
    const int widths[] = { limits.minWidth, limits.minWidth + 1, limits.width, 1200, limits.maxWidth };
    const int heights[] = { limits.minHeight, limits.maxHeight };

    for (const auto w : widths)
        for (const auto h : heights)
        {
            SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
            const auto v = makeView (w, h);
            const auto area = v->getWarningArea();

            // Right of the preset box, left of the mode switch, in the header.
            EXPECT_GE (area.getX(), (float) v->presetBox.getRight());
            EXPECT_LE (area.getRight(), (float) v->modeSwitch.getX());
            EXPECT_GE (area.getY(), 0.0f);
            EXPECT_LE (area.getBottom(), 44.0f);
            EXPECT_GE (area.getHeight(), 16.0f);

            for (const auto count : { 2, 10, 128 })
            {
                // Laid out the way drawText lays it out, no letter is cut off or replaced.
                const auto text = BusView::twoBusWarningText (count);
                const auto font = BusView::twoBusWarningFont (text, area.getWidth());
                juce::GlyphArrangement line;
                line.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), true);
                juce::String shown;

                for (const auto& glyph : line)
                    shown << juce::String::charToString (glyph.getCharacter());

                EXPECT_EQ (shown, text) << count;
                EXPECT_LE (font.getStringWidthFloat (text), area.getWidth()) << count;

                // Still the header's small bold type, at most a little narrowed.
                EXPECT_FLOAT_EQ (font.getHeight(), 8.5f);
                EXPECT_TRUE (font.isBold());
                EXPECT_GE (font.getHorizontalScale(), 0.8f) << count;
            }
        }
}

// The header is laid out by arithmetic: at every width the window may have, no two of its parts
// share a pixel, the update chip's place (the editor's overlay) included, and all lie in it.
TEST_F (BusViewTest, EveryPartOfTheHeaderHasAPlaceOfItsOwnAtEveryWidthTheWindowMayHave)
{
    const auto& limits = onyx::modeRow (1);
    auto v = makeView (limits.minWidth, limits.minHeight);

    // Both occasional parts show: a second Bus in the group, and an update to announce.
    addChannel().setMode (1);
    v->tick (16.7f);
    ASSERT_TRUE (v->isWarningOfTwoBuses());
    v->setUpdateChipShown (true);

    // The layout's arithmetic is checked at every width below; laying out the whole view is
    // slower, so it is checked across the range and on both sides of the width from which the
    // chip and the warning sit side by side.
    std::vector<int> widths { 1087, 1088, limits.maxWidth };

    for (int w = limits.minWidth; w < limits.maxWidth; w += 10)
        widths.push_back (w);

    for (const auto w : widths)
    {
        v->setSize (w, limits.minHeight);

        struct Part
        {
            const char* name;
            juce::Rectangle<int> area;
        };

        const Part parts[] = {
            { "title", { 16, 0, 162, 44 } },
            { "group chip", v->groupChip.getBounds() },
            { "A/B", v->abButton.getBounds() },
            { "COPY", v->copyButton.getBounds() },
            { "preset box", v->presetBox.getBounds() },
            { "mode switch", v->modeSwitch.getBounds() },
            { "two-Bus warning", v->getWarningArea().getSmallestIntegerContainer() },
            { "update chip", onyx::statusChipArea (1, w, true) },
        };

        for (size_t i = 0; i < std::size (parts); ++i)
        {
            EXPECT_FALSE (parts[i].area.isEmpty()) << w << ": " << parts[i].name;
            EXPECT_TRUE (juce::Rectangle<int> (0, 0, w, 44).contains (parts[i].area)) << w << ": " << parts[i].name;

            for (size_t j = i + 1; j < std::size (parts); ++j)
                EXPECT_FALSE (parts[i].area.intersects (parts[j].area))
                    << w << ": " << parts[i].name << " " << parts[i].area.toString() << " and " << parts[j].name << " "
                    << parts[j].area.toString();
        }

        // The chip's place holds the chip of a long version; the warning's the whole text.
        EXPECT_GE (onyx::statusChipArea (1, w, true).getWidth(), 110) << w;
        const auto text = BusView::twoBusWarningText (128);
        EXPECT_GE (BusView::twoBusWarningFont (text, v->getWarningArea().getWidth()).getHorizontalScale(), 0.8f) << w;

        if (::testing::Test::HasFailure())
            break; // one width's report is enough
    }
}

// Whatever shows, the shown parts of the header keep apart; either occasional part alone sits
// in the middle of the row, as the controls do.
TEST (BusHeaderLayout, ShownPartsKeepApartAndALoneChipOrWarningSitsInTheMiddleOfTheRow)
{
    const auto& limits = onyx::modeRow (1);

    for (int w = limits.minWidth; w <= limits.maxWidth; ++w)
    {
        for (const auto chip : { false, true })
        {
            for (const auto warning : { false, true })
            {
                const auto header = onyx::BusHeaderLayout::of (w, limits.minHeight, chip, warning);
                const auto what = std::to_string (w) + (chip ? " chip" : "") + (warning ? " warning" : "");
                std::vector<juce::Rectangle<int>> shown { header.title, header.groupChip, header.abButton, header.copyButton,
                                                          header.presetBox, header.modeSwitch };

                if (chip)
                    shown.push_back (header.statusChip);

                if (warning)
                    shown.push_back (header.warning);

                for (size_t i = 0; i < shown.size(); ++i)
                    for (size_t j = i + 1; j < shown.size(); ++j)
                        ASSERT_FALSE (shown[i].intersects (shown[j])) << what << ": " << shown[i].toString() << " and " << shown[j].toString();

                EXPECT_EQ (header.stacked, chip && warning && w < 1088) << what;

                if (chip && ! warning)
                {
                    EXPECT_EQ (header.statusChip.getCentreY(), header.modeSwitch.getCentreY()) << what;
                }

                if (warning && ! chip)
                {
                    EXPECT_EQ (header.warning.getCentreY(), header.modeSwitch.getCentreY()) << what;
                }
            }
        }
    }
}

// A Channel joining lays the view out once, on the next frame, without rebuilding the rack.
TEST_F (BusViewTest, AChannelJoiningReLaysOutOnTheNextFrame)
{
    auto v = makeView();
    ticks (*v, 3);
    const auto layouts = v->getLayoutCount();
    const auto* rackBefore = &v->rack;
    EXPECT_EQ (v->rack.getHeight(), 260);

    addChannel();
    EXPECT_EQ (v->getLayoutCount(), layouts) << "nothing happens before the frame";
    v->tick (16.7f);
    EXPECT_EQ (v->getLayoutCount(), layouts + 1);
    EXPECT_EQ (v->rack.getHeight(), 194);
    EXPECT_EQ (&v->rack, rackBefore);
    EXPECT_EQ (v->rack.getParentComponent(), v.get());

    ticks (*v, 5);
    EXPECT_EQ (v->getLayoutCount(), layouts + 1) << "no layout while the lanes stay";

    // A Channel of another group is no lane.
    addChannel (3);
    ticks (*v, 2);
    EXPECT_EQ (v->getLayoutCount(), layouts + 1);
}

// A lane coming or going moves every row under the rack, and their cells, panels and captions are
// the view's own drawing: a window that redraws only what was asked for must show the new layout
// whole from that frame on, not the old rows' remains beside the moved controls.
TEST_F (BusViewTest, ALaneComingOrGoingRedrawsTheWholeViewOnThatFrame)
{
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // The pixels of two pictures of one size that differ, outside an area (in pixels).
    const auto differingPixels = [] (const juce::Image& a, const juce::Image& b, I outside) {
        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (! outside.contains (x, y) && a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++count;

        return count;
    };

    ASSERT_TRUE (galleryFolder().createDirectory());

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        channels.clear();
        addChannel();
        addChannel();
        auto v = makeView();
        ticks (*v, 60); // the mode switch settles
        ASSERT_EQ (v->rack.laneCount(), 2);
        onyx::test::RepaintedScreen screen (*v, scale);

        struct Step
        {
            const char* name;
            std::function<void()> change;
            int lanes;
        };

        const Step steps[] = { { "joins", [this] { addChannel(); }, 3 },
                               { "leaves", [this] { channels.back()->setGroup (2); }, 2 } };

        for (const auto& step : steps)
        {
            SCOPED_TRACE (std::string ("a Channel ") + step.name);
            screen.redrawWhole(); // each change starts from a window that shows the view as it is
            step.change();
            v->tick (16.7f);
            ASSERT_EQ (v->rack.laneCount(), step.lanes);
            const auto& shown = screen.update();

            // A view built at this lane count, its mode switch settled; its lanes have only begun
            // to fade in, so the rack, which redraws itself on every frame anyway, is left out.
            auto fresh = makeView();
            ticks (*fresh, 60);
            ASSERT_EQ (fresh->rack.getBounds(), v->rack.getBounds());
            const auto expected = kestrel7::test::renderComponent (*fresh, scale);
            const auto rack = (v->rack.getBounds().toFloat() * scale).getSmallestIntegerContainer();

            const auto name = juce::String ("bus-lane-") + step.name + (scale > 1.0f ? "@2x" : "");
            EXPECT_TRUE (onyx::test::writePng (shown, galleryFolder().getChildFile (name + "-shown.png")));
            EXPECT_TRUE (onyx::test::writePng (expected, galleryFolder().getChildFile (name + "-fresh.png")));

            EXPECT_EQ (differingPixels (shown, expected, rack), 0) << "what the window shows is the new layout";
            EXPECT_EQ (differingPixels (shown, kestrel7::test::renderComponent (*v, scale), {}), 0)
                << "and all the view draws now";
        }
    }
}

// Adding a track while the user types a Channel's name or trim in the rack must not lose the typing.
TEST_F (BusViewTest, AChannelJoiningKeepsTheRacksOpenEntries)
{
    for (const bool trimEntry : { false, true })
    {
        SCOPED_TRACE (trimEntry ? "exact trim entry" : "rename");
        channels.clear();
        auto& first = addChannel();
        auto v = makeView();
        ticks (*v, 3);
        ASSERT_EQ (v->rack.laneCount(), 1);

        auto& editor = trimEntry ? v->rack.getTrimEditor() : v->rack.getRenameEditor();
        if (trimEntry)
            v->rack.beginTrimEntry (0);
        else
            v->rack.beginRename (0);
        editor.insertTextAtCaret ("-3");

        const auto layouts = v->getLayoutCount();
        addChannel();
        v->tick (16.7f);
        ASSERT_EQ (v->getLayoutCount(), layouts + 1) << "the view made room for the new lane";
        ASSERT_EQ (v->rack.laneCount(), 2);

        ASSERT_TRUE (editor.isVisible());
        EXPECT_EQ (editor.getText(), "-3");
        const auto firstLane = v->rack.getLanes()[0].slot == first.getSlotIndex() ? 0 : 1;
        EXPECT_TRUE (v->rack.laneBounds (firstLane).contains (editor.getBounds().toFloat().getCentre()))
            << "still over its own lane after the relayout";
    }
}

//==============================================================================
TEST_F (BusViewTest, SilenceReadsMinus120)
{
    auto v = makeView();
    bus.prepareToPlay (48000.0, 256);
    playBlock (bus, 0.0f);
    ticks (*v, 3);

    EXPECT_FLOAT_EQ (v->levelCell.targetDb, -120.0f);
    EXPECT_FLOAT_EQ (v->levelCell.levelDb, -120.0f);
    EXPECT_FLOAT_EQ (v->levelCell.peakDb, -120.0f);
    EXPECT_FLOAT_EQ (v->preMasterMeter.targetInputDb, -120.0f);
    EXPECT_FLOAT_EQ (v->preMasterMeter.targetLeftDb, -120.0f);
    EXPECT_FLOAT_EQ (v->preMasterMeter.targetRightDb, -120.0f);
    EXPECT_FLOAT_EQ (v->preMasterMeter.inputDb, -120.0f);
    EXPECT_EQ (onyx::widgets::BusMeter::readoutText (v->preMasterMeter.inputDb), "-inf");
    EXPECT_EQ (onyx::widgets::BusMeter::outText (v->preMasterMeter.peakDb), "OUT  -inf");
}

TEST_F (BusViewTest, LevelFallsByItsBallisticsAfterABurst)
{
    auto v = makeView();
    bus.prepareToPlay (48000.0, 256);
    playBlock (bus, 0.5f);
    ticks (*v, 60);

    const auto burstDb = 20.0f * std::log10 (bus.getBusInputPeak());
    ASSERT_NEAR (v->levelCell.levelDb, burstDb, 0.01f);
    const auto peak = v->levelCell.peakDb;

    // The display lags one frame: the first frame after the burst still moves towards it.
    playBlock (bus, 0.0f);
    v->tick (16.7f);

    for (int frame = 1; frame <= 40; ++frame)
    {
        const auto before = v->levelCell.levelDb;
        const auto peakBefore = v->levelCell.peakDb;
        v->tick (16.7f);
        const auto after = v->levelCell.levelDb;

        EXPECT_NEAR ((after + 120.0f) / (before + 120.0f), 0.91f, 1.0e-4f) << "frame " << frame;

        if (frame <= 30)
            EXPECT_FLOAT_EQ (v->levelCell.peakDb, peak) << "the peak holds, frame " << frame;
        else
            EXPECT_NEAR (v->levelCell.peakDb, juce::jmax (peakBefore - 0.6f, after), 1.0e-4f) << "frame " << frame;
    }

    EXPECT_NEAR (v->levelCell.peakDb, peak - 10 * 0.6f, 1.0e-3f);
}

// The PUSH knob's glow properties are rewritten only on a visible change of more than 0.02.
TEST_F (BusViewTest, PushGlowPropertiesChangeOnlyOnMovesAbove002)
{
    auto v = makeView();
    auto& record = registry.slotRecord (bus.getSlotIndex());
    auto& properties = v->pushKnob.slider.getProperties();

    v->tick (16.7f);
    EXPECT_EQ ((double) properties["onyxPushWarm"], 0.0);
    EXPECT_EQ ((double) properties["onyxPushFlood"], 0.0);

    // 0.05 dB of reduction is 0.0167 of the glow: never worth a rewrite.
    record.gainReductionDb.store (-0.05f);
    ticks (*v, 60);
    EXPECT_GT (v->pushGlow.warm, 0.015f);
    EXPECT_EQ ((double) properties["onyxPushWarm"], 0.0);

    // 1.5 dB: rewrites follow the smoothed value in steps of more than 0.02.
    record.gainReductionDb.store (-1.5f);
    int writes = 0;
    double last = 0.0;

    for (int frame = 0; frame < 60; ++frame)
    {
        v->tick (16.7f);
        const auto now = (double) properties["onyxPushWarm"];

        if (now != last)
        {
            ++writes;
            EXPECT_GT (std::abs (now - last), 0.02);
            EXPECT_FLOAT_EQ ((float) now, v->pushGlow.warm);
            last = now;
        }
        else
        {
            EXPECT_LE (std::abs (v->pushGlow.warm - (float) last), 0.02f);
        }
    }

    EXPECT_GT (writes, 3);
    EXPECT_NEAR (last, 0.5, 0.021);

    // FLOOD moves the flood value the same way.
    setPlain (onyx::ids::flood, 1.0f);
    ticks (*v, 80);
    EXPECT_NEAR ((double) properties["onyxPushFlood"], 1.0, 0.021);
    EXPECT_FLOAT_EQ (v->getLastSentFlood(), (float) (double) properties["onyxPushFlood"]);

    // A reading that is not finite lets the glow fade instead of sticking.
    record.gainReductionDb.store (std::numeric_limits<float>::quiet_NaN());
    ticks (*v, 80);
    EXPECT_TRUE (std::isfinite ((double) properties["onyxPushWarm"]));
    EXPECT_LT (v->pushGlow.warm, 0.01f);
}

//==============================================================================
// A group menu opened before the instance changed group, mode or state does nothing.
TEST_F (BusViewTest, GroupMenusOpenedBeforeAChangeDoNothing)
{
    auto v = makeView();

    auto fresh = v->makeGroupMenuHandler();
    fresh (5);
    EXPECT_EQ (bus.getGroup(), 5);
    v->tick (16.7f);
    EXPECT_EQ (v->groupChip.getGroup(), 5);

    auto stale = v->makeGroupMenuHandler();
    bus.setGroup (3);
    stale (7);
    EXPECT_EQ (bus.getGroup(), 3) << "regrouped meanwhile";

    auto beforeModeChange = v->makeGroupMenuHandler();
    bus.setMode (0);
    bus.setMode (1);
    beforeModeChange (7);
    EXPECT_EQ (bus.getGroup(), 3) << "mode changed meanwhile";

    auto afterView = v->makeGroupMenuHandler();
    v.reset();
    afterView (7);
    EXPECT_EQ (bus.getGroup(), 3) << "view gone";

    // The chip asks for a fresh handler every time its menu opens.
    v = makeView();
    ASSERT_TRUE (v->groupChip.makeMenuHandler != nullptr);
    v->groupChip.makeMenuHandler() (2);
    EXPECT_EQ (bus.getGroup(), 2);
}

TEST_F (BusViewTest, TheGroupChipMenuHoldsTheOptionsItems)
{
    auto v = makeView();
    v->optionsItems = [] (juce::PopupMenu& menu) { menu.addItem ("Option", [] {}); };
    const auto menu = v->groupChip.buildGroupMenu();
    bool found = false;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        found = found || it.getItem().text == "Option";

    EXPECT_TRUE (found);
}

//==============================================================================
// The backdrop is rendered once per size and scale; frames with audio never rebuild it.
TEST_F (BusViewTest, BackdropIsRebuiltOnlyOnResizeOrScaleChange)
{
    auto v = makeView();
    bus.prepareToPlay (48000.0, 256);
    const auto afterSizing = v->getBackdropBuildCount();
    EXPECT_GE (afterSizing, 1);

    kestrel7::test::renderComponent (*v);

    for (int frame = 0; frame < 50; ++frame)
    {
        playBlock (bus, frame % 2 == 0 ? 0.7f : 0.1f);
        v->tick (16.7f);
        kestrel7::test::renderComponent (*v);
    }

    EXPECT_EQ (v->getBackdropBuildCount(), afterSizing) << "frames, meters and repaints reuse the image";

    kestrel7::test::renderComponent (*v, 2.0f);
    EXPECT_EQ (v->getBackdropBuildCount(), afterSizing + 1) << "a new display scale";
    EXPECT_FLOAT_EQ (v->getBackdropScale(), 2.0f);
    kestrel7::test::renderComponent (*v, 2.0f);
    EXPECT_EQ (v->getBackdropBuildCount(), afterSizing + 1);

    v->setSize (1000, 760);
    EXPECT_EQ (v->getBackdropBuildCount(), afterSizing + 2) << "a new size";
    EXPECT_EQ (v->getBackdrop().getWidth(), 2000);
}

//==============================================================================
// A real window of a Bus with three Channels of its group playing: a picture to look at.
TEST_F (BusViewTest, ShowsABusWithThreeChannelsInARealWindow)
{
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    ASSERT_TRUE (galleryFolder().createDirectory());

    struct Track
    {
        const char* name;
        juce::uint32 colour;
        float level;
        float tone;
    };
    const Track tracks[] = {
        { "Kick", 0xffe0533d, 0.9f, 40.0f }, { "Bass", 0xff3d8be0, 0.55f, 70.0f }, { "Lead Vox", 0xff6fcf5a, 0.3f, 20.0f }
    };

    for (const auto& t : tracks)
    {
        auto& c = addChannel();
        juce::AudioProcessor::TrackProperties properties;
        properties.name = t.name;
        properties.colour = juce::Colour (t.colour);
        c.updateTrackProperties (properties);
        auto* tone = c.parameters.getParameter (onyx::ids::tone);
        tone->setValueNotifyingHost (tone->convertTo0to1 (t.tone));
        c.prepareToPlay (48000.0, 256);
    }

    bus.setCurrentProgram (1); // "Mix Bus Glue": PUSH 45, SPACE 15
    bus.prepareToPlay (48000.0, 512);

    OnyxSummingAudioProcessorEditor editor (bus, [] { return 1000.0; });
    editor.setVisible (true);
    editor.addToDesktop (0);
    ASSERT_TRUE (editor.isShowingOnScreen());
    auto* view = dynamic_cast<BusView*> (editor.getView());
    ASSERT_NE (view, nullptr);

    for (int frame = 0; frame < 60; ++frame)
    {
        for (size_t i = 0; i < channels.size(); ++i)
            playBlock (*channels[i], tracks[i].level * (0.8f + 0.2f * (float) std::sin (0.3 * frame + (double) i)));

        playBlock (bus, 0.85f, 512);
        editor.advanceFrame (16.7f);
    }

    EXPECT_EQ (view->rack.getLanes().size(), 3u);
    EXPECT_GT (view->levelCell.levelDb, -6.0f);
    EXPECT_GT (view->pushGlow.warm, 0.0f);

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto shot = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        const auto name = juce::String ("bus-with-channels") + (scale > 1.0f ? "@2x.png" : ".png");
        EXPECT_TRUE (onyx::test::writePng (shot, galleryFolder().getChildFile (name)));
    }

    // A second Bus joins the group: the header warns in the free stretch left of the mode switch.
    auto& second = addChannel();
    second.setMode (1);
    editor.advanceFrame (16.7f);
    EXPECT_TRUE (view->isWarningOfTwoBuses());
    const auto header = editor.createComponentSnapshot ({ 0, 0, editor.getWidth(), 44 }, true, 2.0f);
    EXPECT_TRUE (onyx::test::writePng (header, galleryFolder().getChildFile ("bus-two-buses-header@2x.png")));

    // At the smallest width the whole text still shows, a little narrowed.
    editor.setSize (onyx::modeRow (1).minWidth, editor.getHeight());
    editor.advanceFrame (16.7f);
    const auto narrow = editor.createComponentSnapshot ({ 0, 0, editor.getWidth(), 44 }, true, 2.0f);
    EXPECT_TRUE (onyx::test::writePng (narrow, galleryFolder().getChildFile ("bus-two-buses-header-narrowest@2x.png")));

    editor.removeFromDesktop();
}
