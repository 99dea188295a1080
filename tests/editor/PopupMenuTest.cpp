#include "EditorTestSupport.h"

#include "editor/PopupMenus.h"

#include "helpers/MessagePump.h"

using onyx::test::EditorFixture;

namespace
{
int openMenus()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

} // namespace

TEST (PopupMenus, OptionsWatchTheComponentTheMenuOpenedFrom)
{
    auto origin = std::make_unique<juce::Component>();
    const auto options = onyx::menuOptionsFor (*origin);

    EXPECT_EQ (options.getTargetComponent(), origin.get());
    EXPECT_FALSE (options.hasWatchedComponentBeenDeleted());

    origin.reset();
    EXPECT_TRUE (options.hasWatchedComponentBeenDeleted()) << "a late choice is then dropped";
}

TEST_F (EditorFixture, ClosingOneEditorLeavesOtherEditorsMenusOpen)
{
    onyx::group::Registry otherRegistry;
    OnyxSummingAudioProcessor otherProcessor { otherRegistry };
    auto first = makeEditor();
    auto second = std::make_unique<OnyxSummingAudioProcessorEditor> (otherProcessor, [this] { return now; });

    if (! showOnScreen (*first) || ! showOnScreen (*second))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    second->setTopLeftPosition (700, 0); // so the menus can be told apart by where they open
    ASSERT_EQ (openMenus(), 0);

    bool chosenLate = false;

    for (auto* editor : { first.get(), second.get() })
    {
        juce::PopupMenu menu;
        editor->getView()->optionsItems (menu);
        menu.addItem ("probe", [&chosenLate] { chosenLate = true; });
        onyx::showMenuFrom (*editor->getView(), menu);
    }

    ASSERT_EQ (openMenus(), 2);

    // Closing one editor dismisses nothing itself: its own menu notices on its own (it watches
    // the view it opened from, see above), and the other editor's menu stays open.
    first.reset();
    // A host hands the focus to its own window when one plug-in window closes; without a window
    // manager nobody does, and the framework closes every menu of an application left without focus.
    second->toFront (true);
    onyx::test::dispatchPendingMessages();
    bool secondMenuOpen = false;

    for (int i = 0; i < openMenus(); ++i)
        if (auto* menuWindow = juce::ModalComponentManager::getInstance()->getModalComponent (i))
            secondMenuOpen = secondMenuOpen || (menuWindow->isShowing() && menuWindow->getScreenX() >= 700);

    EXPECT_TRUE (secondMenuOpen);
    EXPECT_FALSE (chosenLate);

    second.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    onyx::test::dispatchPendingMessages();
}
