#include "PresetActionsSupport.h"

#include "editor/look/OnyxLookAndFeel.h"
#include "engine/FactoryPrograms.h"
#include "helpers/FontProbe.h"
#include "helpers/PngFiles.h"
#include "tessel/presets/PresetComboBox.h"
#include "tessel/presets/PresetNames.h"

#include <functional>
#include <memory>

using namespace tessel::presets;
using tessel::test::folderListing;
using tessel::test::PresetActionsTest;

namespace
{
constexpr int B = 10000;

/** One item of a menu as a user would see it. */
struct Item
{
    int id;
    std::string text;
    bool enabled;
    bool ticked;
    bool header;
    bool separator;
    const juce::PopupMenu* submenu;
};

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    // The submenu pointers point into the menu: it must outlive the items.
    std::vector<Item> items;

    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text.toStdString(), item.isEnabled, item.isTicked, item.isSectionHeader,
                           item.isSeparator, item.subMenu.get() });
    }

    return items;
}

const Item* findText (const std::vector<Item>& items, const std::string& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;

    return nullptr;
}

/** Delivers posted messages until the condition holds, looking at it between messages. A menu
    must be looked at as soon as it opens: while no window of this process has the focus (none
    here has), a menu closes itself at its timer's first tick, which may be the very next message.
    On Linux one step of the framework's queue delivers every waiting message, including those
    posted meanwhile, so a look after the step can come too late; the look goes into the queue
    itself instead, behind the messages waiting now and ahead of anything they or a timer post.
    Whatever the test needs of that moment must be taken inside the condition. */
bool dispatchUntil (const std::function<bool()>& condition)
{
    if (condition())
        return true;

    struct Look
    {
        std::function<bool()> condition;
        bool done = false, held = false;
    };

    for (int i = 0; i < 1000; ++i)
    {
        const auto look = std::make_shared<Look>();
        look->condition = condition;
        juce::MessageManager::callAsync ([look] {
            if (look->condition)
                look->held = look->condition();

            look->done = true;
        });

        while (! look->done && juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        look->condition = nullptr; // a look still waiting must not outlive the test's variables

        if (look->held)
            return true;
    }

    return condition();
}

using onyx::test::writePng;

class PresetComboBoxTest : public PresetActionsTest
{
protected:
    PresetComboBoxTest()
    {
        for (int i = 0; i < static_cast<int> (onyx::kFactoryPrograms.size()); ++i)
            box.addItem (onyx::kFactoryPrograms[static_cast<std::size_t> (i)].name, i + 1);

        box.controller = controller.get();
        box.setSize (220, 28);
        box.onChange = [this] { ++ownerChanges; };
    }

    ~PresetComboBoxTest() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        onyx::test::dispatchPendingMessages();
    }

    PresetComboBox box;
    int ownerChanges = 0;
};
}

//==============================================================================
TEST_F (PresetComboBoxTest, WithoutUserPresetsThePopupShowsTheFactoryItemsAndADisabledPlaceholder)
{
    box.setSelectedId (3, juce::dontSendNotification);

    const auto menu = box.buildPopupMenu();
    const auto items = itemsOf (menu);

    ASSERT_EQ (items.size(), 9u + 8u);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (items[static_cast<std::size_t> (i)].id, i + 1);
        EXPECT_EQ (items[static_cast<std::size_t> (i)].text, onyx::kFactoryPrograms[static_cast<std::size_t> (i)].name);
        EXPECT_EQ (items[static_cast<std::size_t> (i)].ticked, i + 1 == 3);
    }

    EXPECT_TRUE (items[9].separator);
    EXPECT_TRUE (items[10].header);
    EXPECT_EQ (items[10].text, "User");
    EXPECT_EQ (items[11].id, B);
    EXPECT_EQ (items[11].text, "No saved presets yet");
    EXPECT_FALSE (items[11].enabled);
    EXPECT_TRUE (items[12].separator);
    EXPECT_EQ (items[13].id, B + 1);
    EXPECT_EQ (items[13].text, "Save preset...");
    EXPECT_TRUE (items[13].enabled);

    for (const auto* name : { "Rename preset", "Delete preset" })
    {
        const auto& submenu = items[name == std::string ("Rename preset") ? 14u : 15u];
        EXPECT_EQ (submenu.text, name);
        EXPECT_FALSE (submenu.enabled);
        ASSERT_NE (submenu.submenu, nullptr);
        EXPECT_EQ (submenu.submenu->getNumItems(), 0);
    }

    EXPECT_EQ (items[16].id, B + 2);
    EXPECT_EQ (items[16].text, "Show preset folder");
    EXPECT_TRUE (items[16].enabled);
    EXPECT_TRUE (controller->listedPresets.empty());
}

TEST_F (PresetComboBoxTest, ThePopupListsTheFirst400PresetsInStoreOrderInAllThreePlaces)
{
    for (int i = 0; i < 450; ++i)
    {
        const auto name = "Preset " + std::to_string (1000 + 449 - i); // written in reverse order
        writePreset (name, name + ".tspreset");
    }

    const auto menu = box.buildPopupMenu();
    const auto items = itemsOf (menu);
    const auto expected = controller->getStore().listPresets();
    ASSERT_EQ (expected.size(), 450u);
    ASSERT_EQ (controller->listedPresets.size(), 400u);

    std::vector<std::string> loadNames;
    for (const auto& item : items)
        if (item.id >= B + 100 && item.id < B + 500)
        {
            EXPECT_EQ (item.id, B + 100 + static_cast<int> (loadNames.size()));
            EXPECT_TRUE (item.enabled);
            loadNames.push_back (item.text);
        }

    ASSERT_EQ (loadNames.size(), 400u);
    EXPECT_EQ (loadNames.front(), "Preset 1000");
    EXPECT_EQ (loadNames.back(), "Preset 1399");
    EXPECT_EQ (findText (items, "No saved presets yet"), nullptr);

    for (const auto& [title, offset] : { std::pair { "Rename preset", 500 }, std::pair { "Delete preset", 900 } })
    {
        const auto* submenu = findText (items, title);
        ASSERT_NE (submenu, nullptr);
        EXPECT_TRUE (submenu->enabled);
        const auto inner = itemsOf (*submenu->submenu);
        ASSERT_EQ (inner.size(), 400u);

        for (std::size_t i = 0; i < inner.size(); ++i)
        {
            EXPECT_EQ (inner[i].id, B + offset + static_cast<int> (i));
            EXPECT_EQ (inner[i].text, expected[i].name);
            EXPECT_TRUE (inner[i].enabled);
            EXPECT_FALSE (inner[i].ticked);
        }
    }

    for (std::size_t i = 0; i < 400; ++i)
        EXPECT_EQ (loadNames[i], expected[i].name);
}

TEST_F (PresetComboBoxTest, OnlyTheCurrentUserPresetIsTickedAndAFactoryChoiceClearsIt)
{
    writePreset ("Alpha", "Alpha.tspreset");
    writePreset ("Beta", "Beta.tspreset");
    controller->currentName = "Beta";
    box.setSelectedId (0, juce::dontSendNotification);

    auto menu = box.buildPopupMenu();
    auto items = itemsOf (menu);
    EXPECT_FALSE (findText (items, "Alpha")->ticked);
    EXPECT_TRUE (findText (items, "Beta")->ticked);

    box.handleMenuResult (4); // a factory program
    EXPECT_TRUE (controller->currentName.isEmpty());
    EXPECT_EQ (ownerChanges, 0); // the owner hears of it asynchronously, as from any combo box
    onyx::test::dispatchPendingMessages();
    EXPECT_EQ (ownerChanges, 1);
    EXPECT_EQ (box.getSelectedId(), 4);

    menu = box.buildPopupMenu();
    items = itemsOf (menu);
    EXPECT_FALSE (findText (items, "Alpha")->ticked);
    EXPECT_FALSE (findText (items, "Beta")->ticked);
    EXPECT_TRUE (items[3].ticked);
}

// The settings of one of the owner's items come from no user preset: the configuration keeps no
// name for them, and a load from the user section keeps that preset's.
TEST_F (PresetComboBoxTest, TheOwnersItemsKeepNoPresetNameAndAUserLoadKeepsItsOwn)
{
    writePreset ("Warm", "Warm.tspreset", { { "mix", 0.2f } });
    std::vector<std::optional<std::string>> kept;
    controller->config.storeCurrentName = [&kept] (const std::optional<std::string>& name) { kept.push_back (name); };

    box.buildPopupMenu();
    box.handleMenuResult (B + 100);
    box.handleMenuResult (4); // a factory program
    onyx::test::dispatchPendingMessages();

    EXPECT_EQ (kept, (std::vector<std::optional<std::string>> { "Warm", std::nullopt }));
}

TEST_F (PresetComboBoxTest, ALoadSettlesFirstChangesTheStateOnceAndShowsTheName)
{
    writePreset ("Warm", "Warm.tspreset", { { "mix", 0.2f } });
    std::vector<std::string> steps;
    box.beforeUserAction = [&] {
        steps.push_back ("settle at " + std::to_string (counter()));
        return true;
    };
    controller->config.beforeApply = [&] { steps.push_back ("apply"); };
    box.buildPopupMenu();
    const auto before = counter();

    box.handleMenuResult (B + 100);

    EXPECT_EQ (steps, (std::vector<std::string> { "settle at " + std::to_string (before), "apply" }));
    EXPECT_EQ (counter(), before + 1);
    EXPECT_FLOAT_EQ (valueOf ("mix"), 0.2f);
    EXPECT_EQ (controller->currentName, "Warm");
    EXPECT_EQ (box.getText(), "Warm");
    onyx::test::dispatchPendingMessages();
    EXPECT_EQ (ownerChanges, 0);
}

TEST_F (PresetComboBoxTest, ASettleHookAnsweringFalseCancelsEveryUserCommandSilently)
{
    writePreset ("Warm", "Warm.tspreset", { { "mix", 0.2f } });
    box.buildPopupMenu();
    int settles = 0;
    box.beforeUserAction = [&] {
        ++settles;
        return false;
    };
    const auto values = processorValues();
    const auto before = counter();
    const auto listing = folderListing (folder);

    for (const int id : { B + 100, B + 1, B + 2, B + 500, B + 900 })
        box.handleMenuResult (id);

    EXPECT_EQ (settles, 5);
    EXPECT_EQ (processorValues(), values);
    EXPECT_EQ (counter(), before);
    EXPECT_TRUE (controller->getOpenDialogs().empty());
    EXPECT_TRUE (openedFolders.empty());
    EXPECT_EQ (folderListing (folder), listing);
    EXPECT_TRUE (controller->currentName.isEmpty());
}

TEST_F (PresetComboBoxTest, UserCommandsReachTheirDialogs)
{
    writePreset ("Warm", "Warm.tspreset");
    box.buildPopupMenu();

    const struct
    {
        int id;
        const char* title;
    } cases[] = { { B + 1, "Save preset" }, { B + 500, "Rename preset" }, { B + 900, "Delete preset?" } };

    for (const auto& c : cases)
    {
        box.handleMenuResult (c.id);
        auto* dialog = onlyDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), c.title);
        press (*dialog, "Cancel");
    }

    box.handleMenuResult (B + 2);
    EXPECT_EQ (openedFolders.size(), 1u);

    // Ids in the user range that name nothing do nothing.
    for (const int id : { B + 3, B + 99, B + 101, B + 501, B + 901, B + 1299 })
        box.handleMenuResult (id);

    EXPECT_TRUE (controller->getOpenDialogs().empty());
    EXPECT_EQ (openedFolders.size(), 1u);
    EXPECT_EQ (ownerChanges, 0);
}

// A user preset may bear a factory program's name. Showing it must not select that program's
// item: the menu would tick both, and choosing the program would then load nothing.
TEST_F (PresetComboBoxTest, AUserPresetNamedLikeAFactoryProgramNeitherSelectsNorTicksThatProgram)
{
    writePreset ("Open Air", "Open Air.tspreset", { { "push", 0.52f } });
    box.setSelectedId (2, juce::dontSendNotification);
    box.buildPopupMenu();

    box.handleMenuResult (B + 100);

    EXPECT_EQ (controller->currentName, "Open Air");
    EXPECT_EQ (box.getText(), "Open Air");
    EXPECT_EQ (box.getSelectedId(), 0);
    onyx::test::dispatchPendingMessages();
    EXPECT_EQ (ownerChanges, 0);

    const auto tickedIds = [this] {
        std::vector<int> ids;
        const auto menu = box.buildPopupMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().isTicked)
                ids.push_back (it.getItem().itemID);

        return ids;
    };

    EXPECT_EQ (tickedIds(), std::vector<int> { B + 100 }) << "the user preset alone";

    // The factory program of that name is one choice away.
    box.handleMenuResult (7);
    onyx::test::dispatchPendingMessages();
    EXPECT_EQ (ownerChanges, 1);
    EXPECT_EQ (box.getSelectedId(), 7);
    EXPECT_TRUE (controller->currentName.isEmpty());
    EXPECT_EQ (tickedIds(), std::vector<int> { 7 });
}

// Choosing the program the box already shows loads it again (the user may have turned its knobs
// since): the owner hears of every choice, not only of a new selection.
TEST_F (PresetComboBoxTest, ChoosingTheSelectedFactoryItemAgainTellsTheOwnerEachTime)
{
    box.setSelectedId (2, juce::dontSendNotification);

    for (int choice = 1; choice <= 3; ++choice)
    {
        box.handleMenuResult (2);
        onyx::test::dispatchPendingMessages();
        EXPECT_EQ (ownerChanges, choice);
        EXPECT_EQ (box.getSelectedId(), 2);
        EXPECT_EQ (box.getText(), "Mix Bus Glue");
    }
}

TEST_F (PresetComboBoxTest, ADisabledBoxShowsNothingAndOpensAgainOnceEnabled)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    box.setEnabled (false);

    // Return opens a combo box through the framework, which marks its menu open first.
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    onyx::test::dispatchPendingMessages();
    EXPECT_FALSE (box.isPopupActive());
    EXPECT_EQ (modal.getNumModalComponents(), 0);

    box.setEnabled (true);
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (dispatchUntil ([&] { return modal.getNumModalComponents() == 1; })); // the menu is up

    juce::PopupMenu::dismissAllActiveMenus();
    onyx::test::dispatchPendingMessages();
    EXPECT_FALSE (box.isPopupActive());
    EXPECT_EQ (modal.getNumModalComponents(), 0);
}

TEST_F (PresetComboBoxTest, WithoutAControllerItIsAPlainComboBox)
{
    writePreset ("Warm", "Warm.tspreset");
    box.controller = nullptr;
    controller->currentName = "Warm";

    const auto menu = box.buildPopupMenu();
    EXPECT_EQ (itemsOf (menu).size(), 9u);

    box.handleMenuResult (5);
    onyx::test::dispatchPendingMessages();

    EXPECT_EQ (box.getSelectedId(), 5);
    EXPECT_EQ (ownerChanges, 1);
    EXPECT_EQ (controller->currentName, "Warm");
    EXPECT_TRUE (controller->listedPresets.empty());
}

TEST_F (PresetComboBoxTest, AMenuResultAfterTheBoxIsGoneIsDropped)
{
    writePreset ("Warm", "Warm.tspreset");
    auto doomed = std::make_unique<PresetComboBox>();
    doomed->controller = controller.get();
    doomed->beforeUserAction = [&doomed] {
        doomed.reset(); // the view rebuilt itself while settling
        return true;
    };
    doomed->buildPopupMenu();
    const auto before = counter();

    doomed->handleMenuResult (B + 100);

    EXPECT_EQ (doomed, nullptr);
    EXPECT_EQ (counter(), before);
    EXPECT_TRUE (controller->currentName.isEmpty());
}

//==============================================================================
TEST_F (PresetComboBoxTest, PicturesOfTheClosedBoxAndItsPopup)
{
    const juce::File gallery (TESSEL_GALLERY_DIR);
    ASSERT_TRUE (gallery.createDirectory().wasOk());

    for (const auto* name : { "Mix Bus Glue", "Late Night", "Vocal Air" })
        writePreset (name, std::string (name) + ".tspreset");

    onyx::OnyxLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    window.setSize (260, 48);
    window.addAndMakeVisible (box);
    box.setBounds (20, 10, 220, 28);
    box.setSelectedId (2, juce::dontSendNotification);
    window.addToDesktop (0);
    window.setVisible (true);

    const auto closed = window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f);
    ASSERT_TRUE (writePng (closed, gallery.getChildFile ("preset_box_closed.png")));

    // Its text is drawn: some pixels inside the box differ from its background.
    const auto background = closed.getPixelAt (60, 30);
    int inked = 0;
    for (int x = 60; x < 300; ++x)
        inked += closed.getPixelAt (x, 48) != background ? 1 : 0;
    EXPECT_GT (inked, 10);

    controller->currentName = "Late Night";
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    // Pictured the moment it is found: the window is not focused, so the menu may close itself
    // at the next message (see dispatchUntil).
    juce::Image open;
    const auto picturePopup = [&] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != &window && c->isShowing())
            {
                open = c->createComponentSnapshot (c->getLocalBounds(), true, 2.0f);
                return true;
            }

        return false;
    };

    ASSERT_TRUE (dispatchUntil (picturePopup));
    EXPECT_GT (open.getHeight(), 2 * 28 * 15); // every factory item, the user section and the commands
    ASSERT_TRUE (writePng (open, gallery.getChildFile ("preset_box_popup.png")));

    juce::PopupMenu::dismissAllActiveMenus();
    onyx::test::dispatchPendingMessages();
    window.removeChildComponent (&box);
    window.setLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
/** The closed box drawn as the Bus shows it, at a scale, with the text it shows. */
juce::Image drawnBox (PresetComboBox& box, const juce::String& text, float scale)
{
    box.setText (text, juce::dontSendNotification);
    return box.createComponentSnapshot (box.getLocalBounds(), true, scale);
}

/** Where two pictures differ: the text drawn on the one over the other's bare box. */
juce::Rectangle<int> inkBetween (const juce::Image& withText, const juce::Image& bare, juce::Rectangle<int> within = {})
{
    if (within.isEmpty())
        within = withText.getBounds();

    juce::Rectangle<int> ink;

    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
        {
            const auto a = withText.getPixelAt (x, y), b = bare.getPixelAt (x, y);
            const auto difference = std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                                    + std::abs (a.getBlue() - b.getBlue());

            if (difference > 60)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
        }

    return ink;
}
} // namespace

// Writes the box with the longest name into <build>/gallery/presets, for looking at.
TEST_F (PresetComboBoxTest, TheLongestNameShowsOnOneLineAtTheBoxsSizeCutWithAnEllipsis)
{
    const juce::File gallery (TESSEL_GALLERY_DIR);
    ASSERT_TRUE (gallery.createDirectory().wasOk());

    const juce::String shortName ("Late Night");
    const juce::String longName ("Late Night Glue for the Mix Bus with Drums, Keys and a Long Tail");
    ASSERT_EQ ((std::size_t) longName.length(), kMaxPresetNameCodePoints);

    onyx::OnyxLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    window.addAndMakeVisible (box);
    box.setBounds (0, 0, 190, 28); // as wide and high as the Bus header gives it

    const juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* found = dynamic_cast<juce::Label*> (child))
            label = found;
    ASSERT_NE (label, nullptr);

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto what = "at scale " + std::to_string (scale);
        const auto bare = drawnBox (box, {}, scale);
        const auto shortInk = inkBetween (drawnBox (box, shortName, scale), bare);
        const auto longShot = drawnBox (box, longName, scale);
        const auto longInk = inkBetween (longShot, bare);
        ASSERT_TRUE (writePng (longShot, gallery.getChildFile ("preset_box_longest_name@" + juce::String ((int) scale) + "x.png")));
        ASSERT_FALSE (shortInk.isEmpty()) << what;
        ASSERT_FALSE (longInk.isEmpty()) << what;

        // Inside the box's text area.
        const auto area = (label->getBounds().toFloat() * scale).getSmallestIntegerContainer().expanded (1);
        EXPECT_TRUE (area.contains (longInk)) << what << ": ink " << longInk.toString() << " area " << area.toString();

        // One line at the size of a short name: the same top and bottom.
        const auto tolerance = juce::roundToInt (scale);
        EXPECT_NEAR (longInk.getY(), shortInk.getY(), tolerance) << what;
        EXPECT_NEAR (longInk.getBottom(), shortInk.getBottom(), tolerance) << what;

        // Filling the area's width and ending in the ellipsis's dots: low marks on the baseline.
        EXPECT_GT (longInk.getWidth(), area.getWidth() * 3 / 4) << what;
        const auto tail = inkBetween (longShot, bare, longInk.withLeft (longInk.getRight() - juce::roundToInt (3.0f * scale)));
        EXPECT_LT (tail.getHeight() * 3, shortInk.getHeight()) << what << ": the end " << tail.toString();
        EXPECT_GE (tail.getBottom(), shortInk.getBottom() - juce::roundToInt (4.0f * scale)) << what;
    }

    window.removeChildComponent (&box);
    window.setLookAndFeel (nullptr);
}

TEST_F (PresetComboBoxTest, ANameInAScriptTheProductsFontLacksIsDrawnNotBoxed)
{
    const auto name = juce::String::fromUTF8 ("\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0\xe3\x81\xae\xe9\x9f\xb3"); // a Japanese name

    if (! onyx::test::someInstalledFontDraws (name))
        GTEST_SKIP() << "no installed font the framework can draw has Japanese characters, so a machine like this one shows such names as boxes";

    onyx::OnyxLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    window.addAndMakeVisible (box);
    box.setBounds (0, 0, 190, 28);

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto bare = drawnBox (box, {}, scale);
        const auto named = drawnBox (box, name, scale);
        const auto boxed = drawnBox (box, onyx::test::unmappedLike (name), scale);

        EXPECT_FALSE (inkBetween (named, bare).isEmpty()) << scale;
        EXPECT_FALSE (inkBetween (named, boxed).isEmpty()) << "drawn like characters no font has, at scale " << scale;
    }

    window.removeChildComponent (&box);
    window.setLookAndFeel (nullptr);
}
