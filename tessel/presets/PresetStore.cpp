#include "PresetStore.h"

#include "PresetFormat.h"
#include "PresetNames.h"
#include "PresetPaths.h"
#include "PresetText.h"
#include "files/Environment.h"
#include "files/FileReading.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace tessel::presets
{

namespace
{
    constexpr std::size_t kHeadBytes = 4096;

    std::string lowerAscii (std::string_view text)
    {
        std::string lowered (text);

        for (auto& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char> (c - 'A' + 'a');

        return lowered;
    }

    /** Byte order with unsigned bytes; a prefix comes first. */
    bool bytesLess (std::string_view a, std::string_view b)
    {
        return std::lexicographical_compare (a.begin(), a.end(), b.begin(), b.end(), [] (char x, char y) { return static_cast<unsigned char> (x) < static_cast<unsigned char> (y); });
    }

    /** The folder key of a path's parent or of a preset folder: normalised, with one trailing
        separator, so "/a/b" and "/a//b/" compare equal and "/a/bc" never matches "/a/b". */
    std::string folderKey (const std::filesystem::path& folder)
    {
        return toUtf8 ((folder / "").lexically_normal());
    }

    /** True when the file holds the preset of the name whose lowered form is `loweredName`.

        A short name maps to its file name letter for letter, so the file names decide. A long
        name's file name ends in a hash of the exact name, which differs between spellings in
        other case: there the name in the file's header decides. A file whose header cannot be
        read is nobody's: many long names share the part before the hash, and taking such a file
        for ours would let a save replace another preset's file.
    */
    bool holdsNameIgnoringCase (const std::filesystem::path& file, const std::string& fileName,
                                const std::string& loweredWanted, std::optional<std::string_view> wantedPrefix,
                                const std::string& loweredName)
    {
        if (lowerAscii (fileName) == loweredWanted)
            return true;

        if (! wantedPrefix.has_value() || ! hasPresetExtension (fileName))
            return false;

        const auto prefix = stemBeforeLongNameSuffix (std::string_view (fileName).substr (0, fileName.size() - kPresetExtension.size()));

        if (! prefix.has_value() || lowerAscii (*prefix) != lowerAscii (*wantedPrefix))
            return false;

        std::string head, product, headerName;
        std::size_t position = 0;

        return readFileHead (file, head) && readPresetHeader (head, position, product, headerName).ok()
               && lowerAscii (headerName) == loweredName;
    }

    /** A file in the folder that holds the preset `name` in any ASCII letter case (see
        holdsNameIgnoringCase); the smallest such file name in byte order when there are several,
        so the choice does not depend on the order the file system lists them in. */
    bool findCaseInsensitive (const std::filesystem::path& folder, const std::string& fileName,
                              const std::string& name, std::filesystem::path& found)
    {
        namespace fs = std::filesystem;
        const auto loweredWanted = lowerAscii (fileName);
        const auto loweredName = lowerAscii (name);
        const auto stem = std::string_view (fileName).substr (0, fileName.size() - kPresetExtension.size());
        const auto ownHash = longNameStemSuffix (name);

        // Only a stem that ends in this name's own hash is a long name's: a short name may end
        // in anything that looks like a hash.
        std::optional<std::string_view> wantedPrefix;

        if (stem.size() > ownHash.size() && stem.substr (stem.size() - ownHash.size()) == ownHash)
            wantedPrefix = stem.substr (0, stem.size() - ownHash.size());

        std::string best;
        std::error_code error;
        std::size_t examined = 0;

        for (fs::directory_iterator it (folder, fs::directory_options::skip_permission_denied, error), end;
             ! error && it != end; it.increment (error))
        {
            if (++examined > PresetStore::kMaxEntriesPerFolder)
                break;

            const auto candidate = toUtf8 (it->path().filename());

            if ((best.empty() || bytesLess (candidate, best)) && files::isRegularFile (it->path())
                && holdsNameIgnoringCase (it->path(), candidate, loweredWanted, wantedPrefix, loweredName))
                best = candidate;
        }

        if (best.empty())
            return false;

        found = folder / fs::path (best);
        return true;
    }
}

//==============================================================================
std::vector<PresetStore::Entry> PresetStore::listPresets() const
{
    namespace fs = std::filesystem;
    std::vector<Entry> list;
    std::unordered_set<std::string> loweredNames;

    for (const auto& folderText : folders)
    {
        fs::path folder;

        if (! toPath (folderText, folder))
            continue;

        std::error_code error;
        std::size_t examined = 0;

        for (fs::directory_iterator it (folder, fs::directory_options::skip_permission_denied, error), end;
             ! error && it != end; it.increment (error))
        {
            if (++examined > kMaxEntriesPerFolder || list.size() >= kMaxListedPresets)
                break;

            const auto& entryPath = it->path();
            const auto fileName = toUtf8 (entryPath.filename());

            if (fileName.empty() || ! hasPresetExtension (fileName) || ! files::isRegularFile (entryPath))
                continue;

            std::string head, product, name;
            std::size_t position = 0;

            if (! readFileHead (entryPath, head) || ! readPresetHeader (head, position, product, name).ok()
                || product != productCode)
                continue;

            if (! loweredNames.insert (lowerAscii (name)).second)
                continue;

            list.push_back ({ std::move (name), toUtf8 (entryPath) });
        }
    }

    std::sort (list.begin(), list.end(), entryLess);
    return list;
}

bool PresetStore::entryLess (const Entry& a, const Entry& b)
{
    const auto lowerA = lowerAscii (a.name);
    const auto lowerB = lowerAscii (b.name);

    if (lowerA != lowerB)
        return bytesLess (lowerA, lowerB);

    return bytesLess (a.name, b.name);
}

bool PresetStore::findByName (const std::string& name, Entry& found) const
{
    std::string cleaned;

    if (! validatePresetName (name, cleaned).ok())
        return false;

    const auto fileName = presetFileStem (cleaned) + std::string (kPresetExtension);

    for (const auto& folderText : folders)
    {
        std::filesystem::path folder, file;

        if (! toPath (folderText, folder) || ! joinPath (folder, fileName, file))
            continue;

        if (! files::isRegularFile (file) && ! findCaseInsensitive (folder, fileName, cleaned, file))
            continue;

        found.path = toUtf8 (file);
        found.name = cleaned;

        std::string head, product, headerName;
        std::size_t position = 0;

        if (readFileHead (file, head) && readPresetHeader (head, position, product, headerName).ok())
            found.name = std::move (headerName);

        return true;
    }

    return false;
}

Result PresetStore::loadPreset (const std::string& path, PresetData& out) const
{
    out.clear();
    std::filesystem::path file;

    // The path checks come first and touch no file, so a preset deleted after it was listed is
    // reported as missing rather than as foreign.
    if (! isPathInStore (path, file))
        return Result::failure (ResultCode::notOurs, Messages::notOurs);

    std::string bytes;

    switch (files::readRegularFile (file, kMaxPresetFileBytes + 1, bytes, kMaxPresetFileBytes))
    {
        case files::ReadStatus::ok:
            break;
        case files::ReadStatus::missing:
            return Result::failure (ResultCode::missing, Messages::missing);
        case files::ReadStatus::notRegularFile:
            return Result::failure (ResultCode::notOurs, Messages::notOurs);
        case files::ReadStatus::tooLarge:
            return Result::failure (ResultCode::tooLarge, Messages::fileTooLarge);
        case files::ReadStatus::failed:
        default:
            return Result::failure (ResultCode::readFailed, Messages::readFailed);
    }

    if (bytes.size() > kMaxPresetFileBytes) // it grew after its size was taken
        return Result::failure (ResultCode::tooLarge, Messages::fileTooLarge);

    return parsePresetText (bytes, productCode, out);
}

bool PresetStore::resolvePresetPath (const std::string& path, std::filesystem::path& resolved) const
{
    std::filesystem::path file;

    if (! isPathInStore (path, file) || ! files::isRegularFile (file))
        return false;

    resolved = std::move (file);
    return true;
}

bool PresetStore::isPathInStore (const std::string& path, std::filesystem::path& resolved) const
{
    // Refuse ".." in either separator's sense, so the answer cannot differ between platforms.
    for (std::size_t start = 0; start <= path.size();)
    {
        const auto end = std::min (path.find_first_of ("/\\", start), path.size());

        if (path.compare (start, end - start, "..") == 0)
            return false;

        start = end + 1;
    }

    std::filesystem::path file;

    if (! toPath (path, file))
        return false;

    const auto fileName = toUtf8 (file.filename());

    if (fileName.empty() || fileName == "." || fileName == ".." || ! hasPresetExtension (fileName))
        return false;

    const auto parentKey = folderKey (file.parent_path());

    for (const auto& folderText : folders)
    {
        std::filesystem::path folder;

        if (toPath (folderText, folder) && folderKey (folder) == parentKey)
        {
            resolved = std::move (file);
            return true;
        }
    }

    return false;
}

//==============================================================================
bool isAcceptableFolderName (const std::string& productName)
{
    if (productName.empty() || productName.size() > 120 || productName == "." || productName == ".."
        || productName.back() == '.' || productName.back() == ' ')
        return false;

    for (const char c : productName)
    {
        const auto u = static_cast<unsigned char> (c);

        if (u < 0x20 || u == 0x7F || std::string_view ("\"*/:<>?\\|").find (c) != std::string_view::npos)
            return false;
    }

    return true;
}

std::vector<std::string> presetFolderCandidates (const std::string& productName)
{
    std::vector<std::string> candidates;

    if (! isAcceptableFolderName (productName))
        return candidates;

    const auto addRoot = [&] (const std::string& rootText, const char* below) {
        std::filesystem::path root;

        // A relative root would make the folder depend on the host's working directory.
        if (rootText.empty() || ! toPath (rootText, root) || ! root.is_absolute())
            return;

        if (below != nullptr)
            root /= below;

        candidates.push_back (toUtf8 (root / "Tessel Audio" / "Presets" / productName));
    };

    addRoot (files::getEnvironmentVariable ("APPDATA"), nullptr);
    addRoot (files::getEnvironmentVariable ("XDG_DATA_HOME"), nullptr);
    addRoot (files::getEnvironmentVariable ("HOME"), ".local/share");
    return candidates;
}

std::vector<std::string> defaultPresetFolders (const std::string& productName)
{
    auto candidates = presetFolderCandidates (productName);

    if (candidates.size() > 1)
        candidates.resize (1);

    return candidates;
}

bool readFileHead (const std::filesystem::path& file, std::string& head)
{
    return files::isRegularFile (file) && files::readRegularFile (file, kHeadBytes, head) == files::ReadStatus::ok
           && ! head.empty();
}

} // namespace tessel::presets
