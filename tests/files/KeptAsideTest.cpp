/*
 * Tests moving and copying a damaged settings file aside to numbered names beside it: the first
 * kept name ends in .bad, and later ones end in .2.bad, .3.bad and so on. A fixture installs
 * system-call wrappers whose failures are chosen per case through the shared Faults value. Each
 * test can make an open, write, sync or no-replace rename fail with a given errno, or have another
 * writer take the target name just before the rename. The tests check that the first free name is
 * taken, that earlier copies are never replaced, that a failure leaves the folder exactly as it
 * was and sets errno, and that of two racing movers only one succeeds.
 */
#include "helpers/TempFolder.h"

#include "files/FileSystemCalls.h"
#include "files/KeptAside.h"
#include "files/XmlGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

using namespace tessel::files;
using onyx::test::readBytes;
using onyx::test::TempFolder;
using onyx::test::writeBytes;

namespace
{
/** Everything in a folder by name: a file's bytes, or "<folder>". */
using Files = std::map<std::string, std::string>;

// Takes a snapshot of a folder for before-and-after comparisons. It reads only the top level,
// marking subfolders instead of descending into them.
Files filesIn (const std::filesystem::path& folder)
{
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator (folder))
        files[entry.path().filename().string()] = entry.is_directory() ? "<folder>" : readBytes (entry.path());
    return files;
}

const std::string settingsName = "Onyx Summing.settings";

// Passing a bare file name gives a bare kept name, so the result can be joined to any folder.
std::string keptName (int n) { return keptAsidePath (settingsName, n).string(); }

/** Kept copies 1 to `count` of the settings file, each holding bytes of its own. */
void makeEarlierCopies (const std::filesystem::path& folder, int count)
{
    // Each copy holds text with its own number, so a copy that was replaced or renumbered shows up
    // in the folder snapshot.
    for (int n = 1; n <= count; ++n)
        writeBytes (folder / keptName (n), "earlier copy " + std::to_string (n) + ", being repaired");
}

/** What the faked system calls do; reset by each fixture. */
struct Faults
{
    int openForReading = 0; // an open for reading fails with this errno
    // Zero means no fault; any other value makes every write fail with that errno.
    int write = 0;
    int sync = 0;
    int renameNoReplace = 0;
    std::optional<std::string> madeBeforeRename; // someone else makes the target, just before the rename
};

// The wrappers read this shared state, and the fixture resets it before each test so that faults
// never carry over.
Faults faults;

int faultyOpen (const char* path, int flags, mode_t mode)
{
    // Only opens for reading of things that are not directories fail. The fault therefore hits the
    // read of the damaged file, while opens for writing and opens of directories still reach the
    // real call.
    if (faults.openForReading != 0 && (flags & O_ACCMODE) == O_RDONLY && (flags & O_DIRECTORY) == 0)
    {
        errno = faults.openForReading;
        return -1;
    }
    // Any call that is not faulted goes to the real system calls.
    return systemFileCalls().openFile (path, flags, mode);
}

ssize_t faultyWrite (int descriptor, const void* data, std::size_t size)
{
    if (faults.write != 0)
    {
        errno = faults.write;
        return -1;
    }
    return systemFileCalls().writeFile (descriptor, data, size);
}

int faultySync (int descriptor)
{
    if (faults.sync != 0)
    {
        errno = faults.sync;
        return -1;
    }
    return systemFileCalls().syncFile (descriptor);
}

int faultyRenameNoReplace (const char* from, const char* to)
{
    if (faults.renameNoReplace != 0)
    {
        errno = faults.renameNoReplace;
        return -1;
    }

    // The target is made only if it is absent, and the fault is then cleared, so it fires once,
    // for the first rename tried. The real rename then meets EEXIST, and the code under test must
    // move on to the next name.
    if (faults.madeBeforeRename && ! std::filesystem::exists (to))
    {
        writeBytes (to, *faults.madeBeforeRename);
        faults.madeBeforeRename.reset();
    }

    return systemFileCalls().renameNoReplace (from, to);
}

FileSystemCalls faultyCalls()
{
    // Starts from the real calls, so every call not replaced here stays real.
    auto calls = systemFileCalls();
    calls.openFile = faultyOpen;
    calls.writeFile = faultyWrite;
    calls.syncFile = faultySync;
    calls.renameNoReplace = faultyRenameNoReplace;
    return calls;
}

class KeptAside : public ::testing::Test
{
protected:
    // Faults is shared by every test, so it is cleared before each one.
    void SetUp() override { faults = {}; }

    TempFolder folder;
    // Declared after folder, so the folder's path is already set when this member is built from
    // it.
    std::filesystem::path file = folder.path / settingsName;
    const FileSystemCalls calls = faultyCalls();
    // Installs the faulty calls for the fixture's lifetime. It is declared after calls, so calls
    // is built first.
    ScopedFileSystemCalls scopedCalls { calls };
};
}

//==============================================================================
TEST (KeptAsideNames, FollowTheFileNameBesideIt)
{
    const std::filesystem::path file = "/home/someone/.config/Onyx Summing/Onyx Summing.settings";
    const std::pair<int, const char*> names[] = {
        { 1, "/home/someone/.config/Onyx Summing/Onyx Summing.settings.bad" },
        { 2, "/home/someone/.config/Onyx Summing/Onyx Summing.settings.2.bad" },
        { 3, "/home/someone/.config/Onyx Summing/Onyx Summing.settings.3.bad" },
    };

    for (const auto& [n, name] : names)
        EXPECT_EQ (keptAsidePath (file, n), std::filesystem::path (name)) << n;

    // With no number given, keptAsidePath gives the first kept name.
    EXPECT_EQ (keptAsidePath (file), keptAsidePath (file, 1));
}

TEST (KeptAsideNames, TheRenameThatNeverReplacesRefusesATakenName)
{
    TempFolder folder;
    const auto a = folder.path / "a";
    const auto b = folder.path / "b";
    writeBytes (a, "a");
    writeBytes (b, "b");
    const auto& calls = systemFileCalls();

    // errno is cleared first, so the EEXIST checked below must come from this call.
    errno = 0;
    EXPECT_EQ (calls.renameNoReplace (a.c_str(), b.c_str()), -1);
    EXPECT_EQ (errno, EEXIST);
    // The refused rename leaves both files as they were: b is not replaced.
    EXPECT_EQ (filesIn (folder.path), (Files { { "a", "a" }, { "b", "b" } }));

    EXPECT_EQ (calls.renameNoReplace (a.c_str(), (folder.path / "c").c_str()), 0);
    EXPECT_EQ (filesIn (folder.path), (Files { { "b", "b" }, { "c", "a" } }));

    // a was already renamed to c above, so renaming it again fails with ENOENT.
    EXPECT_EQ (calls.renameNoReplace (a.c_str(), (folder.path / "d").c_str()), -1);
    EXPECT_EQ (errno, ENOENT);
}

//==============================================================================
TEST_F (KeptAside, AMovedFileTakesTheFirstFreeNameAndEarlierCopiesStay)
{
    // Kept copies are numbered consecutively, so with 0, 1 or 2 earlier copies the moved file
    // takes name 1, 2 or 3.
    for (const int earlier : { 0, 1, 2 })
    {
        SCOPED_TRACE (std::to_string (earlier) + " earlier copies");
        std::filesystem::remove_all (folder.path);
        std::filesystem::create_directory (folder.path);
        makeEarlierCopies (folder.path, earlier);
        writeBytes (file, "damaged settings");

        auto expected = filesIn (folder.path);
        expected.erase (settingsName);
        expected[keptName (earlier + 1)] = "damaged settings";

        // moveAside returns the new path and the original is gone, while each earlier copy keeps
        // its own bytes.
        EXPECT_EQ (moveAside (file), folder.path / keptName (earlier + 1));
        EXPECT_EQ (filesIn (folder.path), expected);
    }
}

TEST_F (KeptAside, AMoveThatCannotBeMadeChangesNothingAndSaysWhy)
{
    struct Case
    {
        const char* what;
        bool fileThere;
        int earlier;
        int renameFails;
        int expectedError;
    };
    // When the earlier copies reach kMaxKeptCopies, every name is taken, so the move has nowhere
    // to go and reports EEXIST.
    const Case cases[] = {
        { "the file is gone", false, 1, 0, ENOENT },
        { "the rename fails", true, 1, EIO, EIO },
        { "every name is taken", true, kMaxKeptCopies, 0, EEXIST },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::filesystem::remove_all (folder.path);
        std::filesystem::create_directory (folder.path);
        makeEarlierCopies (folder.path, c.earlier);

        if (c.fileThere)
            writeBytes (file, "damaged settings");

        faults.renameNoReplace = c.renameFails;
        const auto before = filesIn (folder.path);

        // Cleared so that a stale errno cannot pass the check.
        errno = 0;
        EXPECT_EQ (moveAside (file), std::filesystem::path());
        EXPECT_EQ (errno, c.expectedError) << std::strerror (errno);
        // A failed move must neither remove the file nor touch any kept copy.
        EXPECT_EQ (filesIn (folder.path), before);
    }
}

//==============================================================================
TEST_F (KeptAside, ACopyTakesTheFirstFreeNameUnlessTheSameBytesAreKeptAlready)
{
    const std::string damaged = "<PROPERTIES><VALUE name=";
    // One byte over kMaxXmlDocumentBytes, with a twin that differs only in its last byte. A
    // comparison that stopped at that limit would take the two as equal and reuse copy 1, yet the
    // expected result is a new copy 2.
    const std::string large (kMaxXmlDocumentBytes + 1, 'x');
    auto largeButLast = large;
    largeButLast.back() = 'y';

    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<std::string> earlier;
        std::optional<std::string> madeBeforeRename;
        int expected;
    };
    // An earlier copy that already holds the same bytes is reused, and its name is returned
    // without adding a duplicate; otherwise the first free name is taken.
    const Case cases[] = {
        { "no earlier copy", damaged, {}, std::nullopt, 1 },
        { "an earlier copy", damaged, { "earlier" }, std::nullopt, 2 },
        { "two earlier copies", damaged, { "earlier", "earlier again" }, std::nullopt, 3 },
        { "the same bytes kept first", damaged, { damaged }, std::nullopt, 1 },
        { "the same bytes kept second", damaged, { "earlier", damaged }, std::nullopt, 2 },
        { "larger than any document read, beside one that differs only in its last byte", large, { largeButLast }, std::nullopt, 2 },
        { "the name taken meanwhile by other bytes", damaged, {}, "someone else's", 2 },
        { "the name taken meanwhile by the same bytes", damaged, {}, damaged, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::filesystem::remove_all (folder.path);
        std::filesystem::create_directory (folder.path);
        writeBytes (file, c.bytes);

        for (std::size_t i = 0; i < c.earlier.size(); ++i)
            writeBytes (folder.path / keptName ((int) i + 1), c.earlier[i]);

        // When set, copy 1 appears just before the rename. With other bytes, the copy moves on to
        // name 2; with the same bytes, it returns name 1 and adds nothing.
        faults.madeBeforeRename = c.madeBeforeRename;
        auto expected = filesIn (folder.path);

        if (c.madeBeforeRename)
            expected[keptName (1)] = *c.madeBeforeRename;

        expected[keptName (c.expected)] = c.bytes;

        EXPECT_EQ (copyAside (file), folder.path / keptName (c.expected));
        const auto after = filesIn (folder.path);
        // Equal sizes show that no extra file remains, such as one written before a rename that
        // was not made.
        EXPECT_EQ (after.size(), expected.size()) << "no other copy, and no sibling left behind";
        EXPECT_TRUE (after == expected) << "an earlier copy or the file itself changed";
    }
}

TEST_F (KeptAside, ACopyThatCannotBeMadeChangesNothingAndSaysWhy)
{
    enum class Make
    {
        nothing,
        regularFile,
        directory
    };

    struct Case
    {
        const char* what;
        Make make;
        int earlier;
        Faults faults;
        int expectedError;
    };
    // The faults are given in field order (open, write, sync, rename). A folder in the file's
    // place is refused with EINVAL, because only a regular file is copied.
    const Case cases[] = {
        { "the file is gone", Make::nothing, 1, {}, ENOENT },
        { "a folder in its place", Make::directory, 1, {}, EINVAL },
        { "the file may not be read", Make::regularFile, 1, { EACCES, 0, 0, 0, std::nullopt }, EACCES },
        { "the disk is full", Make::regularFile, 1, { 0, ENOSPC, 0, 0, std::nullopt }, ENOSPC },
        { "the copy does not reach the disk", Make::regularFile, 1, { 0, 0, EIO, 0, std::nullopt }, EIO },
        { "the rename fails", Make::regularFile, 1, { 0, 0, 0, EIO, std::nullopt }, EIO },
        { "every name is taken by other bytes", Make::regularFile, kMaxKeptCopies, {}, EEXIST },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::filesystem::remove_all (folder.path);
        std::filesystem::create_directory (folder.path);
        makeEarlierCopies (folder.path, c.earlier);

        if (c.make == Make::regularFile)
            writeBytes (file, "damaged settings");
        else if (c.make == Make::directory)
            std::filesystem::create_directory (file);

        // The case's faults replace the shared ones whole, so a fault set by one case never
        // reaches the next.
        faults = c.faults;
        const auto before = filesIn (folder.path);

        errno = 0;
        EXPECT_EQ (copyAside (file), std::filesystem::path());
        EXPECT_EQ (errno, c.expectedError) << std::strerror (errno);
        // Even when a write or sync fails partway, anything written must be removed, so the folder
        // matches the snapshot taken before.
        EXPECT_EQ (filesIn (folder.path), before) << "a sibling left behind, or a file changed";
    }
}

//==============================================================================
TEST (KeptAsideRace, OfTwoMoversOfOneFileOneMovesItAndNoKeptCopyIsReplaced)
{
    TempFolder folder;
    const auto file = folder.path / settingsName;

    struct Outcome
    {
        std::filesystem::path kept;
        int error = 0;
    };

    // Many rounds, with 0 to 3 earlier copies in turn, give the two threads many chances to
    // interleave in different ways.
    for (int round = 0; round < 500; ++round)
    {
        const int earlier = round % 4;
        std::filesystem::remove_all (folder.path);
        std::filesystem::create_directory (folder.path);
        makeEarlierCopies (folder.path, earlier);
        const auto bytes = "damaged in round " + std::to_string (round);
        writeBytes (file, bytes);

        auto expected = filesIn (folder.path);
        expected.erase (settingsName);
        expected[keptName (earlier + 1)] = bytes;

        // Each thread counts itself in and spins until both have, so the two moveAside calls start
        // as close together as the scheduler allows.
        std::atomic<int> ready { 0 };
        Outcome outcomes[2];
        const auto mover = [&] (Outcome& outcome) {
            ready.fetch_add (1);
            while (ready.load() < 2)
            {
            }
            outcome.kept = moveAside (file);
            // errno is read in the same thread right after the call, because each thread has its
            // own errno.
            outcome.error = errno;
        };

        std::thread first (mover, std::ref (outcomes[0]));
        std::thread second (mover, std::ref (outcomes[1]));
        first.join();
        second.join();

        // The thread that got a non-empty path is the winner; an empty path marks the loser.
        const auto& winner = outcomes[0].kept.empty() ? outcomes[1] : outcomes[0];
        const auto& loser = outcomes[0].kept.empty() ? outcomes[0] : outcomes[1];
        ASSERT_EQ (winner.kept, folder.path / keptName (earlier + 1)) << "round " << round;
        ASSERT_TRUE (loser.kept.empty()) << "round " << round << ": both moved it, to " << loser.kept;
        // The loser must find the file already gone and report ENOENT, rather than move it a
        // second time to the next free name.
        ASSERT_EQ (loser.error, ENOENT) << "round " << round << ": " << std::strerror (loser.error);
        // Only the winner's copy is added, and no earlier copy is replaced or renumbered.
        ASSERT_EQ (filesIn (folder.path), expected) << "round " << round;
    }
}
