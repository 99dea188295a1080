#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessel::files
{

/** A new file created next to a target and owned by one operation (movable, not copyable).

    When destroyed it closes its descriptor if open and, unless `path` was cleared, deletes the
    file, so a temporary file disappears on every way out of an operation that does not keep it.
*/
struct SiblingFile
{
    /** The file's full path; empty when creation failed, cleared once the file must survive. */
    std::filesystem::path path;

    /** Open for writing after creation; -1 once closed. */
    int handle = -1;

    SiblingFile() = default;
    SiblingFile (std::filesystem::path filePath, int descriptor) noexcept;
    SiblingFile (SiblingFile&& other) noexcept;
    SiblingFile& operator= (SiblingFile&& other) noexcept;
    SiblingFile (const SiblingFile&) = delete;
    SiblingFile& operator= (const SiblingFile&) = delete;
    ~SiblingFile();

    /** Closes the descriptor if it is open; false when the close reported an error. */
    bool close() noexcept;

private:
    void release() noexcept;
};

/** Creates a file that did not exist before next to `target`, named after it:
    the target's file name, the suffix, "-", the process id, "-" and the next value of this
    process's sibling counter ("Mix Bus.tspreset.tmp-4711-0").

    A name that exists already moves on to the next counter value (at most 64 tries); any other
    error ends the search. An empty path in the result means failure. Any thread.
*/
SiblingFile createUniqueSibling (const std::filesystem::path& target, const char* suffix);

/** Replaces the file at `targetPath` (UTF-8) with exactly `bytes`, so that no reader ever sees a
    partly written file and a crash at any moment leaves either the old or the new content.

    The content goes to a fresh sibling first, is flushed to the disk, and then replaces the
    target in one rename (retried up to six times with pauses of 15, 30, 60, 120 and 240 ms).
    Missing parent folders are created. False on any failure, with the target unchanged and no
    temporary file left behind. Blocks the calling thread for the writes and the pauses.
*/
bool writeFileAtomically (const std::string& targetPath, const std::string& bytes);

/** Writes all of `bytes` to an open file through the system-call table, going on after a short
    or interrupted write. False on an error, with errno set.
*/
bool writeAll (int descriptor, std::string_view bytes);

/** Deletes a file, never a folder. True when the file was removed. */
bool removeFile (const std::filesystem::path& file);

} // namespace tessel::files
