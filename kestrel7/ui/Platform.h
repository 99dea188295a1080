#pragma once

#include <optional>
#include <string>
#include <vector>

/** The kit's platform layer: what it asks of the operating system and the windowing back end.
    A port to another platform replaces this file's definitions and nothing else.
*/
namespace kestrel7::ui::platform
{

/** An environment variable's value: no value when the variable is unset, an empty string when it
    is set to nothing. Callers that treat "set at all" as a switch depend on the difference.
    Any thread, as long as nothing changes the environment meanwhile.
*/
std::optional<std::string> readEnvironmentVariable (const char* name);

/** A decimal integer read from the start of a value the way strtol does: leading white space and
    a sign allowed, reading stops at the first other character. Unset, empty or non-numeric
    values give 0; values beyond the range of long saturate. Pure.
*/
long parseEnvironmentInteger (const std::optional<std::string>& value);

/** The kit's switches are on for any non-zero integer ("1", " 2", "+1", "-1"), off otherwise. */
bool isSwitchOn (const std::optional<std::string>& value);

/** The names of the native rendering engines a window peer may offer, in order of preference. */
const std::vector<std::string>& nativeRenderingEngineNames();

/** The name of the framework's software rendering engine. */
const std::string& softwareRenderingEngineName();

/** The folder that holds the maker's per-user settings folder named folderName, as the framework's
    properties options take it (their folder name). On Linux it is the absolute path
    $XDG_CONFIG_HOME/folderName, or ~/.config/folderName when that variable is unset, empty or not
    an absolute path; elsewhere the folder name itself, which the framework places in the user's
    application data. Read at each call. Any thread, as long as nothing changes the environment.
*/
std::string userSettingsFolderName (const std::string& folderName);

} // namespace kestrel7::ui::platform
