/*
 * Thin wrappers that convert between UTF-8 text and filesystem paths, and join a single file name
 * onto a folder.
 */
#include "PresetPaths.h"

#include "files/TextConversion.h"

namespace tessel::presets
{

bool toPath (const std::string& utf8, std::filesystem::path& path) { return files::toNativePath (utf8, path); }

std::string toUtf8 (const std::filesystem::path& path) { return files::nativePathToUtf8 (path); }

bool joinPath (const std::filesystem::path& folder, const std::string& fileName, std::filesystem::path& joined)
{
    std::filesystem::path name;

    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find ('/') != std::string::npos
        || ! toPath (fileName, name))
        return false;

    // joined is written only on success; on failure it keeps its old value.
    joined = folder / name;
    return true;
}

} // namespace tessel::presets
