#pragma once

#include "PresetData.h"
#include "Result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::presets
{

/** Where one product's user presets live, and read access to them.

    A plain value made afresh for each operation: every call looks at the file system again and
    nothing is cached. Message thread (any thread would do; it holds no state).
*/
struct PresetStore
{
    /** One listed or found preset. */
    struct Entry
    {
        /** The name from the file's header (for a found file whose header cannot be read, the
            cleaned name that was asked for). UTF-8. */
        std::string name;

        /** The full path of the file, UTF-8. */
        std::string path;
    };

    /** The code a preset file must carry to be listed or loaded. */
    std::string productCode;

    /** The preset folders as UTF-8 paths, in order of preference. */
    std::vector<std::string> folders;

    /** Most presets listed, and most folder entries examined per folder, so that a folder full of
        unrelated files cannot stall the preset menu. */
    static constexpr std::size_t kMaxListedPresets = 1000;
    static constexpr std::size_t kMaxEntriesPerFolder = 2000;

    /** The product's presets in every folder, sorted by entryLess; never fails. Files that are
        not presets of this product, unreadable or not regular files are left out, and a name
        met again in any letter case is listed once (the first one met wins). */
    std::vector<Entry> listPresets() const;

    /** The list order: ASCII case ignored first, then byte order. */
    static bool entryLess (const Entry& a, const Entry& b);

    /** Finds the file a preset name is saved under, in the first folder that has one.

        The file name comes from the name (presetFileStem). Where the exact file is absent, the
        file of the same name in any ASCII letter case is taken: on a case-sensitive file
        system that is the file a case-insensitive one would have used, so saving or renaming
        "Mix" as "MIX" keeps writing to one file. A long name's file name ends in a hash of the
        exact spelling, so there the file's header name decides (or, when the header cannot be
        read, the part of the file name before the hash).
    */
    bool findByName (const std::string& name, Entry& found) const;

    /** Reads and checks a preset file of this store.

        Code 6 when the path is not a preset file path of this store, 5 when the file is gone,
        4 or 7 when it cannot be read or is too large, else the reader's result.
    */
    Result loadPreset (const std::string& path, PresetData& out) const;

    /** True when the path names a regular preset file directly inside one of the folders
        (compared exactly: case matters, no link is resolved, ".." parts are refused). */
    bool resolvePresetPath (const std::string& path, std::filesystem::path& resolved) const;

private:
    bool isPathInStore (const std::string& path, std::filesystem::path& resolved) const;
};

/** The default preset folders of a product: at most one, under the per-user data folder
    ($APPDATA when set to an absolute UTF-8 path, else $XDG_DATA_HOME, else ~/.local/share),
    then "Tessel Audio", "Presets" and the product name. None when the product name cannot be a
    folder name or no per-user data folder is known. */
std::vector<std::string> defaultPresetFolders (const std::string& productName);

/** Every folder the product's presets could default to, most preferred first. */
std::vector<std::string> presetFolderCandidates (const std::string& productName);

/** True when a product name can serve as a folder name on every platform. */
bool isAcceptableFolderName (const std::string& productName);

/** Reads up to 4096 bytes of a regular file into head; false when it cannot be read or is empty. */
bool readFileHead (const std::filesystem::path& file, std::string& head);

} // namespace tessel::presets
