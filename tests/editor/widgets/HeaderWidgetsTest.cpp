/*
 * Tests two header widgets: a switch that shows CHANNEL or BUS and a chip that opens a group menu.
 * The ModeSwitch fixture records every mode the switch reports through onModeChosen, and the tests
 * feed it easing frames, clicks, keys and focus or visibility changes. Calling setBus only moves
 * what is shown. Only a user action produces a choice. The GroupChip fixture installs a handler
 * factory that records menu results, plus option items of its own. Its tests inspect the built
 * menu, pass results through the chip's result callback, call that callback after the chip is
 * destroyed, and open real menus when a display exists.
 */
#include "editor/widgets/GroupChip.h"
#include "editor/widgets/ModeSwitch.h"

#include "editor/Display.h"

#include "helpers/MessagePump.h"

#include "kestrel7/ParameterFixture.h"

#include <gtest/gtest.h>

#include <vector>

using kestrel7::test::mouseEventAt;
using onyx::widgets::GroupChip;
using onyx::widgets::ModeSwitch;

namespace
{
// A mouse-down only counts as a press when it carries this modifier; the right-button case in the
// Clicks test relies on that.
const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

class ModeSwitchTest : public ::testing::Test
{
protected:
    ModeSwitchTest()
    {
        // At 160 px wide, the cases treat x = 20 as the CHANNEL half and x = 120 as the BUS half,
        // and x = 170 lies outside; y = 13 is the middle of the 26 px height.
        modeSwitch.setBounds (0, 0, 160, 26);
        // Each reported choice is appended in order; true means BUS.
        modeSwitch.onModeChosen = [this] (bool bus) { chosen.push_back (bus); };
    }

    // The release carries no button modifiers and is given at the same y as the press, so only the
    // two x positions decide the outcome.
    void click (float pressX, float releaseX)
    {
        modeSwitch.mouseDown (mouseEventAt (modeSwitch, { pressX, 13.0f }, leftButton));
        modeSwitch.mouseUp (mouseEventAt (modeSwitch, { releaseX, 13.0f }, {}));
    }

    ModeSwitch modeSwitch;
    std::vector<bool> chosen;
};
} // namespace

TEST_F (ModeSwitchTest, TheKnobGlidesThirtyPercentPerFrameAndStopsShortOfItsTarget)
{
    modeSwitch.setBus (true);
    // Counts only the calls that actually moved the knob, so the loop measures how many frames the
    // glide lasts.
    int frames = 0;

    for (int i = 0; i < 100; ++i)
    {
        const auto before = modeSwitch.getKnobPosition();
        modeSwitch.easeStep();

        if (modeSwitch.getKnobPosition() != before)
            ++frames;
    }

    // Each frame closes 30 % of the gap, so after 17 moves the gap is 0.7^17 ≈ 0.0023 and the knob
    // rests at about 0.9977; from there easeStep no longer changes it, even over 83 more calls.
    EXPECT_EQ (frames, 17);
    EXPECT_NEAR (modeSwitch.getKnobPosition(), 0.9977f, 0.0001f);
    EXPECT_LT (modeSwitch.getKnobPosition(), 1.0f);
    // setBus only changes what is shown; it must not call onModeChosen.
    EXPECT_TRUE (chosen.empty()) << "showing a mode is not choosing one";

    // And back: it stops within 0.003 of CHANNEL.
    modeSwitch.setBus (false);

    // The glide back mirrors the first one and also stops short, this time just above 0.
    for (int i = 0; i < 100; ++i)
        modeSwitch.easeStep();

    EXPECT_LE (modeSwitch.getKnobPosition(), 0.003f);
    EXPECT_GT (modeSwitch.getKnobPosition(), 0.0f);
}

// A choice is reported only when the press and the release land in the same half, that half is not
// the one already shown, and the release is inside the bounds; every case also leaves isPressed
// false.
TEST_F (ModeSwitchTest, Clicks)
{
    struct Case
    {
        const char* what;
        bool showingBus;
        float pressX, releaseX;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        { "BUS half while CHANNEL is shown", false, 120.0f, 130.0f, { true } },
        { "CHANNEL half while BUS is shown", true, 20.0f, 30.0f, { false } },
        { "press on CHANNEL, release on BUS", false, 20.0f, 130.0f, {} },
        { "press on BUS, release on CHANNEL", true, 130.0f, 20.0f, {} },
        { "the half already shown", false, 20.0f, 25.0f, {} },
        { "released outside", false, 120.0f, 170.0f, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cleared for each case so that the expected list covers only this case's calls.
        chosen.clear();
        modeSwitch.setBus (c.showingBus);
        click (c.pressX, c.releaseX);
        EXPECT_EQ (chosen, c.expected);
        EXPECT_FALSE (modeSwitch.isPressed());
    }

    // A right click is no press.
    chosen.clear();
    modeSwitch.setBus (false);
    // A right-button press registers no press, so the release that follows at the BUS half chooses
    // nothing.
    modeSwitch.mouseDown (mouseEventAt (modeSwitch, { 120.0f, 13.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    modeSwitch.mouseUp (mouseEventAt (modeSwitch, { 120.0f, 13.0f }, {}));
    EXPECT_TRUE (chosen.empty());
}

// Return and Space ask for the mode not shown, and Right asks for BUS; an arrow that points at the
// mode already shown is still consumed, just without a call. Keys with modifiers, letters and Tab
// return false, so they stay free for other handlers.
TEST_F (ModeSwitchTest, Keys)
{
    struct Case
    {
        const char* what;
        bool showingBus;
        juce::KeyPress key;
        bool handled;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        { "Return while BUS asks for CHANNEL", true, juce::KeyPress (juce::KeyPress::returnKey), true, { false } },
        { "Space while CHANNEL asks for BUS", false, juce::KeyPress (juce::KeyPress::spaceKey), true, { true } },
        { "Right asks for BUS", false, juce::KeyPress (juce::KeyPress::rightKey), true, { true } },
        { "Left while CHANNEL: consumed, no call", false, juce::KeyPress (juce::KeyPress::leftKey), true, {} },
        { "Right while BUS: consumed, no call", true, juce::KeyPress (juce::KeyPress::rightKey), true, {} },
        { "Ctrl+Return is not handled", false, juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0), false, {} },
        { "Alt+Right is not handled", false, juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::altModifier, 0), false, {} },
        { "a letter is not handled", false, juce::KeyPress ('b'), false, {} },
        { "Tab is not handled", false, juce::KeyPress (juce::KeyPress::tabKey), false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        chosen.clear();
        modeSwitch.setBus (c.showingBus);
        EXPECT_EQ (modeSwitch.keyPressed (c.key), c.handled);
        EXPECT_EQ (chosen, c.expected);
    }

    // A disabled switch handles no keys at all, not even Return.
    modeSwitch.setEnabled (false);
    EXPECT_FALSE (modeSwitch.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

// Losing focus or being hidden between press and release clears the press, so a release at the
// same BUS spot chooses nothing.
TEST_F (ModeSwitchTest, LosingFocusOrHidingForgetsThePress)
{
    modeSwitch.mouseDown (mouseEventAt (modeSwitch, { 120.0f, 13.0f }, leftButton));
    ASSERT_TRUE (modeSwitch.isPressed());
    modeSwitch.focusLost (juce::Component::focusChangedDirectly);
    modeSwitch.mouseUp (mouseEventAt (modeSwitch, { 120.0f, 13.0f }, {}));
    EXPECT_TRUE (chosen.empty());

    // Made visible first so that the later setVisible (false) is a real change.
    modeSwitch.setVisible (true);
    modeSwitch.mouseDown (mouseEventAt (modeSwitch, { 120.0f, 13.0f }, leftButton));
    modeSwitch.setVisible (false);
    modeSwitch.mouseUp (mouseEventAt (modeSwitch, { 120.0f, 13.0f }, {}));
    EXPECT_TRUE (chosen.empty());
}

//==============================================================================
namespace
{
// The chip is held on the heap so that one test can destroy it while a result callback is still
// alive.
class GroupChipTest : public ::testing::Test
{
protected:
    GroupChipTest()
    {
        chip = std::make_unique<GroupChip>();
        chip->setBounds (0, 0, 90, 26);
        // The factory hands the chip a handler that records each group result it forwards.
        chip->makeMenuHandler = [this] { return [this] (int r) { handled.push_back (r); }; };
        // Option items as the editor adds them: some with ids of their own, some without.
        chip->addExtraItems = [this] (juce::PopupMenu& menu) {
            // A section header is skipped by entriesOf, so it takes no index among the entries.
            menu.addSectionHeader ("OPTIONS");
            // An item with its own action; optionRuns counts how often it runs, so a dismissed
            // menu must leave it at 0.
            menu.addItem ("Show tooltips", [this] { ++optionRuns; });
            menu.addItem (101, "Check for updates");
            // Id 9 lies just past the eight groups, so it checks that a result outside 1 to 8 is
            // not taken for a group.
            menu.addItem (9, "Keyboard shortcuts");
        };
    }

    std::unique_ptr<GroupChip> chip;
    std::vector<int> handled;
    int optionRuns = 0;
};

// One flattened menu item, carrying the three properties the menu test compares.
struct MenuEntry
{
    int id;
    juce::String text;
    bool ticked;
};

// Walks the menu's items and drops headers and separators. Entry i then holds group i + 1 for i <
// 8, followed by the option items.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (! item.isSectionHeader && ! item.isSeparator)
            entries.push_back ({ item.itemID, item.text, item.isTicked });
    }

    return entries;
}
} // namespace

TEST_F (GroupChipTest, TheMenuListsTheEightGroupsWithTheShownOneTickedThenTheOptions)
{
    chip->setGroup (3);
    const auto entries = entriesOf (chip->buildGroupMenu());
    // 11 = 8 groups + the 3 option items added by addExtraItems.
    ASSERT_EQ (entries.size(), 11u);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (entries[(size_t) i].id, i + 1);
        EXPECT_EQ (entries[(size_t) i].text, "Group " + juce::String (i + 1));
        // With group 3 shown, only entry index 2 is ticked.
        EXPECT_EQ (entries[(size_t) i].ticked, i == 2);
    }

    EXPECT_EQ (entries[8].text, "Show tooltips");
}

TEST_F (GroupChipTest, OnlyResultsOneToEightReachTheHandler)
{
    chip->setGroup (3);
    const auto callback = chip->makeResultCallback();

    // Dismissal (0), an action item (-1) and option items with ids of their own (9, 101) are
    // not groups; nothing is clamped into one.
    for (const int r : { 0, -1, 9, 101, 1, 8, 5 })
        callback (r);

    // Only 1, 8 and 5 get through, in the order they were given.
    EXPECT_EQ (handled, (std::vector<int> { 1, 8, 5 }));
    EXPECT_EQ (chip->getGroup(), 3) << "the view, not the chip, changes the group shown";
}

// A callback that runs after its chip is destroyed must not reach the handler.
TEST_F (GroupChipTest, AResultAfterTheChipIsGoneIsDropped)
{
    const auto callback = chip->makeResultCallback();
    chip.reset();
    callback (2);
    EXPECT_TRUE (handled.empty());
}

TEST_F (GroupChipTest, ReturnSpaceAndAClickOpenTheMenuAndDismissingItCallsNothing)
{
    // Menus open as real windows, so without a display the test is skipped.
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display";

    chip->setVisible (true);
    // Putting the chip on the desktop gives it a window that menus can open from.
    chip->addToDesktop (0);

    EXPECT_FALSE (chip->keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (chip->keyPressed (juce::KeyPress ('g')));
    // dismissAllActiveMenus returns false here because the unhandled keys opened no menu.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    EXPECT_TRUE (chip->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // True means Return had opened a menu; dismissing it before the next key keeps one menu from
    // piling onto another.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (chip->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // A left-button click at x = 30 opens the menu as well.
    chip->mouseDown (mouseEventAt (*chip, { 30.0f, 10.0f }, leftButton));
    chip->mouseUp (mouseEventAt (*chip, { 30.0f, 10.0f }, {}));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // The dismissed menus deliver their results on the message loop.
    onyx::test::dispatchPendingMessages();

    // Dismissal delivers result 0, which neither counts as a group nor runs the option action.
    EXPECT_TRUE (handled.empty());
    EXPECT_EQ (optionRuns, 0);
    chip->removeFromDesktop();
}
