#pragma once

#include "InstanceHooks.h"
#include "Records.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace onyx::test
{
struct RegistryProbe;
}

namespace onyx::group
{

/** The in-process table through which the instances of one loaded module find each other.

    Three kinds of reader use it at once: the audio threads, which only load and store their own
    slot and group fields and never lock; the views, which poll without locking and notice
    changes through the group generation counters; and the operations that change membership,
    which take `mutex`. Calls into an instance are made outside the lock and counted in the
    slot's busy count, so a slot with a call in flight defers gesture ends and its own removal,
    and an instance is never called after its destructor has released its slot.

    Every public operation takes the mutex itself unless it says "no lock"; what needs the mutex
    held is private, so nothing can call it unlocked.
*/
class Registry
{
public:
    Registry() noexcept;
    Registry (const Registry&) = delete;
    Registry& operator= (const Registry&) = delete;

    //==============================================================================
    // Lifetime of a slot

    /** Claims the lowest free slot as a Channel of group index 0 with a fresh lane-order key and
        the least-used lane variant. Returns the slot index, or -1 when all 128 are taken. */
    int claimSlot (InstanceHooks& owner);

    /** Releases a slot: clears its solo, requests the end of any open gesture, kills every
        handle to it and leaves its group. Returns only once the registry has dropped `owner`,
        that is when no call into the instance is running and none can start. */
    void releaseSlot (int slot, InstanceHooks& owner);

    //==============================================================================
    // Records (no lock)

    /** The group record of an index clamped to 0..7. */
    GroupRecord& groupRecord (int groupIndex) noexcept;

    /** The slot record for lock-free readers: indices outside 0..127 give the spare record. */
    SlotRecord& slotRecord (int slot) noexcept;

    //==============================================================================
    // Changes an instance makes to its own slot (take mutex; message thread)

    /** Moves the slot between Channel and Bus. Kills its handles, ends an open remote gesture and
        re-picks an automatic variant when it becomes a Channel. False when nothing changed. */
    bool setSlotMode (int slot, bool isBus);

    /** Moves the slot to a group index (clamped to 0..7); its solo travels with it. Kills its
        handles and ends an open remote gesture. False when the group did not change. */
    bool setSlotGroup (int slot, int groupIndex);

    /** Solos or unsolos the slot, keeping the group's solo count. False when unchanged. */
    bool setSlotSoloed (int slot, bool soloed);

    /** Writes the lane name (cut to 63 bytes of whole characters). */
    void setSlotName (int slot, const char* utf8);

    /** Stores the host's track colour as ARGB. */
    void setSlotTrackColour (int slot, std::uint32_t argb);

    /** Pins the lane variant (clamped to 0..31): later regrouping no longer re-picks it. */
    void pinSlotVariant (int slot, int variant);

    /** Restores a saved lane-order key; 0 keeps the claimed key. */
    void restoreSlotLaneOrder (int slot, std::uint64_t key);

    //==============================================================================
    // Peers (take mutex; message thread)

    SlotHandle readHandle (int slot);
    bool isHandleValid (const SlotHandle& handle);
    bool isGestureHandleValid (const GestureHandle& gesture);

    /** True when the handle is valid and no registry call into its instance is in flight: the
        instance may then edit its own trim without racing a peer's call. */
    bool isHandleIdle (const SlotHandle& handle);

    struct GestureStart
    {
        bool ok = false;
        GestureHandle gesture;
        float startTrimDb = 0.0f; // the peer's trim when the gesture began
    };

    /** Opens a remote trim gesture on a Channel peer. Fails while the peer is busy, already has a
        gesture open or pending its end, or the handle is stale. */
    GestureStart beginGesture (const SlotHandle& handle);

    /** Moves the peer's trim (clamped to -12..+12 dB; NaN is refused). True while the gesture is
        still alive afterwards. */
    bool setGestureTrimDb (const GestureHandle& gesture, float db);

    /** Ends the gesture if it is still the open one. */
    void endGesture (const GestureHandle& gesture);

    /** Ends whatever gesture is open on a valid peer, whoever opened it. */
    void endGestureForHandle (const SlotHandle& handle);

    /** The peer's trim in dB, or nothing for a stale handle. */
    std::optional<float> readTrimDb (const SlotHandle& handle);

    /** Solos or unsolos a peer. False for a stale handle. */
    bool setSoloForHandle (const SlotHandle& handle, bool soloed);

    /** Renames a peer: the instance keeps the text as its user label and reports the label its
        lane shows, which becomes the slot's name. */
    void renameSlot (const SlotHandle& handle, const char* utf8);

    //==============================================================================
    // Names

    /** Writes a name inside the sequence counter. Caller holds mutex for a registry slot; an
        instance writes its own unregistered record without it. */
    static void writeSlotName (SlotRecord& record, const char* utf8) noexcept;

    /** Copies the name into `out64` (zero-terminated). No lock. Gives the empty name and false
        after 8 torn attempts. */
    static bool readSlotName (const SlotRecord& record, char* out64) noexcept;

    /** The name as a string; empty after repeated torn reads. No lock. */
    static std::string readSlotName (const SlotRecord& record);

    /** The length of the longest prefix of `utf8` that is at most `maxBytes` long and does not
        end inside a multi-byte character. */
    static std::size_t utf8PrefixLength (const char* utf8, std::size_t maxBytes) noexcept;

private:
    friend struct onyx::test::RegistryProbe;

    /** 128 claimable slots, then one spare that is never claimed and stays zero: lock-free
        readers holding an out-of-range slot index read the spare instead. */
    std::array<SlotRecord, kMaxSlots + 1> slots;
    std::array<GroupRecord, kNumGroups> groups;
    std::array<InstanceHooks*, kMaxSlots> hooks {};    // guarded by mutex
    std::array<DispatchRecord, kMaxSlots> dispatch {}; // guarded by mutex
    std::uint64_t tokenCounter = 0;                    // last gesture token handed out
    std::condition_variable released;                  // a released slot's hooks were dropped
    std::mutex mutex;
    std::uint64_t laneOrderCounter = 0; // last lane-order key handed out

    bool slotIndexOk (int slot) const noexcept { return slot >= 0 && slot < kMaxSlots; }

    /** Ends a deferred gesture or finishes a removal once the slot is idle. Takes the mutex. */
    void dispatchPending (int slot);

    /** Marks a call into the instance as finished and dispatches what it deferred. Takes the mutex. */
    void finishCall (int slot);

    // Everything below expects the mutex held.

    void joinGroup (int groupIndex, int isBus) noexcept;
    void leaveGroup (int groupIndex, int isBus) noexcept;

    /** Moves a claimed slot to a group and mode: ends its open remote gesture, kills its handles,
        carries its solo to the new group and re-picks an automatic variant for a Channel. */
    void moveSlotLocked (int slot, int groupIndex, int isBus) noexcept;

    /** Sets a claimed slot's solo flag, keeping its group's solo count; false when unchanged. */
    bool setSoloLocked (int slot, bool soloed) noexcept;

    /** The variant to use for a slot in a group: the lowest-numbered least-used one, unless the
        current variant is used just as little. Leaves `excludeSlot` out of the count. */
    int leastUsedVariant (int groupIndex, int excludeSlot, int currentVariant) const noexcept;

    /** Re-picks an automatically chosen lane variant for the slot's (new) group. */
    void repickVariant (int slot, int groupIndex) noexcept;

    bool isHandleValidLocked (const SlotHandle& handle) const noexcept;
    bool matchesGestureHandle (const GestureHandle& gesture) const noexcept;

    /** Under the mutex, applies a change to a claimed slot and bumps its group's generation. */
    template <typename Change>
    void changeClaimedSlot (int slot, Change&& change);
    void requestGestureEndLocked (int slot) noexcept;
};

/** The registry shared by every instance of this loaded module. Hidden inside the module, so two
    modules loaded into one process never share it. */
extern Registry processRegistry;

} // namespace onyx::group
