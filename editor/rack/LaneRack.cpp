/*
 * Builds the group lane rack's lanes from the registry and keeps their smoothed meters, scroll
 * position and editors in step with it. The constructor wires the two text editors so that Return,
 * Escape and focus loss act only for the opening they were typed in, and a ShowingWatcher ends
 * interactions when the rack stops showing. syncFromRegistry runs once per frame: it rebuilds the
 * lanes when the group, its generation or a lane's handle changes, then eases level, warmth,
 * fades, solo dim and scroll toward their targets. rebuildLanes carries the ballistics of
 * surviving lanes over and drops drags, editors and the selection whose lane left. Every geometry
 * question goes to a LaneGeometry built from the current size.
 */
#include "editor/rack/LaneRack.h"

#include "editor/rack/RemoteTrimGesture.h"
#include "engine/PluginProcessor.h"
#include "engine/group/Registry.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/FontFallback.h"

#include <algorithm>
#include <cmath>
#include <string>

using onyx::group::SlotHandle;

namespace
{
// The rename editor's base font; fitRenameFont compares the editor's font against a fallback
// derived from it, so the base only changes where the text's characters need it.
juce::Font renameFont()
{
    return kestrel7::glass::makeFont (11.0f, true).withExtraKerningFactor (0.06f);
}

// Pins a group number into 0..kNumGroups-1, so record and handle groups are compared in the same
// range; for example -3 becomes 0.
int clampGroup (int g) noexcept
{
    return juce::jlimit (0, onyx::group::kNumGroups - 1, g);
}
} // namespace

//==============================================================================
class LaneRack::ShowingWatcher final : public juce::ComponentMovementWatcher
{
public:
    // Watches the rack and all its ancestors, so hiding or detaching any of them reaches the rack.
    explicit ShowingWatcher (LaneRack& r) : juce::ComponentMovementWatcher (&r), rack (r) {}

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    // Moves and resizes end nothing here; LaneRack::resized handles its own size.
    void componentMovedOrResized (bool, bool) override {}

    void componentPeerChanged() override
    {
        // Without a window the mouse-up of a drag can never arrive.
        if (rack.getPeer() == nullptr)
            rack.stoppedShowing();
    }

    void componentVisibilityChanged() override
    {
        // isShowing checks the whole parent chain, so this fires when an ancestor is hidden too.
        if (! rack.isShowing())
            rack.stoppedShowing();
    }

private:
    LaneRack& rack;
};

//==============================================================================
LaneRack::LaneRack (OnyxSummingAudioProcessor& processorToShow, bool isBusRack)
    : processor (processorToShow), busRack (isBusRack), trimGesture (processorToShow.getRegistry())
{
    setName (busRack ? "Tracks: select a lane, adjust trim or solo" : "Group lanes");
    setTooltip (juce::String::fromUTF8 (busRack ? "TRACKS \xe2\x80\x94 drag a trim (Shift fine, Alt+wheel steps 0.5 dB); click its value for exact dB; arrows select/trim, Enter edits, F2 renames, Space solos"
                                                : "GROUP RACK \xe2\x80\x94 every Onyx Channel in this group, live; warmth = tone x All Saturation. Wheel scrolls"));
    // Only the Bus rack takes keys; the Channel strip is display only.
    setWantsKeyboardFocus (busRack);
    setOpaque (false);

    renameEditor.setFont (renameFont());
    // Each edit may bring characters the current font lacks.
    renameEditor.onTextChange = [this] { fitRenameFont(); };
    renameEditor.setJustification (juce::Justification::centredLeft);
    // The framework reports Return, Escape and the focus loss later, through the message queue:
    // by then the editor may have been opened again, for another lane, and hold the focus.
    renameEditor.onReturnKey = [this] {
        // A Return typed in an earlier opening is refused here, so it cannot commit the text of
        // the lane now being edited.
        if (renameEditor.takeReturnKey())
            commitRename();
    };
    renameEditor.onFocusLost = [this] {
        // Focus still inside the editor means this loss is stale, for example after the editor was
        // reopened for another lane.
        if (! renameEditor.hasKeyboardFocus (true))
            commitRename();
    };
    renameEditor.onEscapeKey = [this] {
        // A stale Escape, or one arriving after the editor closed, does nothing.
        if (! renameEditor.takeEscapeKey() || ! renameEditor.isVisible())
            return;

        // Clearing the target drops the rename without storing anything; the focus goes back to
        // the rack so arrows keep working.
        renameTarget = {};
        renameEditor.setVisible (false);
        grabKeyboardFocus();
    };
    addChildComponent (renameEditor);

    trimEditor.setFont (kestrel7::glass::makeFont (11.0f, false));
    trimEditor.setJustification (juce::Justification::centred);
    trimEditor.onReturnKey = [this] {
        if (trimEditor.takeReturnKey())
            commitTrimEntry();
    };
    // A refused text must not leave an editor behind that nobody looks at but that still takes
    // every key: losing the focus with such a text cancels the entry.
    trimEditor.onFocusLost = [this] {
        if (! trimEditor.isVisible() || trimEditor.hasKeyboardFocus (true))
            return;

        // Committing ends a remote gesture that can reach other instances and destroy this rack;
        // the weak reference tells whether cancelling is still possible.
        const juce::WeakReference<LaneRack> alive (this);

        // A false commit is a refused text or an unreachable Channel; either way the
        // hidden-from-view editor is closed.
        if (! commitTrimEntry() && alive != nullptr)
            cancelTrimEntry();
    };
    trimEditor.onEscapeKey = [this] {
        if (! trimEditor.takeEscapeKey() || ! trimEditor.isVisible())
            return;

        trimEntryTarget = {};
        trimEditor.setVisible (false);
        showTrimEntryHint (false);
        grabKeyboardFocus();
    };
    trimEditor.onTextChange = [this] {
        // The red hint stays only while the refused text is unchanged; the first edit away from it
        // clears it.
        if (trimEditor.getText() != invalidTrimText)
            showTrimEntryHint (false);
    };
    // Sets the normal outline colours and tooltip before the editor is ever shown.
    showTrimEntryHint (false);
    addChildComponent (trimEditor);

    // Created last, so its callbacks only ever reach a fully built rack.
    showingWatcher = std::make_unique<ShowingWatcher> (*this);
}

LaneRack::~LaneRack()
{
    // Hiding the editors must commit nothing now.
    renameEditor.onFocusLost = nullptr;
    // Text changes during teardown must not refit the font.
    renameEditor.onTextChange = nullptr;
    trimEditor.onFocusLost = nullptr;
    renameEditor.setVisible (false);
    trimEditor.setVisible (false);
    showTrimEntryHint (false);
    // The watcher goes before the final cleanup so no visibility callback re-enters a rack being
    // destroyed.
    showingWatcher.reset();
    endInteraction();
    trimGesture.end();
}

void LaneRack::fitRenameFont()
{
    // A change of font only where the text needs one: applying a font lays the text out again.
    if (const auto font = kestrel7::glass::fontWithGlyphsFor (renameEditor.getText(), renameFont()); font != renameEditor.getFont())
        renameEditor.applyFontToAllText (font);
}

//==============================================================================
onyx::LaneGeometry LaneRack::geometry() const noexcept
{
    // Built fresh from the current size on every call, so it always matches the latest resize.
    return { busRack, (float) getWidth(), (float) getHeight() };
}

juce::Rectangle<float> LaneRack::laneBounds (int index) const noexcept
{
    // Uses the gliding scrollPos, not the target, so hit tests and editors match what was painted.
    return geometry().lane (index, laneScale, scrollPos);
}

int LaneRack::laneAt (juce::Point<float> p) const noexcept
{
    return geometry().laneAt (p, (int) lanes.size(), laneScale, scrollPos);
}

float LaneRack::contentLength() const noexcept
{
    return geometry().contentLength ((int) lanes.size(), laneScale);
}

void LaneRack::updateLaneScale()
{
    laneScale = geometry().scaleFor ((int) lanes.size());
}

void LaneRack::clampScroll()
{
    // Only the target is clamped; scrollPos glides to it in syncFromRegistry.
    scrollTarget = geometry().clampScroll (scrollTarget, (int) lanes.size(), laneScale);
}

void LaneRack::setScrollTarget (float target)
{
    scrollTarget = target;
    clampScroll();
}

void LaneRack::scrollToLane (int index)
{
    // The Channel strip never scrolls to a lane; out-of-range indices are ignored.
    if (! busRack || index < 0 || index >= (int) lanes.size())
        return;

    scrollTarget = geometry().scrollToShow (index, (int) lanes.size(), laneScale, scrollPos);
    // Jumps instead of gliding, so an editor placed over the lane right after lands where the lane
    // is drawn.
    scrollPos = scrollTarget;
}

void LaneRack::setEntranceFades (float view, float group)
{
    viewFade = juce::jlimit (0.0f, 1.0f, view);
    groupFade = juce::jlimit (0.0f, 1.0f, group);
}

int LaneRack::indexOfHandle (const onyx::group::SlotHandle& handle) const noexcept
{
    // A negative slot is the empty handle and never matches a lane.
    if (handle.slot < 0)
        return -1;

    // Compares whole handles, not just slots, so the lookup follows a lane through reordering.
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].handle == handle)
            return (int) i;

    return -1;
}

// Example: "A" followed by bytes E2 80 steps back one continuation byte to lead E2, which
// announces 3 bytes; only 2 are there, so both go and "A" is returned. "A" followed by a stray 80
// finds lead 'A' announcing 1, so only the stray byte is dropped.
juce::String LaneRack::nameFromSlotBytes (const std::string& utf8)
{
    // Step back over the continuation bytes at the end to the lead byte of the last character;
    // when that lead announces more bytes than follow it, the character was cut: leave it out.
    auto n = utf8.size();
    size_t back = 0;

    // At most four continuation bytes are stepped over; a longer run leaves a continuation byte as
    // the lead, which announces nothing and is dropped with them.
    while (back < n && back < 4 && (static_cast<unsigned char> (utf8[n - 1 - back]) & 0xC0) == 0x80)
        ++back;

    if (back < n)
    {
        const auto lead = static_cast<unsigned char> (utf8[n - 1 - back]);
        // UTF-8 lead forms: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three, 11110xxx four; any
        // other lead gives 0 and is dropped.
        const size_t expected = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2
                                              : (lead >> 4) == 0xE   ? 3
                                              : (lead >> 3) == 0x1E  ? 4
                                                                     : 0;

        if (expected == 0 || back + 1 < expected)
            n -= back + 1;
        else if (back + 1 > expected)
            n -= back + 1 - expected; // continuation bytes that belong to no character
    }
    else
    {
        // An empty string also ends here, giving an empty name.
        n = 0; // nothing but continuation bytes
    }

    return juce::String::fromUTF8 (utf8.data(), (int) n);
}

//==============================================================================
float LaneRack::levelTarget (float peak) noexcept
{
    // "peak > 0" is false for NaN too, so a broken reading shows as silence.
    const auto db = peak > 0.0f ? std::max (-70.0f, 20.0f * std::log10 (peak)) : -70.0f;
    // Example: peak 1.0 is 0 dB and gives 1; peak 0.1 is -20 dB and gives 0.667; -60 dB and below
    // give 0. The -70 floor keeps the log of tiny peaks finite.
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

void LaneRack::syncFromRegistry()
{
    // Rebuilding can end an interaction that reaches other instances and destroys this rack.
    const juce::WeakReference<LaneRack> alive (this);
    auto& registry = processor.getRegistry();

    const auto group = (int) processor.instanceSlot().group.load (std::memory_order_relaxed);
    const auto generation = registry.groupRecord (group).generation.load (std::memory_order_relaxed);

    if (generation != lastGeneration || group != lastGroup)
    {
        lastGeneration = generation;
        lastGroup = group;
        rebuildLanes();

        if (alive == nullptr)
            return;
    }

    // A handle that no longer validates means its instance left without a visible generation
    // change; one rebuild covers every lane, hence the break.
    for (const auto& lane : lanes)
    {
        if (! registry.isHandleValid (lane.handle))
        {
            rebuildLanes();

            if (alive == nullptr)
                return;

            break;
        }
    }

    // Read from lastGroup, which the rebuild above has brought up to date.
    const auto busSaturation = registry.groupRecord (lastGroup).busSaturation.load (std::memory_order_relaxed);
    bool anySoloed = false;

    for (auto& lane : lanes)
    {
        const auto& record = registry.slotRecord (lane.slot);

        const auto peak = std::max (record.peakLeft.load (std::memory_order_relaxed),
                                    record.peakRight.load (std::memory_order_relaxed));
        const auto target = levelTarget (peak);
        // Fast attack, slow release per frame: from 0 toward 1 the level reaches 0.55 after one
        // frame; from 1 toward 0 it only falls to 0.9.
        lane.level += (target - lane.level) * (target > lane.level ? 0.55f : 0.1f);

        const auto tone = record.tone.load (std::memory_order_relaxed);
        const auto warmthTarget = juce::jlimit (0.0f, 1.0f, busSaturation * tone);
        if (! std::isnan (warmthTarget)) // a NaN would stick in the smoothed value for good
            lane.warmth += (warmthTarget - lane.warmth) * 0.15f;

        // The record's trim is the fallback; readTrimDb, taken under the registry lock, gives the
        // live value while the handle is valid.
        lane.trimDb = record.trimDb.load (std::memory_order_relaxed);
        if (const auto live = registry.readTrimDb (lane.handle))
            lane.trimDb = *live;

        lane.muted = record.muted.load (std::memory_order_relaxed) != 0;
        lane.soloed = record.soloed.load (std::memory_order_relaxed) != 0;
        lane.inactive = record.bypassed.load (std::memory_order_relaxed) != 0
                        || record.prepared.load (std::memory_order_relaxed) == 0;

        // Glides from 0 toward 1: 0.12 after one frame, about 0.23 after two.
        lane.fadeIn += (1.0f - lane.fadeIn) * 0.12f;
        lane.inactiveFade += ((lane.inactive ? 1.0f : 0.0f) - lane.inactiveFade) * 0.15f;
        anySoloed = anySoloed || lane.soloed;
    }

    soloDim += ((anySoloed ? 1.0f : 0.0f) - soloDim) * 0.14f;
    // Each frame covers 22% of the remaining distance to the target.
    scrollPos += (scrollTarget - scrollPos) * 0.22f;
    repaint();
}

void LaneRack::rebuildLanes()
{
    auto& registry = processor.getRegistry();
    // The same clamp is applied to every group compared below, so out-of-range groups meet at the
    // nearest end.
    const auto group = clampGroup (lastGroup);

    struct Entry
    {
        onyx::group::SlotHandle handle;
        std::uint64_t laneOrder;
    };
    std::vector<Entry> entries;

    // The lock-free look only picks candidates; readHandle then takes the identity under the
    // mutex. A slot that joins while we scan has bumped the generation, so the next frame catches it.
    for (int i = 0; i < onyx::group::kMaxSlots; ++i)
    {
        const auto& record = registry.slotRecord (i);

        // Relaxed reads only pre-filter unused slots and other groups.
        if (record.inUse.load (std::memory_order_relaxed) == 0
            || clampGroup (record.group.load (std::memory_order_relaxed)) != group)
            continue;

        const auto handle = registry.readHandle (i);

        // The slot may have emptied or moved group since the lock-free look; the locked handle
        // decides.
        if (handle.slot < 0 || clampGroup (handle.group) != group)
            continue;

        entries.push_back ({ handle, record.laneOrder.load (std::memory_order_relaxed) });
    }

    // Stable, so slots with equal laneOrder keep their slot-index order.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return a.laneOrder < b.laneOrder; });

    std::vector<Lane> fresh;
    fresh.reserve (entries.size());

    for (const auto& entry : entries)
    {
        // The group's Bus never gets a lane.
        if (entry.handle.isBus != 0)
            continue;

        const auto& record = registry.slotRecord (entry.handle.slot);
        Lane lane;
        lane.slot = entry.handle.slot;
        lane.generation = entry.handle.generation;
        lane.handle = entry.handle;

        lane.name = nameFromSlotBytes (onyx::group::Registry::readSlotName (record));

        // The placeholder counts position among shown Channels: an unnamed third lane becomes "CH
        // 3".
        if (lane.name.isEmpty())
            lane.name = "CH " + juce::String ((int) fresh.size() + 1);

        lane.colour = record.trackColour.load (std::memory_order_relaxed);
        lane.isSelf = lane.slot == processor.getSlotIndex();

        // A lane with the same slot and generation keeps its smoothed values so its meter and fade
        // don't restart; a new generation starts from zero and fades in.
        for (const auto& old : lanes)
        {
            if (old.slot == lane.slot && old.generation == lane.generation)
            {
                lane.level = old.level;
                lane.warmth = old.warmth;
                lane.fadeIn = old.fadeIn;
                lane.inactiveFade = old.inactiveFade;
                break;
            }
        }

        fresh.push_back (lane);
    }

    lanes = std::move (fresh);

    // A drag whose lane left ends; otherwise dragIndex follows the lane to its new position.
    if (dragTarget.slot >= 0)
    {
        const auto index = indexOfHandle (dragTarget);

        if (index < 0)
        {
            const juce::WeakReference<LaneRack> alive (this);
            endInteraction();

            if (alive == nullptr)
                return;
        }
        else
        {
            dragIndex = index;
        }
    }

    // An editor stays open as long as its lane does, so typing survives lanes coming and going.
    if (renameTarget.slot >= 0 && indexOfHandle (renameTarget) < 0)
        cancelRename();

    if (trimEntryTarget.slot >= 0 && indexOfHandle (trimEntryTarget) < 0)
        cancelTrimEntry();

    // An empty selection also gives -1 here and stays empty.
    if (indexOfHandle (selected) < 0)
        selected = {};

    // The scale depends on the new lane count, the scroll range on the scale, and the editors on
    // both, so this order is needed.
    updateLaneScale();
    clampScroll();
    placeEditors();
}

void LaneRack::placeEditors()
{
    const auto place = [this] (juce::TextEditor& editor, const SlotHandle& target, bool overValue) {
        const auto index = indexOfHandle (target);

        // A hidden editor or one whose lane left stays where it is.
        if (! editor.isVisible() || index < 0)
            return;

        scrollToLane (index);
        const auto r = laneBounds (index);
        // The trim editor covers the value box; the rename editor covers the lane's left part, at
        // most 108 px wide and inset 2 px: a 300 x 26 lane at (10, 10) gives (12, 12, 104, 22).
        const auto box = overValue ? onyx::BusLaneParts::of (r).value
                                   : juce::Rectangle<float> (r.getX() + 2.0f, r.getY() + 2.0f, std::min (r.getWidth(), 108.0f) - 4.0f, r.getHeight() - 4.0f);
        // Negative sizes from tiny lanes are raised to zero.
        editor.setBounds (juce::roundToInt (box.getX()), juce::roundToInt (box.getY()), std::max (0, juce::roundToInt (box.getWidth())),
                          std::max (0, juce::roundToInt (box.getHeight())));
    };

    place (renameEditor, renameTarget, false);
    place (trimEditor, trimEntryTarget, true);
}

//==============================================================================
void LaneRack::visibilityChanged()
{
    // Hiding the rack itself ends the interaction and closes the editors without committing;
    // hidden ancestors go through the watcher.
    if (! isVisible())
        stoppedShowing();
}

// A drag ends (its lane moves under the pointer), but the editors only move with their lane:
// the Bus view resizes the rack whenever a lane comes or goes, and the typing must survive.
void LaneRack::resized()
{
    // False means ending the interaction destroyed the rack, so nothing else may be touched.
    if (! endInteraction())
        return;

    updateLaneScale();
    clampScroll();
    // The backdrop image depends on the size, so it is redrawn for the new one.
    rebuildLaneBackdrop();
    placeEditors();
}
