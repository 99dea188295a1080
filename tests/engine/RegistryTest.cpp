/*
 * Exercises the group registry with gtest fixtures and parameter tables. The fixture claims slots
 * for fake hook instances that record every call made into them. The tests then check slot
 * claiming and reuse, lane-order keys, group clamping, automatic lane variants, stale handles,
 * remote trim gestures, solo and Bus counts, and seqlock-style slot names. Most tests poke record
 * fields directly or go through RegistryProbe to set up states the public calls cannot reach. They
 * then assert both the registry's return values and the exact call log of each fake.
 */
#include "FakeHooks.h"

#include "engine/group/Registry.h"
#include "helpers/RegistryProbe.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using namespace onyx::group;
using onyx::test::FakeHooks;
using Call = FakeHooks::Call;

// One fake instance per claim; the fakes outlive the registry's last look at them.
// Test names for the tables.
template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& p)
{
    // gtest appends this string to the suite name, so every table entry needs a unique name made
    // only of letters, digits and underscores.
    return p.param.name;
}

// Each test gets a fresh Registry and its own list of fakes, so claims always start from slot 0.
class RegistryTest : public ::testing::Test
{
protected:
    // A claimed slot paired with the fake that claimed it, so tests can release it with the same
    // instance.
    struct Peer
    {
        // Borrowed from the owning vector; never deleted through this pointer.
        FakeHooks* fake = nullptr;
        // Stays -1 when the registry refused the claim, as happens once every slot is taken.
        int slot = -1;
    };

    Registry registry;
    // Owning storage for the fakes; unique_ptr keeps each fake at a fixed address while the vector
    // grows.
    std::vector<std::unique_ptr<FakeHooks>> fakes;

    // Stores the fake before claiming, so the registry is handed an object that already lives in
    // the fixture. The trim value is what the fake reports when asked, and the host name is the
    // label it offers.
    Peer add (float trimDb = 0.0f, std::string hostName = {})
    {
        fakes.push_back (std::make_unique<FakeHooks> (trimDb, std::move (hostName)));
        return { fakes.back().get(), registry.claimSlot (*fakes.back()) };
    }

    // Sets Bus mode before the group, so the group change moves an existing Bus and updates that
    // group's Bus count.
    Peer addBus (int groupIndex)
    {
        auto p = add();
        registry.setSlotMode (p.slot, true);
        registry.setSlotGroup (p.slot, groupIndex);
        return p;
    }

    // Direct references into the registry's records, used to read or plant raw atomic state.
    SlotRecord& rec (int slot) { return registry.slotRecord (slot); }
    GroupRecord& grp (int groupIndex) { return registry.groupRecord (groupIndex); }
    // The handle the registry would give out now; comparing it with an older one shows whether a
    // change made that one stale.
    SlotHandle handle (const Peer& p) { return registry.readHandle (p.slot); }
    // Empty whenever the name could not be read consistently; see
    // ReadSlotNameGivesUpOnANameBeingWritten.
    std::string name (int slot) { return Registry::readSlotName (rec (slot)); }
    // Group generations count visible changes to a group; tests compare them before and after a
    // call to see whether it bumped.
    std::int64_t generationOf (int groupIndex) { return grp (groupIndex).generation.load(); }
};

//==============================================================================
// Claiming

TEST_F (RegistryTest, ClaimsTheLowestFreeSlotAndRefusesThe129th)
{
    // Keeps every peer, so specific slots can later be released by their owning fake.
    std::vector<Peer> peers;

    // Slots fill strictly in order: claim i lands in slot i.
    for (int i = 0; i < kMaxSlots; ++i)
    {
        peers.push_back (add());
        ASSERT_EQ (peers.back().slot, i);
    }

    // With every slot taken the claim is refused and add returns slot -1.
    EXPECT_EQ (add().slot, -1);

    // Releasing 57 before 3 shows that later claims go by lowest index, not by release order.
    registry.releaseSlot (57, *peers[57].fake);
    registry.releaseSlot (3, *peers[3].fake);
    // A released slot drops its hooks pointer.
    EXPECT_EQ (onyx::test::RegistryProbe::hooks (registry, 3), nullptr);

    // The lowest free slot, 3, comes back first, then 57, then the table is full again.
    EXPECT_EQ (add().slot, 3);
    EXPECT_EQ (add().slot, 57);
    EXPECT_EQ (add().slot, -1);
}

TEST_F (RegistryTest, ClaimStartsAFreshChannelInGroupOne)
{
    // Leave every trace a previous life can leave on slot 0, then reclaim it.
    auto old = add();
    // Bus mode, a group other than 0, solo, name and colour each leave a count or field that a new
    // claim must clear.
    registry.setSlotGroup (old.slot, 5);
    registry.setSlotMode (old.slot, true);
    registry.setSlotSoloed (old.slot, true);
    registry.setSlotName (old.slot, "Old life");
    registry.setSlotTrackColour (old.slot, 0xff336699u);
    // The remaining fields are written raw, standing in for values left behind by the old
    // instance's audio thread.
    auto& s = rec (0);
    s.prepared = 1;
    s.bypassed = 1;
    s.muted = 1;
    s.peakLeft = 0.5f;
    s.peakRight = 0.25f;
    s.gainReductionDb = -3.0f;
    s.trimDb = 6.0f;
    s.tone = 0.7f;
    // This release raises the slot generation from 0 to 1 and clears the group 5 counts that the
    // solo and Bus mode added.
    registry.releaseSlot (old.slot, *old.fake);

    // Snapshots taken after the release, so the checks below isolate what the claim itself
    // changes.
    const auto oldKey = s.laneOrder.load();
    const auto group0Before = generationOf (0);
    const auto busesBefore = grp (0).busCount.load();

    auto fresh = add();
    // Slot 0 is the only free slot, so the claim must reuse it.
    ASSERT_EQ (fresh.slot, 0);

    EXPECT_EQ (s.inUse.load(), 1);
    EXPECT_EQ (s.generation.load(), 1) << "a claim must not reset the release count";
    EXPECT_EQ (s.isBus.load(), 0);
    EXPECT_EQ (s.group.load(), 0);
    // The new life gets a newer key than the old one, so it sorts as a new lane.
    EXPECT_GT (s.laneOrder.load(), oldKey);
    EXPECT_EQ (s.soloed.load(), 0);
    EXPECT_EQ (s.prepared.load() + s.bypassed.load() + s.muted.load(), 0);
    EXPECT_EQ (s.peakLeft.load(), 0.0f);
    EXPECT_EQ (s.peakRight.load(), 0.0f);
    EXPECT_EQ (s.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (s.trimDb.load(), 0.0f);
    EXPECT_EQ (s.tone.load(), 0.0f);
    EXPECT_EQ (s.trackColour.load(), 0u);
    EXPECT_EQ (name (0), "");
    // An even sequence means no name write is in progress.
    EXPECT_EQ (s.nameSequence.load() % 2, 0);
    EXPECT_EQ (onyx::test::RegistryProbe::hooks (registry, 0), fresh.fake);
    // The fresh claim has no pinned variant left over from the old life.
    EXPECT_TRUE (onyx::test::RegistryProbe::isVariantAutomatic (registry, 0));

    // The claim lands in group 0 and bumps only its generation. It adds no Bus, because mode was
    // reset to Channel.
    EXPECT_EQ (generationOf (0), group0Before + 1);
    EXPECT_EQ (grp (0).busCount.load(), busesBefore);
    // Group 5 keeps no solo or Bus from the old life, since the release had already removed them.
    EXPECT_EQ (grp (5).soloCount.load(), 0);
    EXPECT_EQ (grp (5).busCount.load(), 0);

    // A fresh handle reports the reset group and mode.
    const auto h = handle (fresh);
    EXPECT_EQ (h.slot, 0);
    EXPECT_EQ (h.group, 0);
    EXPECT_EQ (h.isBus, 0);
}

TEST_F (RegistryTest, LaneOrderKeysIncreaseWithEveryClaim)
{
    // Keys start above 0, so the first claim must beat this floor.
    std::uint64_t previous = 0;

    for (int i = 0; i < 4; ++i)
    {
        const auto p = add();
        EXPECT_GT (rec (p.slot).laneOrder.load(), previous);
        previous = rec (p.slot).laneOrder.load();
    }

    // The counter equals the last key issued, so each claim increments first and then hands out
    // the new value.
    EXPECT_EQ (onyx::test::RegistryProbe::laneOrderCounter (registry), previous);
}

TEST_F (RegistryTest, LaneOrderCounterSkipsZeroWhenItWraps)
{
    // 0 stands for "keep the claimed key" in saved state, so it must never be handed out.
    const struct
    {
        // counter is the value planted before the claim; expectedKey is both the key it hands out
        // and the counter afterwards.
        std::uint64_t counter, expectedKey;
    } cases[] = {
        { std::numeric_limits<std::uint64_t>::max() - 1, std::numeric_limits<std::uint64_t>::max() },
        { std::numeric_limits<std::uint64_t>::max(), 1 },
    };

    // Case 1: max-1 increments to max. Case 2: max would wrap to 0, which is skipped, so the key
    // is 1.
    for (const auto& c : cases)
    {
        onyx::test::RegistryProbe::setLaneOrderCounter (registry, c.counter);
        const auto p = add();
        EXPECT_EQ (rec (p.slot).laneOrder.load(), c.expectedKey) << "counter " << c.counter;
        EXPECT_EQ (onyx::test::RegistryProbe::laneOrderCounter (registry), c.expectedKey);
    }
}

TEST_F (RegistryTest, RestoredLaneOrderKeyRaisesTheCounterButZeroKeepsTheClaimedKey)
{
    // Key 1 is issued, so the restores below are compared against that claimed key.
    const auto a = add();
    const auto claimedKey = rec (a.slot).laneOrder.load();

    // A restored 0 means the saved state carries no key, so the claimed key is kept.
    registry.restoreSlotLaneOrder (a.slot, 0);
    EXPECT_EQ (rec (a.slot).laneOrder.load(), claimedKey);

    // Restoring 500 also lifts the counter to 500, so the next claim issues 501.
    registry.restoreSlotLaneOrder (a.slot, 500);
    EXPECT_EQ (rec (a.slot).laneOrder.load(), 500u);
    EXPECT_EQ (add().slot, 1);
    EXPECT_EQ (rec (1).laneOrder.load(), 501u) << "a later claim must sort after the restored lane";

    // A restore may lower the slot's own key, but the counter only ever moves up.
    registry.restoreSlotLaneOrder (a.slot, 7);
    EXPECT_EQ (rec (a.slot).laneOrder.load(), 7u);
    EXPECT_EQ (onyx::test::RegistryProbe::laneOrderCounter (registry), 501u) << "a lower key must not lower the counter";
}

TEST_F (RegistryTest, ReleaseByAnotherInstanceChangesNothing)
{
    const auto p = add();
    // A fake that never claimed anything stands in for another instance sending a release.
    FakeHooks stranger;
    const auto h = handle (p);

    // The release names the slot but brings the wrong instance, so it is ignored.
    registry.releaseSlot (p.slot, stranger);

    EXPECT_TRUE (registry.isHandleValid (h));
    EXPECT_EQ (onyx::test::RegistryProbe::hooks (registry, p.slot), p.fake);
}

TEST_F (RegistryTest, ReadHandleOfAFreeOrOutOfRangeSlotIsTheInvalidHandle)
{
    add();
    const SlotHandle invalid;

    // -1, 128 and INT_MAX are out of range. Slots 1 and 127 are in range but free, and must give
    // the same default-constructed handle.
    for (const int slot : { -1, 1, 127, 128, INT_MAX })
    {
        EXPECT_EQ (registry.readHandle (slot), invalid) << slot;
        EXPECT_FALSE (registry.isHandleValid (registry.readHandle (slot))) << slot;
    }

    // Slot 0, claimed by the add above, is the control case that yields a valid handle.
    EXPECT_TRUE (registry.isHandleValid (registry.readHandle (0)));
}

//==============================================================================
// Groups

TEST_F (RegistryTest, GroupRecordClampsTheIndex)
{
    // Indices below 0 map to group 0 and above 7 map to group 7, including the extremes of int.
    const struct
    {
        int index, expected;
    } cases[] = {
        { INT_MIN, 0 },
        { -5, 0 },
        { -1, 0 },
        { 0, 0 },
        { 3, 3 },
        { 7, 7 },
        { 8, 7 },
        { 12, 7 },
        { INT_MAX, 7 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (&registry.groupRecord (c.index), &grp (c.expected)) << c.index;
}

TEST_F (RegistryTest, ChangesThatChangeNothingKeepHandlesAndCounters)
{
    const auto p = add();
    // Moves the slot away from group 0, so the no-op calls below test a non-default group.
    registry.setSlotGroup (p.slot, 2);
    const auto h = handle (p);
    const auto generation = generationOf (2);

    // Each setter returns false when the value is already set, and then must not bump the group or
    // stale the handle.
    EXPECT_FALSE (registry.setSlotGroup (p.slot, 2));
    EXPECT_FALSE (registry.setSlotMode (p.slot, false));
    EXPECT_FALSE (registry.setSlotSoloed (p.slot, false));

    EXPECT_TRUE (registry.isHandleValid (h));
    EXPECT_EQ (generationOf (2), generation);

    // Out-of-range requests clamp onto the current group.
    registry.setSlotGroup (p.slot, 7);
    const auto h7 = handle (p);
    EXPECT_FALSE (registry.setSlotGroup (p.slot, 42));
    EXPECT_TRUE (registry.isHandleValid (h7));
}

//==============================================================================
// Lane variants

struct SlotSetup
{
    // The group index the slot is moved to after its claim.
    int group = 0;
    // Written raw into varSlot, bypassing the automatic pick.
    int variant = 0;
    // Released after setup, so the slot keeps its old group and variant but is free.
    bool released = false;
};

struct VariantCase
{
    const char* name;
    // leastUsedVariant's group, excluded slot and current variant come from group, excludeSlot and
    // currentVariant; -1 excludes no slot and gives no current variant.
    std::vector<SlotSetup> slots; // claimed in order, so slot i is slots[i]
    int group, excludeSlot, currentVariant, expected;
};

// One lane per variant in group 0, so every variant has a use count of 1 and all are tied.
std::vector<SlotSetup> everyVariantOnce()
{
    std::vector<SlotSetup> s;

    for (int v = 0; v < kNumLaneVariants; ++v)
        s.push_back ({ 0, v, false });

    return s;
}

class LeastUsedVariant : public RegistryTest, public ::testing::WithParamInterface<VariantCase>
{
};

TEST_P (LeastUsedVariant, PicksTheLowestLeastUsedVariant)
{
    const auto& c = GetParam();

    // Slots are claimed in table order, so excludeSlot indexes the same entries as slots.
    for (const auto& s : c.slots)
    {
        const auto p = add();
        registry.setSlotGroup (p.slot, s.group);
        // Written after the regroup, because moving to a new group re-picks an automatic variant
        // and would overwrite this value.
        rec (p.slot).varSlot = s.variant;

        if (s.released)
            registry.releaseSlot (p.slot, *p.fake);
    }

    // Rule traced by the cases below: count uses per variant in the asked group, skipping the
    // excluded slot and released slots. Pick the lowest variant with the fewest uses, unless the
    // current variant is in range and tied with that minimum. Example: uses {0:2, 1:1}, current 0,
    // gives 2.
    EXPECT_EQ (onyx::test::RegistryProbe::leastUsedVariant (registry, c.group, c.excludeSlot, c.currentVariant), c.expected);
}

// Readings from the table. A stored -4 counts as variant 0, so 1 wins. Current 32 is out of range
// while 17 is in range, and pin clamps 99 to 31. Group 3 slots do not count toward group 0, and
// the released slot's 2 is not counted.
INSTANTIATE_TEST_SUITE_P (Registry, LeastUsedVariant, ::testing::ValuesIn (std::vector<VariantCase> {
                                                          { "EmptyGroup", {}, 0, -1, -1, 0 },
                                                          { "TwoZerosAndAOne", { { 0, 0 }, { 0, 0 }, { 0, 1 } }, 0, -1, -1, 2 },
                                                          { "EveryVariantOnce", everyVariantOnce(), 0, -1, -1, 0 },
                                                          { "CurrentTiedWithTheMinimumStays", everyVariantOnce(), 0, -1, 17, 17 },
                                                          { "UnusedCurrentStays", { { 0, 0 }, { 0, 1 } }, 0, -1, 5, 5 },
                                                          { "CurrentUsedMoreLoses", { { 0, 0 }, { 0, 0 }, { 0, 1 } }, 0, -1, 0, 2 },
                                                          { "NegativeCurrentNeverWins", { { 0, 0 } }, 0, -1, -1, 1 },
                                                          { "OutOfRangeCurrentNeverWins", { { 0, 0 } }, 0, -1, 32, 1 },
                                                          { "ExcludedSlotIsNotCounted", { { 0, 0 }, { 0, 1 }, { 0, 2 } }, 0, 2, -1, 2 },
                                                          { "OtherGroupsAreNotCounted", { { 0, 0 }, { 0, 1 }, { 3, 2 }, { 3, 2 } }, 0, -1, -1, 2 },
                                                          { "OnlyTheAskedGroupCounts", { { 0, 0 }, { 0, 1 }, { 3, 0 }, { 3, 2 } }, 3, -1, -1, 1 },
                                                          { "ReleasedSlotsAreNotCounted", { { 0, 0 }, { 0, 1 }, { 0, 3 }, { 0, 2, true } }, 0, -1, -1, 2 },
                                                          { "StoredVariantIsCountedClamped", { { 0, -4 } }, 0, -1, -1, 1 },
                                                      }),
                          caseName<VariantCase>);

TEST_F (RegistryTest, ClaimTakesTheLeastUsedVariantOfGroupOne)
{
    // Group 0 ends up with variant 0 used twice and 1 used once, so the next claim takes the
    // unused 2.
    for (const int v : { 0, 0, 1 })
        rec (add().slot).varSlot = v;

    EXPECT_EQ (rec (add().slot).varSlot.load(), 2);
}

TEST_F (RegistryTest, AutomaticVariantIsRepickedForANewGroupOrChannelModeOnly)
{
    // Group index 4 already uses variants 0 and 1.
    for (const int v : { 0, 1 })
    {
        const auto p = add();
        registry.setSlotGroup (p.slot, 4);
        rec (p.slot).varSlot = v;
    }

    // Group index 0 is empty at this point, so the automatic pick is variant 0.
    const auto autoPick = add(); // variant 0 in group index 0
    const auto pinned = add();
    // Pinning to 0 gives the same value as the automatic pick, but marks the variant as not
    // automatic.
    registry.pinSlotVariant (pinned.slot, 0);
    ASSERT_EQ (rec (autoPick.slot).varSlot.load(), 0);

    // Group 4 already uses variants 0 and 1, so the automatic slot re-picks to 2.
    registry.setSlotGroup (autoPick.slot, 4);
    registry.setSlotGroup (pinned.slot, 4);
    EXPECT_EQ (rec (autoPick.slot).varSlot.load(), 2);
    EXPECT_EQ (rec (pinned.slot).varSlot.load(), 0) << "a pinned variant must survive regrouping";

    // Becoming a Bus keeps the variant; becoming a Channel again re-picks it.
    rec (autoPick.slot).varSlot = 1;
    registry.setSlotMode (autoPick.slot, true);
    EXPECT_EQ (rec (autoPick.slot).varSlot.load(), 1);
    registry.setSlotMode (autoPick.slot, false);
    EXPECT_EQ (rec (autoPick.slot).varSlot.load(), 2) << "1 is another lane's in group index 4, 2 is free";
}

// Pinning 99 clamps to the top variant, 31. It marks the slot manual and counts as one visible
// group change.
TEST_F (RegistryTest, PinnedVariantIsClampedAndBumpsTheGroup)
{
    const auto p = add();
    const auto before = generationOf (0);

    registry.pinSlotVariant (p.slot, 99);
    EXPECT_EQ (rec (p.slot).varSlot.load(), 31);
    EXPECT_FALSE (onyx::test::RegistryProbe::isVariantAutomatic (registry, p.slot));
    EXPECT_EQ (generationOf (0), before + 1);
}

//==============================================================================
// Handles go stale on release, regroup and mode change

enum class Change
{
    // Each value names a state change applied to a claimed peer after its handle was taken.
    none,
    release,
    regroup,
    modeChange,
    regroupAndBack,
    modeChangeAndBack
};

struct HandleOp
{
    const char* name;
    // True when the op needs an open gesture. The test then begins one first, so the op runs with
    // a real token instead of 0.
    bool opensGestureFirst;
    // True when the registry carried the request out.
    bool (*run) (Registry&, const GestureHandle&, FakeHooks&);
};

// Lets gtest print the parameter by its name instead of its raw bytes.
void PrintTo (const HandleOp& op, std::ostream* os) { *os << op.name; }

// Each op returns true only if the request had its effect. readTrimDb checks against the -4.5 dB
// the fake is created with, and the end ops check for a new end call on the fake.
const HandleOp handleOps[] = {
    { "isHandleValid", true,
      [] (Registry& r, const GestureHandle& g, FakeHooks&) { return r.isHandleValid (g.handle); } },
    { "readTrimDb", true,
      [] (Registry& r, const GestureHandle& g, FakeHooks&) { return r.readTrimDb (g.handle) == -4.5f; } },
    { "setSoloForHandle", true,
      [] (Registry& r, const GestureHandle& g, FakeHooks&) { return r.setSoloForHandle (g.handle, true); } },
    { "renameSlot", true,
      [] (Registry& r, const GestureHandle& g, FakeHooks&) {
          r.renameSlot (g.handle, "Renamed");
          return Registry::readSlotName (r.slotRecord (g.handle.slot)) == "Renamed";
      } },
    { "beginGesture", false,
      [] (Registry& r, const GestureHandle& g, FakeHooks&) { return r.beginGesture (g.handle).ok; } },
    { "setGestureTrimDb", true,
      [] (Registry& r, const GestureHandle& g, FakeHooks&) { return r.setGestureTrimDb (g, 3.0f); } },
    { "endGesture", true,
      [] (Registry& r, const GestureHandle& g, FakeHooks& f) {
          const auto before = f.count (Call::end);
          r.endGesture (g);
          return f.count (Call::end) > before;
      } },
    { "endGestureForHandle", true,
      [] (Registry& r, const GestureHandle& g, FakeHooks& f) {
          const auto before = f.count (Call::end);
          r.endGestureForHandle (g.handle);
          return f.count (Call::end) > before;
      } },
};

// The matrix pairs every Change with every HandleOp, including none, which proves each op does
// work on a live handle.
class StaleHandle : public RegistryTest, public ::testing::WithParamInterface<std::tuple<Change, HandleOp>>
{
protected:
    void apply (Change change, const Peer& p)
    {
        switch (change)
        {
            case Change::none: break;
            case Change::release: registry.releaseSlot (p.slot, *p.fake); break;
            // ASSERT in a void helper returns from apply only, so a failed precondition shows up
            // as a fatal failure in the test.
            case Change::regroup: ASSERT_TRUE (registry.setSlotGroup (p.slot, 4)); break;
            case Change::modeChange: ASSERT_TRUE (registry.setSlotMode (p.slot, true)); break;

            // Back where it was, a handle from before still names a different peer life.
            case Change::regroupAndBack:
                ASSERT_TRUE (registry.setSlotGroup (p.slot, 4));
                ASSERT_TRUE (registry.setSlotGroup (p.slot, 0));
                break;
            case Change::modeChangeAndBack:
                ASSERT_TRUE (registry.setSlotMode (p.slot, true));
                ASSERT_TRUE (registry.setSlotMode (p.slot, false));
                break;
        }
    }
};

// Compares the fake's call log around the change, so any call that leaks through a stale handle
// shows up.
TEST_P (StaleHandle, IsRefusedAndNeverReachesThePeer)
{
    const auto change = std::get<0> (GetParam());
    const auto& op = std::get<1> (GetParam());

    const auto p = add (-4.5f, "Host name");
    // Token 0 is used for ops that do not need an open gesture; beginGesture issues nonzero
    // tokens.
    GestureHandle gesture { handle (p), 0 };

    if (op.opensGestureFirst)
    {
        const auto start = registry.beginGesture (gesture.handle);
        ASSERT_TRUE (start.ok);
        gesture = start.gesture;
    }

    // The snapshot is taken before the change, so the end call caused by the change can be counted
    // separately.
    const auto callsBeforeChange = p.fake->calls();
    apply (change, p);
    const auto callsAfterChange = p.fake->calls();

    // With no change the same request must go through, so a refusal below means the handle.
    EXPECT_EQ (op.run (registry, gesture, *p.fake), change == Change::none);

    if (change == Change::none)
        return;

    // Any change other than none must end an open gesture exactly once, and nothing more may reach
    // the instance.
    auto expected = callsBeforeChange;

    if (op.opensGestureFirst)
        expected.push_back (Call::end); // the change ended the open gesture, once

    EXPECT_EQ (callsAfterChange, expected);
    EXPECT_EQ (p.fake->calls(), callsAfterChange) << "a stale request reached the instance";
    // A refused solo or rename must leave no trace, neither on the slot nor in any group's solo
    // count.
    EXPECT_EQ (rec (p.slot).soloed.load(), 0);
    EXPECT_EQ (name (p.slot), "");

    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ (grp (g).soloCount.load(), 0) << "group index " << g;

    // Regroup and mode changes keep the slot claimed. Its new handle differs from the old one even
    // after going back, so a handle captures more than slot, group and mode.
    if (change != Change::release)
    {
        const auto fresh = handle (p);
        EXPECT_NE (fresh, gesture.handle);
        EXPECT_TRUE (registry.isHandleValid (fresh));
    }
}

std::string staleName (const ::testing::TestParamInfo<std::tuple<Change, HandleOp>>& p)
{
    // Indexed by the Change value, so this array must follow the enum's declaration order.
    static const char* const changes[] = { "Live", "Released", "Regrouped", "ModeChanged", "RegroupedAndBack",
                                           "ModeChangedAndBack" };
    return std::string (changes[(int) std::get<0> (p.param)]) + "_" + std::get<1> (p.param).name;
}

// 6 changes times 8 ops gives 48 instances, each named like Released_renameSlot.
INSTANTIATE_TEST_SUITE_P (
    Registry, StaleHandle,
    ::testing::Combine (::testing::Values (Change::none, Change::release, Change::regroup, Change::modeChange,
                                           Change::regroupAndBack, Change::modeChangeAndBack),
                        ::testing::ValuesIn (handleOps)),
    staleName);

//==============================================================================
// Remote trim gestures

TEST_F (RegistryTest, BeginGestureReadsTheStartTrimThenBegins)
{
    // Claims with -4.5 dB, so the start trim can be checked against a known value.
    const auto p = add (-4.5f);
    const auto start = registry.beginGesture (handle (p));

    ASSERT_TRUE (start.ok);
    EXPECT_EQ (start.startTrimDb, -4.5f);
    EXPECT_EQ (start.gesture.handle, handle (p));
    EXPECT_NE (start.gesture.token, 0u);
    EXPECT_TRUE (registry.isGestureHandleValid (start.gesture));
    // The trim is read before the begin call, so the start value predates any move the instance
    // makes.
    EXPECT_EQ (p.fake->calls(), (std::vector<Call> { Call::getTrim, Call::begin }));

    GestureHandle wrongToken = start.gesture;
    // Changing only the token, with the handle unchanged, is enough to make the registry refuse
    // the gesture.
    ++wrongToken.token;
    EXPECT_FALSE (registry.isGestureHandleValid (wrongToken));
    EXPECT_FALSE (registry.setGestureTrimDb (wrongToken, 1.0f));
}

TEST_F (RegistryTest, AHandleIsIdleOnlyWhileValidAndNoCallIntoItsInstanceRuns)
{
    const auto p = add();
    const auto h = handle (p);
    // Idle needs a valid handle and no call in flight, not the absence of a gesture.
    EXPECT_TRUE (registry.isHandleIdle (h));

    // Inside each call the registry makes into the instance, and only there, it is busy.
    std::vector<bool> idleInside;
    // Records idle state from inside each call the registry makes into the fake.
    p.fake->whileInCall = [&] (Call) { idleInside.push_back (registry.isHandleIdle (h)); };
    const auto start = registry.beginGesture (h);
    ASSERT_TRUE (start.ok);
    EXPECT_TRUE (registry.isHandleIdle (h)) << "an open gesture is no call in flight";
    ASSERT_TRUE (registry.setGestureTrimDb (start.gesture, 2.0f));
    registry.endGesture (start.gesture);
    // Every recorded entry is false, so the handle is busy for the whole of each call.
    EXPECT_EQ (idleInside, (std::vector<bool> { false, false, false }));
    EXPECT_TRUE (registry.isHandleIdle (h));

    // The regroup makes h stale, and a stale or default handle is never idle.
    registry.setSlotGroup (p.slot, 2);
    EXPECT_FALSE (registry.isHandleIdle (h));
    EXPECT_FALSE (registry.isHandleIdle ({}));
}

TEST_F (RegistryTest, GestureTokenSkipsZeroWhenItWraps)
{
    const struct
    {
        // counter is planted before the begin; expectedToken is the token issued after
        // incrementing and skipping 0.
        std::uint64_t counter, expectedToken;
    } cases[] = {
        { 0, 1 },
        { std::numeric_limits<std::uint64_t>::max() - 1, std::numeric_limits<std::uint64_t>::max() },
        { std::numeric_limits<std::uint64_t>::max(), 1 },
    };

    const auto p = add();

    for (const auto& c : cases)
    {
        onyx::test::RegistryProbe::setTokenCounter (registry, c.counter);
        const auto start = registry.beginGesture (handle (p));
        ASSERT_TRUE (start.ok) << "counter " << c.counter;
        EXPECT_EQ (start.gesture.token, c.expectedToken) << "counter " << c.counter;
        // Ending each gesture lets the next loop's begin succeed, since a second begin is refused
        // while one is open.
        registry.endGesture (start.gesture);
        EXPECT_EQ (p.fake->count (Call::end), p.fake->count (Call::begin));
    }
}

TEST_F (RegistryTest, BeginGestureIsRefusedOnABusAndWhileAGestureIsOpen)
{
    const auto bus = addBus (0);
    // A Bus takes no trim gestures, and the refusal happens before any call reaches the instance.
    EXPECT_FALSE (registry.beginGesture (handle (bus)).ok);
    EXPECT_TRUE (bus.fake->calls().empty());

    const auto channel = add();
    const auto first = registry.beginGesture (handle (channel));
    ASSERT_TRUE (first.ok);
    const auto second = registry.beginGesture (handle (channel));

    EXPECT_FALSE (second.ok);
    // A refused begin returns token 0, which never names a gesture.
    EXPECT_EQ (second.gesture.token, 0u);
    EXPECT_EQ (channel.fake->count (Call::begin), 1);
    EXPECT_TRUE (registry.isGestureHandleValid (first.gesture)) << "a refused begin must not disturb the open one";
}

TEST_F (RegistryTest, EndRequestedDuringACallWaitsForTheCallAndBlocksNewRequests)
{
    const auto p = add();
    const auto start = registry.beginGesture (handle (p));
    ASSERT_TRUE (start.ok);

    struct
    {
        int endsInside = -1;
        bool beginInside = true, nestedSetInside = true;
    } seen;
    // Reacts only on the first setTrim, so the calls made from inside cannot trigger the hook
    // again.
    bool first = true;

    p.fake->whileInCall = [&] (Call c) {
        if (c != Call::setTrim || ! first)
            return;

        first = false;
        // An end requested during a call is deferred: the end call reaches the fake only after
        // setTrim returns.
        registry.endGesture (start.gesture);
        seen.endsInside = p.fake->count (Call::end);
        // While the end is pending, a new begin and a nested set are both refused.
        seen.beginInside = registry.beginGesture (handle (p)).ok;
        seen.nestedSetInside = registry.setGestureTrimDb (start.gesture, 1.0f);
    };

    // The outer set did reach the fake, but it returns false because its gesture ended while the
    // call ran.
    EXPECT_FALSE (registry.setGestureTrimDb (start.gesture, 2.0f)) << "the gesture ended during the call";
    p.fake->whileInCall = nullptr;

    EXPECT_EQ (seen.endsInside, 0) << "the end must wait for the call in flight";
    EXPECT_FALSE (seen.beginInside);
    EXPECT_FALSE (seen.nestedSetInside);
    // Only the outer value 2.0 reached the fake; the refused nested 1.0 never did.
    EXPECT_EQ (p.fake->trimValues(), std::vector<float> { 2.0f });
    EXPECT_EQ (p.fake->calls(), (std::vector<Call> { Call::getTrim, Call::begin, Call::setTrim, Call::end }));

    EXPECT_TRUE (registry.beginGesture (handle (p)).ok) << "once idle, the slot takes a new gesture";
}

TEST_F (RegistryTest, AnEndedGestureCannotEndOrMoveTheNextOne)
{
    // Two lane racks riding the same Channel one after the other: the first one's late end
    // must not cut the second one's gesture short.
    const auto p = add();
    const auto first = registry.beginGesture (handle (p));
    ASSERT_TRUE (first.ok);
    registry.endGesture (first.gesture);

    const auto second = registry.beginGesture (handle (p));
    ASSERT_TRUE (second.ok);
    EXPECT_NE (second.gesture.token, first.gesture.token);

    // The first gesture's token is stale, so the late end and set are ignored and the second
    // gesture stays open.
    registry.endGesture (first.gesture);
    EXPECT_FALSE (registry.setGestureTrimDb (first.gesture, 1.0f));

    EXPECT_TRUE (registry.isGestureHandleValid (second.gesture));
    EXPECT_EQ (p.fake->count (Call::end), 1);
    EXPECT_TRUE (p.fake->trimValues().empty());
}

TEST_F (RegistryTest, ASecondTrimMoveIsRefusedWhileOneIsInFlight)
{
    const auto p = add();
    const auto start = registry.beginGesture (handle (p));
    ASSERT_TRUE (start.ok);

    bool nestedSet = true;
    p.fake->whileInCall = [&] (Call c) {
        // Fires only during the first setTrim, so the retry after the call is not nested.
        if (c == Call::setTrim && p.fake->count (Call::setTrim) == 1)
            nestedSet = registry.setGestureTrimDb (start.gesture, -6.0f);
    };

    // The outer call still succeeds; only the nested one is refused.
    EXPECT_TRUE (registry.setGestureTrimDb (start.gesture, 6.0f));
    p.fake->whileInCall = nullptr;

    EXPECT_FALSE (nestedSet);
    EXPECT_EQ (p.fake->trimValues(), std::vector<float> { 6.0f });
    EXPECT_TRUE (registry.setGestureTrimDb (start.gesture, -6.0f)) << "refused only while busy";
}

TEST_F (RegistryTest, BeginGestureIsRefusedWhileTheEndCallIsRunning)
{
    const auto p = add();
    const auto start = registry.beginGesture (handle (p));
    ASSERT_TRUE (start.ok);

    bool beginInside = true;
    p.fake->whileInCall = [&] (Call c) {
        // A begin attempted while the end call runs must fail, even though the old gesture is
        // already over.
        if (c == Call::end)
            beginInside = registry.beginGesture (handle (p)).ok;
    };

    registry.endGesture (start.gesture);
    p.fake->whileInCall = nullptr;

    EXPECT_FALSE (beginInside);
    EXPECT_EQ (p.fake->count (Call::begin), 1);
    // Once the end call returns, the slot takes a new gesture.
    EXPECT_TRUE (registry.beginGesture (handle (p)).ok);
}

TEST_F (RegistryTest, BeginGestureFailsWhenThePeerIsRegroupedDuringTheBeginCall)
{
    const auto p = add();
    // The regroup during the begin call makes the handle stale while the instance has already
    // begun.
    p.fake->whileInCall = [&] (Call c) {
        if (c == Call::begin)
            registry.setSlotGroup (p.slot, 6);
    };

    const auto start = registry.beginGesture (handle (p));
    p.fake->whileInCall = nullptr;

    // The failed result carries no token and a 0 start trim, even though the fake reported a trim.
    EXPECT_FALSE (start.ok);
    EXPECT_EQ (start.gesture.token, 0u);
    EXPECT_EQ (start.startTrimDb, 0.0f);
    EXPECT_EQ (p.fake->count (Call::begin), 1);
    EXPECT_EQ (p.fake->count (Call::end), 1) << "the begun gesture must still be ended";
}

TEST_F (RegistryTest, GestureTrimIsClampedAndNanIsRefusedWithoutACall)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const struct
    {
        // Values clamp to the range -12 to 12 dB, infinities included.
        float in, out;
    } cases[] = {
        { 3.5f, 3.5f },
        { 12.0f, 12.0f },
        { 20.0f, 12.0f },
        { inf, 12.0f },
        { -12.0f, -12.0f },
        { -20.0f, -12.0f },
        { -inf, -12.0f },
    };

    const auto p = add();
    const auto start = registry.beginGesture (handle (p));
    ASSERT_TRUE (start.ok);

    for (const auto& c : cases)
    {
        EXPECT_TRUE (registry.setGestureTrimDb (start.gesture, c.in)) << c.in;
        ASSERT_FALSE (p.fake->trimValues().empty());
        EXPECT_EQ (p.fake->trimValues().back(), c.out) << c.in;
    }

    const auto callsBefore = p.fake->calls();
    // NaN has no place in the range, so it is refused before any call is made.
    EXPECT_FALSE (registry.setGestureTrimDb (start.gesture, std::nanf ("")));
    EXPECT_EQ (p.fake->calls(), callsBefore);
    EXPECT_TRUE (registry.isGestureHandleValid (start.gesture)) << "NaN must not end the gesture";
}

//==============================================================================
// Every begun gesture is ended exactly once

enum class Act
{
    // Each value is one step in a sequence that must end the gesture exactly once in total.
    endGesture,
    endForHandle,
    release,
    regroup,
    toBus,
    trim
};

struct EndCase
{
    const char* name;
    std::vector<Act> acts;
};

class GestureEnd : public RegistryTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P (GestureEnd, HappensExactlyOnce)
{
    const auto p = add();
    const auto start = registry.beginGesture (handle (p));
    ASSERT_TRUE (start.ok);
    bool released = false;

    for (const auto act : GetParam().acts)
    {
        switch (act)
        {
            case Act::endGesture: registry.endGesture (start.gesture); break;
            case Act::endForHandle: registry.endGestureForHandle (start.gesture.handle); break;
            case Act::release:
                registry.releaseSlot (p.slot, *p.fake);
                released = true;
                break;
            // Moves to the next group index from the current one, so each regroup is a real
            // change.
            case Act::regroup: registry.setSlotGroup (p.slot, rec (p.slot).group.load() + 1); break;
            case Act::toBus: registry.setSlotMode (p.slot, true); break;
            case Act::trim: registry.setGestureTrimDb (start.gesture, 1.0f); break;
        }
    }

    // However many end requests or state changes run, the instance sees one begin and one end, and
    // the end comes last.
    EXPECT_EQ (p.fake->count (Call::begin), 1);
    EXPECT_EQ (p.fake->count (Call::end), 1);
    EXPECT_EQ (p.fake->calls().back(), Call::end);
    EXPECT_FALSE (registry.isGestureHandleValid (start.gesture));

    // Nothing of the old gesture may linger: a Channel takes a new one at once.
    if (! released && rec (p.slot).isBus.load() == 0)
    {
        const auto again = registry.beginGesture (handle (p));
        ASSERT_TRUE (again.ok);
        registry.endGesture (again.gesture);
        EXPECT_EQ (p.fake->count (Call::end), 2);
    }
}

// Covers repeated ends by token and by handle, a trim before and after the end, and state changes
// that end the gesture for the caller.
INSTANTIATE_TEST_SUITE_P (Registry, GestureEnd, ::testing::ValuesIn (std::vector<EndCase> {
                                                    { "EndGestureTwice", { Act::endGesture, Act::endGesture } },
                                                    { "EndForHandleTwice", { Act::endForHandle, Act::endForHandle } },
                                                    { "EndGestureThenForHandle", { Act::endGesture, Act::endForHandle } },
                                                    { "ForHandleThenEndGesture", { Act::endForHandle, Act::endGesture } },
                                                    { "TrimThenEnd", { Act::trim, Act::endGesture, Act::trim } },
                                                    { "Release", { Act::release } },
                                                    { "EndThenRelease", { Act::endGesture, Act::release } },
                                                    { "Regroup", { Act::regroup, Act::endGesture, Act::endForHandle } },
                                                    { "ModeChange", { Act::toBus, Act::endGesture } },
                                                    { "RegroupThenModeChangeThenRelease", { Act::regroup, Act::toBus, Act::release } },
                                                }),
                          caseName<EndCase>);

//==============================================================================
// Solo counts

enum class SoloStep
{
    // solo and unsolo go through the slot index; the ByHandle steps go through a peer handle.
    solo,
    unsolo,
    soloByHandle,
    unsoloByHandle,
    release,
    moveToGroup3,
    // Zeroes group 0's count behind the registry's back, to check that decrements stop at 0.
    loseCount
};

struct SoloCase
{
    const char* name;
    // Every slot starts in group 0, so group0 and group3 are the expected solo counts after the
    // steps.
    std::vector<std::pair<int, SoloStep>> steps; // (peer 0 or 1, step)
    int group0, group3;
};

class SoloCount : public RegistryTest, public ::testing::WithParamInterface<SoloCase>
{
};

TEST_P (SoloCount, CountsSoloedSlotsOfTheGroup)
{
    // Two peers in slots 0 and 1, both in group 0.
    const Peer peers[] = { add(), add() };

    for (const auto& [who, step] : GetParam().steps)
    {
        const auto& p = peers[who];

        switch (step)
        {
            case SoloStep::solo: registry.setSlotSoloed (p.slot, true); break;
            case SoloStep::unsolo: registry.setSlotSoloed (p.slot, false); break;
            // The handle is read fresh at each step, so it is never stale when this runs.
            case SoloStep::soloByHandle: EXPECT_TRUE (registry.setSoloForHandle (handle (p), true)); break;
            case SoloStep::unsoloByHandle: EXPECT_TRUE (registry.setSoloForHandle (handle (p), false)); break;
            case SoloStep::release: registry.releaseSlot (p.slot, *p.fake); break;
            case SoloStep::moveToGroup3: registry.setSlotGroup (p.slot, 3); break;
            case SoloStep::loseCount: grp (0).soloCount = 0; break; // a count that drifted low
        }
    }

    EXPECT_EQ (grp (0).soloCount.load(), GetParam().group0);
    EXPECT_EQ (grp (3).soloCount.load(), GetParam().group3);
}

// The count tracks slots whose soloed flag is set. Repeats count once, and the count never goes
// below 0. A soloed slot moving to group 3 takes its count along, so group 0 drops from 2 to 1 and
// group 3 rises to 1.
INSTANTIATE_TEST_SUITE_P (Registry, SoloCount, ::testing::ValuesIn (std::vector<SoloCase> {
                                                   { "SoloTwiceCountsOnce", { { 0, SoloStep::solo }, { 0, SoloStep::solo } }, 1, 0 },
                                                   { "SoloTwiceByHandleCountsOnce", { { 0, SoloStep::soloByHandle }, { 0, SoloStep::soloByHandle } }, 1, 0 },
                                                   { "OwnAndPeerSoloAgree", { { 0, SoloStep::solo }, { 0, SoloStep::soloByHandle } }, 1, 0 },
                                                   { "UnsoloOfUnsoloed", { { 0, SoloStep::unsolo }, { 1, SoloStep::unsoloByHandle } }, 0, 0 },
                                                   { "UnsoloOneOfTwo", { { 0, SoloStep::solo }, { 1, SoloStep::solo }, { 0, SoloStep::unsoloByHandle } }, 1, 0 },
                                                   { "NeverBelowZero", { { 0, SoloStep::solo }, { 0, SoloStep::loseCount }, { 0, SoloStep::unsolo } }, 0, 0 },
                                                   { "NeverBelowZeroOnRelease", { { 0, SoloStep::solo }, { 0, SoloStep::loseCount }, { 0, SoloStep::release } }, 0, 0 },
                                                   { "ReleaseOfSoloedLowers", { { 0, SoloStep::solo }, { 1, SoloStep::solo }, { 0, SoloStep::release } }, 1, 0 },
                                                   { "ReleaseOfUnsoloedKeeps", { { 0, SoloStep::solo }, { 1, SoloStep::release } }, 1, 0 },
                                                   { "SoloMovesWithTheSlot", { { 0, SoloStep::solo }, { 1, SoloStep::solo }, { 0, SoloStep::moveToGroup3 } }, 1, 1 },
                                                   { "UnsoloAfterMoveLowersNewGroup", { { 0, SoloStep::solo }, { 0, SoloStep::moveToGroup3 }, { 0, SoloStep::unsolo } }, 0, 0 },
                                                   { "UnsoloedMoveCarriesNothing", { { 0, SoloStep::solo }, { 1, SoloStep::moveToGroup3 } }, 1, 0 },
                                               }),
                          caseName<SoloCase>);

TEST_F (RegistryTest, OnlyASoloThatChangesBumpsTheGroup)
{
    const auto p = add();
    auto before = generationOf (0);

    // The handle call returns true because the request was accepted, but the value did not change,
    // so nothing bumps.
    EXPECT_TRUE (registry.setSoloForHandle (handle (p), false)); // accepted, but nothing to do
    // The slot setter reports whether the value changed, so the same no-op returns false.
    EXPECT_FALSE (registry.setSlotSoloed (p.slot, false));
    EXPECT_EQ (generationOf (0), before);

    EXPECT_TRUE (registry.setSoloForHandle (handle (p), true));
    // Only the real change from unsoloed to soloed bumps the group, and it bumps it once.
    EXPECT_EQ (generationOf (0), before + 1);
    EXPECT_EQ (rec (p.slot).soloed.load(), 1);
}

//==============================================================================
// The last Bus leaving a group gives the Channels back unit saturation

enum class Leave
{
    // The three ways a Bus can leave its group.
    release,
    toChannel,
    regroup
};

class BusLeaving : public RegistryTest, public ::testing::WithParamInterface<std::tuple<Leave, int>>
{
};

TEST_P (BusLeaving, ResetsSaturationOnlyWhenTheLastBusLeaves)
{
    const auto how = std::get<0> (GetParam());
    const int buses = std::get<1> (GetParam());
    // Group 2, so a Bus regrouped to 5 lands in a group that starts empty.
    constexpr int group = 2;

    std::vector<Peer> bus;
    for (int i = 0; i < buses; ++i)
        bus.push_back (addBus (group));

    const auto channel = add();
    registry.setSlotGroup (channel.slot, group);
    // Planted value, which lets the test see whether leaving resets it.
    grp (group).busSaturation = 1.6f; // what the Bus's audio thread last wrote
    ASSERT_EQ (grp (group).busCount.load(), buses);

    switch (how)
    {
        case Leave::release: registry.releaseSlot (bus[0].slot, *bus[0].fake); break;
        case Leave::toChannel: registry.setSlotMode (bus[0].slot, false); break;
        case Leave::regroup: registry.setSlotGroup (bus[0].slot, 5); break;
    }

    EXPECT_EQ (grp (group).busCount.load(), buses - 1);
    // With 2 Buses one remains and the saturation stays 1.6. With 1 Bus the count reaches 0 and
    // the saturation returns to 1.0.
    EXPECT_EQ (grp (group).busSaturation.load(), buses == 1 ? 1.0f : 1.6f);
    // Only a regroup carries the Bus into group 5; a release or a switch to Channel adds nothing
    // there.
    EXPECT_EQ (grp (5).busCount.load(), how == Leave::regroup ? 1 : 0);
}

std::string leavingName (const ::testing::TestParamInfo<std::tuple<Leave, int>>& p)
{
    // Indexed by the Leave value, so this array must follow the enum order.
    static const char* const ways[] = { "Release", "ToChannel", "Regroup" };
    return std::string (ways[(int) std::get<0> (p.param)]) + "_" + std::to_string (std::get<1> (p.param)) + "Buses";
}

// 3 ways times 1 or 2 Buses gives 6 instances, named like Regroup_2Buses.
INSTANTIATE_TEST_SUITE_P (Registry, BusLeaving,
                          ::testing::Combine (::testing::Values (Leave::release, Leave::toChannel, Leave::regroup),
                                              ::testing::Values (1, 2)),
                          leavingName);

TEST_F (RegistryTest, AChannelLeavingLeavesTheBusSaturationAlone)
{
    addBus (2);
    const auto channel = add();
    registry.setSlotGroup (channel.slot, 2);
    grp (2).busSaturation = 1.6f;

    // A Channel regrouping and then releasing touches neither the Bus count nor the saturation.
    registry.setSlotGroup (channel.slot, 0);
    registry.releaseSlot (channel.slot, *channel.fake);

    EXPECT_EQ (grp (2).busSaturation.load(), 1.6f);
    EXPECT_EQ (grp (2).busCount.load(), 1);
}

//==============================================================================
// Names

TEST_F (RegistryTest, NamesAreCutTo63BytesOfWholeCharacters)
{
    const std::string e2 = "\xC3\xA9";         // é, 2 bytes
    const std::string e3 = "\xE2\x82\xAC";     // €, 3 bytes
    const std::string e4 = "\xF0\x9F\x98\x80"; // 😀, 4 bytes
    // Builds n ASCII bytes, for filling up to the cut.
    const auto a = [] (int n) { return std::string ((size_t) n, 'a'); };

    const struct
    {
        // A label for the failure message; it is not a gtest name.
        const char* what;
        std::string in, expected;
    } cases[] = {
        { "empty", "", "" },
        { "short", "Kick In", "Kick In" },
        { "63 ASCII", a (63), a (63) },
        { "70 ASCII", a (70), a (63) },
        { "2-byte char ending at 63", a (61) + e2 + "b", a (61) + e2 },
        { "2-byte char across the cut", a (62) + e2, a (62) },
        { "3-byte char across the cut", a (62) + e3, a (62) },
        { "4-byte char across the cut", a (61) + e4, a (61) },
        { "4-byte char one byte short", a (60) + e4 + "b", a (60) },
        { "4-byte char ending at 63", a (59) + e4 + "bc", a (59) + e4 },
        { "all multi-byte", e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3,
          e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 + e3 },
    };

    const auto p = add();
    // A record never claimed, showing that the static write and read work without a registry slot.
    SlotRecord unregistered;

    for (const auto& c : cases)
    {
        const auto sequence = rec (p.slot).nameSequence.load();
        const auto generation = generationOf (0);

        registry.setSlotName (p.slot, c.in.c_str());
        EXPECT_EQ (name (p.slot), c.expected) << c.what;
        // Each write moves the sequence from even to odd and back to even, which adds 2.
        EXPECT_EQ (rec (p.slot).nameSequence.load(), sequence + 2) << c.what;
        // Every set bumps the group, even when the stored name ends up the same.
        EXPECT_EQ (generationOf (0), generation + 1) << c.what;

        Registry::writeSlotName (unregistered, c.in.c_str());
        EXPECT_EQ (Registry::readSlotName (unregistered), c.expected) << c.what;
        EXPECT_EQ (unregistered.nameSequence.load() % 2, 0) << c.what;
    }

    // A null name clears the name instead of being rejected.
    registry.setSlotName (p.slot, nullptr);
    EXPECT_EQ (name (p.slot), "");
}

TEST_F (RegistryTest, ReadSlotNameGivesUpOnANameBeingWritten)
{
    SlotRecord record;
    Registry::writeSlotName (record, "Bass");
    // Leaves the sequence odd, as if a writer were midway.
    record.nameSequence.fetch_add (1); // a writer that never finishes

    char out[kNameBytes];
    // Filled with 'x', so the test can see the failed read writing a terminator.
    std::memset (out, 'x', sizeof (out));
    // On an odd sequence the read returns false and leaves an empty string, not a half-written
    // name.
    EXPECT_FALSE (Registry::readSlotName (record, out));
    EXPECT_EQ (out[0], 0);
    EXPECT_EQ (Registry::readSlotName (record), "");

    // Even again, so the read succeeds and returns the name from before the stall.
    record.nameSequence.fetch_add (1);
    EXPECT_TRUE (Registry::readSlotName (record, out));
    EXPECT_STREQ (out, "Bass");
}

TEST_F (RegistryTest, RenameStoresTheLabelTheInstanceReportsAndBumpsTheGroup)
{
    // The fake's host name is what the registry shows when the user label is empty.
    const auto p = add (0.0f, "Host track");
    registry.setSlotGroup (p.slot, 6);
    const auto h = handle (p);

    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        { "Lead Vox", "Lead Vox" },
        { "", "Host track" }, // an empty user label shows the host's name
        { nullptr, "Host track" },
        { "Gtr", "Gtr" },
    };

    for (const auto& c : cases)
    {
        const auto generation = generationOf (6);
        // The text goes to the instance, and the stored name is whatever label the instance
        // reports back.
        registry.renameSlot (h, c.text);

        EXPECT_EQ (p.fake->labelWasNull(), c.text == nullptr);
        EXPECT_EQ (p.fake->label(), c.text != nullptr ? c.text : "");
        EXPECT_EQ (name (p.slot), c.shown);
        // Even afterwards, so each rename completed its name write.
        EXPECT_EQ (rec (p.slot).nameSequence.load() % 2, 0);
        // Each rename bumps the group once, even when the shown name repeats the host name.
        EXPECT_EQ (generationOf (6), generation + 1);
    }

    EXPECT_TRUE (registry.isHandleValid (h)) << "renaming must not kill handles";
}

} // namespace
