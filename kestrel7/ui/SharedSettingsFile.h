#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace kestrel7::ui::detail
{

/** The one per-user settings store of a loaded module ("TesselUI.settings", the framework's XML
    properties format, in the maker's "Tessel Audio" settings folder), shared by every open
    editor and by the update checker, and alive while any of them holds it.

    Every value is written as a plain attribute, whatever it holds, and reads back byte for byte:
    values may come from the network, so none is ever handed to an XML parser. Files that hold a
    value as a child element (as the framework's own writer leaves them) still load. The file is
    read by the store itself, and its bytes pass the maker's XML gate before the framework's
    reader sees them: that reader can hang on a damaged file, at every start of every host.

    A plug-in and the standalone application (or two hosts) may hold their own stores on the
    same file at the same time. So every write, by setValue at once or by the delayed save,
    takes the inter-process lock, re-reads the file and writes what it holds with only this
    process's own unsaved changes on top: keys another process wrote meanwhile are kept instead
    of being undone by a stale copy. A change whose write failed stays in memory as unsaved and
    goes with the next write.

    Every read and write of the file happens under that lock, and no wait for it is longer than
    getProcessLockTimeout: a process that stopped while holding it must not freeze a window.
    When the lock is not had in time the file is not touched: a store being built uses the
    defaults (and opens the file at its next write), a write is skipped.

    The store keeps only what it can write back as a file the gate takes again: a key over 256
    bytes or a value over 4096 is left out, and where the values would exceed the gate's bounds
    for a whole document, this process's own changes go first, then the product's own keys
    ("showTooltips", "checkForUpdates", "updates.*"), then the others in the order held; what
    does not fit is forgotten. Kept, it would make the whole file refused at the next read.

    A file that reads but does not parse (empty, truncated, edited by hand), holds what our
    writers never write (refused by the gate) or is larger than the gate reads is copied whole
    beside itself under the first free name of brokenFileCopy (".bad", ".2.bad", ...), and
    replaced by a fresh file at the next write; otherwise it would silently disable the settings
    for good. A copy kept earlier is never replaced: the user may be repairing it. The same
    broken bytes found again (after a write that failed) are not copied twice. A file that
    cannot be read at all, or cannot be copied, is left alone: readers use their defaults and
    writers skip.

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

    /** The n-th name under which a broken settings file may be kept, beside it: its name
        followed by ".bad" for the first, then ".2.bad", ".3.bad" and so on. A copy takes the
        first of them that is free.
    */
    static juce::File brokenFileCopy (const juce::File& settingsFile, int n = 1);

    /** The longest any read or write waits for another process holding the file, ms; 2000
        unless changed. Any thread.
    */
    static int getProcessLockTimeout() noexcept;

    /** Changes that wait (tests shorten it). Any thread; applies to the next wait. */
    static void setProcessLockTimeout (int milliseconds) noexcept;

    ~SharedSettingsFile();

    /** The user settings, or null when they could not be opened (an unreadable file, or another
        process held it too long): readers then use their defaults and writers skip. Writers
        should use setValue rather than this object's own setValue, whose change waits for the
        delayed save (after the save delay, merged under the lock for a bounded time). The
        object is made on no file: its own reload, save and saveIfNeeded never touch the settings
        file, which this store reads and writes.
    */
    juce::PropertiesFile* getUserSettings() const noexcept { return userSettings.load(); }

    /** A stored boolean, or the default when absent or when the settings could not be opened. */
    bool getBoolValue (const juce::String& key, bool defaultValue) const;

    /** A stored text, or the default when absent or when the settings could not be opened. */
    juce::String getValue (const juce::String& key, const juce::String& defaultValue = {}) const;

    /** Stores a value and, when it changed, writes the file at once: under the inter-process
        lock the file is re-read first, so keys other processes wrote are kept, and this
        process's changes not written yet go along. Settings not
        opened yet because the lock was busy are opened here. Returns false when the settings
        could not be opened, the lock was not had in time, the write failed or the key or value
        is too long to be kept. Any thread.
    */
    bool setValue (const juce::String& key, const juce::var& value);

    /** The settings file. */
    juce::File getFile() const;

private:
    SharedSettingsFile();
    void openWhileLocked();
    void savePending();

    static void release (SharedSettingsFile*);

    const juce::PropertiesFile::Options options;
    const juce::File file;
    mutable std::mutex writeMutex; // one writer of this process at a time
    juce::InterProcessLock processLock;
    std::unique_ptr<juce::PropertiesFile> properties;            // written under writeMutex only
    std::atomic<juce::PropertiesFile*> userSettings { nullptr }; // set once, when opened

    // The values the file held when this process last read or wrote it; what differs from them
    // in memory is this process's own unsaved change. Under writeMutex.
    juce::StringPairArray valuesOnDisk { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedSettingsFile)
};

} // namespace kestrel7::ui::detail
