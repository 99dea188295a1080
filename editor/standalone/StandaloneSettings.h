#pragma once

#include "files/PropertiesXml.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

namespace onyx::standalone
{

/** What the framework's standalone holder and window write into the application's settings file
    at each save: the audio set-up (with a MIDIINPUT element for each MIDI input in use), whether
    the input is muted, the plug-in's state, the window's place, and the last state file chosen;
    and the most those values take written, so that a file the application takes is taken again
    once it has saved them. */
tessel::files::OwnSettingsValues ownValues();

/** True when the framework's standalone holder and window read these values as they were
    written: every number they read (the window's place, the input mute, the audio set-up's rate
    and buffer size) is a plain number the framework's readers read exactly, the window's place
    one on a desktop (at most a million pixels out, which the framework's display lookup adds
    sizes to without overflowing), and the saved state names a size its decoder can make. The framework only ever writes such values here.
    Any thread.
*/
bool frameworkReadsValuesRight (const juce::StringPairArray& values);

/** All the application needs of its settings file before the framework reads it. */
tessel::files::SettingsFileNeeds settingsFileNeeds();

/** What the application tells its user, once on its standard error as it starts, of what became
    of its settings file: where a file it would not read was kept, or that its settings live for
    this run only, with why and what it does instead. Empty where the framework reads the file or
    there is none. */
std::string startMessage (const juce::String& applicationName, const std::filesystem::path& settingsFile,
                          const tessel::files::SettingsFileCheck& check);

} // namespace onyx::standalone
