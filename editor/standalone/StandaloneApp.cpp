// The standalone application: the framework's standalone window around the product, with the
// application's own settings file (audio set-up, the plug-in's state, the window's place)
// checked before the framework's properties file reads it. That reader is not gated: a damaged
// file could hang it or crash it at every start, until the user found and deleted a hidden file.
// Compiled into the standalone program only, which takes this application instead of the
// framework's own.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editor/standalone/StandaloneSettings.h"
#include "files/PropertiesXml.h"

#include <filesystem>
#include <iostream>

namespace onyx
{
namespace
{
    class StandaloneApp final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                     juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                                     openSettings(), false);
            window->setVisible (true);
        }

        void shutdown() override
        {
            window = nullptr;

            if (settingsFile != nullptr)
                settingsFile->saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            if (window != nullptr)
                window->pluginHolder->savePluginState();

            // A dialog still open (the audio settings, a file chooser) closes first; the quit
            // is asked again once it has gone.
            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            {
                juce::Timer::callAfterDelay (100, [] {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
                });
                return;
            }

            quit();
        }

    private:
        // The same file the framework's own standalone application uses, so that a user's
        // settings carry over: "~/.config/Onyx Summing.settings" on Linux.
        juce::PropertiesFile::Options settingsOptions()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = getApplicationName();
            options.filenameSuffix = ".settings";
            options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
            options.folderName = "~/.config";
#endif
            return options;
        }

        // A file the framework may not read is set aside beside it and the application starts
        // with its defaults, writing a fresh file. One that can be neither read nor moved is
        // never handed to the framework: settings then live for this run only. Either way the
        // user is told, once, where the file went and what the app does instead.
        juce::PropertySet* openSettings()
        {
            const auto options = settingsOptions();
            const std::filesystem::path file = options.getDefaultFile().getFullPathName().toStdString();
            const auto check = tessel::files::keepAsideWhatTheFrameworkCannotRead (file, standalone::settingsFileNeeds());

            if (const auto message = standalone::startMessage (getApplicationName(), file, check); ! message.empty())
                std::cerr << message << std::endl;

            if (check.outcome == tessel::files::FrameworkSettingsFile::mustNotRead)
            {
                sessionSettings = std::make_unique<juce::PropertySet>();
                return sessionSettings.get();
            }

            settingsFile = std::make_unique<juce::PropertiesFile> (options);
            return settingsFile.get();
        }

        std::unique_ptr<juce::PropertiesFile> settingsFile;
        std::unique_ptr<juce::PropertySet> sessionSettings;
        std::unique_ptr<juce::StandaloneFilterWindow> window;
    };
} // namespace
} // namespace onyx

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new onyx::StandaloneApp();
}
