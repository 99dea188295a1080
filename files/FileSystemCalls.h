#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>

namespace tessel::files
{

/** The system calls behind the atomic write, the reading of files and the keeping of copies
    aside, as a table that tests can replace.

    Every entry behaves like the POSIX call of the same purpose: it returns -1 and sets errno on
    failure. renameNoReplace is rename, except that it fails with EEXIST where the target exists
    instead of replacing it. Tests install a table whose entries fail on cue and record the
    sleeps, so the failure paths and the retry timing are checked without a real fault or a real
    wait.
*/
struct FileSystemCalls
{
    int (*openFile) (const char* path, int flags, mode_t mode);
    ssize_t (*writeFile) (int descriptor, const void* data, std::size_t size);
    int (*syncFile) (int descriptor);
    int (*closeFile) (int descriptor);
    int (*renameFile) (const char* from, const char* to);
    int (*renameNoReplace) (const char* from, const char* to);
    int (*removeFile) (const char* path);
    void (*sleepFor) (std::chrono::milliseconds duration);
};

/** The table of the real calls. */
const FileSystemCalls& systemFileCalls() noexcept;

/** The table in use; the real calls unless a test installed another. Any thread. */
const FileSystemCalls& activeFileCalls() noexcept;

/** Installs a table for the lifetime of this object and restores the previous one after.
    For tests; not meant to be used while other threads write files. */
class ScopedFileSystemCalls
{
public:
    explicit ScopedFileSystemCalls (const FileSystemCalls& replacement) noexcept;
    ~ScopedFileSystemCalls();

    ScopedFileSystemCalls (const ScopedFileSystemCalls&) = delete;
    ScopedFileSystemCalls& operator= (const ScopedFileSystemCalls&) = delete;

private:
    const FileSystemCalls* previous;
};

} // namespace tessel::files
