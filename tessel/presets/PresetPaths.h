#pragma once

#include <filesystem>
#include <string>

namespace tessel::presets
{

/** A UTF-8 path text as a path; false for text that is not valid UTF-8. */
bool toPath (const std::string& utf8, std::filesystem::path& path);

/** The UTF-8 text of a path; empty when it is not valid UTF-8. */
std::string toUtf8 (const std::filesystem::path& path);

/** The folder joined with one file name given as UTF-8.

    False when the name does not convert, is empty, "." or "..", or holds a separator: a name
    taken from a preset can only ever name a file directly inside the folder.
*/
bool joinPath (const std::filesystem::path& folder, const std::string& fileName, std::filesystem::path& joined);

} // namespace tessel::presets
