// Drives the registry with long random sequences of membership changes and compares it after
// every step with a deliberately naive model of what the console should look like.

#include "FakeHooks.h"

#include "engine/group/Registry.h"
#include "helpers/RegistryProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace onyx::group;
using onyx::test::FakeHooks;
using Call = FakeHooks::Call;

constexpr int kInstances = 10; // fake instances, so slots 0..9 see all the churn
constexpr int kSteps = 3000;
constexpr float kBusAllSat = 1.5f; // what a Bus's audio thread writes into its group

// The naive expected state of one slot, kept beside the registry and compared by check after every
// step.
struct ModelSlot
{
    bool inUse = false;
    int owner = -1; // fake instance index
    int group = 0;
    bool isBus = false;
    bool soloed = false;
    int releases = 0;
    int life = 0; // bumped whenever handles to the slot must die
    bool gestureOpen = false;
    std::uint64_t token = 0; // of the open gesture
};

// A handle together with the model life it was taken in; it counts as live only while that life
// still matches.
struct TakenHandle
{
    SlotHandle handle;
    int life;
};

struct TakenGesture
{
    GestureHandle gesture;
    int life;
};

// One seed per instantiation drives all choices, so a failing run repeats exactly. lastStep
// describes the step in progress for the failure message.
class RandomSequence : public ::testing::TestWithParam<std::uint32_t>
{
protected:
    Registry registry;
    std::array<FakeHooks, kInstances> fakes;
    // The slot each fake instance holds, or -1 when it holds none.
    std::array<int, kInstances> slotOf;
    std::array<ModelSlot, kMaxSlots> model;
    std::vector<TakenHandle> handles;
    std::vector<TakenGesture> gestures;
    // Each group's generation at the previous check. It must never fall, and it must rise for a
    // touched group.
    std::array<std::int64_t, kNumGroups> lastGroupGeneration {};
    // Groups whose members or their flags changed in the current step.
    std::array<bool, kNumGroups> touched {};
    std::mt19937 rng { GetParam() };
    std::ostringstream lastStep;

    RandomSequence() { slotOf.fill (-1); }

    int pick (int n) { return (int) (rng() % (std::uint32_t) n); }
    int anySlot() { return pick (kInstances + 3) - 1; } // -1 .. kInstances + 1: free and invalid too
    bool coin() { return (rng() & 1u) != 0; }

    // For example, a handle taken at life 2 dies once a mode or group change or a release moves
    // the slot to life 3.
    bool handleLive (const SlotHandle& h, int life) const
    {
        return h.slot >= 0 && model[(size_t) h.slot].inUse && model[(size_t) h.slot].life == life;
    }

    // Every way a slot's handles die also asks for the end of its open gesture.
    void kill (ModelSlot& m)
    {
        ++m.life;
        m.gestureOpen = false;
        m.token = 0;
    }

    // touched is cleared first, so check demands a generation bump only for groups changed by this
    // one step.
    void step()
    {
        touched.fill (false);

        switch (pick (9))
        {
            case 0: claim(); break;
            case 1: release(); break;
            case 2: setMode(); break;
            case 3: setGroup(); break;
            case 4: setSoloed(); break;
            case 5: setSoloForHandle(); break;
            case 6: takeHandle(); break;
            case 7: beginGesture(); break;
            default: endGesture(); break;
        }

        // Every Bus's audio thread writes its group's saturation each block.
        for (int g = 0; g < kNumGroups; ++g)
            if (busesIn (g) > 0)
                registry.groupRecord (g).busSaturation = kBusAllSat;
    }

    // The model expects the lowest free slot. A new slot starts in group 0, not a Bus and not
    // soloed, so group 0 is touched.
    void claim()
    {
        const int k = pick (kInstances);
        lastStep << "claim by " << k;

        if (slotOf[(size_t) k] >= 0)
            return; // an instance claims once in its life

        int expected = 0;
        while (model[(size_t) expected].inUse)
            ++expected;

        const int slot = registry.claimSlot (fakes[(size_t) k]);
        ASSERT_EQ (slot, expected);

        auto& m = model[(size_t) slot];
        m.inUse = true;
        m.owner = k;
        m.group = 0;
        m.isBus = false;
        m.soloed = false;
        slotOf[(size_t) k] = slot;
        touched[0] = true;
    }

    void release()
    {
        // A fake that holds no slot tries to release some slot it does not own. The model is left
        // unchanged, so check fails if the registry acted on it.
        const int k = pick (kInstances);
        const int slot = slotOf[(size_t) k];

        if (slot < 0)
        {
            // Only the owner can release a slot.
            const int other = anySlot();
            lastStep << "release of " << other << " by non-owner " << k;
            registry.releaseSlot (other, fakes[(size_t) k]);
            return;
        }

        lastStep << "release of " << slot << " by " << k;
        registry.releaseSlot (slot, fakes[(size_t) k]);

        // Group and mode stay in the model after release, because check compares them only while
        // the slot is in use.
        auto& m = model[(size_t) slot];
        touched[(size_t) m.group] = true;
        m.inUse = false;
        m.owner = -1;
        m.soloed = false;
        ++m.releases;
        kill (m);
        slotOf[(size_t) k] = -1;
    }

    // setSlotMode must return true only for an in-use slot whose mode really changes. Such a
    // change kills the slot's handles, since a handle carries isBus.
    void setMode()
    {
        const int slot = anySlot();
        const bool bus = coin();
        lastStep << "setSlotMode " << slot << " bus " << bus;
        const bool changes = slot >= 0 && model[(size_t) slot].inUse && model[(size_t) slot].isBus != bus;

        ASSERT_EQ (registry.setSlotMode (slot, bus), changes);

        if (changes)
        {
            auto& m = model[(size_t) slot];
            m.isBus = bus;
            touched[(size_t) m.group] = true;
            kill (m);
        }
    }

    void setGroup()
    {
        const int slot = anySlot();
        // Requests run from -2 to 9 and the model clamps them to a valid group. For example, -2
        // means group 0, so -2 on a slot already in group 0 must report no change.
        const int requested = pick (12) - 2;
        const int g = std::clamp (requested, 0, kNumGroups - 1);
        lastStep << "setSlotGroup " << slot << " to " << requested;
        const bool changes = slot >= 0 && model[(size_t) slot].inUse && model[(size_t) slot].group != g;

        ASSERT_EQ (registry.setSlotGroup (slot, requested), changes);

        if (changes)
        {
            auto& m = model[(size_t) slot];
            touched[(size_t) m.group] = true;
            touched[(size_t) g] = true;
            m.group = g;
            kill (m);
        }
    }

    // A solo change touches the group but does not kill handles, unlike a mode or group change.
    void setSoloed()
    {
        const int slot = anySlot();
        const bool solo = coin();
        lastStep << "setSlotSoloed " << slot << " " << solo;
        const bool changes = slot >= 0 && model[(size_t) slot].inUse && model[(size_t) slot].soloed != solo;

        ASSERT_EQ (registry.setSlotSoloed (slot, solo), changes);

        if (changes)
        {
            model[(size_t) slot].soloed = solo;
            touched[(size_t) model[(size_t) slot].group] = true;
        }
    }

    // setSoloForHandle must return whether the handle is live, even when the solo state does not
    // change; only a real change touches the group.
    void setSoloForHandle()
    {
        if (handles.empty())
            return;

        const auto& taken = handles[(size_t) pick ((int) handles.size())];
        const bool solo = coin();
        const bool live = handleLive (taken.handle, taken.life);
        lastStep << "setSoloForHandle " << taken.handle.slot << " " << solo << " live " << live;

        ASSERT_EQ (registry.setSoloForHandle (taken.handle, solo), live);

        if (live && model[(size_t) taken.handle.slot].soloed != solo)
        {
            model[(size_t) taken.handle.slot].soloed = solo;
            touched[(size_t) model[(size_t) taken.handle.slot].group] = true;
        }
    }

    // For -1, a free slot or an index past the instances, readHandle must give the default handle.
    // Other handles are kept, and the oldest is dropped at 48, so stale handles stay in play.
    void takeHandle()
    {
        const int slot = anySlot();
        lastStep << "readHandle " << slot;
        const auto h = registry.readHandle (slot);

        if (slot < 0 || ! model[(size_t) slot].inUse)
        {
            ASSERT_EQ (h, SlotHandle {});
            return;
        }

        ASSERT_EQ (h.slot, slot);
        ASSERT_EQ (h.group, model[(size_t) slot].group);
        ASSERT_EQ (h.isBus, model[(size_t) slot].isBus ? 1 : 0);

        if (handles.size() == 48)
            handles.erase (handles.begin());

        handles.push_back ({ h, model[(size_t) slot].life });
    }

    void beginGesture()
    {
        if (handles.empty())
            return;

        const auto taken = handles[(size_t) pick ((int) handles.size())];
        lastStep << "beginGesture " << taken.handle.slot;
        // A gesture may begin only through a live handle to a slot that is not a Bus and has no
        // gesture open.
        const bool expectOk = handleLive (taken.handle, taken.life)
                              && ! model[(size_t) taken.handle.slot].isBus
                              && ! model[(size_t) taken.handle.slot].gestureOpen;

        const auto start = registry.beginGesture (taken.handle);
        ASSERT_EQ (start.ok, expectOk);

        if (start.ok)
        {
            auto& m = model[(size_t) taken.handle.slot];
            m.gestureOpen = true;
            m.token = start.gesture.token;

            if (gestures.size() == 16)
                gestures.erase (gestures.begin());

            gestures.push_back ({ start.gesture, taken.life });
        }
    }

    void endGesture()
    {
        // Half the time an end goes through a stored gesture, which closes the model's gesture
        // only if the handle is live and the token matches. Otherwise it goes through a stored
        // handle, which closes any gesture open on a live slot.
        if (coin() && ! gestures.empty())
        {
            const auto& g = gestures[(size_t) pick ((int) gestures.size())];
            const auto slot = g.gesture.handle.slot;
            lastStep << "endGesture " << slot;
            registry.endGesture (g.gesture);

            auto& m = model[(size_t) slot];
            if (handleLive (g.gesture.handle, g.life) && m.gestureOpen && m.token == g.gesture.token)
            {
                m.gestureOpen = false;
                m.token = 0;
            }
        }
        else if (! handles.empty())
        {
            const auto& taken = handles[(size_t) pick ((int) handles.size())];
            lastStep << "endGestureForHandle " << taken.handle.slot;
            registry.endGestureForHandle (taken.handle);

            if (handleLive (taken.handle, taken.life))
            {
                model[(size_t) taken.handle.slot].gestureOpen = false;
                model[(size_t) taken.handle.slot].token = 0;
            }
        }
    }

    int busesIn (int g) const
    {
        return (int) std::count_if (model.begin(), model.end(),
                                    [g] (const ModelSlot& m) { return m.inUse && m.isBus && m.group == g; });
    }

    int solosIn (int g) const
    {
        return (int) std::count_if (model.begin(), model.end(),
                                    [g] (const ModelSlot& m) { return m.inUse && m.soloed && m.group == g; });
    }

    // check uses ASSERT, so the first mismatch stops it; the test body then sees the fatal
    // failure.
    void check()
    {
        for (int i = 0; i < kMaxSlots; ++i)
        {
            const auto& m = model[(size_t) i];
            const auto& s = registry.slotRecord (i);
            SCOPED_TRACE ("slot " + std::to_string (i));

            ASSERT_EQ (s.inUse.load() != 0, m.inUse);
            // A slot's generation must equal the number of its releases.
            ASSERT_EQ (s.generation.load(), m.releases);
            ASSERT_EQ (onyx::test::RegistryProbe::hooks (registry, i), m.inUse ? &fakes[(size_t) m.owner] : nullptr);

            if (m.inUse)
            {
                ASSERT_EQ (s.group.load(), m.group);
                ASSERT_EQ (s.isBus.load() != 0, m.isBus);
                ASSERT_EQ (s.soloed.load() != 0, m.soloed);
                ASSERT_GE (s.varSlot.load(), 0);
                ASSERT_LT (s.varSlot.load(), kNumLaneVariants);
            }
        }

        for (int g = 0; g < kNumGroups; ++g)
        {
            const auto& r = registry.groupRecord (g);
            SCOPED_TRACE ("group index " + std::to_string (g));

            ASSERT_EQ (r.soloCount.load(), solosIn (g));
            ASSERT_EQ (r.busCount.load(), busesIn (g));

            if (busesIn (g) == 0)
            {
                ASSERT_EQ (r.busSaturation.load(), 1.0f);
            }

            const auto generation = r.generation.load();
            ASSERT_GE (generation, lastGroupGeneration[(size_t) g]);

            if (touched[(size_t) g])
            {
                ASSERT_GT (generation, lastGroupGeneration[(size_t) g]) << "a change the lane rack would miss";
            }

            lastGroupGeneration[(size_t) g] = generation;
        }

        for (const auto& taken : handles)
            ASSERT_EQ (registry.isHandleValid (taken.handle), handleLive (taken.handle, taken.life))
                << "handle to slot " << taken.handle.slot;

        // A fake's begins minus ends must be 1 while its slot has a gesture open and 0 otherwise,
        // so no gesture is ended twice or left unended.
        for (int k = 0; k < kInstances; ++k)
        {
            const int slot = slotOf[(size_t) k];
            const int open = slot >= 0 && model[(size_t) slot].gestureOpen ? 1 : 0;
            ASSERT_EQ (fakes[(size_t) k].count (Call::begin) - fakes[(size_t) k].count (Call::end), open)
                << "instance " << k << ": every begun gesture ends exactly once";
        }
    }
};

TEST_P (RandomSequence, AgreesWithTheModelAfterEveryStep)
{
    for (int n = 0; n < kSteps; ++n)
    {
        lastStep.str ({});
        // A fatal ASSERT inside step or check returns only from that helper, so the loop checks
        // HasFatalFailure after each and stops with the step's description.
        step();
        ASSERT_FALSE (HasFatalFailure()) << "step " << n << ": " << lastStep.str();
        check();
        ASSERT_FALSE (HasFatalFailure()) << "after step " << n << ": " << lastStep.str();
    }

    // The run must have exercised what it claims to check.
    int begins = 0;
    for (const auto& f : fakes)
        begins += f.count (Call::begin);

    EXPECT_GT (begins, 0);
    EXPECT_GT (std::count_if (model.begin(), model.end(), [] (const ModelSlot& m) { return m.releases > 0; }), 0);
}

// Three fixed seeds, each running kSteps random steps.
INSTANTIATE_TEST_SUITE_P (RegistryModel, RandomSequence, ::testing::Values (1u, 2u, 20240611u));

} // namespace
