#pragma once

#include <filesystem>

namespace tessel::files
{

/** The most copies of one file kept aside. A file that keeps breaking that often is not being
    repaired, and a bound keeps a settings folder from filling up with them. */
constexpr int kMaxKeptCopies = 100;

/** The n-th name a copy of `file` kept aside may take, beside it: its name followed by ".bad"
    for n = 1 (and below), then ".2.bad", ".3.bad" and so on. Pure; any thread.
*/
std::filesystem::path keptAsidePath (const std::filesystem::path& file, int n = 1);

/** Moves `file` to the first of its kept names (keptAsidePath 1 to kMaxKeptCopies) where nothing
    is, never replacing what is there: an earlier copy may be one the user means to repair.

    Returns the name the file now has; or an empty path, with errno as the failing call left it:
    ENOENT when nothing is at `file` (another thread or process may have moved it first), EEXIST
    when every kept name is taken. Of several movers of one file, one moves it and the others
    find it gone. Any thread.
*/
std::filesystem::path moveAside (const std::filesystem::path& file);

/** Keeps a copy of the regular file at `file` under the first of its kept names where nothing is,
    never replacing what is there, and leaves the file itself in place. Where a kept name before
    that one already holds exactly the same bytes, that name is returned and no other copy is
    made: the same damaged file is often found again, when the write that was to replace it
    failed.

    The whole file is copied, in pieces of bounded size however large it is. The copy goes to a
    new sibling first and is on the disk before it takes its kept name, so no reader ever finds a
    partial copy there; on every failure the sibling is removed.

    Returns the kept name; or an empty path, with errno as the failing call left it: ENOENT when
    nothing is at `file`, EINVAL when it is not a regular file, EEXIST when every kept name holds
    other bytes. Blocks the calling thread for the reads and writes. Any thread.
*/
std::filesystem::path copyAside (const std::filesystem::path& file);

} // namespace tessel::files
