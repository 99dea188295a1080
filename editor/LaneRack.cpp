/*
 * Draws the lanes of every Channel instance in this instance's group, read from the shared
 * registry, and on the Bus lets the user ride their trims, solo them and rename them.
 * syncFromRegistry rebuilds the lane list when the group or its generation changes or a lane's
 * handle has gone stale, then eases levels, warmth, fades and scrolling toward their targets and
 * repaints. The Bus rack shows horizontal rows with name, solo, meter and trim and scrolls
 * vertically; the other rack shows vertical columns that scroll horizontally. Trim changes from
 * dragging, wheel, arrows, exact entry and reset all pass through TrimGesture, whose shared State
 * holds at most one registry gesture and ends stepped runs on an idle timer. The rename and
 * exact-trim editors are bound to lane handles and follow their lane across rebuilds, and handlers
 * check a weak reference after any call that may run code able to destroy the rack.
 */
#include "LaneRack.h"

#include "BackdropDrawing.h"
#include "PixelGrid.h"

#include "editor/widgets/KnobSpecs.h"
#include "engine/PluginProcessor.h"
#include "engine/dsp/Constants.h"
#include "engine/group/Registry.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/GestureModifiers.h"
#include "kestrel7/ui/NumberParsing.h"

#include <algorithm>
#include <cmath>
#include <string>

using kestrel7::glass::makeFont;
using kestrel7::glass::Palette;
using onyx::group::GestureHandle;
using onyx::group::SlotHandle;

namespace
{
// The corner radius of the rack's card, in whole pixels.
constexpr int cardCorner = 10;

// Group numbers read from shared records are forced into 0..kNumGroups-1, so a stray value still
// names a real group record and compares sanely against the rack's group.
int clampGroup (int g) noexcept
{
    return juce::jlimit (0, onyx::group::kNumGroups - 1, g);
}

// Every label here is the shared font with extra letter spacing; the kerning argument is a factor
// of the font height.
juce::Font font (float height, bool bold, float kerning)
{
    return makeFont (height, bold).withExtraKerningFactor (kerning);
}

// One breakpoint of a piecewise-linear curve: the curve has this value at position t. Knot arrays
// must be in ascending t.
struct Knot
{
    float t, value;
};

// Linear interpolation between neighbouring knots, held flat before the first and after the last.
// Example: knots (0, 0.2), (0.5, 0.6), (1, 0.4) at t = 0.25 give 0.2 + 0.5 × 0.4 = 0.4.
template <size_t N>
float piecewise (const Knot (&knots)[N], float t) noexcept
{
    if (t <= knots[0].t)
        return knots[0].value;

    for (size_t i = 1; i < N; ++i)
    {
        if (t <= knots[i].t)
        {
            const auto span = knots[i].t - knots[i - 1].t;
            // A zero-length span takes the right knot's value instead of dividing by zero.
            const auto f = span > 0.0f ? (t - knots[i - 1].t) / span : 1.0f;
            return knots[i - 1].value + f * (knots[i].value - knots[i - 1].value);
        }
    }

    return knots[N - 1].value;
}

float wrapDifference (float d) noexcept
{
    if (d > 0.5f)
        return d - 1.0f;
    if (d < -0.5f)
        return d + 1.0f;
    return d;
}

// Multiplies a colour's own alpha by a fade factor and caps it at 1, so a factor above one cannot
// push the alpha out of range.
juce::Colour timesAlpha (juce::Colour c, float factor)
{
    return c.withAlpha (juce::jmin (1.0f, c.getFloatAlpha() * factor));
}

/** The rack's card at a fade: its fill and outline, then the backdrop over them at its opacity. */
void drawCard (juce::Graphics& g, float w, float h, float fade, const juce::Image& backdrop, float backdropOpacity)
{
    g.setColour (timesAlpha (Palette::ink, fade));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, (float) cardCorner);
    g.setColour (timesAlpha (Palette::panel, fade));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, w - 1.0f, h - 1.0f }, (float) cardCorner, 1.0f);

    if (backdropOpacity > 0.0f && backdrop.isValid())
    {
        // Opacity is put back to 1 afterwards, so drawing that follows with the same Graphics is
        // not left translucent.
        g.setOpacity (juce::jmin (1.0f, backdropOpacity));
        g.drawImage (backdrop, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
    }
}

// Every trim this rack writes, from dragging, stepping or exact entry, is clamped to or checked
// against plus and minus this value.
constexpr float trimRangeDb = onyx::dsp::kTrimRangeDb;

// The widest run of steps that can still change anything: the whole range in fine steps.
constexpr int maxStepsPerRun = 240;

const juce::Colour invalidOutline { 0xffec6660 };
// These two texts become the trim editor's tooltip and accessible description, switched by
// showTrimEntryHint.
const char* const trimHint = "Channel trim: -12 to +12 dB. Enter commits; Escape cancels.";
const char* const invalidTrimHint = "Invalid trim. Enter a number from -12 to +12 dB; Escape cancels.";

// Two decimals for the exact-entry box. Magnitudes under 0.005 dB are shown as zero, so a value
// such as −0.001 never shows as a negative zero.
juce::String trimText (float db)
{
    return juce::String (std::abs (db) < 0.005f ? 0.0f : db, 2);
}
} // namespace

//==============================================================================
struct LaneRack::TrimGesture::State final : juce::Timer,
                                            std::enable_shared_from_this<State>
{
    // The gesture's state lives in a shared object. TrimGesture's methods and the timer callback
    // each hold their own copy of the pointer while they call the registry, so the State survives
    // even if the rack that owns the TrimGesture is destroyed during such a call.
    explicit State (onyx::group::Registry& r) : registry (&r) {}
    // The timer is stopped before the members go, so no callback can land on a half-destroyed
    // State.
    ~State() override { stopTimer(); }

    onyx::group::Registry* registry;
    // A token of 0 means no gesture is held.
    GestureHandle gesture;
    // Cleared only by TrimGesture's destructor; after that nothing new is acquired or written.
    bool attached = true;
    // True for a begin-to-end ride (drag, exact entry, reset). False for a stepped run, which only
    // the idle timer or an explicit end closes.
    bool explicitEnd = false;
    // The last trim the registry accepted in this gesture, or the trim reported when the gesture
    // began.
    float value = 0.0f;
    // The clock reading at the last step or wheel keep-alive; the idle check measures from here.
    juce::uint32 lastMoveMs = 0;
    // Read through kestrel7::ui::readClock; setClock replaces it.
    kestrel7::ui::MillisecondClock clock;

    // Active means all of these hold: still attached, a gesture is held, it is for this very
    // handle, and the registry still accepts it.
    bool isActiveFor (const SlotHandle& handle) const
    {
        return attached && gesture.token != 0 && gesture.handle == handle && registry->isGestureHandleValid (gesture);
    }

    // The lease: a held gesture is kept only for the same handle; otherwise whatever gesture
    // anyone holds on the slot is ended first, so a second rack takes the Channel over.
    bool acquire (const SlotHandle& handle)
    {
        if (! attached)
            return false;

        // An open gesture is reused only for the same lane. For another lane this returns false
        // without ending it, so begin and stepTo release first.
        if (gesture.token != 0)
            return gesture.handle == handle && registry->isGestureHandleValid (gesture);

        registry->endGestureForHandle (handle);
        const auto start = registry->beginGesture (handle);

        // Let go of while the Channel was being called, or a gesture was stored meanwhile by a
        // call that came back into us: what was obtained is returned at once.
        if (! attached || gesture.token != 0)
        {
            // Whatever the registry granted is ended again here, so no gesture is left open that
            // nothing tracks.
            if (start.ok)
                registry->endGesture (start.gesture);

            return false;
        }

        if (! start.ok)
            return false;

        // The run starts from the trim the registry reports at its start, so the first step or
        // drag moves from the live value and not from a frame-old one.
        gesture = start.gesture;
        value = start.startTrimDb;
        return true;
    }

    void setValue (float x)
    {
        if (! attached || gesture.token == 0)
            return;

        // jlimit takes an infinity to the nearer bound; NaN stays NaN and ends the gesture.
        const auto a = std::isnan (x) ? x : juce::jlimit (-trimRangeDb, trimRangeDb, x);
        // A copy is sent because setGestureTrimDb may call back into this object and replace or
        // release the stored gesture.
        const auto sent = gesture;
        const auto alive = ! std::isnan (a) && registry->setGestureTrimDb (sent, a);

        // If the owner detached during the call, the State neither stores the value nor releases
        // the gesture.
        if (! attached)
            return;

        // The value is kept only when the registry accepted it and the stored gesture is still the
        // one that was sent. Otherwise the stored gesture is released.
        if (alive && gesture.token == sent.token)
            value = a;
        else
            release();
    }

    // The stored gesture is cleared before endGesture is called, so a call that comes back in
    // finds nothing to end. Calling release again is harmless.
    void release()
    {
        stopTimer();
        explicitEnd = false;
        const auto copy = gesture;
        gesture = {};

        // The registry is called only when a gesture was actually held.
        if (copy.token != 0)
            registry->endGesture (copy);
    }

    // Records the time of the step and starts the idle timer if it is not already running, at
    // timerIntervalMs.
    void touch()
    {
        lastMoveMs = kestrel7::ui::readClock (clock);

        if (! isTimerRunning())
            startTimer (timerIntervalMs);
    }

    // Ends a gesture the registry no longer accepts, or one that has seen no step or keep-alive
    // for idleMs. Otherwise the timer keeps running.
    void timerCallback() override
    {
        // The local reference keeps this State alive through release, whose registry call could
        // destroy the TrimGesture that holds the other reference.
        const auto keepAlive = shared_from_this();

        if (! registry->isGestureHandleValid (gesture))
            release();
        else if (kestrel7::ui::readClock (clock) - lastMoveMs >= idleMs) // unsigned: wraps safely
            release();
    }
};

LaneRack::TrimGesture::TrimGesture (onyx::group::Registry& registry)
    : state (std::make_shared<State> (registry))
{
}

// The owner detaches before releasing, so nothing called during release can open a new gesture.
// The local copy keeps the State alive through that release.
LaneRack::TrimGesture::~TrimGesture()
{
    const auto keep = state;
    keep->attached = false;
    keep->release();
}

// Starts an explicit ride: any open gesture, stepped or not, is ended first, then a fresh one is
// acquired. Returns false when the owner has detached or the registry refuses.
bool LaneRack::TrimGesture::begin (const SlotHandle& handle)
{
    const auto keep = state;
    keep->release();

    if (! keep->attached)
        return false;

    // Marked explicit, so keepAlive will not feed the idle timer for this gesture and only end()
    // closes it.
    keep->explicitEnd = true;
    return keep->acquire (handle);
}

void LaneRack::TrimGesture::moveTo (float db)
{
    const auto keep = state;
    keep->setValue (db);
}

void LaneRack::TrimGesture::end()
{
    const auto keep = state;
    keep->release();
}

// Steps on the same lane share one gesture. A step for another lane, or for a gesture the registry
// dropped, releases it and acquires a new one. Each accepted step restarts the idle wait, so the
// run ends idleMs after the last step.
void LaneRack::TrimGesture::stepTo (const SlotHandle& handle, float db)
{
    const auto keep = state;

    if (! keep->isActiveFor (handle))
        keep->release();

    if (! keep->attached)
        return;

    // Marked as a stepped run, so the idle timer and keepAlive apply to it.
    keep->explicitEnd = false;

    if (keep->acquire (handle))
    {
        keep->setValue (db);

        if (keep->gesture.token != 0)
            keep->touch();
    }
}

// A wheel tick too small to make a step still postpones the idle end, but only for a stepped run
// on that lane.
void LaneRack::TrimGesture::keepAlive (const SlotHandle& handle)
{
    const auto keep = state;

    if (keep->isActiveFor (handle) && ! keep->explicitEnd)
        keep->touch();
}

bool LaneRack::TrimGesture::isActiveFor (const SlotHandle& handle) const
{
    return state->isActiveFor (handle);
}

// Only checks that a token is held: true even when the registry has since stopped accepting the
// gesture.
bool LaneRack::TrimGesture::isOpen() const noexcept
{
    return state->gesture.token != 0;
}

float LaneRack::TrimGesture::value() const noexcept
{
    return state->value;
}

void LaneRack::TrimGesture::setClock (kestrel7::ui::MillisecondClock clock)
{
    state->clock = std::move (clock);
}

// Runs the idle check at once instead of waiting for the timer.
void LaneRack::TrimGesture::checkIdle()
{
    state->timerCallback();
}

bool LaneRack::TrimGesture::isIdleTimerRunning() const noexcept
{
    return state->isTimerRunning();
}

//==============================================================================
class LaneRack::ShowingWatcher final : public juce::ComponentMovementWatcher
{
public:
    // Listens to the rack and its parents, so the rack hears when it loses its native window or
    // stops showing. Moves and resizes are left to resized().
    explicit ShowingWatcher (LaneRack& r) : juce::ComponentMovementWatcher (&r), rack (r) {}

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}

    // The native window is gone, for example because the rack was taken out of its window.
    void componentPeerChanged() override
    {
        if (rack.getPeer() == nullptr)
            rack.stoppedShowing();
    }

    void componentVisibilityChanged() override
    {
        if (! rack.isShowing())
            rack.stoppedShowing();
    }

private:
    LaneRack& rack;
};

// The stepping grid, snapping, fine-drag ratio and reset value of every trim change in this rack
// come from this one feel.
const kestrel7::ui::Feel LaneRack::trimFeel = onyx::widgets::decibelFeel (0.0);

//==============================================================================
LaneRack::LaneRack (OnyxSummingAudioProcessor& processorToShow, bool isBusRack)
    : processor (processorToShow), busRack (isBusRack), trimGesture (processorToShow.getRegistry())
{
    // The name and tooltip describe the interactions only the Bus rack offers. The Channel rack
    // only scrolls.
    setName (busRack ? "Tracks: select a lane, adjust trim or solo" : "Group lanes");
    setTooltip (juce::String::fromUTF8 (busRack ? "TRACKS \xe2\x80\x94 drag a trim (Shift fine, Alt+wheel steps 0.5 dB); click its value for exact dB; arrows select/trim, Enter edits, F2 renames, Space solos"
                                                : "GROUP RACK \xe2\x80\x94 every Onyx Channel in this group, live; warmth = tone x All Saturation. Wheel scrolls"));
    // Only the Bus rack takes keyboard focus, since only its keyPressed acts on keys.
    setWantsKeyboardFocus (busRack);
    // Not opaque, because the card's rounded corners let the parent show through.
    setOpaque (false);

    renameEditor.setFont (font (11.0f, true, 0.06f));
    renameEditor.setJustification (juce::Justification::centredLeft);
    // The framework reports Return, Escape and the focus loss later, through the message queue:
    // by then the editor may have been opened again, for another lane, and hold the focus.
    renameEditor.onReturnKey = [this] {
        if (renameEditor.takeReturnKey())
            commitRename();
    };
    renameEditor.onFocusLost = [this] {
        if (! renameEditor.hasKeyboardFocus (true))
            commitRename();
    };
    // Escape drops the rename without writing and hands the focus back to the rack, so the arrow
    // keys keep working.
    renameEditor.onEscapeKey = [this] {
        if (! renameEditor.takeEscapeKey() || ! renameEditor.isVisible())
            return;

        renameTarget = {};
        renameEditor.setVisible (false);
        grabKeyboardFocus();
    };
    addChildComponent (renameEditor);

    trimEditor.setFont (makeFont (11.0f, false));
    trimEditor.setJustification (juce::Justification::centred);
    trimEditor.onReturnKey = [this] {
        if (trimEditor.takeReturnKey())
            commitTrimEntry();
    };
    // A refused text must not leave an editor behind that nobody looks at but that still takes
    // every key: losing the focus with such a text cancels the entry.
    trimEditor.onFocusLost = [this] {
        // Runs only if the editor is still open and the focus has really left it: a late report
        // that arrives after the editor was reopened and refocused does nothing.
        if (! trimEditor.isVisible() || trimEditor.hasKeyboardFocus (true))
            return;

        // commitTrimEntry calls into the registry, which may destroy the rack, so the cancel runs
        // only if the rack still exists.
        const juce::WeakReference<LaneRack> alive (this);

        if (! commitTrimEntry() && alive != nullptr)
            cancelTrimEntry();
    };
    // Escape closes the entry without writing, restores the normal outline and hint, and returns
    // the focus to the rack.
    trimEditor.onEscapeKey = [this] {
        if (! trimEditor.takeEscapeKey() || ! trimEditor.isVisible())
            return;

        trimEntryTarget = {};
        trimEditor.setVisible (false);
        showTrimEntryHint (false);
        grabKeyboardFocus();
    };
    // The red outline and warning stay while the text is still the refused one. Any edit away from
    // it clears them.
    trimEditor.onTextChange = [this] {
        if (trimEditor.getText() != invalidTrimText)
            showTrimEntryHint (false);
    };
    // Sets the normal outline colours and hint before the editor is first shown.
    showTrimEntryHint (false);
    addChildComponent (trimEditor);

    // Created last, once the editors are set up, because its callbacks reach stoppedShowing, which
    // uses them.
    showingWatcher = std::make_unique<ShowingWatcher> (*this);
}

LaneRack::~LaneRack()
{
    // Hiding the editors must commit nothing now.
    renameEditor.onFocusLost = nullptr;
    trimEditor.onFocusLost = nullptr;
    renameEditor.setVisible (false);
    trimEditor.setVisible (false);
    showTrimEntryHint (false);
    // With the watcher gone, no visibility or peer callback reaches the rack while the rest of the
    // destructor runs.
    showingWatcher.reset();
    endInteraction();
    trimGesture.end();
}

//==============================================================================
onyx::LaneGeometry LaneRack::geometry() const noexcept
{
    // The layout is rebuilt from the current size on every call. busRack selects rows that scroll
    // vertically or columns that scroll horizontally.
    return { busRack, (float) getWidth(), (float) getHeight() };
}

juce::Rectangle<float> LaneRack::laneBounds (int index) const noexcept
{
    return geometry().lane (index, laneScale, scrollPos);
}

// Gives −1 when the point hits no lane; callers test for a negative index.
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
    // The lane size depends on how many lanes there are, so this runs whenever the lane count or
    // the rack's size changes.
    laneScale = geometry().scaleFor ((int) lanes.size());
}

void LaneRack::clampScroll()
{
    // Only the target is clamped. scrollPos eases toward it in syncFromRegistry.
    scrollTarget = geometry().clampScroll (scrollTarget, (int) lanes.size(), laneScale);
}

void LaneRack::setScrollTarget (float target)
{
    scrollTarget = target;
    clampScroll();
}

void LaneRack::scrollToLane (int index)
{
    // Only the Bus rack scrolls to a lane.
    if (! busRack || index < 0 || index >= (int) lanes.size())
        return;

    // Both the target and the position jump at once, so an editor placed right after this lands
    // over the lane and does not wait for the easing.
    scrollTarget = geometry().scrollToShow (index, (int) lanes.size(), laneScale, scrollPos);
    scrollPos = scrollTarget;
}

void LaneRack::setEntranceFades (float view, float group)
{
    // Both fades are clamped to 0..1. They multiply every lane's alpha and the backdrop's opacity.
    viewFade = juce::jlimit (0.0f, 1.0f, view);
    groupFade = juce::jlimit (0.0f, 1.0f, group);
}

void LaneRack::toggleSolo (const onyx::group::SlotHandle& handle)
{
    auto& registry = processor.getRegistry();
    // Reads the slot's current solo flag from the shared record and asks for the opposite through
    // the handle.
    registry.setSoloForHandle (handle, registry.slotRecord (handle.slot).soloed.load (std::memory_order_relaxed) == 0);
}

int LaneRack::indexOfHandle (const onyx::group::SlotHandle& handle) const noexcept
{
    // Cleared handles have a negative slot and are never found.
    if (handle.slot < 0)
        return -1;

    // Whole handles are compared, not just slots. The lane handles come from readHandle and carry
    // a generation, so a slot that a new instance reuses is not taken for the old lane.
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].handle == handle)
            return (int) i;

    return -1;
}

bool LaneRack::endInteraction()
{
    // Clears the drag, the pending solo press and the wheel state, then ends the trim gesture.
    // Returns false when that registry call destroyed the rack; callers that go on afterwards stop
    // then.
    const juce::WeakReference<LaneRack> alive (this);
    dragIndex = -1;
    dragTarget = {};
    pressedSolo = {};
    // Leftover fractional wheel travel is dropped, so the next wheel run starts from zero.
    wheel.remainder = 0.0f;
    wheelTarget = {};
    trimGesture.end();
    return alive != nullptr;
}

void LaneRack::stoppedShowing()
{
    // Once the rack is hidden or loses its window, both editors close without committing.
    if (! endInteraction())
        return;

    cancelRename();
    cancelTrimEntry();
}

juce::String LaneRack::nameFromSlotBytes (const std::string& utf8)
{
    // Step back over the continuation bytes at the end to the lead byte of the last character;
    // when that lead announces more bytes than follow it, the character was cut: leave it out.
    auto n = utf8.size();
    // Counts the continuation bytes (10xxxxxx) at the end, at most four. Example: "A", 0xC3 gives
    // back = 0 and lead 0xC3, which expects 2 bytes; only 1 is there, so the 0xC3 is cut and "A"
    // remains.
    size_t back = 0;

    while (back < n && back < 4 && (static_cast<unsigned char> (utf8[n - 1 - back]) & 0xC0) == 0x80)
        ++back;

    if (back < n)
    {
        const auto lead = static_cast<unsigned char> (utf8[n - 1 - back]);
        // The lead byte's high bits give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2,
        // 1110xxxx is 3, 11110xxx is 4. Anything else is 0.
        const size_t expected = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2
                                              : (lead >> 4) == 0xE   ? 3
                                              : (lead >> 3) == 0x1E  ? 4
                                                                     : 0;

        // A lead byte that is invalid, or a character that is incomplete, is dropped with all its
        // continuation bytes. Five trailing continuation bytes reach here with a continuation byte
        // as the lead, so all five are dropped.
        if (expected == 0 || back + 1 < expected)
            n -= back + 1;
        else if (back + 1 > expected)
            n -= back + 1 - expected; // continuation bytes that belong to no character
    }
    else
    {
        n = 0; // nothing but continuation bytes
    }

    return juce::String::fromUTF8 (utf8.data(), (int) n);
}

//==============================================================================
float LaneRack::levelTarget (float peak) noexcept
{
    // "peak > 0" is false for NaN too, so a broken reading shows as silence.
    const auto db = peak > 0.0f ? std::max (-70.0f, 20.0f * std::log10 (peak)) : -70.0f;
    // Maps the peak level from −60 dB at 0 to 0 dB at 1. Example: a peak of 0.5 is −6.02 dB, which
    // gives 0.90. Levels below −60 dB give 0 and levels above full scale give 1.
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

void LaneRack::syncFromRegistry()
{
    const juce::WeakReference<LaneRack> alive (this);
    auto& registry = processor.getRegistry();

    // Each group record carries a generation. A change of generation or of this instance's group
    // rebuilds the lane list.
    const auto group = (int) processor.instanceSlot().group.load (std::memory_order_relaxed);
    const auto generation = registry.groupRecord (group).generation.load (std::memory_order_relaxed);

    if (generation != lastGeneration || group != lastGroup)
    {
        lastGeneration = generation;
        lastGroup = group;
        // rebuildLanes can end a drag through the registry, which may destroy the rack, so the
        // weak reference is checked before anything else is touched.
        rebuildLanes();

        if (alive == nullptr)
            return;
    }

    for (const auto& lane : lanes)
    {
        // A lane whose instance has left, while the generation still matched, forces a rebuild as
        // well.
        if (! registry.isHandleValid (lane.handle))
        {
            rebuildLanes();

            if (alive == nullptr)
                return;

            break;
        }
    }

    // lastGroup is used here because the rebuild above has already updated it.
    const auto busSaturation = registry.groupRecord (lastGroup).busSaturation.load (std::memory_order_relaxed);
    bool anySoloed = false;

    for (auto& lane : lanes)
    {
        const auto& record = registry.slotRecord (lane.slot);

        const auto peak = std::max (record.peakLeft.load (std::memory_order_relaxed),
                                    record.peakRight.load (std::memory_order_relaxed));
        const auto target = levelTarget (peak);
        // The meter rises by 55 % of the gap each call and falls by 10 %. A peak takes a lane from
        // 0 to 0.55 in one call, while silence takes it from 1 only to 0.9.
        lane.level += (target - lane.level) * (target > lane.level ? 0.55f : 0.1f);

        const auto tone = record.tone.load (std::memory_order_relaxed);
        const auto warmthTarget = juce::jlimit (0.0f, 1.0f, busSaturation * tone);
        if (! std::isnan (warmthTarget)) // a NaN would stick in the smoothed value for good
            lane.warmth += (warmthTarget - lane.warmth) * 0.15f;

        // The record's stored trim is the fallback. A live reading from readTrimDb replaces it
        // whenever there is one.
        lane.trimDb = record.trimDb.load (std::memory_order_relaxed);
        if (const auto live = registry.readTrimDb (lane.handle))
            lane.trimDb = *live;

        lane.muted = record.muted.load (std::memory_order_relaxed) != 0;
        lane.soloed = record.soloed.load (std::memory_order_relaxed) != 0;
        // A lane is shown as inactive when its instance is bypassed or not yet prepared.
        lane.inactive = record.bypassed.load (std::memory_order_relaxed) != 0
                        || record.prepared.load (std::memory_order_relaxed) == 0;

        // The entrance fade and the inactive fade ease toward their targets. Lanes carried over by
        // rebuildLanes keep their progress.
        lane.fadeIn += (1.0f - lane.fadeIn) * 0.12f;
        lane.inactiveFade += ((lane.inactive ? 1.0f : 0.0f) - lane.inactiveFade) * 0.15f;
        anySoloed = anySoloed || lane.soloed;
    }

    // soloDim eases toward 1 while any lane in the group is soloed and toward 0 otherwise. Lane
    // alpha, the backdrop and the SOLO label all follow it.
    soloDim += ((anySoloed ? 1.0f : 0.0f) - soloDim) * 0.14f;
    // Scrolling eases 22 % of the way to its clamped target on each call.
    scrollPos += (scrollTarget - scrollPos) * 0.22f;
    repaint();
}

void LaneRack::rebuildLanes()
{
    auto& registry = processor.getRegistry();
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
        // The lock-free fields only filter out slots that are unused or in another group before
        // the locked read.
        const auto& record = registry.slotRecord (i);

        if (record.inUse.load (std::memory_order_relaxed) == 0
            || clampGroup (record.group.load (std::memory_order_relaxed)) != group)
            continue;

        const auto handle = registry.readHandle (i);

        // Checked again on the handle itself, because the slot may have left or moved to another
        // group between the two reads.
        if (handle.slot < 0 || clampGroup (handle.group) != group)
            continue;

        entries.push_back ({ handle, record.laneOrder.load (std::memory_order_relaxed) });
    }

    // A stable sort, so slots with equal laneOrder keep ascending slot order.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return a.laneOrder < b.laneOrder; });

    std::vector<Lane> fresh;
    fresh.reserve (entries.size());

    for (const auto& entry : entries)
    {
        // The Bus instance itself never gets a lane.
        if (entry.handle.isBus != 0)
            continue;

        const auto& record = registry.slotRecord (entry.handle.slot);
        Lane lane;
        lane.slot = entry.handle.slot;
        lane.generation = entry.handle.generation;
        lane.handle = entry.handle;

        lane.name = nameFromSlotBytes (onyx::group::Registry::readSlotName (record));

        // A nameless lane is called "CH" followed by its position among the lanes built so far,
        // not by its slot. The third lane is "CH 3".
        if (lane.name.isEmpty())
            lane.name = "CH " + juce::String ((int) fresh.size() + 1);

        lane.colour = record.trackColour.load (std::memory_order_relaxed);
        // isSelf marks the lane of the instance that shows this rack; it is drawn brighter and, in
        // a column, outlined.
        lane.isSelf = lane.slot == processor.getSlotIndex();

        // The same instance (same slot and generation) keeps its meter level, warmth and fades, so
        // a rebuild does not flash or restart its animations.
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

    // A drag follows its lane to its new index, or ends if the lane is gone.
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

    // An open entry closes only when its own lane has left.
    if (trimEntryTarget.slot >= 0 && indexOfHandle (trimEntryTarget) < 0)
        cancelTrimEntry();

    // The selection is dropped when its lane has gone; focusGained or the arrow keys pick a new
    // one.
    if (indexOfHandle (selected) < 0)
        selected = {};

    // The order matters: the scale sets the content length, the clamp depends on it, and the
    // editors are placed from the resulting lane bounds.
    updateLaneScale();
    clampScroll();
    placeEditors();
}

void LaneRack::placeEditors()
{
    // Places an open editor over its lane. A closed editor, or one whose lane is missing, is left
    // where it is.
    const auto place = [this] (juce::TextEditor& editor, const SlotHandle& target, bool overValue) {
        const auto index = indexOfHandle (target);

        if (! editor.isVisible() || index < 0)
            return;

        // The lane is scrolled into view first, so the box is never placed outside the visible
        // rows.
        scrollToLane (index);
        const auto r = laneBounds (index);
        // The trim editor covers the lane's value readout. The rename box covers the left part of
        // the lane, at most 108 px wide, inset 2 px on every side.
        const auto box = overValue ? onyx::BusLaneParts::of (r).value
                                   : juce::Rectangle<float> (r.getX() + 2.0f, r.getY() + 2.0f, std::min (r.getWidth(), 108.0f) - 4.0f, r.getHeight() - 4.0f);
        // Rounded to whole pixels, with negative sizes from tiny lanes clamped to zero.
        editor.setBounds (juce::roundToInt (box.getX()), juce::roundToInt (box.getY()), std::max (0, juce::roundToInt (box.getWidth())),
                          std::max (0, juce::roundToInt (box.getHeight())));
    };

    place (renameEditor, renameTarget, false);
    place (trimEditor, trimEntryTarget, true);
}

//==============================================================================
void LaneRack::visibilityChanged()
{
    if (! isVisible())
        stoppedShowing();
}

// A drag ends (its lane moves under the pointer), but the editors only move with their lane:
// the Bus view resizes the rack whenever a lane comes or goes, and the typing must survive.
void LaneRack::resized()
{
    if (! endInteraction())
        return;

    // The scale and scroll clamp depend on the size; the backdrop image is redrawn at the new
    // size.
    updateLaneScale();
    clampScroll();
    rebuildLaneBackdrop();
    placeEditors();
}

//==============================================================================
juce::Colour LaneRack::warmthColour (float warmth, bool muted, bool bright)
{
    // Warmth runs from cyan toward amber at t = 0.8 and on to ember at 1. The dim variant scales t
    // by 0.88, so it never quite reaches ember. NaN counts as no warmth.
    const auto base = bright ? Palette::cyan : Palette::cyanDeep;
    const auto t = juce::jlimit (0.0f, 1.0f, (bright ? 1.0f : 0.88f) * (std::isnan (warmth) ? 0.0f : warmth));

    const auto h0 = base.getHue(), s0 = base.getSaturation(), b0 = base.getBrightness();
    const auto h1 = Palette::amber.getHue(), s1 = Palette::amber.getSaturation(), b1 = Palette::amber.getBrightness();
    const auto h2 = Palette::ember.getHue(), s2 = Palette::ember.getSaturation(), b2 = Palette::ember.getBrightness();

    // The hue holds at cyan until t ≈ 0.2, reaches amber at t = 0.42, then turns toward ember by t
    // = 1. Example: t = 0.3 gives (0.714 − 0.48) / 0.52 ≈ 0.45 of the way to amber.
    auto hue = t <= 0.42f ? h0 + (std::max (0.0f, t / 0.42f - 0.48f) / 0.52f) * wrapDifference (h1 - h0)
                          : h1 + ((t - 0.42f) / 0.58f) * wrapDifference (h2 - h1);
    // Wraps the hue back into 0..1 after a blend that crossed zero.
    hue -= std::floor (hue);

    // The saturation dips to about 0.08 around t = 0.3, so the turn from cyan to amber passes
    // through a near-grey instead of a green.
    const Knot saturation[] = { { 0.0f, s0 }, { 0.22f, 0.32f }, { 0.30f, 0.08f }, { 0.42f, 0.10f }, { 0.52f, 0.52f }, { 0.62f, 0.74f }, { 0.80f, s1 }, { 1.0f, s2 } };
    // m1 lies 55 % of the way from cyan's brightness to 0.43, and m2 55 % of the way from m1 to
    // amber's brightness.
    const auto m1 = b0 + (0.43f - b0) * 0.55f;
    const auto m2 = m1 + (b1 - m1) * 0.55f;
    const Knot brightness[] = { { 0.0f, b0 }, { 0.28f, m1 }, { 0.52f, m2 }, { 0.80f, b1 }, { 1.0f, b2 } };

    auto c = juce::Colour::fromHSV (hue, piecewise (saturation, t), piecewise (brightness, t), base.getFloatAlpha());

    if (muted)
    {
        // A muted lane keeps its hue but loses 85 % of its saturation and 45 % of its brightness.
        c = c.withSaturation (std::min (1.0f, c.getSaturation() * 0.15f));
        c = c.withBrightness (std::min (1.0f, c.getBrightness() * 0.55f));
    }

    return c;
}

float LaneRack::laneAlpha (const Lane& lane) const noexcept
{
    // An inactive lane keeps 38 % of its alpha, and a lane that has just appeared starts at 35 %.
    // Example: inactive and fully faded in gives 0.38.
    auto a = (1.0f - lane.inactiveFade * 0.62f) * (lane.fadeIn * 0.65f + 0.35f);

    // While a solo is on, lanes that are not soloed fade to 38 % as well.
    if (soloDim > 0.0f && ! lane.soloed)
        a *= 1.0f - soloDim * 0.62f;

    return juce::jlimit (0.0f, 1.0f, a * viewFade * groupFade);
}

//==============================================================================
void LaneRack::rebuildLaneBackdrop()
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // The opaque copy depends on the backdrop, so it is thrown away here and paint rebuilds it.
    settledBase = {};

    // With no area there is no image, and paint draws the card without a backdrop.
    if (w < 1.0f || h < 1.0f)
    {
        backdrop = {};
        return;
    }

    // The image is made at the physical pixel scale and drawn in logical units through the
    // transform, so it stays sharp on high-density screens.
    backdrop = juce::Image (juce::Image::ARGB, juce::roundToInt (w * backdropScale), juce::roundToInt (h * backdropScale), true);
    juce::Graphics g (backdrop);
    g.addTransform (juce::AffineTransform::scale (backdropScale));

    const auto accent = busRack ? Palette::amber : Palette::ember;
    onyx::GlassPanelStyle style;
    style.wash = 0.03f;
    style.glow = 0.07f;
    style.sideGlow = 0.0f;
    style.sideHueShift = 0.06f;
    style.floorGlow = 0.09f;
    style.vignette = 0.0f;
    style.grain = 0.0f;
    style.glowX = 0.5f;
    style.glowY = 0.3f;
    style.core = 0.055f;
    onyx::paintGlassPanel (g, { 0.0f, 0.0f, w, h }, accent, style, 1.0f);

    // Reference marks at these dB values are placed with the same (dB + 60) / 60 mapping as
    // levelTarget. Example: −6 dB sits at 0.9 and −48 dB at 0.2.
    const float marks[] = { 0.0f, -6.0f, -12.0f, -24.0f, -48.0f };
    const char* labels[] = { "0", "-6", "-12", "-24", "-48" };
    const auto innerWidth = geometry().inner().getWidth();
    g.setFont (makeFont (9.0f, false));

    for (size_t i = 0; i < std::size (marks); ++i)
    {
        const auto p = (marks[i] + 60.0f) / 60.0f;
        // The 0 dB mark uses the rack's accent colour; the others use the dim edge colour.
        g.setColour (marks[i] == 0.0f ? accent.withAlpha ((juce::uint8) 51) : Palette::edge.withAlpha ((juce::uint8) 140));

        if (busRack)
        {
            // On the Bus the marks are vertical lines across the rows, with labels under them.
            const auto x = 122.0f + p * (innerWidth - 264.0f);
            g.drawLine (x, 12.0f, x, h - 22.0f, 1.0f);
            g.setColour (Palette::faint);
            g.drawText (labels[i], juce::Rectangle<float> (x - 16.0f, h - 21.0f, 32.0f, 10.0f), juce::Justification::centred, false);
        }
        else
        {
            // On a Channel the marks are horizontal lines rising with level, with labels on the
            // right.
            const auto y = (h - 22.0f) - p * (h - 44.0f);
            g.drawLine (12.0f, y, w - 36.0f, y, 1.0f);
            g.setColour (Palette::faint);
            g.drawText (labels[i], juce::Rectangle<float> (w - 34.0f, y - 5.0f, 22.0f, 10.0f), juce::Justification::centredRight, false);
        }
    }

    onyx::paintVignette (g, { 0.0f, 0.0f, w, h }, 0.12f);
    onyx::paintGrain (g, { 0.0f, 0.0f, w, h }, 0.008f);
}

void LaneRack::paint (juce::Graphics& g)
{
    // The physical pixel scale is clamped to 1..4. When it changes, as when the window moves to
    // another screen, the backdrop is redrawn to match.
    const auto scale = juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    if (! juce::approximatelyEqual (scale, backdropScale))
    {
        backdropScale = scale;
        rebuildLaneBackdrop();
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    // A solo dims the backdrop to at most half, on top of the entrance fades.
    const auto backdropOpacity = (1.0f - soloDim * 0.5f) * viewFade * groupFade;

    const auto paintCard = [&] { drawCard (g, w, h, groupFade, backdrop, backdropOpacity); };

    // Settled, the card is opaque between its rounded ends: there it is copied from an opaque
    // image of the same drawing (plain pixel copies, no blending); the ends are drawn as before.
    if (const auto cardRows = getOpaqueArea (scale); ! cardRows.isEmpty() && backdrop.isValid())
    {
        // The opaque copy is built once per backdrop. It is drawn with both fades and the opacity
        // at 1, so it matches only the settled state that getOpaqueArea requires.
        if (! settledBase.isValid())
        {
            settledBase = juce::Image (juce::Image::RGB, backdrop.getWidth(), backdrop.getHeight(), true,
                                       juce::SoftwareImageType());
            juce::Graphics base (settledBase);
            base.addTransform (juce::AffineTransform::scale (backdropScale));
            drawCard (base, w, h, 1.0f, backdrop, 1.0f);
        }

        {
            const juce::Graphics::ScopedSaveState save (g);
            // Within the opaque rows the copy is drawn at full opacity, with no blending.
            g.reduceClipRegion (cardRows);
            g.setOpacity (1.0f);
            g.drawImage (settledBase, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
        }

        // The rounded top and bottom rows are still drawn with blending over whatever is behind
        // the rack.
        const juce::Graphics::ScopedSaveState save (g);
        g.excludeClipRegion (cardRows);
        paintCard();
    }
    else
    {
        paintCard();
    }

    // With no lanes there is only the message: no lanes, and no scrollbar.
    if (lanes.empty())
    {
        g.setColour (timesAlpha (Palette::faint, groupFade));
        g.setFont (font (10.0f, true, 0.14f));
        g.drawFittedText ("NO OTHER ONYX INSTANCES VISIBLE IN THIS GROUP\nINSERT ONYX ON YOUR TRACKS, OR YOUR HOST MAY BE ISOLATING PLUGINS",
                          juce::Rectangle<float> (24.0f, 24.0f, w - 48.0f, h - 48.0f).toNearestInt(),
                          juce::Justification::centred, 3);
        return;
    }

    const auto geo = geometry();
    const auto inner = geo.inner();
    const auto extent = geo.extent();

    {
        const juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (inner.toNearestInt());

        for (size_t i = 0; i < lanes.size(); ++i)
        {
            const auto r = geo.lane ((int) i, laneScale, scrollPos);
            const auto nearEdge = busRack ? r.getY() : r.getX();
            const auto farEdge = busRack ? r.getBottom() : r.getRight();

            // Lanes lying wholly outside the visible extent, widened by the margin, are skipped.
            if (farEdge < onyx::LaneGeometry::margin || nearEdge > extent + onyx::LaneGeometry::margin)
                continue;

            if (busRack)
                paintBusLane (g, lanes[i], r);
            else
                paintChannelColumn (g, lanes[i], r);
        }
    }

    const auto content = contentLength();

    // The scrollbar appears only when the lanes are longer than the visible extent. Example:
    // content 400, extent 200, track 190 gives a 95 px thumb, moved 47.5 px at scrollPos 100.
    if (content > extent)
    {
        const auto thick = std::min (3.0f, busRack ? inner.getWidth() : inner.getHeight());
        const auto track = busRack ? juce::Rectangle<float> (inner.getRight() - thick, inner.getY(), thick, inner.getHeight())
                                   : juce::Rectangle<float> (inner.getX(), inner.getBottom() - thick, inner.getWidth(), thick);
        const auto trackLength = busRack ? track.getHeight() : track.getWidth();
        const auto offset = scrollPos / content * trackLength;
        const auto length = extent / content * trackLength;
        const auto thumb = busRack ? juce::Rectangle<float> (track.getX(), track.getY() + offset, thick, length)
                                   : juce::Rectangle<float> (track.getX() + offset, track.getY(), length, thick);

        g.setColour (timesAlpha (Palette::panel, groupFade));
        g.fillRoundedRectangle (track, 1.5f);
        g.setColour (timesAlpha (Palette::faint, groupFade));
        g.fillRoundedRectangle (thumb, 1.5f);
    }

    // The SOLO label fades in with soloDim and is skipped while it is nearly invisible.
    if (soloDim > 0.02f)
    {
        g.setColour (Palette::faint.withAlpha (juce::jlimit (0.0f, 1.0f, soloDim * 0.8f * groupFade)));
        g.setFont (font (9.0f, true, 0.16f));
        g.drawText ("SOLO", juce::Rectangle<float> (10.0f, 2.0f, w - 20.0f, std::min (h, 16.0f) - 4.0f),
                    juce::Justification::topRight, true);
    }
}

juce::Rectangle<int> LaneRack::getOpaqueArea (float scale) const
{
    // Only fully settled: no solo dimming and both entrance fades complete.
    const auto settled = soloDim <= 0.0f && viewFade >= 1.0f && groupFade >= 1.0f;
    // The rows between the rounded ends. Example: with a height of 200 these are rows 10 to 190.
    const auto cardRows = juce::Rectangle<int> (0, cardCorner, getWidth(), getHeight() - 2 * cardCorner);

    // The seam between the copied rows and the drawn ends must fall on whole device pixels.
    const auto clamped = juce::jlimit (1.0f, 4.0f, scale);

    // The seam must also fall on whole device pixels, or the copied and drawn parts would overlap
    // by a blended pixel.
    if (! settled || cardRows.isEmpty() || ! onyx::liesOnWholePixels (*this, clamped))
        return {};

    // Through a translucent layer the card would let what is under it show.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (c->getAlpha() < 1.0f)
            return {};

    return cardRows;
}

void LaneRack::paintBusLane (juce::Graphics& g, const Lane& lane, juce::Rectangle<float> r) const
{
    // Every part that carries the lane alpha dims with inactivity, solo and the entrance fades.
    const auto a = laneAlpha (lane);
    const auto parts = onyx::BusLaneParts::of (r);
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto n = parts.name.getWidth();

    g.setColour (Palette::panelDeep.withAlpha (a));
    g.fillRoundedRectangle (r, 7.0f);

    // A track colour of 0 means the lane has none, and no colour bar is drawn.
    if (lane.colour != 0)
    {
        g.setColour (juce::Colour (lane.colour).withAlpha (0.95f * a));
        g.fillRoundedRectangle ({ x, y + 5.0f, std::min (n, 3.5f), std::max (0.0f, h - 10.0f) }, 1.6f);
    }

    g.setFont (font (10.0f, true, 0.1f));
    g.setColour ((lane.isSelf ? Palette::textBright : Palette::text).withAlpha (a));
    g.drawText (lane.name.toUpperCase(), juce::Rectangle<float> (x + 7.5f, y, std::max (0.0f, n - 25.5f), h),
                juce::Justification::centredLeft, true);

    g.setFont (font (8.5f, true, 0.02f));

    // The solo dot uses only groupFade, not the lane alpha, so a soloed lane's marker stays bright
    // while other lanes dim.
    if (lane.soloed)
    {
        g.setColour (timesAlpha (Palette::amber, groupFade));
        g.fillEllipse (parts.solo);
        g.setColour (timesAlpha (Palette::onAccent, groupFade));
    }
    else
    {
        g.setColour (timesAlpha (Palette::edge, groupFade));
        g.drawEllipse (parts.solo.withSizeKeepingCentre (13.0f, 13.0f).reduced (0.5f), 1.0f);
        g.setColour (Palette::faint.withAlpha (0.7f * a));
    }

    g.drawText ("S", parts.solo, juce::Justification::centred, false);

    const auto& meter = parts.meter;
    g.setColour (Palette::panelDeep.brighter (0.06f).withAlpha (a));
    g.fillRoundedRectangle (meter, 3.0f);

    // The meter fills its width times the eased level, from 0 to 1.
    const auto length = std::max (0.0f, meter.getWidth() * lane.level);

    // Bars shorter than a pixel are not drawn.
    if (length > 1.0f)
    {
        const auto dim = warmthColour (lane.warmth, lane.muted, false);
        const auto bright = warmthColour (lane.warmth, lane.muted, true);
        g.setGradientFill (juce::ColourGradient (dim.withAlpha (0.85f * a), meter.getX(), meter.getCentreY(),
                                                 bright.withAlpha (a), meter.getX() + length, meter.getCentreY(), false));
        g.fillRoundedRectangle (meter.withWidth (length), 3.0f);

        // The bright tip is at most 2.2 px wide and never wider than the bar.
        const auto tip = std::min (length, 2.2f);
        g.setColour (bright.brighter (0.3f).withAlpha (0.9f * a));
        g.fillRoundedRectangle ({ meter.getX() + length - tip, meter.getY(), tip, meter.getHeight() }, 1.2f);
    }

    if (lane.muted)
    {
        g.setColour (Palette::faint.withAlpha (a));
        g.setFont (font (8.5f, true, 0.05f));
        g.drawText ("MUTED", meter, juce::Justification::centred, false);
    }

    // The trim scale runs from −12 dB at the left to +12 dB at the right. Its centre line carries
    // ticks every 6 dB, with a taller tick at 0 dB.
    const auto xt = parts.trim.getX(), tw = parts.trim.getWidth(), cy = y + h / 2.0f;
    g.setColour (Palette::edge.withAlpha (a));
    g.drawLine (xt, cy, xt + tw, cy, 1.0f);

    for (const auto d : { -12.0f, -6.0f, 0.0f, 6.0f, 12.0f })
    {
        const auto tx = xt + (d + 12.0f) / 24.0f * tw;
        const auto half = d == 0.0f ? 4.0f : 2.5f;
        g.drawLine (tx, cy - half, tx, cy + half, 1.0f);
    }

    // A NaN trim draws at 0 dB, and values outside the scale are pinned to its ends.
    const auto trim = juce::jlimit (-12.0f, 12.0f, std::isnan (lane.trimDb) ? 0.0f : lane.trimDb);
    // The thumb is 7 px wide, so 3.5 px centres it. Example: 0 dB on a 120 px scale puts its left
    // edge 56.5 px in.
    const auto thumbX = xt + (trim + 12.0f) / 24.0f * tw - 3.5f;
    g.setColour (Palette::amber.withAlpha (0.24f * a));
    g.fillRoundedRectangle ({ thumbX - 2.5f, cy - 9.0f, 12.0f, 18.0f }, 4.5f);
    auto thumbColour = Palette::amber.brighter (0.35f);
    thumbColour = thumbColour.withBrightness (std::min (1.0f, thumbColour.getBrightness() * 0.85f));
    g.setColour (thumbColour.withAlpha (a));
    g.fillRoundedRectangle ({ thumbX, cy - 6.5f, 7.0f, 13.0f }, 3.0f);

    // Near-zero trims read "0.00 dB", never with a minus sign.
    const auto shown = std::abs (lane.trimDb) < 0.005f ? 0.0f : lane.trimDb;
    g.setColour (Palette::textBright.withAlpha (a));
    g.setFont (makeFont (10.0f, false));
    g.drawText (juce::String (shown, 2) + " dB", parts.value, juce::Justification::centred, false);

    // The selection outline appears only while the rack holds keyboard focus, so an unfocused rack
    // shows no selection.
    if (selected.slot >= 0 && lane.handle == selected && hasKeyboardFocus (true))
    {
        g.setColour (Palette::textBright.withAlpha ((juce::uint8) 178));
        g.drawRoundedRectangle ({ x + 0.75f, y + 0.75f, std::max (0.0f, w - 1.5f), std::max (0.0f, h - 1.5f) }, 7.0f, 1.0f);
    }

    // A new lane glows in amber, and the glow reaches 2 px beyond it at fadeIn 0, fading and
    // shrinking as it settles.
    if (lane.fadeIn < 0.97f)
    {
        const auto v = (1.0f - lane.fadeIn) * 2.0f;
        g.setColour (Palette::amber.withAlpha ((1.0f - lane.fadeIn) * 0.3f * viewFade * groupFade));
        g.fillRoundedRectangle ({ x - v, y - v, w + 2.0f * v, h + 2.0f * v }, 9.0f);
    }
}

void LaneRack::paintChannelColumn (juce::Graphics& g, const Lane& lane, juce::Rectangle<float> r) const
{
    // Columns draw bottom-up: the level bar, the rotated name, then a footer with the solo dot and
    // the mute mark.
    const auto a = laneAlpha (lane);
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (Palette::panelDeep.withAlpha (a));
    g.fillRoundedRectangle (r, 7.0f);

    // 24 px are kept out of the bar's travel. Even silence shows a 2 px sliver above the 12 px
    // footer.
    const auto length = std::max (2.0f, (h - 24.0f) * lane.level);
    // The bar grows upward from 12 px above the column's bottom.
    const auto top = y + h - 12.0f - length;
    const juce::Rectangle<float> bar (x + 4.0f, top, std::max (0.0f, w - 8.0f), length);
    const auto bright = warmthColour (lane.warmth, lane.muted, true);
    const auto dim = warmthColour (lane.warmth, lane.muted, false);
    g.setGradientFill (juce::ColourGradient (bright.withAlpha (a), bar.getCentreX(), bar.getY(), dim.withAlpha (0.85f * a),
                                             bar.getCentreX(), bar.getBottom(), false));
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (bright.brighter (0.3f).withAlpha (0.9f * a));
    g.fillRoundedRectangle (bar.withHeight (std::min (length, 2.2f)), 1.2f);

    if (lane.fadeIn < 0.97f)
    {
        const auto v = (1.0f - lane.fadeIn) * 2.0f;
        g.setColour (Palette::ember.withAlpha ((1.0f - lane.fadeIn) * 0.3f * viewFade * groupFade));
        g.fillRoundedRectangle ({ x - v, y - v, w + 2.0f * v, h + 2.0f * v }, 9.0f);
    }

    {
        const juce::Graphics::ScopedSaveState save (g);
        const auto centre = r.getCentre();
        // The name is rotated a quarter turn anticlockwise, so it reads from bottom to top along
        // the column.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        const auto boxLength = std::max (0.0f, h - 30.0f);
        // The text box spans the column's height less 30 px, centred on the column, with the
        // column's width as its height.
        const juce::Rectangle<float> box (centre.x - boxLength / 2.0f, centre.y - w / 2.0f, boxLength, w);
        const auto text = lane.name.toUpperCase();
        g.setFont (font (9.0f, true, 0.14f));
        g.setColour (Palette::black.withAlpha (0.55f * a));
        g.drawText (text, box.translated (1.0f, 1.0f), juce::Justification::centredLeft, true);
        g.setColour ((lane.isSelf ? Palette::textBright : Palette::text).withAlpha (a));
        g.drawText (text, box, juce::Justification::centredLeft, true);
    }

    // The footer is at most 12 px high: a 7 px cell on the left for the solo dot and the rest for
    // "M".
    const auto f = std::min (h, 12.0f);
    auto strip = juce::Rectangle<float> (x + 3.0f, y + h - f + 2.0f, std::max (0.0f, w - 6.0f), std::max (0.0f, f - 4.0f));
    const auto cell = strip.removeFromLeft (std::min (7.0f, strip.getWidth()));

    if (lane.soloed)
    {
        g.setColour (timesAlpha (Palette::ember, 0.95f * groupFade));
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (cell.getCentre()));
    }

    if (lane.muted)
    {
        g.setColour (Palette::faint.withAlpha (a));
        g.setFont (font (8.0f, true, 0.05f));
        g.drawText ("M", strip, juce::Justification::centredRight, false);
    }

    // The instance's own column is outlined down to the footer. Its outline stays partly visible
    // even when its lane alpha is low.
    if (lane.isSelf)
    {
        g.setColour (timesAlpha (Palette::ember, groupFade * 0.25f + 0.55f * a));
        g.drawRoundedRectangle ({ x + 0.8f, y + 0.8f, std::max (0.0f, w - 1.6f), std::max (0.0f, h - f - 1.6f) }, 7.0f, 1.2f);
    }

    // A track colour appears as a thin bar along the column's top.
    if (lane.colour != 0)
    {
        g.setColour (timesAlpha (juce::Colour (lane.colour), 0.9f * a));
        g.fillRoundedRectangle ({ x + 6.0f, y, std::max (0.0f, w - 12.0f), 3.0f }, 1.5f);
    }
}

//==============================================================================
// Input (the Bus rack; the Channel strip only scrolls)

void LaneRack::stepTrim (int index, int steps, bool fine)
{
    // A step during a drag would turn the drag's gesture into a stepped one that the idle
    // timer ends under the user's hand.
    if (index < 0 || index >= (int) lanes.size() || steps == 0 || dragIndex >= 0)
        return;

    // Without a run open the step starts from the Channel's trim as it is now: the lane's was
    // read at the last frame, before an exact entry or a reset that may have come since.
    const auto handle = lanes[(size_t) index].handle;
    // The lane's trim is the fallback. An open run on this lane continues from its own last value,
    // otherwise the live registry reading is used.
    double current = lanes[(size_t) index].trimDb;

    if (trimGesture.isActiveFor (handle))
        current = trimGesture.value();
    else if (const auto live = processor.getRegistry().readTrimDb (handle))
        current = *live;

    // Example: steps = 3 takes three grid steps up; steps = −1000 takes 240 steps down, which
    // already spans the whole range.
    const auto direction = steps > 0 ? 1 : -1;

    for (int i = std::min (std::abs (steps), maxStepsPerRun); --i >= 0;)
        current = kestrel7::ui::stepOnGrid (current, direction, trimFeel, fine, -trimRangeDb, trimRangeDb);

    // Clamped to the trim range by the grid step. stepTo then shares, releases or acquires the
    // gesture and restarts the idle wait.
    trimGesture.stepTo (handle, (float) current);
}

void LaneRack::mouseExit (const juce::MouseEvent&)
{
    // A drag goes on outside the rack, so leaving does not end it.
    if (dragIndex >= 0)
        return;

    // Leaving the rack ends a wheel-stepped run at once instead of waiting for the idle timer.
    wheel.remainder = 0.0f;
    trimGesture.end();
}

void LaneRack::mouseDown (const juce::MouseEvent& e)
{
    // Only plain left presses on the Bus rack count; a press with the right button also down is
    // ignored.
    if (! busRack || ! isEnabled() || ! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;

    const juce::WeakReference<LaneRack> alive (this);
    // An open rename is committed first. A refused trim entry stays open and takes the click, so
    // its warning is not lost.
    commitRename();

    // The weak reference is checked again because commitTrimEntry may run code that destroys the
    // rack.
    if (alive == nullptr || (trimEditor.isVisible() && ! commitTrimEntry()) || alive == nullptr)
        return;

    const auto index = laneAt (e.position);

    if (index < 0)
        return;

    // The lane's handle and the parts hit are read before the focus moves, since the focus change
    // can commit an editor and rebuild the lanes.
    const auto handle = lanes[(size_t) index].handle;
    const auto parts = onyx::BusLaneParts::of (laneBounds (index));
    const auto onSolo = parts.solo.contains (e.position);
    const auto onValue = parts.value.contains (e.position);
    const auto onTrim = parts.trim.contains (e.position);

    // Pressing a lane gives the rack the keyboard focus, so the arrows and Space act on the lane
    // just selected.
    grabKeyboardFocus();

    // A previous drag, solo press or stepped run ends before the new press is handled.
    if (alive == nullptr || ! endInteraction())
        return;

    // The lane is found again by handle, because the calls above may have moved it or removed it.
    const auto found = indexOfHandle (handle);

    if (found < 0 || ! processor.getRegistry().isHandleValid (handle))
        return;

    selected = handle;

    // A solo press only arms the button; mouseUp toggles it if the release lands on the same
    // lane's solo button.
    if (onSolo)
    {
        pressedSolo = handle;
    }
    else if (onValue)
    {
        // A click on the dB value opens exact entry in place of a drag.
        beginTrimEntry (found);
        return;
    }
    else if (onTrim && e.getNumberOfClicks() < 2)
    {
        // A double-click's second press starts no drag; mouseDoubleClick resets the trim instead.
        if (! trimGesture.begin (handle) || alive == nullptr)
            return;

        // begin may have run code that rebuilt the lanes, so the drag takes the lane's current
        // index.
        dragIndex = indexOfHandle (handle);

        if (dragIndex < 0)
        {
            trimGesture.end();
            return;
        }

        dragTarget = handle;
        // The drag starts from the trim the gesture reported, not the lane's frame-old value.
        dragValue = trimGesture.value();
        dragLastX = e.position.x;
    }

    repaint();
}

void LaneRack::mouseDrag (const juce::MouseEvent& e)
{
    // A drag event with no button down means the button went up where we could not see it (the
    // window lost the pointer): the mouse-up will never come, so the ride ends here.
    if (! e.mods.isAnyMouseButtonDown() && (dragIndex >= 0 || pressedSolo.slot >= 0))
    {
        endInteraction();
        return;
    }

    if (dragIndex < 0 || dragIndex >= (int) lanes.size())
        return;

    // If a rebuild put another lane at this index, or the registry dropped the gesture, the ride
    // ends.
    if (lanes[(size_t) dragIndex].handle != dragTarget || ! trimGesture.isActiveFor (dragTarget))
    {
        endInteraction();
        return;
    }

    const auto barWidth = onyx::BusLaneParts::of (laneBounds (dragIndex)).trim.getWidth();

    // A bar this narrow would make the dB per pixel blow up, so the drag waits.
    if (barWidth <= 1.0f)
        return;

    const auto fine = (e.mods.getRawFlags() & kestrel7::ui::getGestureModifiers().fineModifier) != 0;
    const auto dx = e.position.x - dragLastX;
    dragLastX = e.position.x;

    if (dx == 0.0f)
        return;

    const auto ratio = fine ? (float) trimFeel.fineDragRatio : 1.0f;
    // The whole bar spans twice the range. Example: with a range of 12 dB, a 120 px bar gives 0.2
    // dB per pixel. dragValue accumulates unsnapped, so slow drags are not held back by snapping.
    dragValue = juce::jlimit (-trimRangeDb, trimRangeDb, dragValue + 2.0f * trimRangeDb / barWidth * dx * ratio);
    // Only a fine drag sends the raw value; a normal drag sends it snapped by trimFeel.
    trimGesture.moveTo (fine ? dragValue : (float) kestrel7::ui::applySnap (dragValue, trimFeel));
}

void LaneRack::mouseUp (const juce::MouseEvent& e)
{
    // Copied first, because endInteraction clears the armed solo.
    const auto solo = pressedSolo;

    if (! endInteraction())
        return;

    if (solo.slot >= 0 && ! e.mods.isRightButtonDown())
    {
        const auto index = laneAt (e.position);

        // The solo toggles only when the release lands on the same lane's solo button; sliding off
        // cancels it.
        if (index >= 0 && lanes[(size_t) index].handle == solo
            && onyx::BusLaneParts::of (laneBounds (index)).solo.contains (e.position))
        {
            toggleSolo (solo);
        }
    }

    repaint();
}

void LaneRack::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! busRack || ! isEnabled() || ! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;

    const auto index = laneAt (e.position);

    if (index < 0)
        return;

    const auto handle = lanes[(size_t) index].handle;
    const auto parts = onyx::BusLaneParts::of (laneBounds (index));
    selected = handle;

    // A double-click on the trim scale resets it with one begin, write and end, like any single
    // trim change.
    if (parts.trim.contains (e.position))
    {
        const juce::WeakReference<LaneRack> alive (this);

        if (! endInteraction())
            return;

        // An open exact entry on any lane closes without committing, so it cannot overwrite the
        // reset.
        cancelTrimEntry();

        if (trimGesture.begin (handle) && alive != nullptr)
        {
            trimGesture.moveTo ((float) trimFeel.resetValue);

            if (alive != nullptr)
                trimGesture.end();
        }
    }
    else if (parts.name.contains (e.position) && ! parts.solo.contains (e.position))
    {
        // The name area, except the solo button, opens rename.
        beginRename (index);
    }
}

void LaneRack::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    // The wheel does nothing while either editor is open or with Ctrl or Command held.
    if (! isEnabled() || e.mods.isCommandDown() || e.mods.isCtrlDown() || e.mods.isRightButtonDown()
        || renameEditor.isVisible() || trimEditor.isVisible())
        return;

    if (busRack && e.mods.isAltDown())
    {
        // Steps during a drag would hand the drag's gesture to the idle timer.
        if (dragIndex >= 0)
            return;

        const auto index = laneAt (e.position);

        if (index >= 0)
        {
            const auto r = laneBounds (index);
            // Alt-wheel steps the trim only over the rightmost 148 px of a lane; elsewhere the
            // wheel scrolls.
            const auto right = r.withLeft (r.getRight() - std::min (r.getWidth(), 148.0f));

            if (right.contains (e.position))
            {
                const auto handle = lanes[(size_t) index].handle;

                // Moving to another lane drops the fractional wheel travel left over from the
                // previous one.
                if (handle != wheelTarget)
                {
                    wheel.remainder = 0.0f;
                    wheelTarget = handle;
                }

                // wheel.consume turns the accumulated wheel travel into whole steps and keeps the
                // remainder in wheel.remainder.
                const auto steps = wheel.consume (details, e.eventTime.toMilliseconds());

                if (steps != 0)
                    stepTrim (index, steps, e.mods.isShiftDown());
                else
                    trimGesture.keepAlive (handle);

                return;
            }
        }
    }

    // Both axes scroll, and one wheel unit moves 120 px. Scrolling up lowers the target.
    scrollTarget -= (details.deltaX + details.deltaY) * 120.0f;
    clampScroll();
}

bool LaneRack::keyPressed (const juce::KeyPress& key)
{
    if (! busRack || ! isEnabled())
        return false;

    const auto mods = key.getModifiers();

    // Keys with modifiers, and all keys while an editor is open, are passed on to the editor's
    // shortcuts and the host.
    if (mods.isCtrlDown() || mods.isCommandDown() || mods.isAltDown() || renameEditor.isVisible() || trimEditor.isVisible())
        return false;

    const auto code = key.getKeyCode();

    // Escape cancels a drag, an armed solo or a stepped run. It is taken even when none is active.
    if (code == juce::KeyPress::escapeKey)
    {
        endInteraction();
        return true;
    }

    const auto arrow = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
                       || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;

    // With no lanes the arrow keys are passed on, not swallowed.
    if (arrow && lanes.empty())
        return false;

    // The hand on the mouse owns the ride: arrows wait until the drag ends.
    if (arrow && dragIndex >= 0)
        return true;

    const juce::WeakReference<LaneRack> alive (this);

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (! endInteraction())
            return true;

        const auto current = indexOfHandle (selected);
        // The first Up or Down with nothing selected picks the first lane. Otherwise the selection
        // moves one lane and stops at either end.
        const auto next = current < 0 ? 0
                                      : juce::jlimit (0, (int) lanes.size() - 1, current + (code == juce::KeyPress::upKey ? -1 : 1));
        selected = lanes[(size_t) next].handle;
        scrollToLane (next);
        repaint();
        return true;
    }

    const auto index = indexOfHandle (selected);

    // The remaining keys need a selected lane. Without one they are passed on.
    if (index < 0)
        return false;

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // Each Left or Right press is one grid step, fine with Shift, in the same idle-ended run
        // as wheel steps.
        stepTrim (index, code == juce::KeyPress::rightKey ? 1 : -1, mods.isShiftDown());

        if (alive != nullptr)
            repaint();

        return true;
    }

    if (code == juce::KeyPress::returnKey)
    {
        beginTrimEntry (index);
        return true;
    }

    if (code == juce::KeyPress::F2Key)
    {
        beginRename (index);
        return true;
    }

    if (code == juce::KeyPress::spaceKey)
    {
        // Space toggles solo on the selected lane at once; there is no press-and-release as with
        // the mouse.
        toggleSolo (selected);
        repaint();
        return true;
    }

    return false;
}

void LaneRack::focusGained (FocusChangeType)
{
    // Gaining focus with nothing selected selects the first lane, so the keys have a target.
    if (selected.slot < 0 && ! lanes.empty())
        selected = lanes.front().handle;

    repaint();
}

void LaneRack::focusLost (FocusChangeType)
{
    // Losing focus ends any drag, armed solo or stepped run.
    if (endInteraction())
        repaint();
}

//==============================================================================
// The two editors

int LaneRack::laneForEditor (int index)
{
    // Returns the lane's index after any interaction has ended, or −1 when the index is out of
    // range, the rack was destroyed, or the lane's instance has left.
    if (index < 0 || index >= (int) lanes.size())
        return -1;

    const auto handle = lanes[(size_t) index].handle;

    // A lane whose instance has left since the last frame opens nothing: its edits would be refused.
    if (! endInteraction() || ! processor.getRegistry().isHandleValid (handle))
        return -1;

    // The lane is looked up again by handle, since ending the interaction may have rebuilt the
    // lanes.
    return indexOfHandle (handle);
}

void LaneRack::beginRename (int index)
{
    const auto found = laneForEditor (index);

    if (found < 0)
        return;

    // Any other open entry closes without committing before this one opens.
    cancelTrimEntry();
    cancelRename();
    renameTarget = lanes[(size_t) found].handle;
    // The text the editor opens with is remembered, so an unchanged commit can be recognised and
    // skipped.
    renameEntryText = lanes[(size_t) found].name;
    renameEditor.setText (renameEntryText, juce::dontSendNotification);
    renameEditor.opened();
    renameEditor.setVisible (true);
    placeEditors();
    renameEditor.grabKeyboardFocus();
    // The whole name is selected, so typing replaces it.
    renameEditor.selectAll();
}

void LaneRack::cancelRename()
{
    renameTarget = {};
    renameEditor.setVisible (false);
}

void LaneRack::commitRename()
{
    if (! renameEditor.isVisible())
        return;

    // The target is copied and cleared, and the editor hidden, before the registry is called, so a
    // late focus-lost or Return finds nothing to commit.
    const auto target = renameTarget;
    const auto text = renameEditor.getText().trim();
    renameTarget = {};
    renameEditor.setVisible (false);

    // The opening text is the shown name, which may be a placeholder or the host's track name:
    // storing it as the label would freeze it.
    if (text != renameEntryText.trim())
        processor.getRegistry().renameSlot (target, text.toRawUTF8());
}

void LaneRack::beginTrimEntry (int index)
{
    const auto found = laneForEditor (index);

    if (found < 0)
        return;

    const auto handle = lanes[(size_t) found].handle;
    cancelRename();
    cancelTrimEntry();

    // The exact entry opens only when the registry can report the live trim; that reading becomes
    // the starting text.
    const auto live = processor.getRegistry().readTrimDb (handle);

    if (! live)
        return;

    trimEntryTarget = handle;
    trimEntryText = trimText (*live);
    trimEditor.setText (trimEntryText, juce::dontSendNotification);
    trimEditor.opened();
    trimEditor.setVisible (true);
    placeEditors();
    trimEditor.grabKeyboardFocus();
    trimEditor.selectAll();
}

void LaneRack::showTrimEntryHint (bool invalid)
{
    // A refused entry shows the same warning outline whether or not the editor has focus. The
    // normal state uses the edge colour, and amber when focused.
    const auto outline = invalid ? invalidOutline : Palette::edge;
    const auto focused = invalid ? invalidOutline : Palette::amber;
    trimEditor.setColour (juce::TextEditor::outlineColourId, outline);
    trimEditor.setColour (juce::TextEditor::focusedOutlineColourId, focused);
    const auto hint = juce::String (invalid ? invalidTrimHint : trimHint);
    trimEditor.setTooltip (hint);
    trimEditor.setDescription (hint);

    // Back in the normal state, the remembered refused text is forgotten, so any later text counts
    // as a change.
    if (! invalid)
        invalidTrimText = {};
}

void LaneRack::cancelTrimEntry()
{
    trimEntryTarget = {};
    trimEditor.setVisible (false);
    showTrimEntryHint (false);
}

// Returns true when the entry is closed: nothing was open, the text was unchanged, or the trim was
// written. Returns false when the target has gone, the text is refused, or the gesture could not
// begin.
bool LaneRack::commitTrimEntry()
{
    if (! trimEditor.isVisible())
        return true;

    if (! processor.getRegistry().isHandleValid (trimEntryTarget))
    {
        cancelTrimEntry();
        return false;
    }

    const auto text = trimEditor.getText();

    // Unchanged text writes nothing, so opening and closing the box never rounds the trim to two
    // decimals.
    if (text == trimEntryText)
    {
        cancelTrimEntry();
        return true;
    }

    const auto parsed = kestrel7::ui::parseNumberWithUnit (text, "dB");

    // Written so that a NaN fails the range check as well.
    if (! parsed || ! (*parsed >= -trimRangeDb && *parsed <= trimRangeDb))
    {
        // A refused text keeps the editor open with the warning. onTextChange clears the warning
        // once the text changes.
        invalidTrimText = text;
        showTrimEntryHint (true);
        return false;
    }

    const auto target = trimEntryTarget;
    // The editor is closed before the write, so callbacks run by the write find no open entry.
    cancelTrimEntry();

    const juce::WeakReference<LaneRack> alive (this);

    // The value goes in as one begin, write and end. moveTo clamps it, but the range check above
    // has already passed it.
    if (! trimGesture.begin (target) || alive == nullptr)
        return false;

    trimGesture.moveTo (*parsed);

    if (alive == nullptr)
        return true;

    trimGesture.end();

    if (alive != nullptr)
        repaint();

    return true;
}
