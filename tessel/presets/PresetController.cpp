/*
 * Carries out the preset commands a user picks: saving the processor's settings under a name,
 * loading a listed preset, renaming and deleting preset files, and opening the preset folder. Each
 * operation builds a fresh store from the configuration and reports a failure in a modal alert. On
 * success, save, rename and delete call onPresetsChanged, load calls onPresetLoaded, and the
 * current preset name is updated through the configuration's store hook. Dialogs chain through
 * asynchronous modal callbacks, for example save prompt, then replace confirmation, then a second
 * save with overwrite, and every callback first checks the alive flag.
 */
#include "PresetController.h"

#include "PresetFormat.h"
#include "PresetNames.h"
#include "PresetPaths.h"
#include "files/AtomicWrite.h"
#include "files/Launch.h"

#include <algorithm>

namespace tessel::presets
{

namespace
{
    constexpr auto kSaveFailedTitle = "Could not save preset";
    constexpr auto kLoadFailedTitle = "Could not load preset";
    constexpr auto kRenameFailedTitle = "Could not rename preset";
    constexpr auto kDeleteFailedTitle = "Could not delete preset";

    /** The longest name a prompt takes, in characters (the name rules count the same way). */
    constexpr int kPromptMaxCharacters = static_cast<int> (kMaxPresetNameCodePoints);

    /** Return values of the dialog buttons. */
    constexpr int kCancelled = 0;
    // kCancelled is also the result the destructor forces on dialogs still open, so none of them
    // reads as confirmed.
    constexpr int kConfirmed = 1;

    // Converts with an explicit byte count, so the whole string is taken, even one that holds a
    // zero byte.
    juce::String fromUtf8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())); }

    std::string lowerAscii (std::string text)
    {
        // Folds only the ASCII letters A to Z; every other byte, each byte of a multi-byte UTF-8
        // character included, passes unchanged. So "Bass" and "BASS" compare equal, but letters
        // outside ASCII keep their case.
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char> (c - 'A' + 'a');

        return text;
    }

    Result nameExists (const std::string& existingName)
    {
        return Result::failure (ResultCode::nameExists, "A preset called \"" + existingName + "\" already exists.");
    }

    /** True when both paths name one existing file (a link and its target, or one name in two
        spellings on a file system that ignores case). */
    bool isSameFile (const std::filesystem::path& a, const std::filesystem::path& b)
    {
        std::error_code error;
        // The error-code overload does not throw; a missing file or any other error counts as not
        // the same file.
        return std::filesystem::equivalent (a, b, error) && ! error;
    }

    juce::File fileOfFolder (const std::string& folderText)
    {
        const auto text = fromUtf8 (folderText);

        // A configured folder is used unchanged; a relative one can only mean the working folder.
        return juce::File::isAbsolutePath (text) ? juce::File (text)
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }
}

//==============================================================================
PresetController::PresetController (PresetConfig presetConfig, juce::Component* dialogOwner)
    : config (std::move (presetConfig)), owner (dialogOwner), openFolder (revealFolderInFileBrowser)
{
}

PresetController::~PresetController()
{
    // First the flag, so that no callback of a dialog dismissed below (or of one whose result is
    // already on its way) touches this controller.
    *alive = false;

    for (auto& dialog : openDialogs)
        if (auto* window = dialog.getComponent(); window != nullptr && window->isCurrentlyModal (false))
            window->exitModalState (kCancelled); // an answered dialog keeps its answer; the flag stops it
}

PresetStore PresetController::getStore() const { return makePresetStore (config); }

//==============================================================================
Result PresetController::savePreset (const juce::String& name, bool overwrite)
{
    const auto store = getStore();
    auto data = capturePreset (config, name.toStdString());

    if (data.product != store.productCode)
        return Result::failure (ResultCode::otherProduct, Messages::otherProduct);

    std::string cleaned;

    // The validated name replaces the typed one before the text is written and the file name is
    // derived, so both follow the naming rules.
    if (auto checked = validatePresetName (data.name, cleaned); ! checked.ok())
        return checked;

    data.name = cleaned;
    std::string text;

    if (auto written = writePresetText (data, text); ! written.ok())
        return written;

    // Checked after the text is built, so a bad name or record is reported ahead of a missing
    // folder.
    if (store.folders.empty())
        return Result::failure (ResultCode::noFolder, Messages::noFolder);

    PresetStore::Entry existing;
    // existing.name is the stored preset's own name, and that is the name quoted in the clash
    // message.
    const auto exists = store.findByName (cleaned, existing);

    if (exists && ! overwrite)
        return nameExists (existing.name);

    bool saved = false;

    if (exists)
    {
        // Replace the very file that holds the name, whatever case its file name has: writing
        // the derived file name beside it would leave two presets of one name.
        saved = files::writeFileAtomically (existing.path, text);
    }
    else
    {
        const auto fileName = presetFileStem (cleaned) + std::string (kPresetExtension);

        // Folders are tried in order and the first successful write wins; a folder that cannot
        // form a path is skipped instead of failing the save.
        for (const auto& folderText : store.folders)
        {
            std::filesystem::path folder, file;

            if (! toPath (folderText, folder) || ! joinPath (folder, fileName, file))
                continue;

            if (files::writeFileAtomically (toUtf8 (file), text))
            {
                saved = true;
                break;
            }
        }
    }

    // Reached when the existing file could not be replaced, or when no folder took the new file.
    if (! saved)
        return Result::failure (ResultCode::fileWriteFailed,
                                "Could not write the preset. Check the presets folder and free space.");

    // Only a successful save names the settings after the preset and notifies listeners.
    setCurrentName (fromUtf8 (cleaned));

    if (onPresetsChanged)
        onPresetsChanged();

    return Result::success();
}

void PresetController::showSaveDialog()
{
    showTextPrompt ("Save preset", "Name this preset:", currentName, "Save",
                    [this] (const juce::String& name) { saveWithName (name); });
}

void PresetController::saveWithName (const juce::String& name)
{
    // The first attempt never overwrites, so a name clash turns into a confirmation instead of an
    // error.
    const auto result = savePreset (name, false);

    if (result.ok())
        return;

    if (result.code == ResultCode::nameExists)
    {
        // The confirmation captures the name as typed, and replacePreset validates it again with
        // overwrite on; enterModal's alive check keeps this callback from running after the
        // controller is gone.
        showConfirm ("Replace preset?", fromUtf8 (result.message) + " Replace it with the current settings?", "Replace",
                     [this, name] { replacePreset (name); });
        return;
    }

    showMessage (kSaveFailedTitle, result.message);
}

void PresetController::replacePreset (const juce::String& name)
{
    if (const auto result = savePreset (name, true); ! result.ok())
        showMessage (kSaveFailedTitle, result.message);
}

//==============================================================================
Result PresetController::loadListedPreset (int index)
{
    // An index outside listedPresets, such as 5 when four are listed, loads nothing and reports
    // success without a message.
    if (index < 0 || static_cast<std::size_t> (index) >= listedPresets.size())
        return Result::success();

    const auto entry = listedPresets[static_cast<std::size_t> (index)];
    PresetData data;
    auto result = getStore().loadPreset (entry.path, data);

    // The file is read first and the thread is checked only after that, because applying the
    // values must happen on the message thread.
    if (result.ok() && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        result = Result::failure (ResultCode::notMessageThread, "Presets must be loaded from the plugin window.");

    if (! result.ok())
    {
        // showMessage posts itself to the message thread when it is called from elsewhere.
        showMessage (kLoadFailedTitle, result.message);
        return result;
    }

    // The current name is taken from the loaded record, not from the listed entry, so it is the
    // name stored in the file.
    applyLoadedPreset (config, data);
    setCurrentName (fromUtf8 (data.name));

    if (onPresetLoaded)
        onPresetLoaded (currentName);

    return result;
}

//==============================================================================
void PresetController::showRenameDialog (PresetStore::Entry entry)
{
    const auto entryName = fromUtf8 (entry.name);

    showTextPrompt ("Rename preset", "New name:", entryName, "Rename",
                    [this, entry = std::move (entry)] (const juce::String& newName) { renamePreset (entry, newName); });
}

Result PresetController::renamePreset (PresetStore::Entry entry, const juce::String& newName)
{
    // Every failure below passes through this, so each one is both shown in an alert and returned.
    const auto outcome = [this] (Result result) {
        if (! result.ok())
            showMessage (kRenameFailedTitle, result.message);

        return result;
    };

    const auto store = getStore();
    PresetData data;

    // Loading the old file first checks that it is a readable preset of this product, and yields
    // the record that is rewritten under the new name.
    if (auto loaded = store.loadPreset (entry.path, data); ! loaded.ok())
        return outcome (std::move (loaded));

    std::string cleaned;

    if (auto checked = validatePresetName (newName.toStdString(), cleaned); ! checked.ok())
        return outcome (std::move (checked));

    std::filesystem::path oldFile;

    // Fails, as notOurs, for an entry path the store does not resolve; the resolved oldFile also
    // fixes the folder the new file goes into.
    if (! store.resolvePresetPath (entry.path, oldFile))
        return outcome (Result::failure (ResultCode::notOurs, Messages::notOurs));

    const auto newFileName = presetFileStem (cleaned) + std::string (kPresetExtension);
    // sameFile is true when the new file name differs from the old one only in ASCII case; the
    // rename then rewrites the old file itself.
    auto sameFile = lowerAscii (newFileName) == lowerAscii (toUtf8 (oldFile.filename()));

    if (! sameFile)
    {
        PresetStore::Entry existing;

        // A different file name can still reach the old file, through a link or on a file system
        // that ignores case. The clash is then with the preset itself, and the rename goes ahead
        // on that file.
        if (store.findByName (cleaned, existing))
        {
            if (! isSameFile (std::filesystem::u8path (existing.path), oldFile))
                return outcome (nameExists (existing.name));

            sameFile = true;
        }
    }

    data.name = cleaned;
    std::string text;

    if (auto written = writePresetText (data, text); ! written.ok())
        return outcome (std::move (written));

    // Staying on the same file means writing that file itself: on a case-sensitive file system
    // the new file name in other case would be a second file beside it.
    std::filesystem::path target = oldFile;

    // joinPath fails when the derived file name cannot be joined to the folder, which is reported
    // as an unusable name.
    if (! sameFile && ! joinPath (oldFile.parent_path(), newFileName, target))
        return outcome (Result::failure (ResultCode::badName, "That name cannot be used as a file name."));

    if (! files::writeFileAtomically (toUtf8 (target), text))
        return outcome (Result::failure (ResultCode::fileWriteFailed, "Could not rename the preset."));

    // The old file goes only when it is not the file just written; a failure to remove it leaves
    // both, which loses nothing.
    if (! sameFile && ! isSameFile (oldFile, target))
        files::removeFile (oldFile);

    // Only renaming the preset the settings came from moves the current name; sameName never
    // matches while no name is current.
    if (sameName (entry.name, currentName))
        setCurrentName (fromUtf8 (cleaned));

    if (onPresetsChanged)
        onPresetsChanged();

    return Result::success();
}

//==============================================================================
void PresetController::showDeleteDialog (PresetStore::Entry entry)
{
    const auto message = "Delete \"" + fromUtf8 (entry.name) + "\"? This cannot be undone.";

    showConfirm ("Delete preset?", message, "Delete", [this, entry = std::move (entry)] { deletePreset (entry); });
}

Result PresetController::deletePreset (PresetStore::Entry entry)
{
    std::filesystem::path file;
    Result result;

    // A path the store cannot resolve is not deleted, and a removal that fails is reported; both
    // cases leave the current name as it is.
    if (! getStore().resolvePresetPath (entry.path, file))
        result = Result::failure (ResultCode::notOurs, Messages::notOurs);
    else if (! files::removeFile (file))
        result = Result::failure (ResultCode::fileWriteFailed, "Could not delete the preset.");

    if (! result.ok())
    {
        showMessage (kDeleteFailedTitle, result.message);
        return result;
    }

    if (sameName (entry.name, currentName))
        setCurrentName ({}); // the settings still came from it, under a name that is gone

    if (onPresetsChanged)
        onPresetsChanged();

    return result;
}

//==============================================================================
void PresetController::setCurrentName (const juce::String& name)
{
    currentName = name;

    // The hook receives the name, an empty one included, while clearCurrentPreset passes
    // std::nullopt. An empty name means the preset is gone; nullopt means the settings came from
    // elsewhere.
    if (config.storeCurrentName)
        config.storeCurrentName (name.toStdString());
}

void PresetController::clearCurrentPreset()
{
    currentName.clear();

    if (config.storeCurrentName)
        config.storeCurrentName (std::nullopt);
}

bool PresetController::recallCurrentName()
{
    // Starts cleared, so a kept name that is absent or rejected leaves no earlier name behind.
    currentName.clear();

    // Without a recall hook this behaves as if nothing was kept.
    const auto kept = config.recallCurrentName ? config.recallCurrentName() : std::nullopt;

    if (! kept.has_value())
        return false;

    // Shown as it is, so it must already be a name as the preset rules leave it; anything else
    // cannot be the name of a preset, which stays unnamed.
    std::string cleaned;

    if (validatePresetName (*kept, cleaned).ok() && cleaned == *kept)
        currentName = fromUtf8 (cleaned);

    // True whenever something was kept, even a name rejected above, which leaves currentName
    // empty; false only when nothing was kept.
    return true;
}

//==============================================================================
void PresetController::showPresetFolder()
{
    const auto store = getStore();

    if (store.folders.empty())
        return;

    // The first folder that exists as a directory is opened; when none does, the first configured
    // folder is created and opened.
    auto chosen = store.folders.front();

    for (const auto& folderText : store.folders)
    {
        std::filesystem::path folder;
        std::error_code error;

        if (toPath (folderText, folder) && std::filesystem::is_directory (folder, error))
        {
            chosen = folderText;
            break;
        }
    }

    auto folder = fileOfFolder (chosen);

    // createDirectory may fail; the second isDirectory check then skips opening.
    if (! folder.isDirectory())
        folder.createDirectory();

    if (folder.isDirectory() && openFolder)
        openFolder (folder);
}

//==============================================================================
juce::AlertWindow* PresetController::createDialog (const juce::String& title, const juce::String& message)
{
    // Created with new; enterModal asks for deletion when the window is dismissed, and openDialogs
    // only tracks it.
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, owner);

    if (owner != nullptr)
        window->setLookAndFeel (&owner->getLookAndFeel());

    // Entries whose window has been deleted are pruned on each new dialog, so the list does not
    // grow with every dismissed alert.
    openDialogs.erase (std::remove_if (openDialogs.begin(), openDialogs.end(),
                                       [] (const auto& dialog) { return dialog.getComponent() == nullptr; }),
                       openDialogs.end());
    openDialogs.emplace_back (window);
    return window;
}

void PresetController::enterModal (juce::AlertWindow& window, std::function<void (int)> onResult)
{
    juce::ModalComponentManager::Callback* callback = nullptr;

    // With no handler no callback is registered, and the window is still deleted when dismissed.
    if (onResult)
        callback = juce::ModalCallbackFunction::create (
            [flag = alive, onResult = std::move (onResult)] (int result) {
                // The lambda holds its own copy of the alive handle, so this check still works
                // after the controller is gone.
                if (*flag)
                    onResult (result);
            });

    // Asynchronous modal state: this returns at once and the result arrives later through the
    // callback; the third argument deletes the window when it is dismissed.
    window.enterModalState (true, callback, true);
}

void PresetController::showTextPrompt (const juce::String& title, const juce::String& message,
                                       const juce::String& initialText, const juce::String& okText,
                                       std::function<void (const juce::String&)> handler)
{
    auto* window = createDialog (title, message);
    window->addTextEditor ("name", initialText, {}, false);

    if (auto* editor = window->getTextEditor ("name"))
    {
        // Limits typing to the number of characters the name rules accept.
        editor->setInputRestrictions (kPromptMaxCharacters);

        // The window's buttons ask to come first when it hands out the keyboard focus; the name
        // field joins them and, lying above them, goes first, whenever the window takes the
        // focus (also when the window system gives it later). It selects its text on the way.
        editor->setExplicitFocusOrder (1);
    }

    // Return confirms and Escape cancels, giving kConfirmed and kCancelled as results.
    window->addButton (okText, kConfirmed, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", kCancelled, juce::KeyPress (juce::KeyPress::escapeKey));

    enterModal (*window,
                [safeWindow = juce::Component::SafePointer<juce::AlertWindow> (window),
                 handler = std::move (handler)] (int result) {
                    // Only a confirmed result reads the text, and the window pointer is checked
                    // before its editor is read.
                    if (result != kConfirmed || safeWindow == nullptr || ! handler)
                        return;

                    const auto* editor = safeWindow->getTextEditor ("name");
                    handler (editor != nullptr ? editor->getText() : juce::String());
                });
}

void PresetController::showConfirm (const juce::String& title, const juce::String& message, const juce::String& okText,
                                    std::function<void()> handler)
{
    auto* window = createDialog (title, message);
    window->addButton (okText, kConfirmed, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", kCancelled, juce::KeyPress (juce::KeyPress::escapeKey));

    enterModal (*window,
                [handler = std::move (handler)] (int result) {
                    if (result == kConfirmed && handler)
                        handler();
                });
}

void PresetController::showMessage (const juce::String& title, const std::string& utf8Message)
{
    // A failure found off the message thread is still shown, from the message thread, and only
    // while this controller lives.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // The posted call captures this, but it runs only while the captured flag is still true,
        // so a controller destroyed in between is never touched.
        juce::MessageManager::callAsync ([this, flag = alive, title, utf8Message] {
            if (*flag)
                showMessage (title, utf8Message);
        });
        return;
    }

    auto* window = createDialog (title, fromUtf8 (utf8Message));
    window->addButton ("OK", kConfirmed, juce::KeyPress (juce::KeyPress::returnKey));
    // No handler is given, since the alert only has to be dismissed.
    enterModal (*window, {});
}

std::vector<juce::AlertWindow*> PresetController::getOpenDialogs() const
{
    std::vector<juce::AlertWindow*> windows;

    // Dialogs that still exist but are no longer modal, because they were already answered, are
    // left out.
    for (const auto& dialog : openDialogs)
        if (auto* window = dialog.getComponent(); window != nullptr && window->isCurrentlyModal (false))
            windows.push_back (window);

    return windows;
}

//==============================================================================
bool sameName (const std::string& utf8Name, const juce::String& other)
{
    // An empty current name never matches, so deleting or renaming a preset leaves an unnamed
    // state unnamed.
    return other.isNotEmpty() && other == fromUtf8 (utf8Name);
}

bool revealFolderInFileBrowser (const juce::File& folder)
{
    return files::openFolderInFileBrowser (folder.getFullPathName().toStdString());
}

} // namespace tessel::presets
