#include "kestrel7/ui/SharedSettingsFile.h"

#include "files/AtomicWrite.h"
#include "files/FileReading.h"
#include "files/KeptAside.h"
#include "files/PropertiesXml.h"
#include "files/XmlGate.h"
#include "files/XmlOneLine.h"
#include "kestrel7/ui/Platform.h"

#include <functional>
#include <vector>

namespace kestrel7::ui::detail
{

namespace
{
    constexpr int saveDelayMs = 3000;

    // Another process holds the file only for one small read and write; a lock that is not free
    // after this long belongs to a stuck process, and the file is left alone rather than hang the
    // user interface.
    std::atomic<int> processLockTimeoutMs { 2000 };

    // The inter-process lock for one scope, when it is had in time.
    class BoundedProcessLock
    {
    public:
        explicit BoundedProcessLock (juce::InterProcessLock& lockToTake)
            : lock (lockToTake),
              locked (lockToTake.enter (SharedSettingsFile::getProcessLockTimeout()))
        {
        }

        ~BoundedProcessLock()
        {
            if (locked)
                lock.exit();
        }

        bool isLocked() const noexcept { return locked; }

    private:
        juce::InterProcessLock& lock;
        const bool locked;

        JUCE_DECLARE_NON_COPYABLE (BoundedProcessLock)
    };

    // The framework's properties, except that they never read or write the file themselves:
    // the owner reads it through the XML gate (the framework's reader can hang on a damaged
    // file), their delayed save goes through the owner, which waits for the inter-process lock
    // only so long (the framework's own save waits forever), and the owner writes with
    // writeAsAttributes. So they are made on no file at all.
    class SettingsProperties final : public juce::PropertiesFile
    {
    public:
        SettingsProperties (const Options& settingsOptions, std::function<void()> saveDue)
            : juce::PropertiesFile (juce::File(), withoutOwnSaving (settingsOptions)),
              saveDelayMs (settingsOptions.millisecondsBeforeSaving),
              saveTimer (std::move (saveDue))
        {
        }

    private:
        // The framework's writer would hand every value to its XML parser; it is never run.
        static Options withoutOwnSaving (Options settingsOptions)
        {
            settingsOptions.doNotSave = true;
            settingsOptions.millisecondsBeforeSaving = -1;
            return settingsOptions;
        }

        void propertyChanged() override
        {
            juce::PropertiesFile::propertyChanged(); // marks the properties as needing a save

            if (saveDelayMs > 0)
                saveTimer.startTimer (saveDelayMs);
        }

        struct SaveTimer final : juce::Timer
        {
            explicit SaveTimer (std::function<void()> saveDue) : onSaveDue (std::move (saveDue)) {}

            void timerCallback() override
            {
                stopTimer();
                onSaveDue();
            }

            std::function<void()> onSaveDue;
        };

        const int saveDelayMs;
        SaveTimer saveTimer;
    };

    // Writes the values in the framework's XML layout, every value as a plain attribute. The
    // framework's own writer first tries each value as XML and stores what parses as a child
    // element: that changes texts that merely look like markup, and a value holding a recursive
    // entity never comes back from its parser. Its reader still takes both forms, so files
    // written either way load.
    // The text goes through the atomic writer, which writes every byte and syncs before the
    // rename: the framework's file writer notices only a write call that fails, so a disk with
    // room for part of the file left a cut file in place of the good one, reported as saved.
    bool writeAsAttributes (const juce::StringPairArray& values, const juce::File& file)
    {
        juce::XmlElement document ("PROPERTIES");

        for (int i = 0; i < values.size(); ++i)
        {
            auto* value = document.createNewChildElement ("VALUE");
            value->setAttribute ("name", values.getAllKeys()[i]);
            value->setAttribute ("val", values.getAllValues()[i]);
        }

        if (! tessel::files::writeFileAtomically (file.getFullPathName().toStdString(), document.toString().toStdString()))
            return false; // the old file is still whole

        return true;
    }

    // The longest key and value the store keeps, bytes of UTF-8. Our own keys are short
    // ("updates.", a product code and a name) and our longest value is a web address of at most
    // 2048 bytes; anything longer is not ours. Written, even a value whose every byte becomes a
    // reference stays within what the XML gate takes of one value.
    constexpr std::size_t maxKeyBytes = 256;
    constexpr std::size_t maxValueBytes = 4096;
    static_assert (maxValueBytes * 6 <= tessel::files::kMaxXmlValueBytes && (int) maxValueBytes <= tessel::files::kMaxXmlValueReferences);

    // Bytes writeAsAttributes adds to the text of each key and value: indentation, markup, a
    // line end and the framework's wrapping of a long attribute list onto a second line; and
    // once for the declaration and the root.
    constexpr std::size_t writtenBytesPerValue = 64;
    constexpr std::size_t writtenBytesAround = 128;

    bool isOurOwnKey (const juce::String& key)
    {
        return key == SharedSettingsFile::showTooltipsKey || key == SharedSettingsFile::checkForUpdatesKey
               || key.startsWith ("updates.");
    }

    // The values that writeAsAttributes can write as a file the XML gate takes again, with every
    // value of it. A key or value too long to be ours is left out; and where the values would
    // exceed what the gate takes of a document (its size, elements, attributes or references),
    // `first` go in before our own keys, and ours before the others', each in the order held.
    // What is left out is not written, and so forgotten: kept, it would make the whole file
    // refused at the next read, and every setting lost with it.
    juce::StringPairArray writableValues (const juce::StringPairArray& values, const juce::StringArray& first = {})
    {
        const auto& keys = values.getAllKeys();
        const auto& texts = values.getAllValues();
        std::vector<bool> kept ((size_t) values.size(), false);
        auto bytes = writtenBytesAround;
        int elements = 1;
        int attributes = 0;
        int references = 0;

        const auto take = [&] (int i) {
            if (kept[(size_t) i] || keys[i].getNumBytesAsUTF8() > maxKeyBytes || texts[i].getNumBytesAsUTF8() > maxValueBytes)
                return;

            const auto key = tessel::files::escapedAttributeSize (keys[i]);
            const auto text = tessel::files::escapedAttributeSize (texts[i]);
            const auto size = writtenBytesPerValue + key.bytes + text.bytes;

            if (bytes + size > tessel::files::kMaxXmlDocumentBytes || elements + 1 > tessel::files::kMaxXmlElements
                || attributes + 2 > tessel::files::kMaxXmlAttributes
                || references + key.references + text.references > tessel::files::kMaxXmlReferences)
                return;

            kept[(size_t) i] = true;
            bytes += size;
            elements += 1;
            attributes += 2;
            references += key.references + text.references;
        };

        for (int i = 0; i < values.size(); ++i)
            if (first.contains (keys[i]))
                take (i);

        for (int i = 0; i < values.size(); ++i)
            if (isOurOwnKey (keys[i]))
                take (i);

        for (int i = 0; i < values.size(); ++i)
            take (i);

        juce::StringPairArray result (false);

        for (int i = 0; i < values.size(); ++i)
            if (kept[(size_t) i])
                result.set (keys[i], texts[i]);

        return result;
    }

    // What reading the settings file found.
    enum class FileContent
    {
        absent,    // no file: nothing to read, and a write creates it
        values,    // a settings file, read
        broken,    // a file that reads but is not a settings file we can take (empty, cut,
                   // edited by hand, another program's, or refused by the XML gate)
        unreadable // no permission, a folder, a device: left alone
    };

    // Reads the values of a settings file in the framework's XML layout: a value is the "val"
    // attribute of a VALUE element or, as the framework's own writer may have left it, the
    // element it holds, as one line of text. The bytes pass the XML gate before any parser sees
    // them. That line is not written by the framework's one-line writer, which crashes on an
    // element that follows text and holds elements (or many attributes): its text is the same
    // wherever that writer works. Only the values the store can write back are read.
    FileContent readSettingsFile (const juce::File& file, juce::StringPairArray& writable)
    {
        std::string bytes;
        const auto status = tessel::files::readRegularFile (file.getFullPathName().toStdString(),
                                                            tessel::files::kMaxXmlDocumentBytes, bytes,
                                                            tessel::files::kMaxXmlDocumentBytes);

        if (status == tessel::files::ReadStatus::missing)
            return FileContent::absent;

        if (status == tessel::files::ReadStatus::tooLarge)
            return FileContent::broken;

        if (status != tessel::files::ReadStatus::ok)
            return FileContent::unreadable;

        const auto document = tessel::files::parsePropertiesXml (bytes);

        if (document == nullptr)
            return FileContent::broken;

        writable = writableValues (tessel::files::propertiesValues (*document));
        return FileContent::values;
    }

    // Whether a file that was read may be overwritten. An absent or good file may; a broken one
    // may once a copy of it is kept, beside any copy kept before, which the user may be
    // repairing (the same bytes found again after a failed write are kept only once); one that
    // cannot be read is left alone (it may belong to someone else, or be fixed by hand).
    bool mayReplace (const juce::File& file, FileContent content)
    {
        switch (content)
        {
            case FileContent::absent:
            case FileContent::values:
                return true;
            case FileContent::broken:
                return ! tessel::files::copyAside (file.getFullPathName().toStdString()).empty();
            case FileContent::unreadable:
                break;
        }

        return false;
    }

    // Reads the file again and brings what it holds into the properties, keeping this process's
    // own unsaved changes on top of it: the values in memory that differ from what the file held
    // when this process last read or wrote it (`onDisk`, updated here), and keys removed since.
    // Everything else comes from the file, so a change another process wrote meanwhile is never
    // undone by a stale copy. A broken or unreadable file brings nothing: memory is then all we
    // know. No change notices: what comes from the file is not a change. Under the inter-process
    // lock and the properties' lock.
    FileContent mergeWithFile (juce::PropertiesFile& settings, const juce::File& file, juce::StringPairArray& onDisk)
    {
        juce::StringPairArray current (false);
        const auto content = readSettingsFile (file, current);

        if (content == FileContent::broken || content == FileContent::unreadable)
            return content;

        auto& memory = settings.getAllProperties();
        auto merged = current;

        for (int i = 0; i < memory.size(); ++i)
        {
            const auto& key = memory.getAllKeys()[i];
            const auto& value = memory.getAllValues()[i];

            if (! onDisk.containsKey (key) || onDisk.getValue (key, {}) != value)
                merged.set (key, value);
        }

        for (const auto& key : onDisk.getAllKeys())
            if (! memory.containsKey (key))
                merged.remove (juce::StringRef (key));

        memory = merged;
        onDisk = current;
        return content;
    }

    // Writes the properties when they differ from what the file holds (or always, to replace a
    // broken file) and marks them saved; after a failure they stay due, and the file as it was.
    // Only what the file can hold goes: this process's own changes first, then our own keys.
    bool writeChanges (juce::PropertiesFile& settings, const juce::File& file, juce::StringPairArray& onDisk, bool replaceBroken)
    {
        juce::StringArray changed;

        for (int i = 0; i < settings.getAllProperties().size(); ++i)
        {
            const auto& key = settings.getAllProperties().getAllKeys()[i];

            if (! onDisk.containsKey (key) || onDisk.getValue (key, {}) != settings.getAllProperties().getAllValues()[i])
                changed.add (key);
        }

        settings.getAllProperties() = writableValues (settings.getAllProperties(), changed);
        const auto& values = settings.getAllProperties();

        if (replaceBroken || ! (values == onDisk))
        {
            if (! writeAsAttributes (values, file))
            {
                settings.setNeedsToBeSaved (true);
                return false;
            }

            onDisk = values;
        }

        settings.setNeedsToBeSaved (false);
        return true;
    }
}

juce::String SharedSettingsFile::processLockName (const juce::File& settingsFile)
{
    // Hex digits only, whatever the path holds.
    return "TesselUI.settings." + juce::String::toHexString (settingsFile.getFullPathName().hashCode64());
}

juce::File SharedSettingsFile::brokenFileCopy (const juce::File& settingsFile, int n)
{
    return juce::File (juce::String (tessel::files::keptAsidePath (settingsFile.getFullPathName().toStdString(), n).string()));
}

int SharedSettingsFile::getProcessLockTimeout() noexcept
{
    return processLockTimeoutMs.load();
}

void SharedSettingsFile::setProcessLockTimeout (int milliseconds) noexcept
{
    processLockTimeoutMs = milliseconds;
}

juce::PropertiesFile::Options SharedSettingsFile::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "TesselUI";
    options.filenameSuffix = ".settings";
    options.folderName = juce::String (platform::userSettingsFolderName ("Tessel Audio"));
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = saveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

std::shared_ptr<SharedSettingsFile> SharedSettingsFile::getInstance()
{
    // A plain mutex: creation reads a file, which a spinning waiter would burn a core on.
    static std::mutex instanceMutex;
    static std::weak_ptr<SharedSettingsFile> current;

    const std::lock_guard<std::mutex> lock (instanceMutex);

    if (auto existing = current.lock())
        return existing;

    // The file is opened here, under the creation lock; only when another process held it too
    // long is it opened later, by the first write that gets it.
    std::shared_ptr<SharedSettingsFile> created (new SharedSettingsFile(), &SharedSettingsFile::release);
    current = created;
    return created;
}

void SharedSettingsFile::release (SharedSettingsFile* settings)
{
    // Pending changes reach the file now, whichever thread let go last.
    settings->savePending();

    // The properties file is a timer, which only the message thread may destroy.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        delete settings;
        return;
    }

    if (! juce::MessageManager::callAsync ([settings] { delete settings; }))
        delete settings; // the message loop is gone, so no timer of it can run any more
}

SharedSettingsFile::SharedSettingsFile()
    : options (makeOptions()),
      file (options.getDefaultFile()),
      processLock (processLockName (file))
{
    const std::lock_guard<std::mutex> lock (writeMutex);
    const BoundedProcessLock fileLock (processLock);

    // Not had in time: readers use their defaults until a write gets the lock and opens the file.
    if (fileLock.isLocked())
        openWhileLocked();
}

SharedSettingsFile::~SharedSettingsFile()
{
    // What cannot be saved under the lock now is lost: nothing writes without it (the framework's
    // object never writes the file itself).
    savePending();
    userSettings = nullptr;
    properties.reset();
}

void SharedSettingsFile::openWhileLocked()
{
    if (userSettings.load() != nullptr)
        return;

    juce::StringPairArray values (false);
    const auto content = readSettingsFile (file, values);

    // A broken file is copied now, before a delayed save could overwrite it.
    if (! mayReplace (file, content))
        return;

    auto opened = std::make_unique<SettingsProperties> (options, [this] { savePending(); });
    opened->getAllProperties() = values; // no change notices: this is what the file holds
    valuesOnDisk = values;
    properties = std::move (opened);
    userSettings = properties.get();
}

void SharedSettingsFile::savePending()
{
    const std::lock_guard<std::mutex> lock (writeMutex);
    auto* settings = userSettings.load();

    if (settings == nullptr || ! settings->needsToBeSaved())
        return;

    const BoundedProcessLock fileLock (processLock);

    // The change is dropped rather than left pending: the next delayed save would wait again.
    // It stays in memory, and the next write takes it along.
    if (! fileLock.isLocked())
    {
        settings->setNeedsToBeSaved (false);
        return;
    }

    // Like setValue: what other processes wrote meanwhile comes in first, our changes on top.
    const juce::ScopedLock readersWait (settings->getLock());
    const auto content = mergeWithFile (*settings, file, valuesOnDisk);

    if (! mayReplace (file, content))
    {
        settings->setNeedsToBeSaved (false);
        return;
    }

    writeChanges (*settings, file, valuesOnDisk, content == FileContent::broken);
}

bool SharedSettingsFile::getBoolValue (const juce::String& key, bool defaultValue) const
{
    const auto* settings = userSettings.load();
    return settings != nullptr ? settings->getBoolValue (key, defaultValue) : defaultValue;
}

juce::String SharedSettingsFile::getValue (const juce::String& key, const juce::String& defaultValue) const
{
    const auto* settings = userSettings.load();
    return settings != nullptr ? settings->getValue (key, defaultValue) : defaultValue;
}

bool SharedSettingsFile::setValue (const juce::String& key, const juce::var& value)
{
    const std::lock_guard<std::mutex> lock (writeMutex);
    const BoundedProcessLock fileLock (processLock);

    if (! fileLock.isLocked())
        return false;

    openWhileLocked();
    auto* settings = userSettings.load();

    if (settings == nullptr)
        return false;

    // Keys another process wrote since we read the file come in first; our unsaved changes and
    // this one go on top. Readers on other threads take the properties' lock: hold it for the
    // whole read, change and write.
    const juce::ScopedLock readersWait (settings->getLock());
    const auto content = mergeWithFile (*settings, file, valuesOnDisk);

    if (! mayReplace (file, content))
        return false;

    settings->setValue (key, value);

    // A fresh file replaces a broken one even if nothing changed. A value too long to be kept
    // is not.
    return writeChanges (*settings, file, valuesOnDisk, content == FileContent::broken)
           && settings->getAllProperties().containsKey (key);
}

juce::File SharedSettingsFile::getFile() const
{
    return file;
}

} // namespace kestrel7::ui::detail
