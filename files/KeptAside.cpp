#include "KeptAside.h"

#include "AtomicWrite.h"
#include "FileReading.h"
#include "FileSystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace tessel::files
{

namespace
{
    /** The most bytes held in memory at once while copying or comparing a file. */
    constexpr std::size_t kPieceBytes = 0x10000;

    bool isFree (const std::filesystem::path& name)
    {
        // A dangling link is not free: the rename would refuse its name too.
        std::error_code error;
        return std::filesystem::symlink_status (name, error).type() == std::filesystem::file_type::not_found;
    }

    /** True when the regular file at `other` holds exactly what `source` holds. */
    bool holdsSameBytes (const RegularFileReader& source, const std::filesystem::path& other)
    {
        const RegularFileReader kept (other);

        if (kept.status() != ReadStatus::ok || kept.size() != source.size())
            return false;

        std::vector<char> ours (kPieceBytes), theirs (kPieceBytes);

        for (std::uint64_t offset = 0;; offset += kPieceBytes)
        {
            const auto got = source.read (offset, ours.data(), ours.size());

            if (got < 0 || kept.read (offset, theirs.data(), theirs.size()) != got)
                return false;

            if (! std::equal (ours.begin(), ours.begin() + got, theirs.begin()))
                return false;

            if (got < static_cast<std::ptrdiff_t> (kPieceBytes))
                return true;
        }
    }

    /** Copies the whole of `source` into the open file, piece by piece. */
    bool copyInto (int descriptor, const RegularFileReader& source)
    {
        std::vector<char> piece (kPieceBytes);

        for (std::uint64_t offset = 0;; offset += kPieceBytes)
        {
            const auto got = source.read (offset, piece.data(), piece.size());

            if (got < 0 || ! writeAll (descriptor, std::string_view (piece.data(), static_cast<std::size_t> (got))))
                return false;

            if (got < static_cast<std::ptrdiff_t> (kPieceBytes))
                return true;
        }
    }

    /** Fails with the errno of the failing call, once the unfinished copy is gone. */
    std::filesystem::path failWith (int error, SiblingFile& copy)
    {
        copy = {};
        errno = error;
        return {};
    }
}

std::filesystem::path keptAsidePath (const std::filesystem::path& file, int n)
{
    auto aside = file;

    if (n > 1)
        aside += "." + std::to_string (n);

    aside += ".bad";
    return aside;
}

std::filesystem::path moveAside (const std::filesystem::path& file)
{
    const auto& calls = activeFileCalls();

    for (int n = 1; n <= kMaxKeptCopies; ++n)
    {
        auto aside = keptAsidePath (file, n);

        if (calls.renameNoReplace (file.c_str(), aside.c_str()) == 0)
            return aside;

        // Any other failure ends the search with its errno intact: ENOENT tells the caller that
        // the file is gone (someone else moved it first), and its path is worth another look.
        if (errno != EEXIST)
            return {};
    }

    errno = EEXIST;
    return {};
}

std::filesystem::path copyAside (const std::filesystem::path& file)
{
    const RegularFileReader source (file);

    if (source.status() == ReadStatus::notRegularFile)
        errno = EINVAL;

    if (source.status() != ReadStatus::ok)
        return {};

    const auto& calls = activeFileCalls();
    SiblingFile copy;

    for (int n = 1; n <= kMaxKeptCopies; ++n)
    {
        auto aside = keptAsidePath (file, n);

        if (! isFree (aside))
        {
            if (holdsSameBytes (source, aside))
                return aside;

            continue;
        }

        // Written once, and then offered to each free name in turn.
        if (copy.path.empty())
        {
            errno = EINVAL; // unless the open says more: a name no sibling can be made of
            copy = createUniqueSibling (file, ".tmp");

            if (copy.path.empty())
                return {};

            // On the disk before it has its kept name: otherwise a power cut could leave an
            // empty file there, which nothing would ever replace.
            if (! copyInto (copy.handle, source) || calls.syncFile (copy.handle) != 0 || ! copy.close())
                return failWith (errno, copy);
        }

        if (calls.renameNoReplace (copy.path.c_str(), aside.c_str()) == 0)
        {
            copy.path.clear(); // it is the kept copy now
            return aside;
        }

        if (errno != EEXIST)
            return failWith (errno, copy);

        // Taken since the look, perhaps by another process keeping the same file. The unused
        // copy goes with `copy`.
        if (holdsSameBytes (source, aside))
            return aside;
    }

    return failWith (EEXIST, copy);
}

} // namespace tessel::files
