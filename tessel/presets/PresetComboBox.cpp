#include "PresetComboBox.h"

namespace tessel::presets
{

PresetComboBox::PresetComboBox() : juce::ComboBox (juce::String()) {}

PresetComboBox::~PresetComboBox()
{
    beforeUserAction = nullptr;
}

juce::PopupMenu PresetComboBox::buildUserPresetSubmenu (const PresetController& presetController, int base, int offset)
{
    juce::PopupMenu submenu;
    int index = 0;

    for (const auto& entry : presetController.listedPresets)
        submenu.addItem (base + offset + index++, juce::String::fromUTF8 (entry.name.c_str()), true, false);

    return submenu;
}

juce::PopupMenu PresetComboBox::buildPopupMenu()
{
    auto menu = *getRootMenu();
    const auto selectedId = getSelectedId();

    for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
    {
        auto& item = iterator.getItem();

        if (item.itemID != 0)
            item.isTicked = (item.itemID == selectedId);
    }

    if (controller == nullptr)
        return menu;

    auto listed = controller->getStore().listPresets();

    if (listed.size() > static_cast<std::size_t> (kMaxListedPresets))
        listed.resize (static_cast<std::size_t> (kMaxListedPresets));

    controller->listedPresets = std::move (listed);

    const auto base = firstUserItemId;
    const auto hasPresets = ! controller->listedPresets.empty();

    menu.addSeparator();
    menu.addSectionHeader ("User");

    if (! hasPresets)
        menu.addItem (base + noPresetsItem, "No saved presets yet", false, false);

    int index = 0;

    for (const auto& entry : controller->listedPresets)
    {
        const auto name = juce::String::fromUTF8 (entry.name.c_str());
        const auto ticked = controller->currentName.isNotEmpty() && controller->currentName == name;
        menu.addItem (base + loadItemOffset + index++, name, true, ticked);
    }

    menu.addSeparator();
    menu.addItem (base + saveItem, "Save preset...", true, false);
    menu.addSubMenu ("Rename preset", buildUserPresetSubmenu (*controller, base, renameItemOffset), hasPresets);
    menu.addSubMenu ("Delete preset", buildUserPresetSubmenu (*controller, base, deleteItemOffset), hasPresets);
    menu.addItem (base + showFolderItem, "Show preset folder", true, false);
    return menu;
}

juce::Label* PresetComboBox::findTextLabel()
{
    for (auto* child : getChildren())
        if (auto* textLabel = dynamic_cast<juce::Label*> (child))
            return textLabel;

    return nullptr;
}

void PresetComboBox::showCurrentPreset()
{
    if (controller == nullptr)
        return;

    if (controller->currentName.isNotEmpty())
    {
        // Not the framework's setText: that selects an item of equal text, and a user preset may
        // bear a factory program's name. The program would then show as chosen (ticked beside
        // the preset) though its settings are not loaded. The name goes into the box's text
        // with no item selected.
        setSelectedId (0, juce::dontSendNotification);

        if (auto* textLabel = findTextLabel())
            textLabel->setText (controller->currentName, juce::dontSendNotification);

        repaint();
    }
    else if (getSelectedId() == 0)
    {
        setText ({}, juce::dontSendNotification); // a deleted preset is not named any longer
    }
}

void PresetComboBox::showPopup()
{
    if (controller == nullptr)
    {
        juce::ComboBox::showPopup();
        return;
    }

    // The framework marked its menu open before calling this; a box that shows nothing must
    // clear that mark, or it would never open again.
    if (! isEnabled())
    {
        hidePopup();
        return;
    }

    auto menu = buildPopupMenu();
    auto& boxLookAndFeel = getLookAndFeel();
    menu.setLookAndFeel (&boxLookAndFeel);

    auto* textLabel = findTextLabel();
    juce::Label standIn;

    if (textLabel == nullptr)
    {
        standIn.setSize (getWidth(), getHeight());
        textLabel = &standIn;
    }

    menu.showMenuAsync (boxLookAndFeel.getOptionsForComboBoxPopupMenu (*this, *textLabel),
                        [safeBox = juce::Component::SafePointer<PresetComboBox> (this)] (int result) {
                            if (safeBox != nullptr)
                                safeBox->handleMenuResult (result);
                        });
}

void PresetComboBox::handleMenuResult (int itemId)
{
    const juce::Component::SafePointer<PresetComboBox> safeThis (this);
    hidePopup();

    const auto base = firstUserItemId;

    if (itemId != 0)
    {
        if (controller != nullptr && itemId >= base && itemId < base + userItemRange)
        {
            // A copy: settling may rebuild the view and destroy this box with its hook.
            const auto settle = beforeUserAction;

            if (! settle || settle())
            {
                if (safeThis == nullptr)
                    return;

                dispatchUserCommand (itemId - base);

                if (safeThis == nullptr)
                    return;

                if (controller != nullptr && controller->currentName.isNotEmpty())
                    showCurrentPreset();
            }
        }
        else
        {
            if (controller != nullptr)
                controller->clearCurrentPreset();

            // Every choice is the owner's to act on, the item already selected included: the
            // user chooses a program again to have its settings back. The framework's box sends
            // a change only for a new selection, so the selection is let go of first.
            setSelectedId (0, juce::dontSendNotification);
            setSelectedId (itemId, juce::sendNotificationAsync);
        }
    }

    if (safeThis != nullptr)
        if (auto* handler = getAccessibilityHandler())
            handler->grabFocus();
}

void PresetComboBox::dispatchUserCommand (int command)
{
    auto& presets = *controller;
    const auto entryAt = [&presets] (int index, PresetStore::Entry& entry) {
        if (index < 0 || static_cast<std::size_t> (index) >= presets.listedPresets.size())
            return false;

        entry = presets.listedPresets[static_cast<std::size_t> (index)];
        return true;
    };

    PresetStore::Entry entry;

    if (command == saveItem)
        presets.showSaveDialog();
    else if (command == showFolderItem)
        presets.showPresetFolder();
    else if (command >= loadItemOffset && command < renameItemOffset)
        presets.loadListedPreset (command - loadItemOffset);
    else if (command >= renameItemOffset && command < deleteItemOffset)
    {
        if (entryAt (command - renameItemOffset, entry))
            presets.showRenameDialog (std::move (entry));
    }
    else if (command >= deleteItemOffset && command < userItemRange)
    {
        if (entryAt (command - deleteItemOffset, entry))
            presets.showDeleteDialog (std::move (entry));
    }
}

} // namespace tessel::presets
