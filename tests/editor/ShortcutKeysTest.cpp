#include "editor/EditorTestSupport.h"

#include "helpers/ComponentSearch.h"
#include "helpers/EditorProbe.h"
#include "helpers/PngFiles.h"
#include "helpers/RealInput.h"

#include "editor/rack/LaneRack.h"
#include "editor/widgets/GroupChip.h"

#include "engine/Parameters.h"

#include "kestrel7/glass/Palette.h"

#include <functional>
#include <memory>
#include <vector>

using onyx::test::EditorFixture;
using onyx::test::findDescendant;

namespace
{
using juce::KeyPress;
using juce::ModifierKeys;

/** What the four key actions can change. */
struct Toggles
{
    bool solo, mute, usingB, bypass;

    bool operator== (const Toggles& o) const
    {
        return solo == o.solo && mute == o.mute && usingB == o.usingB && bypass == o.bypass;
    }
};

Toggles readToggles (OnyxSummingAudioProcessor& p)
{
    return { p.isSoloed(), p.parameters.getParameter (onyx::ids::mute)->getValue() > 0.5f, p.isUsingB(),
             p.parameters.getParameter (onyx::ids::bypass)->getValue() > 0.5f };
}

std::string describe (const Toggles& t)
{
    return std::string ("solo ") + (t.solo ? "1" : "0") + " mute " + (t.mute ? "1" : "0") + " B " + (t.usingB ? "1" : "0")
           + " bypass " + (t.bypass ? "1" : "0");
}

/** Records a parameter's gestures and values as the host sees them: "begin", "0", "1", "end". */
struct HostLog : public juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override { events.push_back (v > 0.5f ? "1" : "0"); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    std::vector<std::string> events;
};

/** A view that will not settle its edits, as when a value box holds text it cannot accept. */
struct RefusingView : public onyx::OnyxView
{
    void tick (float) override {}
    void applyEntrance() override {}
    bool settleEdits() override
    {
        ++settleCalls;
        return false;
    }

    int settleCalls = 0;
};

const juce::String shortcutsItem = juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6");

std::function<void()> menuAction (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().action;

    return {};
}
} // namespace

//==============================================================================
TEST_F (EditorFixture, TheGuideHasTheKitsControlsThenTheProductsRows)
{
    const auto editor = makeEditor();
    const auto& rows = editor->getShortcuts().entries;
    ASSERT_EQ (rows.size(), 7u + 13u);

    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (rows[i].section, "CONTROLS") << i;

    struct Row
    {
        const char* keys;
        const char* description;
        int keyCode; // 0: a gesture row without key press or action
    };

    const Row product[] = {
        { "Drag a lane trim", "Ride that Channel's trim from the Bus, anchored", 0 },
        { "ALT + wheel", "Over lane trim: 0.5 dB; SHIFT = 0.1 dB", 0 },
        { "Double-click a trim", "Reset that lane's trim to 0 dB", 0 },
        { "Double-click a lane name", "Rename the lane; ENTER commits, ESC cancels", 0 },
        { "Wheel over the rack", "Scroll the lanes", 0 },
        { "TRACKS: UP / DOWN", "Select a lane; LEFT / RIGHT adjusts trim, SHIFT fine", 0 },
        { "TRACKS: ENTER / F2", "Enter exact trim / rename the selected lane", 0 },
        { "TRACKS: SPACE", "Solo the selected lane in its group", 0 },
        { "S", "Solo this Channel in its group (Channel window)", 's' },
        { "M", "Mute this Channel (Channel window)", 'm' },
        { "A", "Toggle A/B (Bus window)", 'a' },
        { "B", "Toggle bypass", 'b' },
        { "?", "Open this shortcut sheet", 0 },
    };

    for (size_t i = 0; i < 13; ++i)
    {
        const auto& row = rows[7 + i];
        EXPECT_EQ (row.section, "ONYX SUMMING") << i;
        EXPECT_EQ (row.keys, juce::String (product[i].keys)) << i;
        EXPECT_EQ (row.description, juce::String (product[i].description)) << i;
        EXPECT_EQ ((bool) row.action, product[i].keyCode != 0) << i;

        if (product[i].keyCode == 0)
        {
            EXPECT_TRUE (row.keyPresses.isEmpty()) << i;
            continue;
        }

        ASSERT_EQ (row.keyPresses.size(), 1) << i;
        EXPECT_EQ (row.keyPresses[0], KeyPress (product[i].keyCode, ModifierKeys(), 0)) << i;
    }
}

TEST_F (EditorFixture, EachModeTakesItsKeysInEitherCaseAndOnlyWithoutModifiers)
{
    const auto shift = ModifierKeys::shiftModifier;

    struct Key
    {
        const char* what;
        KeyPress key;
        bool taken;
        Toggles channelChange, busChange; // which toggles flip, per mode
    };

    const Toggles none { false, false, false, false };
    const Toggles solo { true, false, false, false };
    const Toggles mute { false, true, false, false };
    const Toggles ab { false, false, true, false };
    const Toggles bypass { false, false, false, true };

    const Key keys[] = {
        { "s", KeyPress ('s', 0, 's'), true, solo, none },
        { "S (caps lock)", KeyPress ('S', 0, 'S'), true, solo, none },
        { "s without a character", KeyPress ('s'), true, solo, none },
        { "m", KeyPress ('m', 0, 'm'), true, mute, none },
        { "M", KeyPress ('M', 0, 'M'), true, mute, none },
        { "a", KeyPress ('a', 0, 'a'), true, none, ab },
        { "A", KeyPress ('A', 0, 'A'), true, none, ab },
        { "b", KeyPress ('b', 0, 'b'), true, bypass, bypass },
        { "B", KeyPress ('B', 0, 'B'), true, bypass, bypass },
        { "Shift+S", KeyPress ('S', shift, 'S'), false, none, none },
        { "Ctrl+S", KeyPress ('s', ModifierKeys::ctrlModifier, 0), false, none, none },
        { "Alt+S", KeyPress ('s', ModifierKeys::altModifier, 's'), false, none, none },
        { "Shift+B", KeyPress ('B', shift, 'B'), false, none, none },
        { "x", KeyPress ('x', 0, 'x'), false, none, none },
        { "Esc without a sheet", KeyPress (KeyPress::escapeKey), false, none, none },
    };

    for (const auto mode : { 0, 1 })
    {
        processor.setMode (mode);
        const auto editor = makeEditor();

        for (const auto& k : keys)
        {
            const auto before = readToggles (processor);
            EXPECT_EQ (editor->keyPressed (k.key), k.taken) << "mode " << mode << " " << k.what;

            const auto after = readToggles (processor);
            const auto& change = mode == 0 ? k.channelChange : k.busChange;
            const Toggles expected { before.solo != change.solo, before.mute != change.mute,
                                     before.usingB != change.usingB, before.bypass != change.bypass };
            EXPECT_TRUE (after == expected) << "mode " << mode << " " << k.what << ": " << describe (after)
                                            << ", expected " << describe (expected);
        }

        EXPECT_EQ (editor->getShortcutSheet(), nullptr) << "no key here opens the sheet";
    }
}

TEST_F (EditorFixture, MuteKeyIsOneHostGesturePerPress)
{
    const auto editor = makeEditor();
    auto* muteParameter = processor.parameters.getParameter (onyx::ids::mute);
    muteParameter->setValueNotifyingHost (1.0f);

    HostLog log;
    muteParameter->addListener (&log);

    ASSERT_TRUE (editor->keyPressed (KeyPress ('m', 0, 'm')));
    EXPECT_EQ (log.events, (std::vector<std::string> { "begin", "0", "end" }));
    EXPECT_EQ (muteParameter->getValue(), 0.0f);

    log.events.clear();
    ASSERT_TRUE (editor->keyPressed (KeyPress ('m', 0, 'm')));
    EXPECT_EQ (log.events, (std::vector<std::string> { "begin", "1", "end" }));
    EXPECT_EQ (muteParameter->getValue(), 1.0f);

    muteParameter->removeListener (&log);
}

TEST_F (EditorFixture, ABKeyLeavesTheSlotsAloneWhenTheViewRefusesToSettle)
{
    processor.setMode (1);
    const auto editor = makeEditor();
    const auto wasB = processor.isUsingB();

    auto refusing = std::make_unique<RefusingView>();
    auto* view = refusing.get();
    onyx::test::EditorProbe::replaceView (*editor, std::move (refusing));

    EXPECT_TRUE (editor->keyPressed (KeyPress ('a', 0, 'a'))) << "the key is still taken";
    EXPECT_EQ (view->settleCalls, 1);
    EXPECT_EQ (processor.isUsingB(), wasB);
}

TEST_F (EditorFixture, AFocusedTextEditorTakesEveryKeyFirst)
{
    const auto editor = makeEditor();

    if (! showOnScreen (*editor))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    juce::TextEditor box;
    editor->addAndMakeVisible (box);
    box.setBounds (10, 100, 200, 24);
    box.grabKeyboardFocus();
    ASSERT_TRUE (box.hasKeyboardFocus (false));

    const auto before = readToggles (processor);

    for (const auto& key : { KeyPress ('s', 0, 's'), KeyPress ('m', 0, 'm'), KeyPress ('a', 0, 'a'), KeyPress ('b', 0, 'b'),
                             KeyPress ('?', ModifierKeys::shiftModifier, '?') })
        EXPECT_FALSE (editor->keyPressed (key)) << key.getTextDescription();

    // Typed through the window, the characters land in the box.
    auto* peer = editor->getPeer();
    for (const auto c : juce::String ("smab?"))
        peer->handleKeyPress ((int) c, c);

    EXPECT_EQ (box.getText(), "smab?");
    EXPECT_TRUE (readToggles (processor) == before) << describe (readToggles (processor));
    EXPECT_EQ (editor->getShortcutSheet(), nullptr);

    editor->removeChildComponent (&box);
    editor->removeFromDesktop();
}

TEST_F (EditorFixture, QuestionMarkOpensTheSheetOverTheWindowAndARebuildKeepsItInFront)
{
    const auto editor = makeEditor();

    if (! showOnScreen (*editor))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // "?" opens the sheet whatever modifiers make the character.
    ASSERT_TRUE (editor->keyPressed (KeyPress ('/', ModifierKeys::shiftModifier, '?')));
    auto* sheet = editor->getShortcutSheet();
    ASSERT_NE (sheet, nullptr);

    const auto checkInFront = [&] (const char* when) {
        EXPECT_TRUE (sheet->isVisible()) << when;
        EXPECT_EQ (sheet->getBounds(), editor->getLocalBounds()) << when;
        // In front of the view and the overlay; only always-on-top children (the tooltip
        // window) may lie above it.
        const auto index = editor->getIndexOfChildComponent (sheet);
        EXPECT_GT (index, editor->getIndexOfChildComponent (editor->getView())) << when;
        EXPECT_GT (index, editor->getIndexOfChildComponent (editor->getStatusOverlay())) << when;

        for (int i = index + 1; i < editor->getNumChildComponents(); ++i)
            EXPECT_TRUE (editor->getChildComponent (i)->isAlwaysOnTop()) << when;

        EXPECT_TRUE (sheet->hasKeyboardFocus (true)) << when;
        EXPECT_EQ (sheet->getList().rows.size(), editor->getShortcuts().entries.size()) << when;
        EXPECT_EQ (sheet->getCard(), kestrel7::ui::ShortcutSheet::cardBounds (editor->getWidth(), editor->getHeight(),
                                                                              kestrel7::ui::ShortcutSheet::listContentHeight (sheet->getList().rows, kestrel7::ui::ShortcutSheet::listWidthFor (editor->getWidth()))))
            << when;
    };

    checkInFront ("opened");

    // While it is open only Esc is used: the action keys are left for the host.
    const auto before = readToggles (processor);

    for (const auto& key : { KeyPress ('s', 0, 's'), KeyPress ('b', 0, 'b'), KeyPress ('?', ModifierKeys::shiftModifier, '?') })
        EXPECT_FALSE (editor->keyPressed (key)) << key.getTextDescription();

    EXPECT_TRUE (readToggles (processor) == before) << describe (readToggles (processor));
    EXPECT_TRUE (sheet->isVisible());

    EXPECT_TRUE (editor->keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_FALSE (sheet->isVisible());

    // Opened again from the OPTIONS menu, then the mode changes: the new view goes behind it.
    juce::PopupMenu menu;
    editor->addOptionsItems (menu);
    const auto open = menuAction (menu, shortcutsItem);
    ASSERT_TRUE (open);
    open();
    EXPECT_EQ (editor->getShortcutSheet(), sheet) << "one sheet for the editor's life";
    checkInFront ("reopened");

    processor.setMode (1);
    editor->advanceFrame (16.0f);
    ASSERT_EQ (editor->getShownMode(), 1);
    EXPECT_EQ (editor->getWidth(), 940);
    checkInFront ("after the view rebuild");

    editor->removeFromDesktop();
}

TEST_F (EditorFixture, KeyActionsAndTheMenuActionOutliveTheEditorHarmlessly)
{
    auto editor = makeEditor();

    // Every copy of an action that may outlive the editor: the rows, the rows as the sheet holds
    // them, and the menu item.
    const auto rows = editor->getShortcuts().entries;
    editor->showShortcutSheet();
    const auto sheetRows = editor->getShortcutSheet()->getList().rows;

    juce::PopupMenu menu;
    editor->addOptionsItems (menu);
    const auto open = menuAction (menu, shortcutsItem);
    ASSERT_TRUE (open);

    // While the editor lives the B row's copy toggles bypass.
    const auto bypassRow = [] (const std::vector<kestrel7::ui::ShortcutList::Entry>& list) {
        for (const auto& row : list)
            if (row.keys == "B")
                return row.action;

        return std::function<void()>();
    };

    ASSERT_TRUE (bypassRow (rows));
    const auto bypassBefore = readToggles (processor).bypass;
    bypassRow (sheetRows)();
    EXPECT_NE (readToggles (processor).bypass, bypassBefore);

    editor.reset();

    // Each copy on its own: two live toggles in a row would cancel out.
    for (const auto* list : { &rows, &sheetRows })
    {
        const auto before = readToggles (processor);

        for (const auto& row : *list)
            if (row.action)
                row.action();

        EXPECT_TRUE (readToggles (processor) == before) << describe (readToggles (processor));
    }

    // The menu item finds its editor gone and runs nothing (a sanitizer build sees any touch).
    open();
}

// Keys and clicks made at the display, as a person makes them: they reach the sheet through the
// window's focus and the pointer, whatever else the window holds.
TEST_F (EditorFixture, RealEscClosesTheSheetAtTheFirstPressAndARealClickOutsideClosesIt)
{
    using onyx::test::RealInput;

    RealInput input;

    for (const auto mode : { 1, 0 })
    {
        SCOPED_TRACE (mode == 1 ? "Bus window" : "Channel window");
        processor.setMode (mode);
        const auto editor = makeEditor();

        if (! input.isAvailable() || ! showOnScreen (*editor))
            GTEST_SKIP() << "needs a display with XTest (run under xvfb-run)";

        const auto sheetShowing = [&editor] {
            auto* sheet = editor->getShortcutSheet();
            return sheet != nullptr && sheet->isVisible();
        };

        const auto screen = editor->getScreenBounds();
        input.moveMouseTo (screen.getCentre());

        // Opened at once, as the window appears; the first Esc closes it.
        editor->showShortcutSheet();
        input.pressKey (RealInput::escapeKey);
        EXPECT_TRUE (RealInput::pumpUntil ([&] { return ! sheetShowing(); })) << "the first Esc after the window opened";

        // Opened and closed by keys, over and over: every first Esc closes it.
        int missedEsc = 0, missedOpen = 0;

        for (int i = 0; i < 25; ++i)
        {
            input.pressKey (RealInput::slashKey, true);

            if (! RealInput::pumpUntil (sheetShowing))
            {
                ++missedOpen;
                editor->showShortcutSheet();
            }

            input.pressKey (RealInput::escapeKey);

            if (! RealInput::pumpUntil ([&] { return ! sheetShowing(); }))
            {
                ++missedEsc;
                editor->getShortcutSheet()->dismiss();
            }
        }

        EXPECT_EQ (missedOpen, 0) << "real ? presses that did not open the sheet";
        EXPECT_EQ (missedEsc, 0) << "real Esc presses that did not close the sheet";

        // The window gets the focus back after the sheet opened: the platform hands it to the
        // control that had it when the window lost it, here the Bus's lane rack (its own Esc ends a
        // trim ride). The sheet still gets the first Esc.
        if (auto* rack = findDescendant<LaneRack> (*editor); rack != nullptr && rack->isBusRack())
        {
            for (int i = 0; i < 3; ++i)
            {
                rack->grabKeyboardFocus();
                ASSERT_TRUE (rack->hasKeyboardFocus (false));
                input.takeFocusAway();
                ASSERT_TRUE (RealInput::pumpUntil ([] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }));

                editor->showShortcutSheet();
                editor->getPeer()->grabFocus(); // as the window manager gives it back
                ASSERT_TRUE (RealInput::pumpUntil ([&] { return editor->getPeer()->isFocused(); }));

                // The window's focus-in hands the keys to a control of the window again.
                ASSERT_TRUE (RealInput::pumpUntil ([] { return juce::Component::getCurrentlyFocusedComponent() != nullptr; }, 5000));

                input.pressKey (RealInput::escapeKey);
                EXPECT_TRUE (RealInput::pumpUntil ([&] { return ! sheetShowing(); })) << "the first Esc after the window got the focus back";

                if (sheetShowing())
                    editor->getShortcutSheet()->dismiss();
            }
        }

        // Opened from the OPTIONS menu of the group chip, all by clicks: the chip took the focus
        // when it was pressed, and the menu gives it back when it closes.
        auto* chip = findDescendant<onyx::widgets::GroupChip> (*editor);
        ASSERT_NE (chip, nullptr);

        for (int i = 0; i < 3; ++i)
        {
            input.clickAt (chip->getScreenBounds().getCentre());
            auto* modal = juce::ModalComponentManager::getInstance();
            ASSERT_TRUE (RealInput::pumpUntil ([modal] { return modal->getNumModalComponents() > 0; })) << "the menu opens";
            const auto openedAt = juce::Time::getMillisecondCounter();
            auto* menuWindow = modal->getModalComponent (0);
            ASSERT_NE (menuWindow, nullptr);
            ASSERT_GT (menuWindow->getNumChildComponents(), 0);
            // The last item is "Keyboard shortcuts...".
            auto* item = menuWindow->getChildComponent (menuWindow->getNumChildComponents() - 1);
            // The menu takes a press only over the item it has seen the pointer on, and not in its
            // first quarter second (it takes a release then for the end of the press that opened
            // it).
            input.moveMouseTo (item->getScreenBounds().getCentre());
            ASSERT_TRUE (RealInput::pumpUntil ([item, openedAt] {
                return item->isMouseOver() && juce::Time::getMillisecondCounter() > openedAt + 300;
            },
                                               5000))
                << "the menu never saw the pointer over its item";
            input.clickAt (item->getScreenBounds().getCentre());
            ASSERT_TRUE (RealInput::pumpUntil (sheetShowing)) << "the menu item opens the sheet";
            RealInput::pumpFor (100);

            input.pressKey (RealInput::escapeKey);
            EXPECT_TRUE (RealInput::pumpUntil ([&] { return ! sheetShowing(); })) << "the first Esc after the menu opened the sheet";

            if (sheetShowing())
                editor->getShortcutSheet()->dismiss();
        }

        // Clicks: on the card nothing happens, outside it the sheet closes at the first click.
        editor->showShortcutSheet();
        auto* sheet = editor->getShortcutSheet();
        const auto card = sheet->getCard() + screen.getPosition();

        for (const auto& inside : { card.getCentre(), juce::Point<int> (card.getX() + 60, card.getY() + 20) })
        {
            const auto clicks = juce::Desktop::getInstance().getMouseButtonClickCounter();
            input.clickAt (inside);
            ASSERT_TRUE (RealInput::pumpUntil ([&] { return juce::Desktop::getInstance().getMouseButtonClickCounter() > clicks; }))
                << "the click never arrived";
            RealInput::pumpUntil ([&] { return ! sheetShowing(); }, 100); // give a wrong close its chance
            EXPECT_TRUE (sheetShowing()) << "a click on the card";
        }

        for (const auto& outside : { juce::Point<int> (screen.getX() + 8, screen.getY() + 8),
                                     juce::Point<int> (card.getCentreX(), card.getBottom() + 6),
                                     juce::Point<int> (card.getX() - 6, card.getCentreY()),
                                     juce::Point<int> (screen.getRight() - 4, screen.getBottom() - 4) })
        {
            editor->showShortcutSheet();
            input.clickAt (outside);
            EXPECT_TRUE (RealInput::pumpUntil ([&] { return ! sheetShowing(); })) << "a click outside at " << outside.toString();
            input.moveMouseTo (screen.getCentre());

            // A tooltip that appears meanwhile must not stand in the way of the next click either:
            // it is given the time to appear.
            RealInput::pumpUntil ([&editor] {
                auto* tip = editor->getUiOptions().getTooltipWindow();
                return tip == nullptr || tip->isVisible();
            },
                                  3000);
        }

        editor->removeFromDesktop();
    }
}

// Writes the open sheet over both views into <build>/gallery/editor, for looking at.
TEST_F (EditorFixture, TheOpenSheetIsPicturedOverBothViews)
{
    const juce::File folder (ONYX_EDITOR_GALLERY_DIR);
    ASSERT_TRUE (folder.createDirectory());

    for (const auto mode : { 0, 1 })
    {
        processor.setMode (mode);
        const auto editor = makeEditor();

        if (! showOnScreen (*editor))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        runFrames (*editor, 600.0f);
        const auto plain = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        editor->showShortcutSheet();
        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto card = editor->getShortcutSheet()->getCard();

        // Outside the card the view is dimmed; inside, the card covers the glow.
        const juce::Point<int> corner (card.getX() / 2, card.getY() / 2);
        EXPECT_LT (shot.getPixelAt (corner.x, corner.y).getBrightness(), plain.getPixelAt (corner.x, corner.y).getBrightness())
            << mode;
        EXPECT_LT (shot.getPixelAt (card.getRight() - 4, card.getCentreY()).getBrightness(), 0.12f) << mode;

        const auto file = folder.getChildFile (mode == 1 ? "bus-shortcuts.png" : "channel-shortcuts.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));

        editor->removeFromDesktop();
    }
}

// Two instances' windows: an open sheet holds the other window back in nothing. Bringing that
// window to the front leaves it in front, and closing its own sheet does not raise the first.
TEST_F (EditorFixture, AnOpenSheetHoldsNoOtherWindowBack)
{
    OnyxSummingAudioProcessor otherProcessor { registry };
    const auto first = makeEditor();
    const auto second = std::make_unique<OnyxSummingAudioProcessorEditor> (otherProcessor, [this] { return now; });

    if (! showOnScreen (*first) || ! showOnScreen (*second))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    second->setTopLeftPosition (first->getScreenX() + 40, first->getScreenY() + 40);

    const auto frontWindow = [] {
        auto& desktop = juce::Desktop::getInstance();
        return desktop.getNumComponents() > 0 ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
    };

    first->showShortcutSheet();
    second->toFront (false);
    EXPECT_EQ (frontWindow(), second.get()) << "the first window's sheet pulled it back in front";

    second->showShortcutSheet();
    second->getShortcutSheet()->dismiss();
    EXPECT_EQ (frontWindow(), second.get()) << "closing the second sheet raised the first window";

    EXPECT_TRUE (first->getShortcutSheet()->isVisible());

    second->removeFromDesktop();
    first->removeFromDesktop();
}

// Writes the sheet at each size and scale into <build>/gallery/editor, for looking at.
TEST_F (EditorFixture, TheSheetShowsEveryDescriptionWholeAtTheChannelWindowsSizes)
{
    using kestrel7::ui::ShortcutSheet;

    const juce::File folder (ONYX_EDITOR_GALLERY_DIR);
    ASSERT_TRUE (folder.createDirectory());

    const auto editor = makeEditor();
    ASSERT_EQ (editor->getShownMode(), 0);

    struct Size
    {
        int width, height;
    };

    // The Channel window's smallest, default and largest sizes.
    for (const auto size : { Size { 440, 350 }, Size { 540, 430 }, Size { 900, 720 } })
    {
        editor->setSize (size.width, size.height);
        ASSERT_EQ (editor->getWidth(), size.width);
        editor->showShortcutSheet();
        auto* sheet = editor->getShortcutSheet();
        ASSERT_NE (sheet, nullptr);
        auto& list = sheet->getList();
        const auto places = ShortcutSheet::placeRows (list.rows, list.getWidth(), list.keyColumnWidth);
        ASSERT_EQ (places.size(), list.rows.size());
        EXPECT_EQ (list.getHeight(), ShortcutSheet::listContentHeight (list.rows, list.getWidth()));

        for (size_t i = 0; i < places.size(); ++i)
        {
            const auto& place = places[i];
            const auto what = juce::String (size.width) + " px, row " + juce::String ((int) i) + ": " + list.rows[i].description;

            // Every word is there, and every line fits the description's box.
            EXPECT_EQ (place.lines.joinIntoString (" "), list.rows[i].description) << what;
            EXPECT_LE (place.description.getRight(), (float) list.getWidth()) << what;
            EXPECT_LE (ShortcutSheet::keyTextWidth (list.rows[i].keys), place.keys.getWidth()) << what;

            for (const auto& line : place.lines)
                EXPECT_LE (ShortcutSheet::descriptionWidth (line), place.description.getWidth()) << what << " / " << line;

            // Below the row before it, wrapped lines and all.
            if (i > 0)
            {
                const auto top = place.header.isEmpty() ? place.keys.getY() : place.header.getY();
                EXPECT_GE (top, places[i - 1].description.getBottom()) << what;
            }
        }

        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto what = juce::String (size.width) + " x " + juce::String (size.height) + " at " + juce::String (scale);

            // The list alone, with room to its right where cut text would have shown it runs on.
            const auto margin = 60;
            juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) (list.getWidth() + margin) * scale),
                               juce::roundToInt ((float) list.getHeight() * scale), true);
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                list.paint (g);
            }

            const auto inked = [&image, scale] (juce::Rectangle<float> area) {
                const auto pixels = (area * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
                int count = 0;

                for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
                    for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                        count += image.getPixelAt (x, y).getAlpha() > 40 ? 1 : 0;

                return count;
            };

            for (size_t i = 0; i < places.size(); ++i)
            {
                const auto& place = places[i];
                const auto row = what + ", row " + juce::String ((int) i);

                // Nothing right of the box, and each line is drawn to its last letter: the few
                // pixels before where the whole line ends hold ink.
                EXPECT_EQ (inked (place.description.withX (place.description.getRight() + 1.0f).withWidth ((float) margin)), 0) << row;

                auto lineTop = place.description.getY();

                for (const auto& line : place.lines)
                {
                    const auto end = place.description.getX() + ShortcutSheet::descriptionWidth (line);
                    EXPECT_GT (inked ({ end - 5.0f, lineTop + 4.0f, 5.0f, 17.0f }), 0) << row << " / " << line;
                    lineTop += (float) ShortcutSheet::lineHeight;
                }
            }
        }

        // The whole sheet over the window, as it shows.
        for (const auto scale : { 1.0f, 2.0f })
        {
            juce::Image picture (juce::Image::ARGB, juce::roundToInt ((float) size.width * scale),
                                 juce::roundToInt ((float) size.height * scale), true);
            juce::Graphics g (picture);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.fillAll (kestrel7::glass::Palette::backdrop);
            sheet->paintEntireComponent (g, false);
            const auto file = "channel-shortcut-sheet-" + juce::String (size.width) + "x" + juce::String (size.height) + "@"
                              + juce::String ((int) scale) + "x.png";
            EXPECT_TRUE (onyx::test::writePng (picture, folder.getChildFile (file)));
        }

        sheet->dismiss();
    }
}
