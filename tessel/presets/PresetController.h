#pragma once

#include "PresetConfig.h"
#include "PresetStore.h"
#include "Result.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tessel::presets
{

/** The logic behind one preset combo box: saves the processor's settings as a user preset,
    loads, renames and deletes user presets, opens the preset folder, and shows the dialogs
    these need.

    A store is made from the configuration for every action, so each sees the folders as they
    are at that moment. Every failure that reaches the user is shown in a message box with a
    fixed title and the Result's message unchanged. Dialogs are asynchronous; each of their
    handlers runs only while this controller lives, and destroying it dismisses them.
    Message thread only.
*/
class PresetController
{
public:
    /** Opens a folder (an existing directory) in the desktop's file browser; false when it
        could not. Replaceable so that tests open nothing. */
    using FolderOpener = std::function<bool (const juce::File&)>;

    /** `dialogOwner` is the component the dialogs belong to and take their look from; may be null. */
    explicit PresetController (PresetConfig presetConfig, juce::Component* dialogOwner = nullptr);

    /** Marks the controller dead, then dismisses every dialog it opened (as cancelled). */
    ~PresetController();

    PresetController (const PresetController&) = delete;
    PresetController& operator= (const PresetController&) = delete;

    //==============================================================================
    /** The product's preset configuration. */
    PresetConfig config;

    /** Called with currentName after a preset was loaded; may be empty. */
    std::function<void (const juce::String&)> onPresetLoaded;

    /** Called after a save, rename or delete succeeded; may be empty. */
    std::function<void()> onPresetsChanged;

    /** The component hosting the box; dialogs are associated with it. Not owned; may be null. */
    juce::Component* owner = nullptr;

    /** The user presets listed by the last popup (at most 400, list order); menu ids index it. */
    std::vector<PresetStore::Entry> listedPresets;

    /** The user preset last loaded or saved (moved along by a rename); empty when none. The
        controller's own changes go through setCurrentName, so the configuration keeps them. */
    juce::String currentName;

    /** How the preset folder is opened; the desktop's file browser unless a test replaces it. */
    FolderOpener openFolder;

    //==============================================================================
    /** Makes `name` currentName (empty: the preset the settings came from is gone) and has the
        configuration keep it. */
    void setCurrentName (const juce::String& name);

    /** The settings no longer come from a user preset (the owner loaded one of its own): no
        current name, and the configuration keeps none. */
    void clearCurrentPreset();

    /** Takes currentName from what the configuration kept. True when the settings came from a
        user preset: currentName is then its name when a preset can have that name, else empty
        (the preset cannot be named). False, with currentName empty, when they came from
        elsewhere or the configuration keeps nothing. */
    bool recallCurrentName();

    //==============================================================================
    /** A store with the configuration's product code and folders, made afresh. */
    PresetStore getStore() const;

    /** Writes the current settings as a user preset named `name` (trimmed). Without `overwrite`
        an existing preset of that name in any letter case is code 11; with it, that preset's
        own file is written again. */
    Result savePreset (const juce::String& name, bool overwrite);

    /** The "Save preset..." prompt; its OK runs saveWithName. */
    void showSaveDialog();

    /** Handler of the save prompt: saves, asks before replacing, shows failures. */
    void saveWithName (const juce::String& name);

    /** Handler of the replace confirmation: saves over the existing preset, shows failures. */
    void replacePreset (const juce::String& name);

    /** Loads listedPresets[index] into the processor; an index outside the list does nothing
        (and reports success). A failure is shown under "Could not load preset" and changes
        nothing. */
    Result loadListedPreset (int index);

    /** The rename prompt for a copy of a listed entry; its OK runs renamePreset. */
    void showRenameDialog (PresetStore::Entry entry);

    /** Handler of the rename prompt; a failure is shown under "Could not rename preset". */
    Result renamePreset (PresetStore::Entry entry, const juce::String& newName);

    /** The delete confirmation for a copy of a listed entry; its OK runs deletePreset. */
    void showDeleteDialog (PresetStore::Entry entry);

    /** Handler of the delete confirmation; a failure is shown under "Could not delete preset". */
    Result deletePreset (PresetStore::Entry entry);

    /** Opens the first preset folder that exists (else the first, created) in the file browser. */
    void showPresetFolder();

    //==============================================================================
    /** A new alert window with the title and message, associated with the owner and taking its
        look and feel, remembered so that destruction can dismiss it. */
    juce::AlertWindow* createDialog (const juce::String& title, const juce::String& message);

    /** A prompt with one text field "name" (at most 64 characters), the OK button and "Cancel";
        OK calls the handler with the text while this controller lives. Returns at once. */
    void showTextPrompt (const juce::String& title, const juce::String& message, const juce::String& initialText,
                         const juce::String& okText, std::function<void (const juce::String&)> handler);

    /** A confirmation with the OK button and "Cancel"; OK calls the handler while this
        controller lives. Returns at once. */
    void showConfirm (const juce::String& title, const juce::String& message, const juce::String& okText,
                      std::function<void()> handler);

    /** A message box with the single button "OK". Off the message thread it is posted there. */
    void showMessage (const juce::String& title, const std::string& utf8Message);

    /** The dialogs this controller opened that are still open (modal). */
    std::vector<juce::AlertWindow*> getOpenDialogs() const;

private:
    void enterModal (juce::AlertWindow& window, std::function<void (int)> onResult);

    std::vector<juce::Component::SafePointer<juce::AlertWindow>> openDialogs;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

/** True when `other` is not empty and equals the UTF-8 name. */
bool sameName (const std::string& utf8Name, const juce::String& other);

/** The desktop's file browser on a folder, through a helper that receives the folder path as one
    argument (never through a shell). */
bool revealFolderInFileBrowser (const juce::File& folder);

} // namespace tessel::presets
