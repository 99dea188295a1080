#pragma once

#include <atomic>
#include <cstdint>

namespace onyx::group
{

constexpr int kMaxSlots = 128; // claimable slots per registry
constexpr int kNumGroups = 8;  // console groups 1..8, stored as indices 0..7
constexpr int kNameBytes = 64; // lane name: 63 bytes of UTF-8 and a terminating zero
constexpr int kNameWords = kNameBytes / 8;
constexpr int kNumLaneVariants = 32; // tone characters a Channel lane can take

/** One instance's entry in the registry.

    Every field is a relaxed atomic because three kinds of thread touch it at once: the owner's
    audio thread (meter fields), the views polling without a lock, and the mutex-holding
    operations that change identity. On x86 these compile to plain loads and stores.

    The name is held as eight 64-bit words inside a sequence counter: writers make the counter
    odd, write, and make it even again; readers retry on a changed or odd counter.
*/
struct alignas (64) SlotRecord
{
    std::atomic<std::int32_t> inUse { 0 };      // 1 while claimed
    std::atomic<std::int32_t> generation { 0 }; // bumped on each release, never reset
    std::atomic<std::int32_t> isBus { 0 };      // 0 Channel, 1 Bus
    std::atomic<std::int32_t> group { 0 };      // group index 0..7
    std::atomic<std::uint64_t> laneOrder { 0 }; // lanes are listed by ascending key
    std::atomic<std::int32_t> varSlot { 0 };    // lane variant 0..31 (readers clamp)

    std::atomic<std::uint8_t> prepared { 0 }; // 1 between prepareToPlay and releaseResources
    std::atomic<std::uint8_t> bypassed { 0 }; // "bypass" at the last block
    std::atomic<std::uint8_t> muted { 0 };    // Channel "mute" at the last block
    std::atomic<std::uint8_t> soloed { 0 };   // not saved state

    std::atomic<float> peakLeft { 0.0f }; // output peaks of the last block (linear)
    std::atomic<float> peakRight { 0.0f };
    std::atomic<float> gainReductionDb { 0.0f }; // Channel compressor or Bus push, dB
    std::atomic<float> trimDb { 0.0f };          // Channel "trim" or Bus "busout", dB
    std::atomic<float> tone { 0.0f };            // Channel "tone"/100 or Bus "allsat"/200

    std::atomic<std::uint32_t> trackColour { 0 }; // host track colour as ARGB, 0 for none

    std::atomic<std::int32_t> nameSequence { 0 };        // even while stable, odd while written
    std::atomic<std::uint64_t> nameWords[kNameWords] {}; // UTF-8 bytes in memory order
};

/** One console group's entry. */
struct alignas (64) GroupRecord
{
    std::atomic<std::int32_t> soloCount { 0 };  // soloed slots of the group, never below 0
    std::atomic<float> busSaturation { 1.0f };  // the Bus's "allsat"/100; 1 with no Bus
    std::atomic<std::int32_t> busCount { 0 };   // Bus slots in the group
    std::atomic<std::int64_t> generation { 0 }; // bumped on every membership or lane change
};

/** Per-slot guard of calls into the owning instance; guarded by the registry mutex. */
struct DispatchRecord
{
    std::int64_t incarnation = 0;   // bumped on release, regroup and mode change
    std::uint64_t gestureToken = 0; // open remote trim gesture, 0 when none may end by token
    std::int32_t busyCount = 0;     // calls into the instance in flight outside the lock
    bool gestureOpen = false;       // a remote trim gesture is open on the instance
    bool endRequested = false;      // end the open gesture as soon as the instance is idle
    bool removalPending = false;    // released; the hooks pointer is still to be dropped
    bool varSlotAuto = false;       // the lane variant is picked automatically
};

/** How another component names a peer instance. Re-validated under the mutex on every use. */
struct SlotHandle
{
    std::int32_t slot = -1;
    std::int32_t generation = 0;
    std::int64_t incarnation = 0;
    std::int32_t group = -1;
    std::int32_t isBus = 0;

    bool operator== (const SlotHandle& o) const noexcept
    {
        return slot == o.slot && generation == o.generation && incarnation == o.incarnation
               && group == o.group && isBus == o.isBus;
    }
    bool operator!= (const SlotHandle& o) const noexcept { return ! (*this == o); }
};

/** A handle plus the token of the remote trim gesture it opened (0 for none). */
struct GestureHandle
{
    SlotHandle handle;
    std::uint64_t token = 0;
};

} // namespace onyx::group
