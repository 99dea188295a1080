// The POSIX form of the file utilities: atomic whole-file writes, sibling files, reading files
// without blocking, native paths and the environment. A Windows form would sit beside this file
// with the same interface.

#include "AtomicWrite.h"
#include "Environment.h"
#include "FileReading.h"
#include "FileSystemCalls.h"
#include "TextConversion.h"
#include "Utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel::files
{

//==============================================================================
// The system-call table

namespace
{
    int systemOpen (const char* path, int flags, mode_t mode) { return ::open (path, flags, mode); }
    ssize_t systemWrite (int descriptor, const void* data, std::size_t size) { return ::write (descriptor, data, size); }
    int systemSync (int descriptor) { return ::fsync (descriptor); }
    int systemClose (int descriptor) { return ::close (descriptor); }
    int systemRename (const char* from, const char* to) { return ::rename (from, to); }

    int systemRenameNoReplace (const char* from, const char* to)
    {
        if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return 0;

        // Some file systems (and older kernels) cannot refuse the target in the rename itself.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return -1;

        // A hard link can: it fails on an existing name, and removing the source then completes
        // the move.
        if (::link (from, to) == 0)
        {
            if (::unlink (from) == 0)
                return 0;

            // The source went meanwhile (someone else moved it) or stays: either way the new name
            // must not remain a second name of it.
            const auto error = errno;
            ::unlink (to);
            errno = error;
            return -1;
        }

        if (errno != EPERM && errno != ENOSYS && errno != ENOTSUP)
            return -1;

        // No hard links either (FAT, some network shares). Only this way can race: a file made
        // under `to` between the look and the rename is replaced.
        struct stat status
        {
        };

        if (::lstat (to, &status) == 0)
        {
            errno = EEXIST;
            return -1;
        }

        if (errno != ENOENT)
            return -1;

        return ::rename (from, to);
    }

    int systemRemove (const char* path) { return ::unlink (path); }
    void systemSleep (std::chrono::milliseconds duration) { std::this_thread::sleep_for (duration); }

    const FileSystemCalls systemCalls { systemOpen, systemWrite, systemSync, systemClose, systemRename,
                                        systemRenameNoReplace, systemRemove, systemSleep };

    std::atomic<const FileSystemCalls*> activeCalls { &systemCalls };

    /** Every creation attempt in this process takes the next value. */
    std::atomic<std::uint64_t> siblingCounter { 0 };

    constexpr int kMaxSiblingAttempts = 64;
    constexpr std::size_t kWriteChunkBytes = 0x100000;

    /** Pauses after the first five failed renames: a short-lived hold on the target by an
        indexer, a scanner or another instance usually clears within them (465 ms in all). */
    constexpr std::array<int, 5> kRenamePausesMs { 15, 30, 60, 120, 240 };
}

const FileSystemCalls& systemFileCalls() noexcept { return systemCalls; }

const FileSystemCalls& activeFileCalls() noexcept { return *activeCalls.load (std::memory_order_acquire); }

ScopedFileSystemCalls::ScopedFileSystemCalls (const FileSystemCalls& replacement) noexcept
    : previous (activeCalls.exchange (&replacement, std::memory_order_acq_rel))
{
}

ScopedFileSystemCalls::~ScopedFileSystemCalls() { activeCalls.store (previous, std::memory_order_release); }

//==============================================================================
// Text and paths

bool toNativePath (const std::string& utf8, std::filesystem::path& path)
{
    // POSIX paths are byte strings; ours are UTF-8, and a zero byte would silently cut the path
    // short at the system call.
    if (! isValidUtf8 (utf8) || utf8.find ('\0') != std::string::npos)
        return false;

    path = std::filesystem::path (utf8);
    return true;
}

std::string nativePathToUtf8 (const std::filesystem::path& path)
{
    const auto& native = path.native();
    return isValidUtf8 (native) ? native : std::string();
}

//==============================================================================
// Environment

std::optional<std::string> readEnvironmentVariable (const char* name)
{
    if (name == nullptr || *name == '\0')
        return std::nullopt;

    for (auto* c = name; *c != '\0'; ++c)
        if (static_cast<unsigned char> (*c) >= 0x80 || *c == '=')
            return std::nullopt;

    if (const char* value = std::getenv (name))
        return std::string (value);

    return std::nullopt;
}

std::string getEnvironmentVariable (const char* name)
{
    auto value = readEnvironmentVariable (name);

    if (! value || ! isValidUtf8 (*value))
        return {};

    return std::move (*value);
}

//==============================================================================
// Sibling files

SiblingFile::SiblingFile (std::filesystem::path filePath, int descriptor) noexcept
    : path (std::move (filePath)), handle (descriptor)
{
}

SiblingFile::SiblingFile (SiblingFile&& other) noexcept : path (std::move (other.path)), handle (other.handle)
{
    other.path.clear();
    other.handle = -1;
}

SiblingFile& SiblingFile::operator= (SiblingFile&& other) noexcept
{
    if (this != &other)
    {
        release();
        path = std::move (other.path);
        handle = other.handle;
        other.path.clear();
        other.handle = -1;
    }
    return *this;
}

SiblingFile::~SiblingFile() { release(); }

bool SiblingFile::close() noexcept
{
    if (handle < 0)
        return true;

    // Linux releases the descriptor even when close fails, so it is never closed twice.
    const auto result = activeFileCalls().closeFile (handle);
    handle = -1;
    return result == 0;
}

void SiblingFile::release() noexcept
{
    close();

    if (! path.empty())
        activeFileCalls().removeFile (path.c_str());

    path.clear();
}

SiblingFile createUniqueSibling (const std::filesystem::path& target, const char* suffix)
{
    const auto fileName = nativePathToUtf8 (target.filename());

    if (fileName.empty() || suffix == nullptr)
        return {};

    const auto processId = std::to_string (static_cast<long long> (::getpid()));
    const auto folder = target.parent_path();

    for (int attempt = 0; attempt < kMaxSiblingAttempts; ++attempt)
    {
        const auto n = siblingCounter.fetch_add (1, std::memory_order_relaxed);
        const auto name = fileName + suffix + "-" + processId + "-" + std::to_string (n);
        auto path = folder / name;

        // O_EXCL: never opens a file someone else made, nor follows a link planted under our name.
        const auto descriptor =
            activeFileCalls().openFile (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor >= 0)
            return SiblingFile (std::move (path), descriptor);

        if (errno != EEXIST)
            break;
    }

    return {};
}

//==============================================================================
// Atomic write

bool writeAll (int descriptor, std::string_view bytes)
{
    const auto& calls = activeFileCalls();
    std::size_t done = 0;

    while (done < bytes.size())
    {
        const auto chunk = std::min (bytes.size() - done, kWriteChunkBytes);
        const auto written = calls.writeFile (descriptor, bytes.data() + done, chunk);

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0)
            return false;

        if (written == 0)
        {
            errno = EIO; // no progress and no error: it would never end
            return false;
        }

        done += static_cast<std::size_t> (written); // a short write goes round again
    }

    return true;
}

namespace
{
    /** Makes the rename itself durable. The new content is already in place when this runs, so
        a failure here changes nothing the caller could act on. */
    void syncFolder (const std::filesystem::path& folder)
    {
        const auto& calls = activeFileCalls();
        const auto descriptor = calls.openFile (folder.empty() ? "." : folder.c_str(),
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);

        if (descriptor >= 0)
        {
            calls.syncFile (descriptor);
            calls.closeFile (descriptor);
        }
    }
}

bool writeFileAtomically (const std::string& targetPath, const std::string& bytes)
{
    std::filesystem::path target;

    if (! toNativePath (targetPath, target))
        return false;

    // A path ending in a separator, "." or ".." names no file that could be replaced.
    const auto fileName = target.filename();

    if (fileName.empty() || fileName == "." || fileName == "..")
        return false;

    struct stat status
    {
    };

    if (::stat (target.c_str(), &status) == 0 && S_ISDIR (status.st_mode))
        return false;

    std::error_code ignored;
    std::filesystem::create_directories (target.parent_path(), ignored); // failures show up below

    auto temporary = createUniqueSibling (target, ".tmp");

    if (temporary.path.empty())
        return false;

    const auto& calls = activeFileCalls();

    // The data must be on the disk before the rename makes it the target; otherwise a power cut
    // could leave an empty file under the target's name.
    if (! writeAll (temporary.handle, bytes) || calls.syncFile (temporary.handle) != 0 || ! temporary.close())
        return false; // the sibling deletes itself

    for (std::size_t attempt = 0;; ++attempt)
    {
        if (calls.renameFile (temporary.path.c_str(), target.c_str()) == 0)
        {
            temporary.path.clear(); // it is the target now
            syncFolder (target.parent_path());
            return true;
        }

        // On POSIX a rename replaces the target atomically even while others hold it open, so
        // the backup swap that Windows needs could only put the target at risk here.
        if (attempt >= kRenamePausesMs.size())
            return false;

        calls.sleepFor (std::chrono::milliseconds (kRenamePausesMs[attempt]));
    }
}

bool removeFile (const std::filesystem::path& file)
{
    return activeFileCalls().removeFile (file.c_str()) == 0; // unlink: refuses folders
}

//==============================================================================
// Reading

bool isRegularFile (const std::filesystem::path& path)
{
    struct stat status
    {
    };
    return ::stat (path.c_str(), &status) == 0 && S_ISREG (status.st_mode);
}

RegularFileReader::RegularFileReader (const std::filesystem::path& file)
{
    // O_NONBLOCK: opening a FIFO with no writer, or a device, must not wait. The type is then
    // checked on the descriptor itself, which no later swap of the path can change.
    descriptor = activeFileCalls().openFile (file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);

    if (descriptor < 0)
    {
        openStatus = (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::missing : ReadStatus::failed;
        return;
    }

    struct stat status
    {
    };

    if (::fstat (descriptor, &status) != 0)
        openStatus = ReadStatus::failed;
    else if (! S_ISREG (status.st_mode))
        openStatus = ReadStatus::notRegularFile;
    else
        openStatus = ReadStatus::ok;

    if (openStatus != ReadStatus::ok)
    {
        const auto error = errno;
        ::close (descriptor);
        descriptor = -1;
        errno = error;
        return;
    }

    openSize = static_cast<std::uint64_t> (status.st_size);
}

RegularFileReader::~RegularFileReader()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

std::ptrdiff_t RegularFileReader::read (std::uint64_t offset, char* buffer, std::size_t maxBytes) const
{
    if (descriptor < 0)
    {
        errno = EBADF;
        return -1;
    }

    std::size_t done = 0;

    while (done < maxBytes)
    {
        const auto got = ::pread (descriptor, buffer + done, maxBytes - done, static_cast<off_t> (offset + done));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return -1;

        if (got == 0)
            break;

        done += static_cast<std::size_t> (got);
    }

    return static_cast<std::ptrdiff_t> (done);
}

ReadStatus readRegularFile (const std::filesystem::path& file, std::size_t maxBytes, std::string& bytes,
                            std::uint64_t largestSize)
{
    bytes.clear();
    const RegularFileReader reader (file);

    if (reader.status() != ReadStatus::ok)
        return reader.status();

    if (reader.size() > largestSize)
        return ReadStatus::tooLarge;

    // The file may grow or shrink meanwhile: read what is there, up to the limit.
    bytes.resize (static_cast<std::size_t> (std::min<std::uint64_t> (reader.size(), maxBytes)));
    std::size_t done = 0;

    while (done < maxBytes)
    {
        if (done == bytes.size())
            bytes.resize (std::min (maxBytes, bytes.size() + 4096));

        const auto got = reader.read (done, bytes.data() + done, bytes.size() - done);

        if (got < 0)
        {
            bytes.clear();
            return ReadStatus::failed;
        }

        done += static_cast<std::size_t> (got);

        if (done < bytes.size())
            break; // the end of the file
    }

    bytes.resize (done);
    return ReadStatus::ok;
}

} // namespace tessel::files
