/*
 * Implements the registry that the module's instances share: slots are claimed and released under
 * `mutex`, and their records are reset or changed through relaxed atomics that lock-free readers
 * poll. Group generations are bumped on every visible change so views notice it. Calls into an
 * instance (trim reads, gestures, labels) go through the `hooks` table; those made outside the
 * lock raise the slot's busy count, and `dispatchPending` later runs whatever was deferred
 * meanwhile: first a requested gesture end, then dropping a released owner. Handles and gesture
 * tokens are checked again under the mutex on every use, so a release or move makes all earlier
 * ones invalid.
 */
#include "Registry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace onyx::group
{

Registry processRegistry;

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    int clampGroup (int g) noexcept { return std::clamp (g, 0, kNumGroups - 1); }
    int clampVariant (int v) noexcept { return std::clamp (v, 0, kNumLaneVariants - 1); }

    // A group's solo count never goes below zero, whatever order solos arrive in.
    void adjustSoloCount (GroupRecord& g, int delta) noexcept
    {
        // A plain load and store, not one atomic step: every caller holds the registry mutex, so
        // no two adjustments can interleave.
        const auto now = g.soloCount.load (relaxed);
        g.soloCount.store (std::max (0, now + delta), relaxed);
    }
}

Registry::Registry() noexcept = default;

//==============================================================================
int Registry::claimSlot (InstanceHooks& owner)
{
    std::lock_guard<std::mutex> lock (mutex);

    for (int i = 0; i < kMaxSlots; ++i)
    {
        auto& s = slots[(size_t) i];
        auto& d = dispatch[(size_t) i];

        // A released slot is claimable only once its removal has run.
        if (s.inUse.load (relaxed) != 0 || d.removalPending)
            continue;

        s.isBus.store (0, relaxed);
        s.group.store (0, relaxed);

        // 0 means "keep the claimed key" when state is restored, so it is never handed out.
        if (++laneOrderCounter == 0)
            laneOrderCounter = 1;
        s.laneOrder.store (laneOrderCounter, relaxed);

        // Picks the variant before the slot is marked in use; slot i is excluded from the count
        // either way, so the result is the least-used variant among the Channels already in group
        // 0.
        s.varSlot.store (leastUsedVariant (0, i, -1), relaxed);
        s.prepared.store (0, relaxed);
        s.bypassed.store (0, relaxed);
        s.muted.store (0, relaxed);
        s.soloed.store (0, relaxed);
        s.peakLeft.store (0.0f, relaxed);
        s.peakRight.store (0.0f, relaxed);
        s.gainReductionDb.store (0.0f, relaxed);
        s.trimDb.store (0.0f, relaxed);
        s.tone.store (0.0f, relaxed);
        s.trackColour.store (0, relaxed);
        writeSlotName (s, "");

        hooks[(size_t) i] = &owner;
        d.gestureToken = 0;
        d.varSlotAuto = true;
        // The release store comes after every reset above, so a lock-free reader whose acquire
        // load sees inUse == 1 also sees the cleared fields and the empty name.
        s.inUse.store (1, std::memory_order_release);
        joinGroup (0, 0);
        return i;
    }

    return -1;
}

void Registry::releaseSlot (int slot, InstanceHooks& owner)
{
    if (! slotIndexOk (slot))
        return;

    const auto i = (size_t) slot;

    {
        std::lock_guard<std::mutex> lock (mutex);

        // Only the owner recorded at claim time may release; a stale or foreign owner returns at
        // once, without waiting.
        if (hooks[i] != &owner)
            return;

        auto& s = slots[i];

        if (s.inUse.load (relaxed) != 0)
        {
            const auto g = clampGroup (s.group.load (relaxed));
            const auto b = s.isBus.load (relaxed);

            // exchange clears the flag and reports whether it was set, so the group's count drops
            // exactly once.
            if (s.soloed.exchange (0, relaxed) != 0)
                adjustSoloCount (groups[(size_t) g], -1);

            requestGestureEndLocked (slot);
            dispatch[i].removalPending = true;
            // Bumping both incarnation and generation makes every SlotHandle read earlier fail
            // isHandleValidLocked.
            ++dispatch[i].incarnation;
            s.inUse.store (0, relaxed);
            s.generation.fetch_add (1, relaxed);
            leaveGroup (g, b);
        }
    }

    // If a call into the instance is in flight, this returns without doing anything, and the
    // finishCall of that call drops the owner later; the wait below then sleeps until that
    // happens.
    dispatchPending (slot);

    std::unique_lock<std::mutex> lock (mutex);
    released.wait (lock, [&] { return hooks[i] != &owner; });
}

void Registry::dispatchPending (int slot)
{
    if (! slotIndexOk (slot))
        return;

    const auto i = (size_t) slot;
    std::unique_lock<std::mutex> lock (mutex);
    auto& d = dispatch[i];

    // Only one call into an instance runs at a time: the call in flight ends with finishCall,
    // which comes back here.
    if (d.busyCount != 0)
        return; // the call in flight dispatches when it finishes

    if (d.endRequested && d.gestureOpen)
    {
        d.endRequested = false;
        d.gestureOpen = false;
        // Marks the slot busy during endTrimGesture, so no other call can start. The finishCall
        // below re-enters this method, which then handles a pending removal, so the gesture always
        // ends before the hooks pointer is dropped.
        d.busyCount = 1;
        auto* h = hooks[i];
        lock.unlock();

        if (h != nullptr)
            h->endTrimGesture();

        finishCall (slot);
        return;
    }

    if (d.removalPending)
    {
        hooks[i] = nullptr;
        d.removalPending = false;
        lock.unlock();
        released.notify_all();
    }
}

void Registry::finishCall (int slot)
{
    if (! slotIndexOk (slot))
        return;

    {
        std::lock_guard<std::mutex> lock (mutex);
        auto& d = dispatch[(size_t) slot];
        // Never goes below zero, even if finishCall runs more often than a call was started.
        d.busyCount = std::max (0, d.busyCount - 1);
    }

    dispatchPending (slot);
}

//==============================================================================
GroupRecord& Registry::groupRecord (int groupIndex) noexcept
{
    return groups[(size_t) clampGroup (groupIndex)];
}

SlotRecord& Registry::slotRecord (int slot) noexcept
{
    // An index outside 0..127 reads the spare record at kMaxSlots rather than out of bounds.
    return slotIndexOk (slot) ? slots[(size_t) slot] : slots[(size_t) kMaxSlots];
}

void Registry::joinGroup (int groupIndex, int isBus) noexcept
{
    auto& g = groupRecord (groupIndex);

    if (isBus == 1)
        g.busCount.fetch_add (1, relaxed);

    g.generation.fetch_add (1, relaxed);
}

void Registry::leaveGroup (int groupIndex, int isBus) noexcept
{
    auto& g = groupRecord (groupIndex);

    // fetch_sub returns the count before the decrement: a value of 1 means the group's last Bus
    // has just left, so saturation falls back to the neutral 1.
    if (isBus == 1 && g.busCount.fetch_sub (1, relaxed) <= 1)
        g.busSaturation.store (1.0f, relaxed); // no Bus left to scale the Channels

    g.generation.fetch_add (1, relaxed);
}

int Registry::leastUsedVariant (int groupIndex, int excludeSlot, int currentVariant) const noexcept
{
    std::array<int, kNumLaneVariants> counts {};

    for (int i = 0; i < kMaxSlots; ++i)
    {
        const auto& s = slots[(size_t) i];

        if (i == excludeSlot || s.inUse.load (relaxed) == 0 || clampGroup (s.group.load (relaxed)) != groupIndex)
            continue;

        ++counts[(size_t) clampVariant (s.varSlot.load (relaxed))];
    }

    int best = 0;

    // Strict < keeps the lowest index on ties. With counts v0=2, v1=1 and all others 0, best ends
    // at 2; if currentVariant is 5, whose count is also 0, it is kept, so a Channel is not
    // re-coloured without need.
    for (int v = 1; v < kNumLaneVariants; ++v)
        if (counts[(size_t) v] < counts[(size_t) best])
            best = v;

    if (currentVariant >= 0 && currentVariant < kNumLaneVariants
        && counts[(size_t) currentVariant] == counts[(size_t) best])
        return currentVariant;

    return best;
}

void Registry::repickVariant (int slot, int groupIndex) noexcept
{
    // Does nothing once pinSlotVariant has cleared varSlotAuto.
    if (! slotIndexOk (slot) || ! dispatch[(size_t) slot].varSlotAuto)
        return;

    auto& s = slots[(size_t) slot];
    s.varSlot.store (leastUsedVariant (groupIndex, slot, s.varSlot.load (relaxed)), relaxed);
}

void Registry::requestGestureEndLocked (int slot) noexcept
{
    auto& d = dispatch[(size_t) slot];
    // Zeroing the token makes matchesGestureHandle reject every GestureHandle for the slot at
    // once. An end is requested only if a gesture is open, and a request already pending is kept.
    d.gestureToken = 0;
    d.endRequested = d.endRequested || d.gestureOpen;
}

//==============================================================================
void Registry::moveSlotLocked (int slot, int groupIndex, int isBus) noexcept
{
    auto& s = slots[(size_t) slot];
    const auto oldGroup = clampGroup (s.group.load (relaxed));
    const auto oldBus = s.isBus.load (relaxed);
    // The solo moves only when the group changes; a change of mode alone keeps the slot soloed in
    // the same group.
    const bool soloMoves = s.soloed.load (relaxed) != 0 && groupIndex != oldGroup;

    requestGestureEndLocked (slot);
    ++dispatch[(size_t) slot].incarnation;

    if (soloMoves)
        adjustSoloCount (groups[(size_t) oldGroup], -1);

    // Leaving before joining bumps the generations of both groups (the same group twice on a mode
    // change) and keeps each group's busCount in step with the slot's old and new mode.
    leaveGroup (oldGroup, oldBus);
    s.group.store (groupIndex, relaxed);
    s.isBus.store (isBus, relaxed);
    joinGroup (groupIndex, isBus);

    if (soloMoves)
        adjustSoloCount (groups[(size_t) groupIndex], +1);

    if (isBus == 0)
        repickVariant (slot, groupIndex);
}

bool Registry::setSlotMode (int slot, bool isBus)
{
    if (! slotIndexOk (slot))
        return false;

    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto& s = slots[(size_t) slot];
        const int newBus = isBus ? 1 : 0;

        if (s.inUse.load (relaxed) == 0 || s.isBus.load (relaxed) == newBus)
            return false;

        moveSlotLocked (slot, clampGroup (s.group.load (relaxed)), newBus);
    }

    // Runs outside the lock, so that the gesture end requested by moveSlotLocked can call into the
    // instance.
    dispatchPending (slot);
    return true;
}

bool Registry::setSlotGroup (int slot, int groupIndex)
{
    if (! slotIndexOk (slot))
        return false;

    const auto newGroup = clampGroup (groupIndex);

    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto& s = slots[(size_t) slot];

        if (s.inUse.load (relaxed) == 0 || clampGroup (s.group.load (relaxed)) == newGroup)
            return false;

        moveSlotLocked (slot, newGroup, s.isBus.load (relaxed));
    }

    dispatchPending (slot);
    return true;
}

bool Registry::setSoloLocked (int slot, bool soloed) noexcept
{
    auto& s = slots[(size_t) slot];

    if ((s.soloed.load (relaxed) != 0) == soloed)
        return false;

    s.soloed.store (soloed ? 1 : 0, relaxed);
    auto& g = groupRecord (s.group.load (relaxed));
    adjustSoloCount (g, soloed ? +1 : -1);
    // Bumps the generation even when the count was already clamped at 0, so views still re-read
    // the flag.
    g.generation.fetch_add (1, relaxed);
    return true;
}

bool Registry::setSlotSoloed (int slot, bool soloed)
{
    if (! slotIndexOk (slot))
        return false;

    std::lock_guard<std::mutex> lock (mutex);
    return slots[(size_t) slot].inUse.load (relaxed) != 0 && setSoloLocked (slot, soloed);
}

template <typename Change>
void Registry::changeClaimedSlot (int slot, Change&& change)
{
    if (! slotIndexOk (slot))
        return;

    std::lock_guard<std::mutex> lock (mutex);
    auto& s = slots[(size_t) slot];

    if (s.inUse.load (relaxed) == 0)
        return;

    change (s);
    // Bumps the generation of the group the slot is in after the change, which is how polling
    // views learn of names, colours, variants and lane order.
    groupRecord (s.group.load (relaxed)).generation.fetch_add (1, relaxed);
}

void Registry::setSlotName (int slot, const char* utf8)
{
    changeClaimedSlot (slot, [utf8] (SlotRecord& s) { writeSlotName (s, utf8); });
}

void Registry::setSlotTrackColour (int slot, std::uint32_t argb)
{
    changeClaimedSlot (slot, [argb] (SlotRecord& s) { s.trackColour.store (argb, relaxed); });
}

void Registry::pinSlotVariant (int slot, int variant)
{
    changeClaimedSlot (slot, [this, slot, variant] (SlotRecord& s) {
        s.varSlot.store (clampVariant (variant), relaxed);
        dispatch[(size_t) slot].varSlotAuto = false;
    });
}

void Registry::restoreSlotLaneOrder (int slot, std::uint64_t key)
{
    if (key == 0)
        return;

    changeClaimedSlot (slot, [this, key] (SlotRecord& s) {
        s.laneOrder.store (key, relaxed);
        // Raises the counter so that later claims get keys above every restored one: after
        // restoring key 40 with the counter at 12, the next claim gets 41.
        laneOrderCounter = std::max (laneOrderCounter, key);
    });
}

//==============================================================================
SlotHandle Registry::readHandle (int slot)
{
    if (! slotIndexOk (slot))
        return {};

    std::lock_guard<std::mutex> lock (mutex);
    const auto& s = slots[(size_t) slot];

    // Returns the default handle (slot -1), which every validity check rejects.
    if (s.inUse.load (relaxed) == 0)
        return {};

    return { slot,
             s.generation.load (relaxed),
             dispatch[(size_t) slot].incarnation,
             s.group.load (relaxed),
             s.isBus.load (relaxed) };
}

bool Registry::isHandleValidLocked (const SlotHandle& h) const noexcept
{
    if (! slotIndexOk (h.slot))
        return false;

    const auto& s = slots[(size_t) h.slot];
    // All five fields must match, so a release (generation, incarnation), a regroup or a mode
    // change (incarnation, group, isBus) makes the handle fail.
    return s.inUse.load (relaxed) != 0
           && s.generation.load (relaxed) == h.generation
           && dispatch[(size_t) h.slot].incarnation == h.incarnation
           && s.group.load (relaxed) == h.group
           && s.isBus.load (relaxed) == h.isBus;
}

bool Registry::isHandleValid (const SlotHandle& handle)
{
    std::lock_guard<std::mutex> lock (mutex);
    return isHandleValidLocked (handle);
}

bool Registry::matchesGestureHandle (const GestureHandle& g) const noexcept
{
    // Token 0 never matches, and the token must be the slot's current one: a later gesture on the
    // same slot, or a requested end, rejects older gesture handles.
    return g.token != 0
           && isHandleValidLocked (g.handle)
           && dispatch[(size_t) g.handle.slot].gestureToken == g.token
           && hooks[(size_t) g.handle.slot] != nullptr;
}

bool Registry::isGestureHandleValid (const GestureHandle& gesture)
{
    std::lock_guard<std::mutex> lock (mutex);
    return matchesGestureHandle (gesture);
}

bool Registry::isHandleIdle (const SlotHandle& handle)
{
    std::lock_guard<std::mutex> lock (mutex);
    return isHandleValidLocked (handle) && dispatch[(size_t) handle.slot].busyCount == 0;
}

Registry::GestureStart Registry::beginGesture (const SlotHandle& handle)
{
    GestureHandle gesture;
    InstanceHooks* peer = nullptr;

    {
        std::lock_guard<std::mutex> lock (mutex);

        // Only Channels take remote trim gestures; Bus handles are refused.
        if (! isHandleValidLocked (handle) || handle.isBus != 0)
            return {};

        auto& d = dispatch[(size_t) handle.slot];
        peer = hooks[(size_t) handle.slot];

        if (d.busyCount != 0 || d.gestureOpen || d.endRequested || peer == nullptr)
            return {};

        // 0 is never a token: it marks "no gesture may be ended by token".
        if (++tokenCounter == 0)
            tokenCounter = 1;

        d.gestureToken = tokenCounter;
        d.gestureOpen = true;
        // Raising busyCount before unlocking defers any release or gesture end requested meanwhile
        // until finishCall, so the instance cannot be dropped during the two calls below.
        ++d.busyCount;
        gesture = { handle, tokenCounter };
    }

    const auto startTrim = peer->getTrimDb();
    peer->beginTrimGesture();
    // If the slot was released or moved during the calls above, finishCall dispatches the
    // requested end at once, which keeps begin and end paired; the check below then reports the
    // failure.
    finishCall (handle.slot);

    if (! isGestureHandleValid (gesture))
        return {};

    return { true, gesture, startTrim };
}

bool Registry::setGestureTrimDb (const GestureHandle& gesture, float db)
{
    if (std::isnan (db))
        return false;

    db = std::clamp (db, -12.0f, 12.0f);
    InstanceHooks* peer = nullptr;

    {
        std::lock_guard<std::mutex> lock (mutex);

        // A busy instance refuses the move instead of waiting; the caller may just retry on its
        // next step.
        if (! matchesGestureHandle (gesture) || dispatch[(size_t) gesture.handle.slot].busyCount != 0)
            return false;

        dispatch[(size_t) gesture.handle.slot].busyCount = 1;
        peer = hooks[(size_t) gesture.handle.slot];
    }

    peer->setTrimDb (db);
    finishCall (gesture.handle.slot);
    // False tells the caller that a release, move or requested end happened during the call.
    return isGestureHandleValid (gesture);
}

void Registry::endGesture (const GestureHandle& gesture)
{
    {
        std::lock_guard<std::mutex> lock (mutex);

        // Only the gesture that is still open may end it, through its token.
        if (! matchesGestureHandle (gesture))
            return;

        requestGestureEndLocked (gesture.handle.slot);
    }

    dispatchPending (gesture.handle.slot);
}

void Registry::endGestureForHandle (const SlotHandle& handle)
{
    {
        std::lock_guard<std::mutex> lock (mutex);

        // Needs no token, so it also ends a gesture opened through another handle.
        if (! isHandleValidLocked (handle))
            return;

        requestGestureEndLocked (handle.slot);
    }

    dispatchPending (handle.slot);
}

std::optional<float> Registry::readTrimDb (const SlotHandle& handle)
{
    std::lock_guard<std::mutex> lock (mutex);

    if (! isHandleValidLocked (handle) || hooks[(size_t) handle.slot] == nullptr)
        return std::nullopt;

    // Called with the mutex held, which is why getTrimDb must not lock.
    return hooks[(size_t) handle.slot]->getTrimDb();
}

bool Registry::setSoloForHandle (const SlotHandle& handle, bool soloed)
{
    std::lock_guard<std::mutex> lock (mutex);

    if (! isHandleValidLocked (handle))
        return false;

    // Returns true even when the flag was already as requested.
    setSoloLocked (handle.slot, soloed);
    return true;
}

void Registry::renameSlot (const SlotHandle& handle, const char* utf8)
{
    std::lock_guard<std::mutex> lock (mutex);

    if (! isHandleValidLocked (handle) || hooks[(size_t) handle.slot] == nullptr)
        return;

    char shown[kNameBytes] = {};
    hooks[(size_t) handle.slot]->setLabel (utf8, shown);
    // Forces the terminator whatever setLabel wrote into the buffer.
    shown[kNameBytes - 1] = 0;
    writeSlotName (slots[(size_t) handle.slot], shown);
    // The handle was just validated, so its group equals the slot's current group.
    groupRecord (handle.group).generation.fetch_add (1, relaxed);
}

//==============================================================================
std::size_t Registry::utf8PrefixLength (const char* utf8, std::size_t maxBytes) noexcept
{
    if (utf8 == nullptr)
        return 0;

    std::size_t n = 0;

    while (n < maxBytes && utf8[n] != 0)
        ++n;

    // Cut short: step back while the first byte left out continues a character, so the prefix
    // never ends inside one.
    if (n == maxBytes && utf8[n] != 0)
        while (n > 0 && (static_cast<unsigned char> (utf8[n]) & 0xC0) == 0x80)
            --n;

    return n;
}

void Registry::writeSlotName (SlotRecord& record, const char* utf8) noexcept
{
    // Zeroed words leave the bytes after the name as zero padding; at most 63 bytes are copied, so
    // byte 63 stays the terminator.
    std::uint64_t words[kNameWords] = {};
    std::memcpy (words, utf8 != nullptr ? utf8 : "", utf8PrefixLength (utf8, kNameBytes - 1));

    // The odd count must be visible before any word: a reader that sees a new word through its
    // acquire load also sees the count move and discards its copy.
    record.nameSequence.fetch_add (1, relaxed);

    for (int w = 0; w < kNameWords; ++w)
        record.nameWords[w].store (words[w], std::memory_order_release);

    record.nameSequence.fetch_add (1, std::memory_order_release);
}

bool Registry::readSlotName (const SlotRecord& record, char* out64) noexcept
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto before = record.nameSequence.load (std::memory_order_acquire);

        // A writer is in the middle of a write; the attempt counts toward the limit of 8.
        if ((before & 1) != 0)
            continue;

        std::uint64_t words[kNameWords];

        for (int w = 0; w < kNameWords; ++w)
            words[w] = record.nameWords[w].load (std::memory_order_acquire);

        // A changed counter means a write started or finished while the words were read, so the
        // copy may mix two names and is discarded.
        if (record.nameSequence.load (relaxed) != before)
            continue;

        std::memcpy (out64, words, kNameBytes);
        out64[kNameBytes - 1] = 0;
        return true;
    }

    out64[0] = 0;
    return false;
}

std::string Registry::readSlotName (const SlotRecord& record)
{
    char buffer[kNameBytes];
    // The other overload always writes a terminator, so the buffer is a valid C string even after
    // failed reads.
    readSlotName (record, buffer);
    return std::string (buffer);
}

} // namespace onyx::group
