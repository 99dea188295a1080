#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace tessel::files
{

/** What reading a file came to. */
enum class ReadStatus
{
    ok,             // bytes hold what was read (possibly nothing, for an empty file)
    missing,        // nothing at that path, or a dangling link
    notRegularFile, // a folder, a FIFO, a device or a socket: never read
    tooLarge,       // the file is larger than the caller accepts; nothing was read
    failed          // any other error
};

/** True when the path is a regular file, links followed; false for any error. */
bool isRegularFile (const std::filesystem::path& path);

/** Reads up to `maxBytes` from the start of a regular file as raw bytes.

    The file is opened without blocking and its type and size are taken from the open
    descriptor, so a path swapped for a FIFO or a device between a check and the open can never
    stall the caller. A file larger than `largestSize` is refused as tooLarge before any read.
    Others may read and write the file meanwhile; it is closed before returning. Any thread.
*/
ReadStatus readRegularFile (const std::filesystem::path& file, std::size_t maxBytes, std::string& bytes,
                            std::uint64_t largestSize = std::numeric_limits<std::uint64_t>::max());

/** A regular file held open for reading piece by piece, for files of any size, which
    readRegularFile would have to hold in memory whole. Opened as readRegularFile opens a file, so
    it never blocks on a FIFO or a device. Closed when destroyed; not copyable. Any thread.
*/
class RegularFileReader
{
public:
    /** Opens the file. When status() is missing or failed, errno is as the open left it. */
    explicit RegularFileReader (const std::filesystem::path& file);
    ~RegularFileReader();

    RegularFileReader (const RegularFileReader&) = delete;
    RegularFileReader& operator= (const RegularFileReader&) = delete;

    /** ok once open; missing, notRegularFile or failed otherwise (never tooLarge). */
    ReadStatus status() const noexcept { return openStatus; }

    /** The file's size when it was opened; 0 unless open. */
    std::uint64_t size() const noexcept { return openSize; }

    /** Reads up to `maxBytes` from `offset` into `buffer`, going on after a short or interrupted
        read: fewer only at the end of the file. -1 with errno set on an error or when not open.
    */
    std::ptrdiff_t read (std::uint64_t offset, char* buffer, std::size_t maxBytes) const;

private:
    int descriptor = -1;
    ReadStatus openStatus = ReadStatus::failed;
    std::uint64_t openSize = 0;
};

} // namespace tessel::files
