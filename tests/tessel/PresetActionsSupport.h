#pragma once

#include "TesselTestSupport.h"

#include "editor/views/OnyxPresetConfig.h"
#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "helpers/MessagePump.h"
#include "helpers/ScopedEnvironment.h"
#include "tessel/presets/PresetController.h"
#include "tessel/presets/PresetFormat.h"

#include <map>
#include <memory>
#include <optional>

namespace tessel::test
{

using onyx::test::ScopedEnvironment;

/** Every file of a folder with its bytes: what a failed action must leave as it was. */
inline std::map<std::string, std::string> folderListing (const std::filesystem::path& folder)
{
    std::map<std::string, std::string> listing;
    std::error_code error;

    for (std::filesystem::directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
        listing[it->path().filename().string()] = readBytes (it->path());

    return listing;
}

/** A preset controller of the real product on a processor, with the per-user data folder
    pointed at a fresh temporary folder through the environment, as the store finds it. The
    folder opener only records what it was given. */
class PresetActionsTest : public ::testing::Test
{
protected:
    PresetActionsTest()
    {
        controller->openFolder = [this] (const juce::File& opened) {
            openedFolders.push_back (opened);
            return true;
        };
        controller->onPresetsChanged = [this] { ++presetsChanged; };
        controller->onPresetLoaded = [this] (const juce::String& name) { loadedNames.push_back (name); };
    }

    ~PresetActionsTest() override
    {
        controller.reset();
        onyx::test::dispatchPendingMessages(); // dismissed dialogs are deleted asynchronously
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }

    void set (const char* id, float normalised) { param (id).setValueNotifyingHost (normalised); }

    float valueOf (const char* id) { return param (id).getValue(); }

    std::vector<float> processorValues()
    {
        std::vector<float> values;

        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());

        return values;
    }

    int counter() const { return static_cast<int> (processor.stateChangeCounter.load()); }

    /** A preset file written straight into the folder, under the file name given. */
    std::filesystem::path writePreset (const std::string& name, const std::string& fileName,
                                       std::vector<presets::PresetData::Param> params = { { "mix", 0.25f } })
    {
        presets::PresetData data;
        data.product = "Onx1";
        data.name = name;
        data.params = std::move (params);
        std::string text;
        EXPECT_TRUE (presets::writePresetText (data, text).ok());
        std::filesystem::create_directories (folder);
        writeBytes (folder / fileName, text);
        return folder / fileName;
    }

    /** The name in a preset file's header. */
    static std::string headerName (const std::filesystem::path& file)
    {
        presets::PresetData data;
        EXPECT_TRUE (presets::parsePresetText (readBytes (file), "Onx1", data).ok()) << file;
        return data.name;
    }

    /** The dialog open now; fails the test unless exactly one is. */
    juce::AlertWindow* onlyDialog()
    {
        const auto dialogs = controller->getOpenDialogs();
        EXPECT_EQ (dialogs.size(), 1u);
        return dialogs.size() == 1 ? dialogs.front() : nullptr;
    }

    /** The message a dialog shows (its accessible description is the title, ". " and the message). */
    static juce::String messageOf (const juce::AlertWindow& dialog)
    {
        return dialog.getDescription().fromFirstOccurrenceOf (dialog.getName() + ". ", false, false);
    }

    /** Presses a button of a dialog and lets the framework deliver the click and its result. */
    static void press (juce::AlertWindow& dialog, const juce::String& button)
    {
        dialog.triggerButtonClick (button);
        onyx::test::dispatchPendingMessages();
    }

    void listAll() { controller->listedPresets = controller->getStore().listPresets(); }

    int indexOf (const std::string& name) const
    {
        for (std::size_t i = 0; i < controller->listedPresets.size(); ++i)
            if (controller->listedPresets[i].name == name)
                return static_cast<int> (i);

        ADD_FAILURE() << "not listed: " << name;
        return -1;
    }

    TempFolder root;
    ScopedEnvironment appData { "APPDATA", root.path.string() };
    std::filesystem::path folder = root.path / "Tessel Audio" / "Presets" / "Onyx Summing";
    OnyxSummingAudioProcessor processor;
    std::unique_ptr<presets::PresetController> controller =
        std::make_unique<presets::PresetController> (onyx::makePresetConfig (processor));
    std::vector<juce::File> openedFolders;
    int presetsChanged = 0;
    std::vector<juce::String> loadedNames;
};

} // namespace tessel::test
