#include "editor/EditorTestSupport.h"

#include "editor/ModeTable.h"
#include "editor/views/BusView.h"
#include "editor/views/ChannelView.h"

#include "helpers/PngFiles.h"
#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/GlassTooltip.h"
#include "kestrel7/ui/SharedSettingsFile.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using onyx::OnyxView;
using onyx::test::EditorFixture;

namespace
{
int childIndex (juce::Component& parent, juce::Component* child)
{
    return parent.getIndexOfChildComponent (child);
}

// The actions of a menu's items, copied out of it.
std::vector<std::function<void()>> actionsOf (const juce::PopupMenu& menu)
{
    std::vector<std::function<void()>> actions;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().action)
            actions.push_back (it.getItem().action);

    return actions;
}

// Every tooltip text set on a component and its descendants.
void collectTooltips (juce::Component& component, juce::StringArray& tips)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        tips.addIfNotAlreadyThere (client->getTooltip());

    for (auto* child : component.getChildren())
        collectTooltips (*child, tips);
}
// Every knob of a component and its descendants, in the order they are found.
void collectKnobs (juce::Component& component, std::vector<onyx::widgets::ExactKnob*>& knobs)
{
    if (auto* knob = dynamic_cast<onyx::widgets::ExactKnob*> (&component))
        knobs.push_back (knob);

    for (auto* child : component.getChildren())
        collectKnobs (*child, knobs);
}

// Each knob's value box as it draws while it has the keyboard focus, its text selected (the
// editor must be on screen): its outline and its selection are drawn in the accent.
std::vector<juce::Image> focusedBoxes (OnyxSummingAudioProcessorEditor& editor)
{
    std::vector<onyx::widgets::ExactKnob*> knobs;
    collectKnobs (*editor.getView(), knobs);
    std::vector<juce::Image> pictures;

    for (auto* knob : knobs)
    {
        knob->valueEntry.beginEditing();
        EXPECT_TRUE (knob->valueEntry.getEditor().hasKeyboardFocus (false)) << knob->getName();
        pictures.push_back (kestrel7::test::renderComponent (knob->valueEntry, 2.0f));
        knob->valueEntry.cancelEdit();
    }

    return pictures;
}
} // namespace

TEST_F (EditorFixture, EachModeOpensWithItsViewSizeLimitsAndAccent)
{
    struct Case
    {
        int mode;
        bool isBus;
        int width, height, minW, minH, maxW, maxH;
        juce::uint32 accent, bright;
    };

    const Case cases[] = {
        { 0, false, 540, 430, 440, 350, 900, 720, 0xffff6a3a, 0xffff906d },
        { 1, true, 940, 700, 900, 660, 1700, 1240, 0xffffa033, 0xffffb867 },
    };

    for (const auto& c : cases)
    {
        processor.setMode (c.mode);
        const auto editor = makeEditor();

        EXPECT_EQ (editor->getShownMode(), c.mode);
        ASSERT_NE (editor->getView(), nullptr);
        EXPECT_EQ (dynamic_cast<BusView*> (editor->getView()) != nullptr, c.isBus);
        EXPECT_EQ (dynamic_cast<ChannelView*> (editor->getView()) != nullptr, ! c.isBus);

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_TRUE (editor->isResizable());
        ASSERT_NE (editor->getConstrainer(), nullptr);
        EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), c.minW);
        EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), c.minH);
        EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), c.maxW);
        EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), c.maxH);

        // The first view shows its accent at once and plays its entrance.
        EXPECT_FALSE (editor->getAccentTween().isRunning());
        EXPECT_EQ (editor->getOnyxLookAndFeel().getAccent().getARGB(), c.accent);
        EXPECT_EQ (editor->getOnyxLookAndFeel().getAccentBright().getARGB(), c.bright);
        EXPECT_EQ (editor->getView()->entrance.state, OnyxView::Entrance::armed);

        // The view and the overlay's place fill the window, the overlay above the view.
        EXPECT_EQ (editor->getView()->getBounds(), editor->getLocalBounds());
        ASSERT_NE (editor->getStatusOverlay(), nullptr);
        EXPECT_EQ (editor->getStatusOverlay()->getBounds(), editor->getLocalBounds());
        EXPECT_GT (childIndex (*editor, editor->getStatusOverlay()), childIndex (*editor, editor->getView()));

        EXPECT_EQ (editor->getTitle(), "Tessel Onyx Summing");
        EXPECT_EQ (editor->getDescription(),
                   "Analog-console summing system: Channel instances on every track, one Bus on the master");
        EXPECT_TRUE (editor->getWantsKeyboardFocus());
        EXPECT_EQ (&editor->getLookAndFeel(), &editor->getOnyxLookAndFeel());
    }
}

TEST_F (EditorFixture, TheModeTableUsesThePalettesAccents)
{
    EXPECT_EQ (onyx::modeRow (0).accent, kestrel7::glass::Palette::ember);
    EXPECT_EQ (onyx::modeRow (1).accent, kestrel7::glass::Palette::amber);

    // Every mode other than 1 is a Channel.
    for (const auto mode : { -1, 0, 2, 99 })
        EXPECT_EQ (onyx::modeRow (mode).mode, 0) << mode;

    for (const auto mode : { 0, 1 })
        EXPECT_EQ (onyx::modeRow (mode).accentBright, onyx::lighterAccent (onyx::modeRow (mode).accent));
}

TEST_F (EditorFixture, ProcessorCreatesThisEditor)
{
    EXPECT_TRUE (processor.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<OnyxSummingAudioProcessorEditor*> (editor.get()), nullptr);
}

TEST_F (EditorFixture, ModeSwitchOnScreenReplacesTheViewTweensTheAccentAndResizes)
{
    const auto editor = makeEditor();

    if (! showOnScreen (*editor))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    runFrames (*editor, 600.0f); // the first view's entrance plays out
    ASSERT_EQ (editor->getView()->entrance.state, OnyxView::Entrance::finished);

    processor.setMode (1);
    editor->advanceFrame (16.0f);

    auto* bus = dynamic_cast<BusView*> (editor->getView());
    ASSERT_NE (bus, nullptr);
    EXPECT_EQ (bus->entrance.state, OnyxView::Entrance::finished) << "a replacing view shows at once";
    EXPECT_EQ (bus->entrance.groupProgress (0), 1.0f);
    EXPECT_EQ (editor->getWidth(), 940);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), 1700);
    EXPECT_GT (childIndex (*editor, editor->getStatusOverlay()), childIndex (*editor, bus));
    EXPECT_EQ (editor->getStatusOverlay()->chipArea, onyx::statusChipArea (1, 940, false));

    // The accent follows over 280 ms: 16 ms have passed, so it is still on its way.
    const auto& tween = editor->getAccentTween();
    EXPECT_TRUE (tween.isRunning());
    EXPECT_FLOAT_EQ (tween.getDuration(), 280.0f);
    EXPECT_EQ (tween.getTarget(), kestrel7::glass::Palette::amber);
    const auto midway = editor->getOnyxLookAndFeel().getAccent();
    EXPECT_NE (midway, kestrel7::glass::Palette::ember);
    EXPECT_NE (midway, kestrel7::glass::Palette::amber);

    runFrames (*editor, 264.0f, 8.0f);
    EXPECT_FALSE (tween.isRunning());
    EXPECT_EQ (editor->getOnyxLookAndFeel().getAccent().getARGB(), 0xffffa033u);
    EXPECT_EQ (editor->getOnyxLookAndFeel().getAccentBright().getARGB(), 0xffffb867u);

    // And back.
    processor.setMode (0);
    editor->advanceFrame (16.0f);
    EXPECT_NE (dynamic_cast<ChannelView*> (editor->getView()), nullptr);
    EXPECT_EQ (editor->getWidth(), 540);
    EXPECT_EQ (editor->getHeight(), 430);
    EXPECT_EQ (editor->getStatusOverlay()->chipArea, juce::Rectangle<int> (128, 10, 540 - 378, 18));
    EXPECT_TRUE (editor->getAccentTween().isRunning());
    EXPECT_EQ (editor->getAccentTween().getTarget(), kestrel7::glass::Palette::ember);
}

// A switch on screen tweens the accent, and the new view is laid out while the accent is still
// the old mode's: each way, once the tween has played, every knob's value box, focused with its
// text selected, looks as in a window opened in the new mode (the first box of each mode, LOW and
// TONE, goes into <build>/gallery/editor). Resizing is no part of it.
TEST_F (EditorFixture, AfterAModeSwitchEveryValueBoxTakesTheNewModesAccent)
{
    ASSERT_TRUE (juce::File (ONYX_EDITOR_GALLERY_DIR).createDirectory());

    for (const auto to : { 1, 0 })
    {
        const auto from = 1 - to;
        const std::string name = to == 1 ? "bus-low-box" : "channel-tone-box";
        SCOPED_TRACE (name + " after a switch");

        processor.setMode (from);
        auto switched = makeEditor();

        if (! showOnScreen (*switched))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        runFrames (*switched, 600.0f); // the first view's entrance
        processor.setMode (to);
        runFrames (*switched, 600.0f); // the switch and its accent tween
        ASSERT_FALSE (switched->getAccentTween().isRunning());
        ASSERT_EQ (switched->getOnyxLookAndFeel().getAccent(), onyx::modeRow (to).accent);
        const auto afterSwitch = focusedBoxes (*switched);
        switched.reset();

        auto fresh = makeEditor();
        ASSERT_TRUE (showOnScreen (*fresh));
        runFrames (*fresh, 600.0f);
        const auto inFresh = focusedBoxes (*fresh);
        fresh.reset();

        ASSERT_EQ (afterSwitch.size(), to == 1 ? 10u : 3u);
        ASSERT_EQ (afterSwitch.size(), inFresh.size());
        EXPECT_TRUE (onyx::test::writePng (afterSwitch.front(), juce::File (ONYX_EDITOR_GALLERY_DIR).getChildFile (name + "-switched@2x.png")));
        EXPECT_TRUE (onyx::test::writePng (inFresh.front(), juce::File (ONYX_EDITOR_GALLERY_DIR).getChildFile (name + "-fresh@2x.png")));

        for (size_t i = 0; i < inFresh.size(); ++i)
        {
            // The outline's top edge, in the middle, for the message.
            const auto top = juce::Point<int> (inFresh[i].getWidth() / 2, 1);
            EXPECT_TRUE (kestrel7::test::samePixels (afterSwitch[i], inFresh[i]))
                << "box " << i << ": outline " << afterSwitch[i].getPixelAt (top.x, top.y).toDisplayString (true)
                << " after the switch, " << inFresh[i].getPixelAt (top.x, top.y).toDisplayString (true) << " in a fresh window";
        }
    }
}

TEST_F (EditorFixture, ModeSwitchWhileHiddenSetsTheAccentAtOnce)
{
    const auto editor = makeEditor();
    ASSERT_FALSE (editor->isShowingOnScreen());

    processor.setMode (1);
    editor->handleVBlank (now); // a blank while hidden only picks up the mode

    EXPECT_NE (dynamic_cast<BusView*> (editor->getView()), nullptr);
    EXPECT_FALSE (editor->getAccentTween().isRunning());
    EXPECT_EQ (editor->getOnyxLookAndFeel().getAccent(), kestrel7::glass::Palette::amber);
    EXPECT_EQ (editor->getFrameCount(), 0) << "no frame runs while hidden";
    EXPECT_EQ (editor->getWidth(), 940);
}

TEST_F (EditorFixture, ATweenRunningWhenTheWindowHidesJumpsToItsEnd)
{
    const auto editor = makeEditor();

    if (! showOnScreen (*editor))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    processor.setMode (1);
    editor->advanceFrame (16.0f);
    ASSERT_TRUE (editor->getAccentTween().isRunning());

    editor->setVisible (false);
    editor->advanceFrame (16.0f);
    EXPECT_FALSE (editor->getAccentTween().isRunning());
    EXPECT_EQ (editor->getOnyxLookAndFeel().getAccent(), kestrel7::glass::Palette::amber);
}

TEST (StatusChip, SitsByModeAndNeverNarrowerThan70)
{
    struct Case
    {
        int mode, width;
        bool warning;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { 0, 540, false, { 128, 10, 162, 18 } },
        { 0, 900, false, { 128, 10, 522, 18 } },
        { 0, 449, false, { 128, 10, 71, 18 } },
        { 0, 448, false, { 128, 10, 70, 18 } },
        { 0, 440, false, { 128, 10, 70, 18 } },
        { 0, 100, false, { 128, 10, 70, 18 } },
        { 0, 0, false, { 128, 10, 70, 18 } },
        { 0, 540, true, { 128, 10, 162, 18 } },  // a Channel has no warning
        { 7, 600, false, { 128, 10, 222, 18 } }, // not a Bus: the Channel's rule

        // The Bus: at the right of the header's free stretch, in the middle of the row; above
        // the two-Bus warning where the stretch is too short for both side by side.
        { 1, 940, false, { 620, 12, 160, 20 } },
        { 1, 900, false, { 580, 12, 160, 20 } },
        { 1, 1700, false, { 1380, 12, 160, 20 } },
        { 1, 900, true, { 580, 4, 160, 18 } },
        { 1, 940, true, { 620, 4, 160, 18 } },
        { 1, 1087, true, { 767, 4, 160, 18 } },
        { 1, 1088, true, { 768, 12, 160, 20 } },
        { 1, 1700, true, { 1380, 12, 160, 20 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (onyx::statusChipArea (c.mode, c.width, c.warning), c.expected) << c.mode << " at " << c.width << (c.warning ? " with the warning" : "");
}

TEST_F (EditorFixture, ResizingMovesTheChipWithTheWidth)
{
    const auto editor = makeEditor();

    for (const auto width : { 440, 500, 700, 900 })
    {
        editor->setSize (width, 400);
        EXPECT_EQ (editor->getStatusOverlay()->chipArea, onyx::statusChipArea (0, width, false)) << width;
        EXPECT_EQ (editor->getView()->getBounds(), editor->getLocalBounds());
    }
}

TEST_F (EditorFixture, CallbacksThatOutliveTheEditorDoNothing)
{
    auto editor = makeEditor();
    ASSERT_TRUE (processor.onRemoteGestureBegin);

    // Copies of everything the editor handed out that a host or a menu may keep.
    const auto remoteGesture = processor.onRemoteGestureBegin;
    const auto optionsItems = editor->getView()->optionsItems;
    ASSERT_TRUE (optionsItems);

    juce::PopupMenu menu;
    optionsItems (menu);
    const auto actions = actionsOf (menu);
    ASSERT_GE (actions.size(), 2u) << "the OPTIONS items";

    const auto settings = kestrel7::ui::detail::SharedSettingsFile::getInstance();
    const auto tooltipsBefore = settings->getBoolValue (kestrel7::ui::detail::SharedSettingsFile::showTooltipsKey, true);

    remoteGesture(); // while the editor lives: handed to the view, which has no edit to drop

    editor.reset();
    EXPECT_FALSE (processor.onRemoteGestureBegin) << "the editor clears its slot";

    remoteGesture();

    juce::PopupMenu late;
    optionsItems (late);
    EXPECT_EQ (late.getNumItems(), 0) << "a gone editor adds no items";

    for (const auto& action : actions)
        action();

    EXPECT_EQ (settings->getBoolValue (kestrel7::ui::detail::SharedSettingsFile::showTooltipsKey, true), tooltipsBefore)
        << "a menu item chosen after the editor closed changes nothing";
}

TEST_F (EditorFixture, OptionsItemsWorkWhileTheEditorLives)
{
    const auto editor = makeEditor();
    const auto tooltipsWereOn = editor->getUiOptions().areTooltipsEnabled();

    juce::PopupMenu menu;
    editor->getView()->optionsItems (menu);
    const auto actions = actionsOf (menu);
    ASSERT_FALSE (actions.empty());

    actions.front()(); // "Show tooltips"
    EXPECT_NE (editor->getUiOptions().areTooltipsEnabled(), tooltipsWereOn);
    actions.front()();
    EXPECT_EQ (editor->getUiOptions().areTooltipsEnabled(), tooltipsWereOn);
}

// Writes the three longest tooltips into <build>/gallery/editor, for looking at.
TEST_F (EditorFixture, EveryTooltipShowsAllItsLinesInItsCardAtEveryScale)
{
    juce::StringArray tips;

    for (const auto mode : { 0, 1 })
    {
        processor.setMode (mode);
        const auto editor = makeEditor();
        editor->showShortcutSheet();
        collectTooltips (*editor, tips);
    }

    // The hints that replace a value box's tooltip while its text is invalid.
    tips.add ("Invalid trim. Enter a number from -12 to +12 dB; Escape cancels.");
    tips.add ("Invalid value. Enter -100.0 dB to +12.0 dB");
    tips.removeEmptyStrings();
    ASSERT_GT (tips.size(), 20);

    std::sort (tips.begin(), tips.end(), [] (const juce::String& a, const juce::String& b) { return a.length() > b.length(); });

    const juce::File folder (ONYX_EDITOR_GALLERY_DIR);
    ASSERT_TRUE (folder.createDirectory());

    kestrel7::ui::GlassTooltipWindow window (nullptr, 700);
    auto& look = window.getLookAndFeel();

    for (int i = 0; i < tips.size(); ++i)
    {
        const auto& tip = tips[i];
        const auto card = look.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 1600, 1200 });

        for (const auto scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        {
            // Room below the card: a line that did not fit would be drawn there.
            juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) card.getWidth() * scale),
                               juce::roundToInt ((float) (card.getHeight() + 40) * scale), true);
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                look.drawTooltip (g, tip, card.getWidth(), card.getHeight());
            }

            int inkBelow = 0;

            for (int y = (int) std::ceil ((float) card.getHeight() * scale); y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    inkBelow += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

            EXPECT_EQ (inkBelow, 0) << "scale " << scale << ": " << tip;

            if (i < 3 && scale == 1.0f)
            {
                const auto file = folder.getChildFile ("tooltip-" + juce::String (i + 1) + ".png");
                file.deleteFile();
                juce::FileOutputStream out (file);
                ASSERT_TRUE (out.openedOk());
                EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            }
        }
    }
}
