#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <mutex>

namespace kestrel7::ui::detail
{

/** The one per-user settings store of a loaded module ("TesselUI.settings", the framework's XML
    properties format, in the maker's "Tessel Audio" settings folder), shared by every open
    editor and by the update checker, and alive while any of them holds it.

    A plug-in and the standalone application (or two hosts) may hold their own stores on the
    same file at the same time. So every write goes through setValue, which takes the
    inter-process lock, re-reads the file and writes it at once: keys another process wrote
    meanwhile are kept instead of being undone by a stale copy.

    getInstance is safe from any thread. Reads and setValue are safe from any thread (the
    properties object locks each access; writes are serialised). The last holder may let go on
    any thread: the object is then destroyed on the message thread, which the framework's
    properties file (a timer) requires.
*/
class SharedSettingsFile
{
public:
    /** Key of the tooltip switch; default true. */
    static inline const juce::String showTooltipsKey { "showTooltips" };

    /** Key of the automatic update check switch; default true. */
    static inline const juce::String checkForUpdatesKey { "checkForUpdates" };

    /** The process-wide instance, created (and the file read) when no holder keeps one alive.
        Any thread; creation happens once under a mutex.
    */
    static std::shared_ptr<SharedSettingsFile> getInstance();

    /** The framework options the store is opened with: "TesselUI", ".settings", folder
        "Tessel Audio" (on Linux inside $XDG_CONFIG_HOME, default ~/.config), XML, saved 3000 ms
        after a change made around setValue. Read from the environment at each call.
    */
    static juce::PropertiesFile::Options makeOptions();

    /** The name of the inter-process lock of a settings file: one per file, so other users and
        other settings folders never wait on each other. The framework keeps the lock file in the
        system's temporary folder (/var/tmp on Linux).
    */
    static juce::String processLockName (const juce::File& settingsFile);

    ~SharedSettingsFile();

    /** The user settings, or null when they could not be opened (an unreadable file): readers
        then use their defaults and writers skip. Writers should use setValue rather than this
        object's own setValue, which would rewrite the file from a possibly stale copy.
    */
    juce::PropertiesFile* getUserSettings() const noexcept { return userSettings; }

    /** A stored boolean, or the default when absent or when the settings could not be opened. */
    bool getBoolValue (const juce::String& key, bool defaultValue) const;

    /** A stored text, or the default when absent or when the settings could not be opened. */
    juce::String getValue (const juce::String& key, const juce::String& defaultValue = {}) const;

    /** Stores a value and, when it changed, writes the file at once: under the inter-process
        lock the file is re-read first, so keys other processes wrote are kept. Returns false
        when the settings could not be opened, the lock could not be taken or the write failed.
        Any thread.
    */
    bool setValue (const juce::String& key, const juce::var& value);

    /** The settings file. */
    juce::File getFile() const;

private:
    SharedSettingsFile();
    void savePending();

    static void release (SharedSettingsFile*);

    mutable std::mutex writeMutex;                 // one writer of this process at a time
    std::unique_ptr<juce::InterProcessLock> processLock; // before the properties: they use it
    juce::ApplicationProperties properties;
    juce::PropertiesFile* userSettings = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedSettingsFile)
};

} // namespace kestrel7::ui::detail
