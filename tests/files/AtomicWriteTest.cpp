/*
 * Tests writeFileAtomically and createUniqueSibling on real temporary folders. The fault tests
 * swap the file-system call table for fakes through ScopedFileSystemCalls, and those fakes read
 * their failures from one global FaultPlan that each fixture resets. Sleeps are recorded instead
 * of taken, so the retry delays can be checked exactly. The last test forks writers and kills them
 * with SIGKILL at random moments, then checks that the target always holds one whole version.
 */
#include "helpers/TempFolder.h"

#include "files/AtomicWrite.h"
#include "files/FileSystemCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessel::files;
using onyx::test::readBytes;
using onyx::test::TempFolder;
using onyx::test::writeBytes;

namespace
{
// Names are sorted so that comparisons do not depend on the order the directory iterator returns.
std::vector<std::string> folderContents (const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator (folder))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

/** What the fake system calls do; reset by each fixture. */
struct FaultPlan
{
    int writesBeforeFailure = -1; // -1: never fails
    // When set, each write sends at most this many bytes, and the writer must loop to send the
    // rest.
    std::size_t largestWrite = 0; // 0: no limit; otherwise every write is short
    bool interruptFirstWrite = false;
    bool failSync = false;
    bool failClose = false;
    int renameFailures = 0;

    // Increased only by the interrupt branch and, when writesBeforeFailure is 0 or more, by the
    // failure check. Otherwise it stays 0.
    int writes = 0;
    std::vector<int> sleepsMs;
};

FaultPlan plan;

// Checked in order: the first call can fail with EINTR, then calls fail with EIO once writes
// reaches writesBeforeFailure, and the rest are clipped and passed to the real call. With
// writesBeforeFailure = 1, the first call passes (writes 0 to 1) and the second fails, leaving
// writes at 2.
ssize_t fakeWrite (int descriptor, const void* data, std::size_t size)
{
    if (plan.interruptFirstWrite && plan.writes == 0)
    {
        ++plan.writes;
        errno = EINTR;
        return -1;
    }

    if (plan.writesBeforeFailure >= 0 && plan.writes++ >= plan.writesBeforeFailure)
    {
        errno = EIO;
        return -1;
    }

    if (plan.largestWrite > 0)
        size = std::min (size, plan.largestWrite);

    return systemFileCalls().writeFile (descriptor, data, size);
}

int fakeSync (int descriptor)
{
    if (plan.failSync)
    {
        errno = EIO;
        return -1;
    }
    return systemFileCalls().syncFile (descriptor);
}

// The real descriptor is closed before the failure is reported, so a failed close still frees it.
int fakeClose (int descriptor)
{
    systemFileCalls().closeFile (descriptor);

    if (plan.failClose)
    {
        errno = EIO;
        return -1;
    }
    return 0;
}

// Fails with EBUSY renameFailures times, counting down, and then renames for real.
int fakeRename (const char* from, const char* to)
{
    if (plan.renameFailures > 0)
    {
        --plan.renameFailures;
        errno = EBUSY;
        return -1;
    }
    return systemFileCalls().renameFile (from, to);
}

void recordSleep (std::chrono::milliseconds duration) { plan.sleepsMs.push_back (static_cast<int> (duration.count())); }

// Aggregate initialisation is positional, so this order must follow the member order of
// FileSystemCalls. Open, renameNoReplace and remove stay real.
const FileSystemCalls fakeCalls { systemFileCalls().openFile, fakeWrite, fakeSync, fakeClose, fakeRename,
                                  systemFileCalls().renameNoReplace, systemFileCalls().removeFile, recordSleep };

class AtomicWriteFaults : public ::testing::Test
{
protected:
    // Resets the shared plan so no fault carries over from an earlier test, then puts the old
    // bytes in the target.
    void SetUp() override
    {
        plan = {};
        writeBytes (target, oldBytes);
    }

    /** The target still holds its old bytes and nothing else is in the folder. */
    void expectUntouched()
    {
        EXPECT_EQ (readBytes (target), oldBytes);
        EXPECT_EQ (folderContents (folder.path), std::vector<std::string> { "Mix Bus.tspreset" });
    }

    TempFolder folder;
    // Members are built in declaration order, so folder exists before target reads its path.
    std::filesystem::path target = folder.path / "Mix Bus.tspreset";
    std::string oldBytes = "old content\n";
    // 0x100000 + 0x80000 = 1572864 bytes.
    std::string newBytes = std::string (0x100000 + 0x80000, 'n'); // two chunks
    ScopedFileSystemCalls fakes { fakeCalls };
};
}

//==============================================================================
TEST (AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile)
{
    TempFolder folder;
    const auto target = folder.path / "Mix Bus.tspreset";
    writeBytes (target, "old");

    ASSERT_TRUE (writeFileAtomically (target.string(), "new content"));
    EXPECT_EQ (readBytes (target), "new content");
    EXPECT_EQ (folderContents (folder.path), std::vector<std::string> { "Mix Bus.tspreset" });

    // Empty content must still leave an existing regular file of zero bytes.
    ASSERT_TRUE (writeFileAtomically (target.string(), ""));
    EXPECT_TRUE (std::filesystem::is_regular_file (target));
    EXPECT_EQ (std::filesystem::file_size (target), 0u);
}

TEST (AtomicWrite, CreatesMissingParentFolders)
{
    TempFolder folder;
    const auto target = folder.path / "Tessel Audio" / "Presets" / "Onyx Summing" / "a.tspreset";

    ASSERT_TRUE (writeFileAtomically (target.string(), "abc"));
    EXPECT_EQ (readBytes (target), "abc");
}

TEST (AtomicWrite, RefusesTargetsThatNameNoFile)
{
    TempFolder folder;
    std::filesystem::create_directory (folder.path / "taken.tspreset");

    EXPECT_FALSE (writeFileAtomically ((folder.path / "taken.tspreset").string(), "x"));
    EXPECT_FALSE (writeFileAtomically ((folder.path / "sub").string() + "/", "x"));
    // A name with a lone 0xFF byte, which is not valid UTF-8, then an empty path.
    EXPECT_FALSE (writeFileAtomically ((folder.path / "bad\xFF.tspreset").string(), "x"));
    EXPECT_FALSE (writeFileAtomically ("", "x"));

    // Nothing was created beside the folder target, nor any folder for the refused paths.
    EXPECT_EQ (folderContents (folder.path), std::vector<std::string> { "taken.tspreset" });
    EXPECT_TRUE (std::filesystem::is_empty (folder.path / "taken.tspreset"));
}

TEST (AtomicWrite, SiblingNamesCarryProcessAndCounterAndSkipTakenNames)
{
    TempFolder folder;
    const auto target = folder.path / "Mix Bus.tspreset";
    // Sibling names are the target name, ".tmp-", the process id, "-", and a counter.
    const auto prefix = "Mix Bus.tspreset.tmp-" + std::to_string (::getpid()) + "-";

    std::uint64_t first = 0;
    {
        // The sibling lives only inside this block; its destructor is expected to delete the file,
        // as the check after the block shows.
        auto sibling = createUniqueSibling (target, ".tmp");
        ASSERT_FALSE (sibling.path.empty());
        const auto name = sibling.path.filename().string();
        ASSERT_EQ (name.rfind (prefix, 0), 0u) << name;
        first = std::stoull (name.substr (prefix.size()));
        EXPECT_TRUE (std::filesystem::exists (sibling.path));
    }
    EXPECT_TRUE (std::filesystem::is_empty (folder.path)); // deleted with its owner

    // The next two names exist already (another writer, a crash): they are passed over.
    writeBytes (folder.path / (prefix + std::to_string (first + 1)), "someone else's");
    writeBytes (folder.path / (prefix + std::to_string (first + 2)), "someone else's");

    auto sibling = createUniqueSibling (target, ".tmp");
    // Counters first + 1 and first + 2 are taken, so the next free name is first + 3. The other
    // writer's file must stay unchanged.
    EXPECT_EQ (sibling.path.filename().string(), prefix + std::to_string (first + 3));
    EXPECT_EQ (readBytes (folder.path / (prefix + std::to_string (first + 1))), "someone else's");

    sibling.path.clear(); // kept: survives its owner
    sibling.close();
    EXPECT_TRUE (std::filesystem::exists (folder.path / (prefix + std::to_string (first + 3))));
}

//==============================================================================
TEST_F (AtomicWriteFaults, ShortAndInterruptedWritesStillWriteEverything)
{
    // 4093 bytes per write turns 1572864 bytes into about 385 partial writes, after the first
    // write has failed with EINTR.
    plan.largestWrite = 4093;
    plan.interruptFirstWrite = true;

    ASSERT_TRUE (writeFileAtomically (target.string(), newBytes));
    EXPECT_EQ (readBytes (target), newBytes);
    EXPECT_EQ (folderContents (folder.path), std::vector<std::string> { "Mix Bus.tspreset" });
}

TEST_F (AtomicWriteFaults, WriteFailingAfterTheFirstChunkKeepsTheTarget)
{
    plan.writesBeforeFailure = 1;

    EXPECT_FALSE (writeFileAtomically (target.string(), newBytes));
    // The first chunk's write succeeds and the second fails, so two calls were made.
    EXPECT_EQ (plan.writes, 2);
    expectUntouched();
}

TEST_F (AtomicWriteFaults, SyncFailureKeepsTheTarget)
{
    plan.failSync = true;

    EXPECT_FALSE (writeFileAtomically (target.string(), newBytes));
    expectUntouched();
}

TEST_F (AtomicWriteFaults, CloseFailureKeepsTheTarget)
{
    plan.failClose = true;

    EXPECT_FALSE (writeFileAtomically (target.string(), newBytes));
    expectUntouched();
}

TEST_F (AtomicWriteFaults, SixRenameFailuresBackOffThenGiveUp)
{
    plan.renameFailures = 6;

    EXPECT_FALSE (writeFileAtomically (target.string(), newBytes));
    // Six failures are the first attempt plus five retries. The delay doubles from 15 ms, and
    // after the last failure there is no sleep.
    EXPECT_EQ (plan.sleepsMs, (std::vector<int> { 15, 30, 60, 120, 240 }));
    expectUntouched();
}

TEST_F (AtomicWriteFaults, FifthRetrySucceeds)
{
    // The sixth attempt succeeds after the same five sleeps.
    plan.renameFailures = 5;

    ASSERT_TRUE (writeFileAtomically (target.string(), newBytes));
    EXPECT_EQ (plan.sleepsMs, (std::vector<int> { 15, 30, 60, 120, 240 }));
    EXPECT_EQ (readBytes (target), newBytes);
    EXPECT_EQ (folderContents (folder.path), std::vector<std::string> { "Mix Bus.tspreset" });
}

//==============================================================================
namespace
{
// Counts entries under /proc/self/task, one per thread. This is Linux only.
int threadsInThisProcess()
{
    const std::filesystem::path tasks ("/proc/self/task");
    return (int) std::distance (std::filesystem::directory_iterator (tasks), std::filesystem::directory_iterator());
}
} // namespace

TEST (AtomicWrite, SurvivesBeingKilledAtAnyMoment)
{
    // A forked child gets only the forking thread: a lock that another thread held at the fork
    // (in malloc, in the C++ library, in the framework) would stay locked in the child for good.
    // So every fork below happens while this process has no other thread.
    ASSERT_EQ (threadsInThisProcess(), 1) << "run this test before anything starts a thread";

    TempFolder folder;
    const auto target = folder.path / "crash.tspreset";
    const auto targetText = target.string();
    // The two versions differ in both length and content, so a torn or mixed file can never equal
    // either one.
    const std::string a (200000, 'A');
    std::string b (180000, 'B');
    b.back() = '\n';

    ASSERT_TRUE (writeFileAtomically (targetText, a));

    std::mt19937 random (0x7e55e1u); // fixed seed: the same kill moments on every run
    std::uniform_int_distribution<int> delayMicroseconds (0, 6000);
    int sawA = 0, sawB = 0;

    for (int round = 0; round < 50; ++round)
    {
        // The child writes one byte after its first completed rewrite. Because the parent closes
        // its own write end first, read returns 0 if the child exits without writing.
        int ready[2];
        ASSERT_EQ (::pipe (ready), 0);
        const auto child = ::fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // Tell the parent once a rewrite has completed, then keep rewriting until killed. A
            // failed rewrite ends the child, which the parent sees as an exit instead of a kill.
            if (! writeFileAtomically (targetText, b) || ::write (ready[1], "r", 1) != 1)
                ::_exit (1);

            for (;;)
                if (! writeFileAtomically (targetText, a) || ! writeFileAtomically (targetText, b))
                    ::_exit (2);
        }

        ::close (ready[1]);
        char signal = 0;
        const auto received = ::read (ready[0], &signal, 1);
        ::close (ready[0]);

        std::this_thread::sleep_for (std::chrono::microseconds (delayMicroseconds (random)));
        ::kill (child, SIGKILL);
        int status = 0;
        // Reaps the child and collects how it ended, so no zombie is left from any round.
        ASSERT_EQ (::waitpid (child, &status, 0), child);

        // The kill landed on a child that had completed a rewrite and was still rewriting.
        ASSERT_EQ (received, 1) << "round " << round << ": the child never completed a rewrite";
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL)
            << "round " << round << ": the child ended by itself, status " << status;

        const auto content = readBytes (target);
        // Whenever the kill lands, the target must hold exactly one complete version.
        ASSERT_TRUE (content == a || content == b) << "round " << round << ": " << content.size() << " bytes";
        (content == a ? sawA : sawB) += 1;
    }

    // The counts are recorded in the test output only; nothing asserts on how often each version
    // was seen.
    RecordProperty ("sawA", sawA);
    RecordProperty ("sawB", sawB);
}
