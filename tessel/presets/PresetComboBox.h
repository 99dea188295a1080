#pragma once

#include "PresetController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tessel::presets
{

/** The preset selector: a combo box whose popup shows the owner's own items (the factory
    programs) followed by a "User" section with the user presets and the commands to save,
    rename, delete and show the preset folder, which go to its controller.

    A factory item behaves as in any combo box, except that choosing the item already selected
    notifies the owner again, and the controller names no user preset after it. Without a
    controller the box is a plain combo box. Message thread only.
*/
class PresetComboBox : public juce::ComboBox
{
public:
    /** Ids of the user section, relative to firstUserItemId. */
    enum UserItem
    {
        noPresetsItem = 0,
        saveItem = 1,
        showFolderItem = 2,
        loadItemOffset = 100,
        renameItemOffset = 500,
        deleteItemOffset = 900,
        userItemRange = 1300
    };

    /** Most user presets the popup lists (in each of its three places). */
    static constexpr int kMaxListedPresets = 400;

    PresetComboBox();
    ~PresetComboBox() override;

    /** Runs before any user-section command (the view settles its edits); false cancels it
        silently. May be empty. */
    std::function<bool()> beforeUserAction;

    /** The logic behind the user section; not owned, may be null. */
    PresetController* controller = nullptr;

    /** The base id of the user section; the owner's items must lie outside base..base+1299. */
    int firstUserItemId = 10000;

    /** Builds the popup and shows it asynchronously; returns at once. A disabled box shows nothing. */
    void showPopup() override;

    /** The popup's result: the chosen id, 0 when it was dismissed. A chosen item of the owner's
        is selected with an asynchronous change, even when it was selected already. */
    void handleMenuResult (int itemId);

    /** Shows the controller's current user preset by its name, with none of the owner's items
        selected (an item of the same name included); when there is none and the box shows none
        of its own items, it shows that nothing is chosen. Sends no change. */
    void showCurrentPreset();

    /** The whole popup as it would open now (it refreshes the controller's listedPresets). */
    juce::PopupMenu buildPopupMenu();

    /** One enabled, unticked item per listed preset, ids base + offset + index. */
    static juce::PopupMenu buildUserPresetSubmenu (const PresetController& presetController, int base, int offset);

private:
    void dispatchUserCommand (int command);

    /** The framework's text label inside the box; null if a look and feel made none. */
    juce::Label* findTextLabel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComboBox)
};

} // namespace tessel::presets
