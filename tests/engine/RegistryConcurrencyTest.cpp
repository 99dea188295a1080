// The registry's cross-thread paths, built with ThreadSanitizer: every test here is also a data
// race check, so the interesting assertion is often that the run finishes without a report.

#include "FakeHooks.h"

#include "engine/group/Registry.h"
#include "helpers/RegistryProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace onyx::group;
using onyx::test::FakeHooks;
using Call = FakeHooks::Call;
using namespace std::chrono_literals;

// Lets a set of threads start their loops together, so they really overlap.
class StartLine
{
public:
    // The count is how many threads must call arriveAndWait before any of them goes on; it is
    // never reset, so one StartLine serves a single meeting.
    explicit StartLine (int threads) : waiting (threads) {}

    // The last thread to arrive brings the count to zero and wakes the others. Each earlier
    // arrival blocks on the condition until it sees zero, so no thread starts its loop before all
    // have arrived.
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock (mutex);

        if (--waiting == 0)
            allThere.notify_all();
        else
            allThere.wait (lock, [this] { return waiting == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable allThere;
    // Guarded by mutex; it counts down from the thread count to zero.
    int waiting;
};

// There is no callback for "the release has marked the slot"; the handle dying is the sign.
bool waitUntilInvalid (Registry& registry, const SlotHandle& h)
{
    // Ten seconds bounds the spin, so a release that never marks the slot makes this return false
    // and fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;

    while (registry.isHandleValid (h))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::yield();
    }

    return true;
}

// Every slot must be out of use, hold no hooks pointer and have no pending removal, open gesture,
// end request or busy call. Every group must have zero solo and bus counts. The probe reads the
// dispatch state, which the registry does not expose.
void expectAllSlotsFree (Registry& registry)
{
    for (int i = 0; i < kMaxSlots; ++i)
    {
        const auto d = onyx::test::RegistryProbe::dispatch (registry, i);
        EXPECT_EQ (registry.slotRecord (i).inUse.load(), 0) << "slot " << i;
        EXPECT_EQ (onyx::test::RegistryProbe::hooks (registry, i), nullptr) << "slot " << i;
        EXPECT_FALSE (d.removalPending || d.gestureOpen || d.endRequested || d.busyCount != 0) << "slot " << i;
    }

    for (int g = 0; g < kNumGroups; ++g)
    {
        EXPECT_EQ (registry.groupRecord (g).soloCount.load(), 0) << "group index " << g;
        EXPECT_EQ (registry.groupRecord (g).busCount.load(), 0) << "group index " << g;
    }
}

//==============================================================================
TEST (RegistryConcurrency, ReleaseWaitsForAPeerCallInFlight)
{
    auto registry = std::make_unique<Registry>();
    FakeHooks owner { 2.0f };
    // The first claim on an empty registry takes slot 0.
    const int slot = registry->claimSlot (owner);
    ASSERT_EQ (slot, 0);

    // The gesture is opened through the owner's own handle; the peer thread rides it below.
    const auto start = registry->beginGesture (registry->readHandle (slot));
    ASSERT_TRUE (start.ok);

    // A peer's trim move is inside the instance when the instance's destructor runs.
    owner.holdNext (Call::setTrim);
    bool trimResult = true;
    // The peer's setGestureTrimDb reaches the owner's setTrim and parks there. waitUntilHeld
    // returns only once that call is inside the fake.
    std::thread peer ([&] { trimResult = registry->setGestureTrimDb (start.gesture, 5.0f); });
    owner.waitUntilHeld();

    // -1 means "not recorded". The destructor thread stores how many end calls had happened at the
    // moment releaseSlot returned, and the value is checked after the join.
    int endsWhenReleaseReturned = -1;
    std::promise<void> releaseDone;
    auto releaseReturned = releaseDone.get_future();
    // Plays the instance's destructor, which releases the slot on its own thread while the peer's
    // call is still parked.
    std::thread destructor ([&] {
        registry->releaseSlot (slot, owner);
        endsWhenReleaseReturned = owner.count (Call::end);
        releaseDone.set_value();
    });

    // The handle dying shows that the release has marked the slot. The call still parked in
    // setTrim must keep releaseSlot from returning.
    ASSERT_TRUE (waitUntilInvalid (*registry, start.gesture.handle));

    // If the release did not wait for the call in flight, its future would be ready well within
    // this 200 ms grace period.
    EXPECT_EQ (releaseReturned.wait_for (200ms), std::future_status::timeout)
        << "releaseSlot returned while the instance was still being called";
    EXPECT_EQ (owner.count (Call::end), 0) << "the gesture end must wait for the call in flight";

    // The slot is gone for everybody else, but not yet reusable.
    FakeHooks newcomer;
    // Slot 0 is marked but not yet free, so a new claim skips it and gets slot 1. Reads through
    // the old handle already find nothing.
    EXPECT_EQ (registry->claimSlot (newcomer), 1);
    EXPECT_FALSE (registry->readTrimDb (start.gesture.handle).has_value());
    // Slot 1 is handed back at once, so the only claim still pending is the owner's slot.
    registry->releaseSlot (1, newcomer);

    // Once the parked setTrim returns, the release can go on. It issues the gesture's single end
    // and only then returns.
    owner.letGo();
    peer.join();
    destructor.join();

    EXPECT_FALSE (trimResult) << "the release ended the gesture";
    EXPECT_EQ (endsWhenReleaseReturned, 1);
    // The whole history of the owner: getTrim and begin from the gesture's start, the parked
    // setTrim, and the end issued by the release, with nothing after it.
    EXPECT_EQ (owner.calls(), (std::vector<Call> { Call::getTrim, Call::begin, Call::setTrim, Call::end }));

    // The instance is destroyed now; nothing may reach it any more.
    owner.retire();
    registry->setGestureTrimDb (start.gesture, 1.0f);
    registry->endGesture (start.gesture);
    registry->endGestureForHandle (start.gesture.handle);
    registry->beginGesture (start.gesture.handle);
    registry->readTrimDb (start.gesture.handle);
    registry->renameSlot (start.gesture.handle, "late");
    EXPECT_EQ (owner.lateCalls(), 0);

    FakeHooks successor;
    // After releaseSlot has returned, slot 0 is reusable, and a claim takes the lowest free slot
    // again.
    EXPECT_EQ (registry->claimSlot (successor), 0);
}

//==============================================================================
// Lane names of a known shape: one letter repeated a length fixed by the letter, up to the full
// 63 bytes, so a torn copy mixes letters or lengths and cannot pass for a name.
std::string patternName (int k)
{
    // The letter index picks both the character and the length 38 + letter. For example, k = 27
    // gives 39 'B's, and k = 25 gives 63 'Z's, the longest.
    const int letter = k % 26;
    return std::string ((size_t) (38 + letter), (char) ('A' + letter));
}

// A read passes only if it is empty or exactly the pattern named by its first letter. A copy
// mixing two writes' letters or lengths fails.
bool isPatternOrEmpty (const std::string& s)
{
    if (s.empty())
        return true;

    if (s[0] < 'A' || s[0] > 'Z')
        return false;

    return s == patternName (s[0] - 'A');
}

TEST (RegistryConcurrency, NameReadersNeverSeeATornName)
{
    constexpr int kReaders = 3;
    constexpr int kWrites = 20000;

    auto registry = std::make_unique<Registry>();
    FakeHooks owner;
    const int slot = registry->claimSlot (owner);
    ASSERT_EQ (slot, 0);
    const auto h = registry->readHandle (slot);
    // Readers work on the record itself through the static readSlotName forms, not through the
    // handle.
    const auto& record = registry->slotRecord (0);

    // writing stops the readers. torn counts bad reads, and only the very first bad read overall
    // (fetch_add returning 0) stores an example.
    std::atomic<bool> writing { true };
    std::atomic<int> torn { 0 }, readsWhileWriting { 0 };
    std::array<std::string, kReaders> firstTorn, finalName;
    // kReaders + 1, because the writing main thread also waits at the line.
    StartLine startLine (kReaders + 1);

    std::vector<std::thread> readers;

    for (int r = 0; r < kReaders; ++r)
    {
        readers.emplace_back ([&, r] {
            startLine.arriveAndWait();
            // Sized kNameBytes, as the buffer form of readSlotName expects.
            char buffer[kNameBytes];

            while (writing.load())
            {
                // The string form and the buffer form with its success flag.
                const auto text = (r % 2 == 0) ? Registry::readSlotName (record)
                                               : (Registry::readSlotName (record, buffer) ? std::string (buffer) : std::string());

                if (! isPatternOrEmpty (text) && torn.fetch_add (1) == 0)
                    firstTorn[(size_t) r] = text;

                ++readsWhileWriting;
            }

            // The reader saw writing turn false after the last write was stored, so every reader
            // must now find the final name.
            finalName[(size_t) r] = Registry::readSlotName (record);
        });
    }

    startLine.arriveAndWait();

    // Keep writing until the readers have really overlapped the writes, however they were
    // scheduled; the cap only guards against a reader that never runs.
    int k = 0;

    // At least kWrites writes are done. Writing then goes on until the readers have made 2000
    // reads each, up to 100 times kWrites. When the loop ends, k is the number of writes made.
    for (; k < kWrites || (readsWhileWriting.load() < kReaders * 2000 && k < 100 * kWrites); ++k)
    {
        // Even k writes through renameSlot with the handle and odd k through setSlotName with the
        // index, so both write paths race the readers.
        if (k % 2 == 0)
            registry->renameSlot (h, patternName (k).c_str());
        else
            registry->setSlotName (slot, patternName (k).c_str());
    }

    writing = false;

    for (auto& t : readers)
        t.join();

    // At most one firstTorn entry is ever filled, so printing all three shows just that example.
    EXPECT_EQ (torn.load(), 0) << "for example: " << firstTorn[0] << firstTorn[1] << firstTorn[2];
    EXPECT_GE (readsWhileWriting.load(), kReaders * 2000);

    // The last write used index k - 1.
    for (const auto& n : finalName)
        EXPECT_EQ (n, patternName (k - 1));

    // With every write finished, the name sequence counter must rest on an even value.
    EXPECT_EQ (record.nameSequence.load() % 2, 0);
    // Only the renameSlot writes reach the instance's label hook. Of k writes, (k + 1) / 2 had an
    // even index; for example, k = 20001 gives 10001.
    EXPECT_EQ (owner.count (Call::label), (k + 1) / 2);
}

//==============================================================================
TEST (RegistryConcurrency, ConcurrentLivesKeepTheTableConsistent)
{
    // 124 long-lived instances leave four slots for eight threads to fight over, while every
    // thread also drives gestures on its neighbours' slots as a Bus's lane rack would.
    constexpr int kThreads = 8;
    // Each of the eight threads goes through this many short lives, claiming, using and releasing
    // a slot each time.
    constexpr int kLives = 1500;
    constexpr int kResident = kMaxSlots - 4;

    auto registry = std::make_unique<Registry>();
    std::vector<std::unique_ptr<FakeHooks>> residents;

    for (int i = 0; i < kResident; ++i)
    {
        residents.push_back (std::make_unique<FakeHooks>());
        // The residents fill slots 0 to kResident - 1 in order, so every claim made by the threads
        // must land in the last four slots.
        ASSERT_EQ (registry->claimSlot (*residents.back()), i);
    }

    // One fake per life, so a call that arrives after its release returned is caught.
    std::vector<std::vector<std::unique_ptr<FakeHooks>>> lives ((size_t) kThreads);
    for (auto& perThread : lives)
        for (int n = 0; n < kLives; ++n)
            perThread.push_back (std::make_unique<FakeHooks>());

    // holder[slot] is t + 1 of the thread holding the slot, or 0 when it is free. An exchange that
    // finds a non-zero value means two threads hold the slot at once.
    std::array<std::atomic<int>, kMaxSlots> holder {};
    std::atomic<int> claims { 0 }, refusals { 0 }, doubleClaims { 0 }, badSlots { 0 }, deadHandles { 0 };
    StartLine startLine (kThreads);
    std::vector<std::thread> threads;

    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back ([&, t] {
            // Seeding with t + 1 makes each thread's choices reproducible and different from the
            // others'.
            std::minstd_rand rng ((std::uint32_t) t + 1);
            const auto pick = [&rng] (int n) { return (int) (rng() % (std::uint32_t) n); };
            startLine.arriveAndWait();

            for (auto& life : lives[(size_t) t])
            {
                const int slot = registry->claimSlot (*life);

                // A refusal is allowed, since the other seven threads may hold all four free
                // slots.
                if (slot < 0)
                {
                    ++refusals;
                    continue;
                }

                ++claims;

                if (slot < kResident || slot >= kMaxSlots)
                    ++badSlots;

                if (holder[(size_t) slot].exchange (t + 1) != 0)
                    ++doubleClaims;

                // A freshly claimed slot's own handle must be valid at once.
                if (! registry->isHandleValid (registry->readHandle (slot)))
                    ++deadHandles;

                registry->setSlotGroup (slot, pick (kNumGroups));
                registry->setSlotSoloed (slot, pick (2) == 0);
                registry->setSlotMode (slot, pick (3) == 0);

                // Ride a neighbour's trim; the neighbour may vanish or change at any moment.
                const auto start = registry->beginGesture (registry->readHandle (kResident - 4 + pick (8)));

                if (start.ok)
                {
                    registry->setGestureTrimDb (start.gesture, -3.0f);

                    // Half the gestures are left open, so ending them falls to the registry, for
                    // example when the target slot is released.
                    if (pick (2) == 0)
                        registry->endGesture (start.gesture);
                }

                registry->setSlotGroup (slot, pick (kNumGroups));
                // The mark is cleared before the release, because once releaseSlot runs another
                // thread may claim the slot and set its own mark.
                holder[(size_t) slot] = 0;
                registry->releaseSlot (slot, *life);
                // Retired only after releaseSlot has returned, so any call reaching this fake
                // later is counted as late.
                life->retire();
            }
        });
    }

    for (auto& t : threads)
        t.join();

    // Releasing the residents too brings the table back to empty for expectAllSlotsFree.
    for (int i = 0; i < kResident; ++i)
        registry->releaseSlot (i, *residents[(size_t) i]);

    EXPECT_EQ (doubleClaims.load(), 0);
    EXPECT_EQ (badSlots.load(), 0);
    EXPECT_EQ (deadHandles.load(), 0);
    EXPECT_EQ (claims.load() + refusals.load(), kThreads * kLives);

    expectAllSlotsFree (*registry);

    // Every claim, resident or churning, must bump the lane order counter once.
    const auto totalClaims = (std::uint64_t) (kResident + claims.load());
    EXPECT_EQ (onyx::test::RegistryProbe::laneOrderCounter (*registry), totalClaims);

    std::uint64_t releases = 0;
    // Each slot's generation counts its releases. Every claim was released, so the sum across
    // slots must equal the claims.
    for (int i = 0; i < kMaxSlots; ++i)
        releases += (std::uint64_t) registry->slotRecord (i).generation.load();
    EXPECT_EQ (releases, totalClaims);

    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ (registry->groupRecord (g).busSaturation.load(), 1.0f) << "group index " << g;

    int late = 0, unbalanced = 0, begins = 0;
    // Sums late calls and begins over all fakes, and counts each fake whose begins and ends
    // differ.
    const auto tally = [&] (const FakeHooks& f) {
        late += f.lateCalls();
        begins += f.count (Call::begin);
        if (f.count (Call::begin) != f.count (Call::end))
            ++unbalanced;
    };

    for (const auto& f : residents)
        tally (*f);
    for (const auto& perThread : lives)
        for (const auto& f : perThread)
            tally (*f);

    EXPECT_EQ (late, 0) << "an instance was called after its release returned";
    EXPECT_EQ (unbalanced, 0) << "a begun gesture was not ended exactly once";
    EXPECT_GT (begins, 0);
}

//==============================================================================
TEST (RegistryConcurrency, AudioThreadsReadAndWriteWhileMembershipChanges)
{
    constexpr int kAudioThreads = 4;
    constexpr int kChanges = 20000;

    auto registry = std::make_unique<Registry>();
    std::array<FakeHooks, kAudioThreads> owners;
    std::array<int, kAudioThreads> slots {};

    for (int i = 0; i < kAudioThreads; ++i)
        slots[(size_t) i] = registry->claimSlot (owners[(size_t) i]);

    std::atomic<bool> running { true };
    std::atomic<int> outOfRange { 0 };
    std::atomic<int> blocks { 0 };
    // Four audio threads, the view thread and the main message thread.
    StartLine startLine (kAudioThreads + 2);
    std::vector<std::thread> threads;

    for (int i = 0; i < kAudioThreads; ++i)
    {
        threads.emplace_back ([&, i] {
            auto& s = registry->slotRecord (slots[(size_t) i]);
            constexpr auto relaxed = std::memory_order_relaxed;
            startLine.arriveAndWait();

            // Every audio thread runs at least 100 blocks, even if running drops early, so blocks
            // reaches at least kAudioThreads * 100.
            for (int block = 0; running.load (relaxed) || block < 100; ++block)
            {
                // What a block reads from the registry...
                const auto g = s.group.load (relaxed);
                const auto variant = s.varSlot.load (relaxed);
                auto& group = registry->groupRecord (g);
                const auto solos = group.soloCount.load (relaxed);
                const bool excluded = solos > 0 && s.soloed.load (relaxed) == 0;
                const auto saturation = group.busSaturation.load (relaxed);

                // Relaxed reads may be stale, but each must still be in range: a valid group and
                // variant index, a solo count of zero or more, and saturation within 0 to 2.
                if (g < 0 || g >= kNumGroups || variant < 0 || variant >= kNumLaneVariants || solos < 0
                    || saturation < 0.0f || saturation > 2.0f)
                    ++outOfRange;

                // ...and what it writes back.
                const auto level = excluded ? 0.0f : 0.5f;
                s.peakLeft.store (level, relaxed);
                s.peakRight.store (level, relaxed);
                s.gainReductionDb.store (-1.0f, relaxed);
                s.trimDb.store (0.0f, relaxed);
                s.tone.store (0.3f, relaxed);
                s.bypassed.store (0, relaxed);
                s.muted.store (excluded ? 1 : 0, relaxed);

                // Only a slot in Bus mode writes its group's saturation.
                if (s.isBus.load (relaxed) != 0)
                    group.busSaturation.store (0.8f, relaxed);

                ++blocks;
            }
        });
    }

    // A view polling what the lane rack shows.
    threads.emplace_back ([&] {
        startLine.arriveAndWait();
        std::int64_t seen = 0;

        // do-while, so the view makes at least one full pass even if the message thread has
        // already finished.
        do
        {
            for (int g = 0; g < kNumGroups; ++g)
            {
                const auto& group = registry->groupRecord (g);
                seen += group.generation.load() + group.busCount.load();
            }

            for (const auto slot : slots)
            {
                const auto& s = registry->slotRecord (slot);
                // A name read while the message thread renames must stay shorter than kNameBytes.
                if (s.peakLeft.load() < 0.0f || Registry::readSlotName (s).size() >= (size_t) kNameBytes)
                    ++outOfRange;
            }
        } while (running.load());

        EXPECT_GT (seen, 0);
    });

    // The message thread, changing groups, modes, solos and names.
    {
        std::minstd_rand rng (7);
        const auto pick = [&rng] (int n) { return (int) (rng() % (std::uint32_t) n); };
        startLine.arriveAndWait();

        for (int n = 0; n < kChanges; ++n)
        {
            const int slot = slots[(size_t) pick (kAudioThreads)];

            // Each change is one of four kinds with equal odds; mode is set here with pick (2),
            // unlike the 1-in-3 in the churn test.
            switch (pick (4))
            {
                case 0: registry->setSlotGroup (slot, pick (kNumGroups)); break;
                case 1: registry->setSlotSoloed (slot, pick (2) == 0); break;
                case 2: registry->setSlotMode (slot, pick (2) == 0); break;
                default: registry->setSlotName (slot, patternName (n).c_str()); break;
            }
        }

        running = false;
    }

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (outOfRange.load(), 0);
    EXPECT_GE (blocks.load(), kAudioThreads * 100);

    // The counts agree with the slots once everybody has stopped.
    for (int g = 0; g < kNumGroups; ++g)
    {
        // After every thread has stopped, solos and buses are recounted from the slots of this
        // group, and the group's counters must agree.
        int solos = 0, buses = 0;

        for (const auto slot : slots)
        {
            const auto& s = registry->slotRecord (slot);
            if (s.group.load() == g)
            {
                solos += s.soloed.load();
                buses += s.isBus.load();
            }
        }

        EXPECT_EQ (registry->groupRecord (g).soloCount.load(), solos) << "group index " << g;
        EXPECT_EQ (registry->groupRecord (g).busCount.load(), buses) << "group index " << g;
    }

    // Release each slot with its own owner, so the table ends empty.
    for (int i = 0; i < kAudioThreads; ++i)
        registry->releaseSlot (slots[(size_t) i], owners[(size_t) i]);

    expectAllSlotsFree (*registry);
}

} // namespace
