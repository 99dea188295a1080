#include "editor/EditorTestSupport.h"

#include "editor/PopupMenus.h"
#include "editor/widgets/GroupChip.h"

#include "helpers/ComponentSearch.h"
#include "helpers/MessagePump.h"

#include "kestrel7/glass/Palette.h"

#include "tessel/presets/PresetComboBox.h"

#include <functional>
#include <vector>

using onyx::test::EditorFixture;
using onyx::test::findDescendant;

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

// Writes each menu into <build>/gallery/editor, for looking at.
TEST_F (EditorFixture, EveryMenuTheEditorOpensTakesTheEditorsGlassLook)
{
    const juce::File folder (ONYX_EDITOR_GALLERY_DIR);
    ASSERT_TRUE (folder.createDirectory());

    for (const auto mode : { 0, 1 })
    {
        processor.setMode (mode);
        const auto editor = makeEditor();

        if (! showOnScreen (*editor))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        struct Menu
        {
            const char* name;
            std::function<void()> open;
        };

        auto* chip = findDescendant<onyx::widgets::GroupChip> (*editor);
        ASSERT_NE (chip, nullptr) << mode;

        std::vector<Menu> menus {
            { "group", [chip] { chip->showGroupMenu(); } },
            { "options",
              [&editor] {
                  juce::PopupMenu menu;
                  editor->getView()->optionsItems (menu);
                  onyx::showMenuFrom (*editor->getView(), menu);
              } },
        };

        if (mode == 1)
        {
            auto* presetBox = findDescendant<tessel::presets::PresetComboBox> (*editor);
            ASSERT_NE (presetBox, nullptr);
            menus.push_back ({ "preset", [presetBox] { presetBox->showPopup(); } });
        }

        for (const auto& menu : menus)
        {
            const auto what = std::string (menu.name) + " menu of mode " + std::to_string (mode);
            menu.open();
            ASSERT_EQ (openMenus(), 1) << what;
            auto* window = juce::ModalComponentManager::getInstance()->getModalComponent (0);
            ASSERT_NE (window, nullptr) << what;

            EXPECT_EQ (&window->getLookAndFeel(), &editor->getOnyxLookAndFeel()) << what;
            EXPECT_EQ (window->findColour (juce::PopupMenu::backgroundColourId), kestrel7::glass::Palette::field) << what;

            // Drawn in those colours: just inside the outline the menu is the glass field colour.
            const auto shot = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            EXPECT_EQ (shot.getPixelAt (1, shot.getHeight() / 2).withAlpha (1.0f), kestrel7::glass::Palette::field) << what;

            const auto file = folder.getChildFile ((mode == 1 ? "bus-" : "channel-") + juce::String (menu.name) + "-menu.png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));

            juce::PopupMenu::dismissAllActiveMenus();
            onyx::test::dispatchPendingMessages();
        }

        editor->removeFromDesktop();
    }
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
