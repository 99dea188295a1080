#include "EditorTestSupport.h"

#include "helpers/EditorProbe.h"

#include "engine/Parameters.h"

#include <functional>
#include <memory>
#include <vector>

using onyx::test::EditorFixture;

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
                                                                              kestrel7::ui::ShortcutSheet::listContentHeight (sheet->getList().rows)))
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
