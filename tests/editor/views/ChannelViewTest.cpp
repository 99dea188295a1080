#include "editor/Display.h"
#include "editor/EditorTestSupport.h"
#include "editor/WidgetTestSupport.h"

#include "editor/views/ChannelView.h"
#include "editor/widgets/Meters.h"

#include "engine/FakeHooks.h"
#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "engine/group/Registry.h"

#include "helpers/AudioHelpers.h"
#include "helpers/MessagePump.h"
#include "helpers/PngFiles.h"
#include "helpers/ProcessorProbe.h"
#include "kestrel7/ParameterFixture.h"
#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kestrel7::test::mouseEventAt;
using onyx::test::GestureCounter;

namespace
{
juce::ModifierKeys leftButton()
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
}

float plainValue (juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}

// The host gestures of a parameter without the value changes between them.
std::vector<std::string> gesturesOnly (const GestureCounter& counter)
{
    std::vector<std::string> out;

    for (const auto& e : counter.events)
        if (e != "value")
            out.push_back (e);

    return out;
}

const std::vector<std::string> twoGestures { "begin", "end", "begin", "end" };

// A press on the slider and a drag upwards; the release is left to the test.
void pressAndDrag (onyx::widgets::PrecisionSlider& s)
{
    s.mouseDown (mouseEventAt (s, { 50.0f, 40.0f }, leftButton()));

    for (int i = 1; i <= 4; ++i)
        s.mouseDrag (mouseEventAt (s, { 50.0f + 6.0f * (float) i, 40.0f - 6.0f * (float) i }, leftButton()));
}

void release (onyx::widgets::PrecisionSlider& s)
{
    s.mouseUp (mouseEventAt (s, { 74.0f, 16.0f }, {}));
}

// Where assistive technology sets a slider's value; a component has it only inside a window.
juce::AccessibilityValueInterface* accessibleValue (juce::Component& c)
{
    auto* handler = c.getAccessibilityHandler();
    return handler != nullptr ? handler->getValueInterface() : nullptr;
}

juce::AudioProcessor::TrackProperties trackNamed (const juce::String& name, juce::Colour colour = {})
{
    juce::AudioProcessor::TrackProperties t;
    t.name = name;
    t.colour = colour;
    return t;
}

/** A Channel instance on its own registry with a view of it laid out at the default size. */
class ChannelViewTest : public ::testing::Test
{
protected:
    std::unique_ptr<ChannelView> makeView (int width = 540, int height = 430)
    {
        auto view = std::make_unique<ChannelView> (channel);
        view->setSize (width, height);
        return view;
    }

    onyx::group::SlotRecord& slot() { return registry.slotRecord (channel.getSlotIndex()); }
    onyx::group::SlotHandle handle() { return registry.readHandle (channel.getSlotIndex()); }

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor channel { registry };
};

/** A Channel with its real editor and a Bus in the same group that rides its trim. */
class RemoteTrimTest : public ChannelViewTest
{
protected:
    RemoteTrimTest()
    {
        bus.setMode (1);
        editor = std::make_unique<OnyxSummingAudioProcessorEditor> (channel);
        view = dynamic_cast<ChannelView*> (editor->getView());
    }

    juce::RangedAudioParameter& trim() { return *view->getOutputKnob().parameter; }

    OnyxSummingAudioProcessor bus { registry };
    std::unique_ptr<OnyxSummingAudioProcessorEditor> editor;
    ChannelView* view = nullptr;
};
} // namespace

//==============================================================================
TEST_F (ChannelViewTest, LaysOutTheHeaderKnobRowAndMeterPanel)
{
    struct Case
    {
        int width, height;
        int knobWidth, gap;
        juce::Rectangle<int> panel;
        bool wide;
    };
    // 519 is the widest window whose COMP to OUTPUT gap (161 px) still takes the narrow panel.
    const Case cases[] = {
        { 540, 430, 110, 182, { 240, 320, 170, 92 }, true },
        { 440, 350, 95, 127, { 210, 240, 115, 92 }, false },
        { 900, 720, 110, 542, { 405, 610, 200, 92 }, true },
        { 519, 430, 110, 161, { 240, 320, 149, 92 }, false },
        { 520, 430, 110, 162, { 240, 320, 150, 92 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto view = makeView (c.width, c.height);
        const auto inner = c.width - 28;

        // Header 38 high: its controls sit 7 px down, 24 high; the strip starts 4 px below it.
        EXPECT_EQ (view->getModeSwitch().getBounds(), juce::Rectangle<int> (14 + inner - 132, 7, 132, 24));
        EXPECT_EQ (view->getGroupChip().getBounds(), juce::Rectangle<int> (14 + inner - 132 - 8 - 86, 7, 86, 24));
        EXPECT_EQ (view->getRack().getBounds(), juce::Rectangle<int> (14, 42, inner, c.height - 38 - 128 - 8));

        // Knob row 128 high, knobs 108 high.
        const auto top = c.height - 128 + 10;
        EXPECT_EQ (view->getToneKnob().getBounds(), juce::Rectangle<int> (14, top, c.knobWidth, 108));
        EXPECT_EQ (view->getCompKnob().getBounds(), juce::Rectangle<int> (14 + c.knobWidth, top, c.knobWidth, 108));
        EXPECT_EQ (view->getOutputKnob().getBounds(), juce::Rectangle<int> (14 + inner - c.knobWidth, top, c.knobWidth, 108));
        EXPECT_EQ (view->getOutputKnob().getX() - view->getCompKnob().getRight(), c.gap);
        EXPECT_EQ (view->getMeterArea(), c.panel);
        EXPECT_EQ (ChannelView::Layout::of (c.width, c.height).narrowPanel, ! c.wide);

        const auto chip = view->getChipRect();
        const auto name = view->getNameRect();
        const auto readout = view->getReadoutRect();
        EXPECT_EQ (chip.getWidth(), 64);
        EXPECT_EQ (chip.getHeight(), 16);

        if (c.wide)
        {
            // The chip and the readout side by side, the name under both.
            EXPECT_EQ (readout.getY(), chip.getY());
            EXPECT_EQ (readout.getX(), chip.getRight() + 6);
            EXPECT_EQ (name.getY(), chip.getBottom());
            EXPECT_EQ (name.getHeight(), 18);
        }
        else
        {
            // Chip centred on top, the name below it, then the readout.
            EXPECT_EQ (chip.getCentreX(), c.panel.getCentreX());
            EXPECT_EQ (chip.getY(), c.panel.getY() + 5);
            EXPECT_EQ (name.getY(), chip.getBottom());
            EXPECT_EQ (readout.getY(), name.getBottom());
            EXPECT_EQ (readout.getHeight(), 18);
        }

        // M and S below the texts, inside the panel, 10 px apart, centred together.
        const auto m = view->getMuteButton().getBounds();
        const auto s = view->getSoloButton().getBounds();
        EXPECT_EQ (m.getWidth(), 30);
        EXPECT_EQ (s.getX(), m.getX() + 40);
        EXPECT_EQ (m.getY(), s.getY());
        EXPECT_GE (m.getY(), std::max (name.getBottom(), readout.getBottom()));
        EXPECT_TRUE (c.panel.contains (m.getUnion (s)));
        EXPECT_NEAR ((m.getX() + s.getRight()) / 2, c.panel.getCentreX(), 1);

        // The veil covers the view but leaves the strip undimmed.
        EXPECT_EQ (view->veil.getBounds(), view->getLocalBounds());
        EXPECT_EQ (view->veil.hole, view->getRack().getBounds());
    }
}

TEST_F (ChannelViewTest, PutsAKnobSocketUnderEachDial)
{
    const auto view = makeView();
    const auto& sockets = view->getSocketRects();
    const onyx::widgets::ExactKnob* knobs[] = { &view->getToneKnob(), &view->getCompKnob(), &view->getOutputKnob() };

    for (size_t i = 0; i < 3; ++i)
    {
        // A 108-high knob: caption 15, dial 73, so the socket is 79 px square around the dial.
        const auto k = knobs[i]->getBounds();
        EXPECT_EQ (sockets[i], juce::Rectangle<int> (k.getCentreX() - 39, k.getY() + 15 + 36 - 39, 79, 79).toFloat());
    }
}

TEST_F (ChannelViewTest, AnySizeDownToNothingKeepsEveryPartAtANonNegativeSize)
{
    // setBounds clamps a negative size to 0, so the children alone could never show one: the
    // layout's own rectangles are checked, and the children must sit exactly on them.
    const juce::Point<int> sizes[] = { { 0, 0 }, { 20, 30 }, { 120, 60 }, { 300, 140 }, { 40, 430 }, { 540, 40 }, { 439, 349 } };

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (juce::String (size.x) + " x " + juce::String (size.y));
        const auto layout = ChannelView::Layout::of (size.x, size.y);
        const auto view = makeView();
        view->setSize (size.x, size.y); // from the default size, so that even 0 x 0 lays out

        struct Part
        {
            const char* name;
            juce::Rectangle<int> laidOut;
            juce::Rectangle<int> shown;
        };
        const Part parts[] = {
            { "mode switch", layout.modeSwitch, view->getModeSwitch().getBounds() },
            { "group chip", layout.groupChip, view->getGroupChip().getBounds() },
            { "rack", layout.rack, view->getRack().getBounds() },
            { "TONE", layout.tone, view->getToneKnob().getBounds() },
            { "COMP", layout.comp, view->getCompKnob().getBounds() },
            { "OUTPUT", layout.output, view->getOutputKnob().getBounds() },
            { "M", layout.mute, view->getMuteButton().getBounds() },
            { "S", layout.solo, view->getSoloButton().getBounds() },
            { "meter panel", layout.meterArea, view->getMeterArea() },
            { "lane chip", layout.chip, view->getChipRect() },
            { "readout", layout.readout, view->getReadoutRect() },
            { "name", layout.name, view->getNameRect() },
        };

        for (const auto& p : parts)
        {
            EXPECT_GE (p.laidOut.getWidth(), 0) << p.name;
            EXPECT_GE (p.laidOut.getHeight(), 0) << p.name;
            EXPECT_EQ (p.shown, p.laidOut) << p.name << ": shown " << p.shown.toString() << ", laid out " << p.laidOut.toString();
        }

        for (size_t i = 0; i < layout.sockets.size(); ++i)
        {
            EXPECT_GE (layout.sockets[i].getWidth(), 0.0f) << "socket " << i;
            EXPECT_EQ (view->getSocketRects()[i], layout.sockets[i]) << "socket " << i << ": " << layout.sockets[i].toString();
        }

        // Painting a view too small for its panel draws no panel contents and does not fail.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, size.x), juce::jmax (1, size.y), true);
        juce::Graphics g (image);
        view->paintEntireComponent (g, false);
    }
}

//==============================================================================
TEST_F (ChannelViewTest, MeterRisesQuicklyAndFallsSlowly)
{
    const auto view = makeView();
    EXPECT_EQ (view->getMeterDb(), -120.0f);
    EXPECT_EQ (view->getMeterKey(), -1200);

    float expected = -120.0f;
    const auto step = [&expected] (float db, float fraction) { expected += (db - expected) * fraction; };

    // 0 dBFS on the right channel: each frame covers 60 % of the rest of the way up.
    slot().peakRight.store (1.0f);

    for (int i = 0; i < 3; ++i)
    {
        view->tick (16.7f);
        step (0.0f, 0.6f);
        EXPECT_FLOAT_EQ (view->getMeterDb(), expected);
    }

    EXPECT_EQ (view->getMeterKey(), juce::roundToInt (expected * 10.0f));

    // -20 dB: 9 % of the way down per frame.
    slot().peakRight.store (0.1f);

    for (int i = 0; i < 3; ++i)
    {
        view->tick (16.7f);
        step (-20.0f, 0.09f);
        EXPECT_FLOAT_EQ (view->getMeterDb(), expected);
    }

    // A broken reading falls like silence.
    slot().peakRight.store (std::numeric_limits<float>::quiet_NaN());
    view->tick (16.7f);
    step (-120.0f, 0.09f);
    EXPECT_FLOAT_EQ (view->getMeterDb(), expected);
}

TEST (ChannelViewReadout, ShowsMinusInfinityForSilenceAndOneDecimalAbove)
{
    struct Case
    {
        float db;
        const char* text;
    };
    const Case cases[] = {
        { -120.0f, "-inf" },
        { -99.95f, "-inf" },
        { -99.9f, "-99.9" },
        { -12.04f, "-12.0" },
        { -0.06f, "-0.1" },
        { 3.24f, "3.2" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (onyx::widgets::BusMeter::readoutText (c.db), c.text) << c.db;
}

TEST_F (ChannelViewTest, ShowsThisTrackUntilTheSlotHasANameThenTheNameInUpperCase)
{
    const auto view = makeView();
    EXPECT_EQ (view->getDisplayName(), "THIS TRACK");
    view->tick (16.7f);
    EXPECT_EQ (view->getDisplayName(), "THIS TRACK");

    channel.updateTrackProperties (trackNamed ("Lead Vox"));
    view->tick (16.7f);
    EXPECT_EQ (view->getDisplayName(), "LEAD VOX");

    // A Bus rack renames the lane: the user's label wins over the host's name.
    registry.renameSlot (handle(), "drum room");
    view->tick (16.7f);
    EXPECT_EQ (view->getDisplayName(), "DRUM ROOM");

    // A name torn on every read shows the fallback for that frame.
    slot().nameSequence.fetch_add (1);
    view->tick (16.7f);
    EXPECT_EQ (view->getDisplayName(), "THIS TRACK");
    slot().nameSequence.fetch_add (1);
    view->tick (16.7f);
    EXPECT_EQ (view->getDisplayName(), "DRUM ROOM");
}

//==============================================================================
TEST_F (ChannelViewTest, SoloFollowsTheRegistryAndAClickTogglesTheProcessorsSolo)
{
    const auto view = makeView();
    auto& s = view->getSoloButton();
    view->tick (16.7f);
    EXPECT_FALSE (s.getToggleState());

    // Soloed from a Bus rack.
    ASSERT_TRUE (registry.setSoloForHandle (handle(), true));
    view->tick (16.7f);
    EXPECT_TRUE (s.getToggleState());

    // A click on a soloed Channel unsolos it; the button shows it from the next frame.
    s.triggerClick();
    onyx::test::dispatchPendingMessages();
    EXPECT_FALSE (channel.isSoloed());
    EXPECT_TRUE (s.getToggleState());
    view->tick (16.7f);
    EXPECT_FALSE (s.getToggleState());

    s.triggerClick();
    onyx::test::dispatchPendingMessages();
    EXPECT_TRUE (channel.isSoloed());
    view->tick (16.7f);
    EXPECT_TRUE (s.getToggleState());
}

TEST_F (ChannelViewTest, MuteButtonIsBoundToTheMuteParameter)
{
    const auto view = makeView();
    auto* mute = channel.parameters.getParameter (onyx::ids::mute);
    GestureCounter host (*mute);

    view->getMuteButton().triggerClick();
    onyx::test::dispatchPendingMessages();
    EXPECT_EQ (mute->getValue(), 1.0f);
    EXPECT_EQ (gesturesOnly (host), (std::vector<std::string> { "begin", "end" }));

    onyx::test::setParam (channel, onyx::ids::mute, 0.0f);
    EXPECT_FALSE (view->getMuteButton().getToggleState());
}

TEST_F (ChannelViewTest, FollowsTheGroupAndRoomDimOfTheRegistry)
{
    const auto view = makeView();
    view->tick (16.7f);
    EXPECT_EQ (view->getGroupChip().getGroup(), 1);

    channel.setGroup (6);
    view->tick (16.7f);
    EXPECT_EQ (view->getGroupChip().getGroup(), 6);

    // A solo in the group dims the room around the strip, as the strip's own dim does.
    OnyxSummingAudioProcessor peer (registry);
    peer.setGroup (6);
    peer.setSoloed (true);

    for (int i = 0; i < 30; ++i)
        view->tick (16.7f);

    EXPECT_GT (view->getRack().getSoloDim(), 0.9f);
    EXPECT_NEAR (view->getRoomDim(), view->getRack().getSoloDim(), 0.004f);
    EXPECT_NEAR (view->veil.level, view->getRoomDim(), 0.004f);
}

TEST_F (ChannelViewTest, ModeSwitchSetsBusModeAndTheEditorSwapsTheView)
{
    OnyxSummingAudioProcessorEditor editor (channel);
    auto* view = dynamic_cast<ChannelView*> (editor.getView());
    ASSERT_NE (view, nullptr);
    EXPECT_FALSE (view->getModeSwitch().isBusShown());
    EXPECT_EQ (view->primarySlider(), &view->getToneKnob().slider);

    view->onModeChosen (true);
    EXPECT_EQ (channel.getMode(), 1);
    editor.advanceFrame (16.7f);
    EXPECT_EQ (dynamic_cast<ChannelView*> (editor.getView()), nullptr);
}

//==============================================================================
TEST_F (ChannelViewTest, AGroupChoiceAppliesOnlyWhileTheInstanceIsAsItWasWhenTheMenuOpened)
{
    auto view = makeView();
    auto& chip = view->getGroupChip();

    // Another editor moved the instance while this menu was open: the handle is stale.
    const auto stale = chip.makeResultCallback();
    channel.setGroup (3);
    stale (5);
    EXPECT_EQ (channel.getGroup(), 3);

    const auto fresh = chip.makeResultCallback();
    fresh (5);
    EXPECT_EQ (channel.getGroup(), 5);

    // A state change that keeps the slot (a label) does not void a registered instance's menu.
    const auto afterLabel = chip.makeResultCallback();
    channel.updateTrackProperties (trackNamed ("Bass"));
    afterLabel (2);
    EXPECT_EQ (channel.getGroup(), 2);

    // The view closed before the choice arrived.
    const auto orphan = view->makeGroupMenuHandler();
    view.reset();
    orphan (7);
    EXPECT_EQ (channel.getGroup(), 2);
}

TEST (ChannelViewUnregistered, ShowsItsLocalSlotEditsFreelyAndUsesTheStateCounterForMenus)
{
    onyx::group::Registry registry;
    std::vector<std::unique_ptr<onyx::test::FakeHooks>> residents;

    for (int i = 0; i < onyx::group::kMaxSlots; ++i)
    {
        residents.push_back (std::make_unique<onyx::test::FakeHooks>());
        ASSERT_EQ (registry.claimSlot (*residents.back()), i);
    }

    {
        OnyxSummingAudioProcessor lone (registry);
        ASSERT_EQ (lone.getSlotIndex(), -1);
        auto& local = onyx::test::ProcessorProbe::localSlot (lone);

        ChannelView view (lone);
        view.setSize (540, 430);

        // Its own record: group, solo, name and level.
        lone.setGroup (4);
        lone.setSoloed (true);
        lone.updateTrackProperties (trackNamed ("bass di"));
        local.peakLeft.store (0.5f);
        view.tick (16.7f);
        EXPECT_EQ (view.getGroupChip().getGroup(), 4);
        EXPECT_TRUE (view.getSoloButton().getToggleState());
        EXPECT_EQ (view.getDisplayName(), "BASS DI");
        EXPECT_FLOAT_EQ (view.getMeterDb(), -120.0f + (20.0f * std::log10 (0.5f) + 120.0f) * 0.6f);

        // OUTPUT is always free.
        EXPECT_TRUE (view.isTrimFreeForLocalEdit());
        auto& s = view.getOutputKnob().slider;
        pressAndDrag (s);
        EXPECT_TRUE (s.isDragging());
        release (s);
        EXPECT_GT (plainValue (*view.getOutputKnob().parameter), 0.0f);

        // A menu opened before any state change applies; one opened before a change does not.
        const auto stale = view.getGroupChip().makeResultCallback();
        lone.publishLabel();
        stale (6);
        EXPECT_EQ (lone.getGroup(), 4);

        const auto fresh = view.getGroupChip().makeResultCallback();
        fresh (6);
        EXPECT_EQ (lone.getGroup(), 6);
    }

    for (int i = 0; i < onyx::group::kMaxSlots; ++i)
        registry.releaseSlot (i, *residents[(size_t) i]);
}

//==============================================================================
TEST_F (RemoteTrimTest, TurningOutputEndsTheBussGesture)
{
    ASSERT_NE (view, nullptr);
    GestureCounter host (trim());

    const auto remote = registry.beginGesture (handle());
    ASSERT_TRUE (remote.ok);
    ASSERT_TRUE (registry.setGestureTrimDb (remote.gesture, 3.0f));
    EXPECT_FLOAT_EQ (plainValue (trim()), 3.0f);

    // The user turns OUTPUT: the Bus's gesture ends before the local one begins.
    auto& s = view->getOutputKnob().slider;
    pressAndDrag (s);
    EXPECT_TRUE (s.isDragging());
    EXPECT_EQ (gesturesOnly (host), (std::vector<std::string> { "begin", "end", "begin" }));
    const auto local = plainValue (trim());
    EXPECT_NE (local, 3.0f);

    // The Bus's lease fails on its next move and its own end changes nothing.
    EXPECT_FALSE (registry.setGestureTrimDb (remote.gesture, -9.0f));
    registry.endGesture (remote.gesture);
    EXPECT_FLOAT_EQ (plainValue (trim()), local);

    release (s);
    EXPECT_EQ (gesturesOnly (host), twoGestures);
}

TEST_F (RemoteTrimTest, OutputSetByAssistiveTechnologyTakesTheTrimBackOrIsRefusedLikeATurn)
{
    ASSERT_NE (view, nullptr);

    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    editor->setVisible (true);
    editor->addToDesktop (0);
    auto* value = accessibleValue (view->getOutputKnob().slider);
    ASSERT_NE (value, nullptr);
    GestureCounter host (trim());

    // During a Bus ride the set ends the Bus's gesture first, then is one gesture of its own.
    const auto remote = registry.beginGesture (handle());
    ASSERT_TRUE (remote.ok);
    ASSERT_TRUE (registry.setGestureTrimDb (remote.gesture, 3.0f));
    value->setValue (-4.0);
    EXPECT_EQ (gesturesOnly (host), twoGestures);
    EXPECT_FLOAT_EQ (plainValue (trim()), -4.0f);
    EXPECT_FALSE (registry.setGestureTrimDb (remote.gesture, 9.0f)) << "the Bus lost its lease";
    registry.endGesture (remote.gesture);
    EXPECT_FLOAT_EQ (plainValue (trim()), -4.0f);

    // Inside the registry's call into this instance, neither a number nor a text is taken.
    host.events.clear();
    const auto editorsHook = channel.onRemoteGestureBegin;
    channel.onRemoteGestureBegin = [&] {
        editorsHook();
        value->setValue (6.0);
        value->setValueAsString ("7 dB");
    };
    const auto second = registry.beginGesture (handle());
    channel.onRemoteGestureBegin = editorsHook;
    ASSERT_TRUE (second.ok);
    EXPECT_FLOAT_EQ (plainValue (trim()), -4.0f);
    EXPECT_EQ (gesturesOnly (host), (std::vector<std::string> { "begin" })) << "only the Bus's own";
    EXPECT_TRUE (registry.isGestureHandleValid (second.gesture));
    registry.endGesture (second.gesture);
}

TEST_F (RemoteTrimTest, ARemoteGestureBeginningDuringADragDropsTheDrag)
{
    ASSERT_NE (view, nullptr);
    GestureCounter host (trim());
    auto& s = view->getOutputKnob().slider;

    pressAndDrag (s);
    ASSERT_TRUE (s.isDragging());

    const auto remote = registry.beginGesture (handle());
    ASSERT_TRUE (remote.ok);
    EXPECT_FALSE (s.isDragging());
    EXPECT_EQ (gesturesOnly (host), (std::vector<std::string> { "begin", "end", "begin" }));

    // The rest of the user's drag moves nothing; the Bus rides on.
    s.mouseDrag (mouseEventAt (s, { 90.0f, 0.0f }, leftButton()));
    release (s);
    ASSERT_TRUE (registry.setGestureTrimDb (remote.gesture, -6.0f));
    EXPECT_FLOAT_EQ (plainValue (trim()), -6.0f);
    registry.endGesture (remote.gesture);

    EXPECT_EQ (gesturesOnly (host), twoGestures);
}

TEST_F (RemoteTrimTest, ALocalEditIsRefusedOnlyWhileARegistryCallIsInFlight)
{
    ASSERT_NE (view, nullptr);
    auto& s = view->getOutputKnob().slider;
    auto& box = view->getOutputKnob().valueEntry;
    EXPECT_TRUE (view->isTrimFreeForLocalEdit());

    // Inside the registry's call into this instance (the gesture's begin), both parts refuse.
    struct Inside
    {
        bool free = true, dragging = true, editing = true;
    } inside;
    const auto editorsHook = channel.onRemoteGestureBegin;
    channel.onRemoteGestureBegin = [&] {
        editorsHook();
        inside.free = view->isTrimFreeForLocalEdit();
        pressAndDrag (s);
        inside.dragging = s.isDragging();
        box.beginEditing();
        inside.editing = box.isEditing();
    };

    const auto before = plainValue (trim());
    const auto remote = registry.beginGesture (handle());
    channel.onRemoteGestureBegin = editorsHook;
    ASSERT_TRUE (remote.ok);
    EXPECT_FALSE (inside.free);
    EXPECT_FALSE (inside.dragging);
    EXPECT_FALSE (inside.editing);
    EXPECT_EQ (plainValue (trim()), before);

    // An open gesture with no call in flight does not lock the knob: the edit takes over.
    EXPECT_TRUE (view->isTrimFreeForLocalEdit());
    box.beginEditing();
    EXPECT_TRUE (box.isEditing());
    EXPECT_FALSE (registry.isGestureHandleValid (remote.gesture));
    box.cancelEdit();
}

TEST_F (RemoteTrimTest, SettlingEditsClosesEveryKnobsEdit)
{
    ASSERT_NE (view, nullptr);
    GestureCounter host (trim());
    auto& tone = view->getToneKnob();

    tone.valueEntry.beginEditing();
    pressAndDrag (view->getOutputKnob().slider);
    ASSERT_TRUE (tone.valueEntry.isEditing());

    EXPECT_TRUE (view->settleEdits());
    EXPECT_FALSE (tone.valueEntry.isEditing());
    EXPECT_FALSE (view->getOutputKnob().slider.isDragging());
    EXPECT_EQ (gesturesOnly (host), (std::vector<std::string> { "begin", "end" }));
}

//==============================================================================
TEST_F (ChannelViewTest, TheEntranceBringsInHeaderStripAndKnobRowInTurn)
{
    const auto view = makeView();

    // Armed: everything waits, 8 px low.
    EXPECT_EQ (view->getGroupChip().getAlpha(), 0.0f);
    EXPECT_EQ (view->getOutputKnob().getAlpha(), 0.0f);
    EXPECT_EQ (view->getSoloButton().getTransform(), juce::AffineTransform::translation (0.0f, 8.0f));
    EXPECT_EQ (view->getRack().getTransform(), juce::AffineTransform::translation (0.0f, 8.0f));

    // 60 ms in: the header is on its way, the knob row (80 ms later) has not started.
    view->entrance.state = onyx::OnyxView::Entrance::running;
    view->entrance.elapsed = 60.0f;
    view->applyEntrance();
    EXPECT_GT (view->getModeSwitch().getAlpha(), 0.0f);
    EXPECT_EQ (view->getToneKnob().getAlpha(), 0.0f);

    view->entrance.state = onyx::OnyxView::Entrance::finished;
    view->applyEntrance();

    for (auto* c : { (juce::Component*) &view->getGroupChip(), (juce::Component*) &view->getRack(),
                     (juce::Component*) &view->getCompKnob(), (juce::Component*) &view->getMuteButton() })
    {
        EXPECT_EQ (c->getAlpha(), 1.0f);
        EXPECT_TRUE (c->getTransform().isIdentity());
    }
}

TEST_F (ChannelViewTest, TheBackdropIsRebuiltOnlyOnResizeOrScaleChange)
{
    const auto view = makeView();
    EXPECT_EQ (view->getBackdropBuildCount(), 1);

    const auto paintAt = [&view] (float scale) {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) view->getWidth() * scale),
                           juce::roundToInt ((float) view->getHeight() * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view->paintEntireComponent (g, false);
    };

    // Frames with a moving meter, a new name and a solo dim repaint without a rebuild.
    OnyxSummingAudioProcessor peer (registry);
    peer.setSoloed (true);

    for (int i = 0; i < 20; ++i)
    {
        slot().peakLeft.store (i % 2 == 0 ? 0.8f : 0.05f);

        if (i == 10)
            channel.updateTrackProperties (trackNamed ("Keys"));

        view->tick (16.7f);
        paintAt (1.0f);
    }

    EXPECT_EQ (view->getBackdropBuildCount(), 1);

    view->setSize (600, 450);
    EXPECT_EQ (view->getBackdropBuildCount(), 2);
    view->setSize (600, 450);
    EXPECT_EQ (view->getBackdropBuildCount(), 2);

    paintAt (2.0f);
    EXPECT_EQ (view->getBackdropBuildCount(), 3);
    EXPECT_EQ (view->getBackdropScale(), 2.0f);
    paintAt (2.0f);
    EXPECT_EQ (view->getBackdropBuildCount(), 3);
}

//==============================================================================
// A Channel in a group of three Channels and a Bus, with audio running on its own thread, in a
// real window; the picture goes to <build>/gallery/editor for review.
TEST_F (ChannelViewTest, ShowsAChannelOfALiveGroupInARealWindow)
{
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    OnyxSummingAudioProcessor snare (registry), keys (registry), bus (registry);
    bus.setMode (1);

    struct Track
    {
        OnyxSummingAudioProcessor* p;
        const char* name;
        juce::uint32 colour;
        float amplitude;
    };
    const Track tracks[] = {
        { &channel, "Lead Vox", 0xffe8643c, 0.35f },
        { &snare, "Snare Top", 0xff4aa3df, 0.7f },
        { &keys, "Keys", 0xff8bc34a, 0.12f },
        { &bus, "Mix Bus", 0, 0.5f },
    };

    for (const auto& t : tracks)
    {
        t.p->setGroup (2);
        t.p->updateTrackProperties (trackNamed (t.name, juce::Colour (t.colour)));
        t.p->setRateAndBufferSizeDetails (48000.0, 256);
        t.p->prepareToPlay (48000.0, 256);
    }

    onyx::test::setParam (channel, onyx::ids::tone, 40.0f);
    onyx::test::setParam (channel, onyx::ids::comp, 20.0f);
    onyx::test::setParam (channel, onyx::ids::trim, -2.5f);

    // The audio thread: blocks of a sine through every instance, as a host would run them. It
    // stops and is joined before the processors go, however the test ends.
    struct AudioThread
    {
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread thread;

        ~AudioThread()
        {
            stop.store (true);

            if (thread.joinable())
                thread.join();
        }

        /** Waits, boundedly, until the thread has played up to `count` blocks. */
        bool reach (int count) const
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

            while (blocks.load() < count && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();

            return blocks.load() >= count;
        }
    } audio;

    audio.thread = std::thread ([&tracks, &audio] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (! audio.stop.load())
        {
            for (const auto& t : tracks)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, t.amplitude * (float) std::sin (phase + 0.0575 * i));

                t.p->processBlock (buffer, midi);
            }

            phase += 0.0575 * 256;
            audio.blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    {
        auto editor = std::make_unique<OnyxSummingAudioProcessorEditor> (channel);
        editor->setVisible (true);
        editor->addToDesktop (0);
        ASSERT_TRUE (editor->isShowingOnScreen());

        auto* view = dynamic_cast<ChannelView*> (editor->getView());
        ASSERT_NE (view, nullptr);

        // Wait for audio, then let the entrance and the meters settle.
        ASSERT_TRUE (audio.reach (20));

        for (int i = 0; i < 60; ++i)
            editor->advanceFrame (16.7f);

        EXPECT_EQ (view->entrance.state, onyx::OnyxView::Entrance::finished);
        EXPECT_EQ (view->getRack().getLanes().size(), 3u);
        EXPECT_EQ (view->getGroupChip().getGroup(), 2);
        EXPECT_EQ (view->getDisplayName(), "LEAD VOX");
        EXPECT_GT (view->getMeterDb(), -30.0f);
        EXPECT_LT (view->getMeterDb(), 0.0f);

        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
            const auto file = juce::File (ONYX_EDITOR_GALLERY_DIR).getChildFile (scale > 1.0f ? "channel-live-group@2x.png" : "channel-live-group.png");
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            EXPECT_TRUE (onyx::test::writePng (shot, file));

            // The chip is tinted ember, and the level readout is drawn in bright ember digits.
            const auto chip = (view->getChipRect().toFloat() * scale).toNearestInt();
            const auto chipPixel = shot.getPixelAt (chip.getX() + (int) (3 * scale), chip.getCentreY());
            EXPECT_GT (chipPixel.getRed(), chipPixel.getBlue());

            const auto readout = (view->getReadoutRect().toFloat() * scale).toNearestInt();
            int litPixels = 0;

            for (int y = readout.getY(); y < readout.getBottom(); ++y)
                for (int x = readout.getX(); x < readout.getRight(); ++x)
                    litPixels += shot.getPixelAt (x, y).getRed() > 200 ? 1 : 0;

            EXPECT_GT (litPixels, 20);
        }

        // Soloed and muted: S and M lit, the room dimmed around the strip.
        channel.setSoloed (true);
        onyx::test::setParam (channel, onyx::ids::mute, 1.0f);

        // The mute's fade has run its course on the audio thread before the frames read it.
        ASSERT_TRUE (audio.reach (audio.blocks.load() + 40));

        for (int i = 0; i < 40; ++i)
            editor->advanceFrame (16.7f);

        EXPECT_TRUE (view->getSoloButton().getToggleState());
        EXPECT_TRUE (view->getMuteButton().getToggleState());
        EXPECT_GT (view->getRoomDim(), 0.9f);
        EXPECT_EQ (onyx::widgets::BusMeter::readoutText (view->getMeterDb()), "-inf");
        const auto soloed = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (onyx::test::writePng (soloed, juce::File (ONYX_EDITOR_GALLERY_DIR).getChildFile ("channel-live-group-soloed.png")));
    }
}
