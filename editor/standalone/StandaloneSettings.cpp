#include "editor/standalone/StandaloneSettings.h"

#include "files/CheckedXml.h"
#include "files/NumberText.h"
#include "files/XmlGate.h"

#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace onyx::standalone
{
namespace
{
    // The framework's standalone holder makes a block of whatever size the text before the
    // first "." of its saved state names, before it decodes anything: a negative or huge one
    // ends the program. A state is never larger than the XML gate reads, plus its 9-byte frame.
    bool savedStateDecodes (const juce::StringPairArray& values)
    {
        const auto text = values.getValue ("filterState", {});
        const auto dot = text.indexOfChar ('.');

        if (dot < 0)
            return true; // decodes to nothing, and is ignored

        constexpr auto largestState = tessel::files::kMaxXmlDocumentBytes + 9;
        const auto size = text.substring (0, dot);
        return size.isNotEmpty() && size.length() <= 8 && size.containsOnly ("0123456789")
               && (std::uint64_t) size.getLargeIntValue() <= largestState;
    }

    bool isPlainInt (const juce::String& text) { return tessel::files::isPlainInt (text.toStdString()); }
    bool isPlainDecimal (const juce::String& text) { return tessel::files::isPlainDecimal (text.toStdString()); }

    // The audio set-up as the framework's device manager reads it: the element the properties
    // file parses of the value (only a value that starts with "<" after white space parses),
    // whose rate it reads as a double and buffer size as an int, the first of each name.
    bool audioSetupReadsRight (const juce::String& value)
    {
        if (! value.trimStart().startsWithChar ('<'))
            return true;

        const auto setup = tessel::files::parseCheckedXml (value.toStdString());

        if (setup == nullptr)
            return true;

        for (int i = 0; i < setup->getNumAttributes(); ++i)
        {
            const auto& name = setup->getAttributeName (i);

            if ((name == "audioDeviceRate" && ! isPlainDecimal (setup->getAttributeValue (i)))
                || (name == "audioDeviceBufferSize" && ! isPlainInt (setup->getAttributeValue (i))))
                return false;
        }

        return true;
    }

    // The window's place is read as an int and added to the window's size, then scaled, by the
    // framework's display lookup: a place near the end of an int overflows there. The framework
    // writes the place of a window on a desktop, which is never this far out.
    constexpr long long largestWindowPlace = 1'000'000;

    bool isWindowPlace (const juce::String& text)
    {
        return isPlainInt (text) && std::abs (tessel::files::readInteger (text.toStdString())) <= largestWindowPlace;
    }

    // The values the holder and the window write: "audioSetup", "shouldMuteInput",
    // "filterState", "windowX", "windowY" and, once a state file was chosen, "lastStateFile".
    constexpr int ownValueCount = 6;

    // The device manager writes up to nine attributes on its DEVICESETUP element and one element
    // of two attributes for each MIDI input in use or remembered; a machine with more inputs
    // than this is not one the room is kept for.
    constexpr int deviceSetupAttributes = 9;
    constexpr int midiInputsKept = 256;
}

tessel::files::OwnSettingsValues ownValues()
{
    tessel::files::OwnSettingsValues own;
    own.keys = { "audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY", "lastStateFile" };

    // The root, a VALUE element for each value, the DEVICESETUP element and the MIDI inputs.
    own.room.elements = 1 + ownValueCount + 1 + midiInputsKept;
    own.room.attributes = 2 * ownValueCount + deviceSetupAttributes + 2 * midiInputsKept;

    // A path or device names outside ASCII are written a reference a character: a path of the
    // longest length the system takes, and as much again for the names.
    own.room.references = 2 * tessel::files::kMaxXmlValueReferences;

    // The state is a few kilobytes, encoded; a path at most 4 KiB, written up to ten times as
    // long; the names of the devices and MIDI inputs.
    own.room.bytes = 1024 * 1024;
    return own;
}

bool frameworkReadsValuesRight (const juce::StringPairArray& values)
{
    for (const auto* key : { "windowX", "windowY" })
        if (values.containsKey (key) && ! isWindowPlace (values.getValue (key, {})))
            return false;

    if (values.containsKey ("shouldMuteInput") && ! isPlainInt (values.getValue ("shouldMuteInput", {})))
        return false;

    return audioSetupReadsRight (values.getValue ("audioSetup", {})) && savedStateDecodes (values);
}

tessel::files::SettingsFileNeeds settingsFileNeeds()
{
    return { ownValues(), frameworkReadsValuesRight };
}

std::string startMessage (const juce::String& applicationName, const std::filesystem::path& settingsFile,
                          const tessel::files::SettingsFileCheck& check)
{
    using tessel::files::FrameworkSettingsFile;
    using tessel::files::SettingsFileProblem;

    if (check.outcome == FrameworkSettingsFile::absent || check.outcome == FrameworkSettingsFile::readable)
        return {};

    const auto quoted = [] (const std::filesystem::path& path) { return "\"" + path.string() + "\""; };
    const auto reason = [] (int error) { return std::generic_category().message (error); };
    std::string why;

    switch (check.problem)
    {
        case SettingsFileProblem::damaged: why = "could not be read back safely (it is damaged, or was edited by hand)"; break;
        case SettingsFileProblem::tooLarge: why = "is larger than a settings file can be"; break;
        case SettingsFileProblem::unreadable: why = "could not be read (" + reason (check.readError) + ")"; break;
        case SettingsFileProblem::notRegularFile: why = "is not a regular file (a folder, a FIFO or a device)"; break;
        case SettingsFileProblem::none: why = "changed while it was read"; break;
    }

    auto message = applicationName.toStdString() + ": the settings file " + quoted (settingsFile) + " " + why;

    if (check.outcome == FrameworkSettingsFile::keptAside)
        return message + ". It was kept as " + quoted (check.keptAs)
               + ". The app starts with its default audio set-up and state, and saves its settings to a fresh file.";

    if (check.moveError != 0)
        message += ", and could not be moved aside (" + reason (check.moveError) + ")";

    return message + ". The app starts with its default audio set-up and state, and keeps its settings for this run "
                     "only: nothing is saved when it quits.";
}

} // namespace onyx::standalone
