#include "kestrel7/ui/SharedSettingsFile.h"

#include "kestrel7/ui/Platform.h"

namespace kestrel7::ui::detail
{

namespace
{
    constexpr int saveDelayMs = 3000;

    // Another process holds the file only for one small read and write; a lock that is not free
    // after this long belongs to a stuck process, and the write is skipped rather than hang the
    // user interface.
    constexpr int processLockTimeoutMs = 2000;
}

juce::String SharedSettingsFile::processLockName (const juce::File& settingsFile)
{
    // Hex digits only, whatever the path holds.
    return "TesselUI.settings." + juce::String::toHexString (settingsFile.getFullPathName().hashCode64());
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

    // The file is opened here, under the creation lock, so no holder ever opens it lazily from
    // its own thread.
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
        delete settings; // the message loop is gone; its timer is stopped, so this is safe
}

SharedSettingsFile::SharedSettingsFile()
{
    auto options = makeOptions();
    processLock = std::make_unique<juce::InterProcessLock> (processLockName (options.getDefaultFile()));
    options.processLock = processLock.get();
    properties.setStorageParameters (options);

    auto* settings = properties.getUserSettings();
    userSettings = (settings != nullptr && settings->isValidFile()) ? settings : nullptr;
}

SharedSettingsFile::~SharedSettingsFile()
{
    savePending();
    properties.closeFiles();
}

void SharedSettingsFile::savePending()
{
    const std::lock_guard<std::mutex> lock (writeMutex);

    if (userSettings != nullptr && userSettings->needsToBeSaved())
        userSettings->saveIfNeeded();
}

bool SharedSettingsFile::getBoolValue (const juce::String& key, bool defaultValue) const
{
    return userSettings != nullptr ? userSettings->getBoolValue (key, defaultValue) : defaultValue;
}

juce::String SharedSettingsFile::getValue (const juce::String& key, const juce::String& defaultValue) const
{
    return userSettings != nullptr ? userSettings->getValue (key, defaultValue) : defaultValue;
}

bool SharedSettingsFile::setValue (const juce::String& key, const juce::var& value)
{
    const std::lock_guard<std::mutex> lock (writeMutex);

    if (userSettings == nullptr)
        return false;

    if (! processLock->enter (processLockTimeoutMs))
        return false;

    // Keys another process wrote since we read the file come in first; ours goes on top.
    // The framework's reload fills the values without the properties' own lock, which readers
    // on other threads take: hold it for the whole read, change and write.
    const juce::ScopedLock readersWait (userSettings->getLock());
    userSettings->reload();
    userSettings->setValue (key, value);
    const auto saved = userSettings->saveIfNeeded();

    processLock->exit();
    return saved;
}

juce::File SharedSettingsFile::getFile() const
{
    return userSettings != nullptr ? userSettings->getFile() : properties.getStorageParameters().getDefaultFile();
}

} // namespace kestrel7::ui::detail
