#pragma once

#include <optional>
#include <string>

namespace tessel::files
{

/** The raw value of an environment variable, keeping unset apart from set to empty text:
    std::nullopt when unset (or the name is not a plain ASCII name), otherwise the value's bytes,
    possibly empty. Some switches mean "on" merely by being set, so this distinction matters. */
std::optional<std::string> readEnvironmentVariable (const char* name);

/** The value of an environment variable as UTF-8; empty when unset, empty or not valid UTF-8. */
std::string getEnvironmentVariable (const char* name);

} // namespace tessel::files
