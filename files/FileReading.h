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

} // namespace tessel::files
