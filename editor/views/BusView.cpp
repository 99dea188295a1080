/*
 * Builds the Bus page of the editor: a header with the mode switch, group chip, A/B, copy, presets
 * and a warning when several Bus instances share a group; the rack of Channel lanes; and rows of
 * knobs, meters and module lamps bound to processor parameters. The constructor wires tooltips,
 * attachments and callbacks. tick runs each frame: it eases the meters towards readings taken on
 * the previous frame, follows mode, group, program and state changes, and lays the view out again
 * when the lane count changes. resized places every child by integer arithmetic and records the
 * panel areas that paintBackdrop draws, while paint adds the header and captions. Knob edits in
 * progress are settled before A/B switches, preset loads, group-independent program choices and
 * destruction.
 */
#include "editor/views/BusView.h"

#include "editor/look/BackdropDrawing.h"
#include "editor/look/Header.h"
#include "editor/widgets/KnobSpecs.h"

#include "editor/views/OnyxPresetConfig.h"
#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "engine/dsp/Constants.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

#include <cmath>
#include <tuple>

using kestrel7::glass::Palette;
using onyx::widgets::ExactKnob;

namespace
{
// Every view animates three element groups in: header, rack, controls.
constexpr int elementGroups = 3;

// The backdrop's accent and where its glow sits, as fractions of the width and the height.
const juce::Colour busAccent { 0xffffa033 };
// Passed to rebuildBackdrop at every layout.
constexpr float glowX = 0.5f;
constexpr float glowY = 0.55f;

// FLOOD's lift limits as the engine caps them, quoted by the tooltip.
constexpr double floodExpansionDb = onyx::dsp::kPushMaxReductionDb;
constexpr double floodEdgeLiftDb = onyx::dsp::kPushMaxLiftDb;

// The reading that drives each Bus meter, dB: silence and anything not positive read the floor.
float toDb (float linear) noexcept
{
    // Examples: 0.5 reads 20 * log10 (0.5), about -6.02 dB; 0, a negative value and NaN fail the
    // test and read the floor; 1e-9 gives -180 dB, then the floor if that is higher.
    return linear > 0.0f ? juce::jmax (20.0f * std::log10 (linear), onyx::widgets::meterFloorDb)
                         : onyx::widgets::meterFloorDb;
}

// Index into busKnobSpecs().
enum KnobIndex
{
    allSatIndex = 0,
    mixIndex,
    eqLowIndex,
    // The four EQ knobs take indices 2 to 5, so PUSH is 6, WIDTH 7, SPACE 8 and OUTPUT 9: the
    // order of knobs() and knobTooltips.
    pushIndex = eqLowIndex + 4,
    widthIndex,
    spaceIndex,
    outputIndex
};

ExactKnob makeKnob (OnyxSummingAudioProcessor& processor, int index)
{
    // The spec array is indexed in the same order as knobs(), so the constructor's loop pairs spec
    // i with knob i.
    const auto& spec = onyx::widgets::busKnobSpecs()[(size_t) index];
    return ExactKnob (processor.parameters, spec.parameterId, spec.label, spec.defaultValue, spec.feel, spec.compact);
}

// The tooltips are UTF-8: they carry em dashes and plus-minus signs.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Ten entries in the order of knobs(); the constructor indexes this by the same i.
const char* const knobTooltips[10] = {
    "ALL SATURATION — scales every Channel's Tone and the bus amp; 0-200 %, 0 = bit-clean",
    "MIX — parallel blend of the whole Bus chain; 0-100 %. Double-click = 100 %",
    "LOW 45 HZ — wide low shelf; ±6 dB. Double-click resets",
    "LOW MIDS 550 — wide bell at 550 Hz; ±6 dB. Double-click resets",
    "HIGH MIDS 3K — wide bell at 3 kHz; ±6 dB. Double-click resets",
    "AIR 22K — air shelf voiced at 22 kHz; ±6 dB. Double-click resets",
    "PUSH — opto bus glue; slow attack, fast release, capped at 3 dB. 0 = exact bypass",
    "WIDTH — side-only expansion above the 130 Hz mono floor; caps at 130 %. 0 = exact bypass",
    "SPACE — split-band harmonics; even warmth low, odd presence high. Seeded per instance, recall-safe",
    "OUTPUT — bus output trim; ±12 dB. Double-click resets",
};

// The lamps in the order EQ, PUSH, SPACE, WIDTH.
const char* const lampTooltips[4] = {
    "EQ — module in or out of the chain; bypass glides to an exact null, click-free",
    "PUSH — module in or out of the chain; bypass glides to an exact null, click-free",
    "SPACE — module in or out of the chain; bypass glides to an exact null, click-free",
    "WIDTH — module in or out; off is an exact bypass, the phase-safety switch",
};

juce::Font kernedFont (float height, bool bold, float kerning)
{
    return kestrel7::glass::makeFont (height, bold).withExtraKerningFactor (kerning);
}

juce::Colour scaledAlpha (juce::Colour c, float alpha)
{
    // Multiplies the colour's own alpha rather than replacing it, kept within 0..1.
    return c.withAlpha (juce::jlimit (0.0f, 1.0f, c.getFloatAlpha() * alpha));
}

juce::Rectangle<float> toFloat (int x, int y, int w, int h)
{
    // A negative width or height becomes zero, so a window too small for the layout gives empty
    // areas, not inverted ones.
    return { (float) x, (float) y, (float) juce::jmax (0, w), (float) juce::jmax (0, h) };
}

void place (juce::Component& c, int x, int y, int w, int h)
{
    // The same clamp for child bounds.
    c.setBounds (x, y, juce::jmax (0, w), juce::jmax (0, h));
}
} // namespace

//==============================================================================
BusView::BusView (OnyxSummingAudioProcessor& p)
    : processor (p),
      rack (p, true),
      allSatKnob (makeKnob (p, allSatIndex)),
      mixKnob (makeKnob (p, mixIndex)),
      eqKnobs { { makeKnob (p, eqLowIndex), makeKnob (p, eqLowIndex + 1), makeKnob (p, eqLowIndex + 2),
                  makeKnob (p, eqLowIndex + 3) } },
      pushKnob (makeKnob (p, pushIndex)),
      widthKnob (makeKnob (p, widthIndex)),
      spaceKnob (makeKnob (p, spaceIndex)),
      outputKnob (makeKnob (p, outputIndex)),
      presetController (onyx::makePresetConfig (p), this)
{
    // Opaque: paint fills every pixel from the backdrop image.
    setOpaque (true);

    const auto allKnobs = knobs();

    for (size_t i = 0; i < allKnobs.size(); ++i)
    {
        auto& slider = allKnobs[i]->slider;
        slider.setTextValueSuffix (onyx::widgets::busKnobSpecs()[i].suffix);
        slider.setTooltip (utf8 (knobTooltips[i]));
    }

    phaseCell.setTooltip (utf8 ("PHASE — stereo correlation of the bus output; +1 mono-safe, 0 wide, below 0 phase trouble"));
    levelCell.setTooltip (utf8 ("LEVEL — the summed level arriving at the Bus, pre-master; ticks at -24 / -12 / 0 dBFS"));
    preMasterMeter.setTooltip (utf8 ("PRE MASTER — the summed level into the Bus, over the 0 to -120 dBFS bars with peak hold"));

    for (int i = 0; i < (int) modulePowers.size(); ++i)
    {
        auto& lamp = modulePowers[(size_t) i];
        lamp.setTooltip (utf8 (lampTooltips[i]));

        // A lamp is bound only when its switch parameter exists; sendInitialUpdate sets the lamp
        // from the parameter straight away.
        if (auto* parameter = processor.parameters.getParameter (onyx::moduleSwitchParameterId (i)))
        {
            modulePowerAttachments[(size_t) i] = std::make_unique<juce::ButtonParameterAttachment> (*parameter, lamp, nullptr);
            modulePowerAttachments[(size_t) i]->sendInitialUpdate();
        }
    }

    floodSwitch.setTooltip (floodTooltip());

    if (auto* parameter = processor.parameters.getParameter (onyx::ids::flood))
    {
        floodAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, floodSwitch, nullptr);
        floodAttachment->sendInitialUpdate();
    }

    // The raw value read by tick for the PUSH glow; null when the parameter does not exist, which
    // tick checks.
    floodValue = processor.parameters.getRawParameterValue (onyx::ids::flood);

    groupChip.setTooltip (utf8 ("GROUP — this Bus's console (1-8); Channels in the group appear above. The menu also holds OPTIONS"));
    // A handler is made each time the menu opens, so it captures the slot handle and state counter
    // of that moment.
    groupChip.makeMenuHandler = [this] { return makeGroupMenuHandler(); };
    groupChip.addExtraItems = [this] (juce::PopupMenu& menu) {
        if (optionsItems)
            optionsItems (menu);
    };

    modeSwitch.setTooltip (utf8 ("MODE — CHANNEL on every track, BUS on the master; one Bus per group"));
    // Mode 1 is Bus, 0 Channel.
    modeSwitch.onModeChosen = [this] (bool isBus) { processor.setMode (isBus ? 1 : 0); };

    abButton.setTooltip (utf8 ("A/B — switches between two setting slots; the label shows the live slot"));
    abButton.onClick = [this] { toggleAB(); };
    copyButton.setTooltip (utf8 ("COPY — copies the live settings onto the other A/B slot"));
    copyButton.onClick = [this] { copyToOtherSlot(); };

    presetBox.setTooltip (utf8 ("PRESETS — factory Bus jobs (module lamps forced on, FLOOD off) and your own saved Bus settings; save, rename and delete your own from this menu"));
    presetBox.controller = &presetController;
    // The box asks this before a user action and gets whether pending edits were settled.
    presetBox.beforeUserAction = [this] { return beforePresetLoad(); };
    presetBox.onChange = [this] { onPresetBoxChange(); };

    // Save, rename and delete complete in their dialogs, after the menu has closed: the box
    // names the current preset as each one completes, and as a load does.
    presetController.onPresetLoaded = [this] (const juce::String&) { presetBox.showCurrentPreset(); };
    presetController.onPresetsChanged = [this] { presetBox.showCurrentPreset(); };
    // Fills the preset list and selects the current entry before the view is shown.
    refreshProgramList();

    addAndMakeVisible (rack);
    addAndMakeVisible (allSatKnob);
    addAndMakeVisible (mixKnob);
    addAndMakeVisible (phaseCell);
    addAndMakeVisible (levelCell);

    for (auto& knob : eqKnobs)
        addAndMakeVisible (knob);

    addAndMakeVisible (pushGlow);
    addAndMakeVisible (pushKnob);
    addAndMakeVisible (floodSwitch);
    addAndMakeVisible (widthKnob);
    addAndMakeVisible (spaceKnob);
    addAndMakeVisible (outputKnob);
    addAndMakeVisible (preMasterMeter);

    for (auto& lamp : modulePowers)
        addAndMakeVisible (lamp);

    addAndMakeVisible (groupChip);
    modeSwitch.setBus (true);
    addAndMakeVisible (modeSwitch);
    abButton.setButtonText ("A");
    addAndMakeVisible (abButton);
    copyButton.setButtonText ("COPY");
    addAndMakeVisible (copyButton);
    presetBox.setTextWhenNothingSelected ("PRESETS");
    addAndMakeVisible (presetBox);
    addAndMakeVisible (veil);

    entrance.count = elementGroups;
    entrance.state = Entrance::armed;
    // Armed with three groups and applied at once, so the header, rack and controls start faded
    // and slid before the first frame.
    applyEntrance();
}

BusView::~BusView()
{
    // Pending edits are settled first; then the callbacks that capture this are cleared, so the
    // box and controller cannot call into a destroyed view.
    settleEdits();
    presetBox.beforeUserAction = nullptr;
    presetBox.onChange = nullptr;
    presetController.onPresetLoaded = nullptr;
    presetController.onPresetsChanged = nullptr;
}

std::array<ExactKnob*, 10> BusView::knobs() noexcept
{
    return { &allSatKnob, &mixKnob, &eqKnobs[0], &eqKnobs[1], &eqKnobs[2], &eqKnobs[3],
             &pushKnob, &widthKnob, &spaceKnob, &outputKnob };
}

juce::String BusView::floodTooltip()
{
    // The total lift is printed with one decimal, the expansion with none and the edge lift with
    // one.
    return utf8 ("FLOOD — flips Push into an upward expander; lifts up to ")
           + juce::String (floodExpansionDb + floodEdgeLiftDb, 1) + " dB (" + juce::String (floodExpansionDb, 0)
           + " dB of expansion plus up to " + juce::String (floodEdgeLiftDb, 1)
           + " dB on transient edges) instead of gluing down. Click-free";
}

juce::String BusView::twoBusWarningText (int numberOfBuses)
{
    return juce::String (numberOfBuses) + " BUS INSTANCES IN THIS GROUP";
}

juce::Font BusView::twoBusWarningFont (const juce::String& text, float boxWidth)
{
    auto font = kernedFont (8.5f, true, 0.1f);
    const auto width = font.getStringWidthFloat (text);

    // A narrow window squeezes the letters rather than cutting the count or the words off; the
    // half pixel keeps the text layout's own rounding from cutting it after all.
    if (width > boxWidth && width > 0.0f)
        font.setHorizontalScale (juce::jmax (0.0f, boxWidth - 0.5f) / width);

    return font;
}

//==============================================================================
bool BusView::settleEdits()
{
    // Settles the edits on all ten knobs; the bool tells callers whether to go ahead.
    return onyx::widgets::abandonEdits (*this, knobs());
}

juce::Slider* BusView::primarySlider()
{
    return &pushKnob.slider;
}

bool BusView::beforePresetLoad()
{
    return settleEdits();
}

void BusView::toggleAB()
{
    // settleEdits and setUsingB call out of the view; the SafePointer keeps the label update from
    // touching a view deleted meanwhile.
    const SafePointer<BusView> alive (this);

    if (! settleEdits())
        return;

    processor.setUsingB (! processor.isUsingB());

    if (alive != nullptr)
        abButton.setButtonText (processor.isUsingB() ? "B" : "A");
}

void BusView::copyToOtherSlot()
{
    processor.copyCurrentToOther();
}

void BusView::onPresetBoxChange()
{
    const auto id = presetBox.getSelectedId();

    // Ids are program index + 1, so 0 (nothing selected) is ignored.
    if (id < 1)
        return;

    // A program is chosen only once the knob edits are settled; otherwise the choice is dropped.
    if (settleEdits())
        processor.chooseProgram (id - 1);
}

void BusView::refreshProgramList()
{
    // Cleared without notification, so onChange does not fire and load a program.
    presetBox.clear (juce::dontSendNotification);

    // Programs with empty names get no entry, but ids stay index + 1, so the numbering has gaps
    // instead of shifting.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        if (const auto name = processor.getProgramName (i); name.isNotEmpty())
            presetBox.addItem (name, i + 1);

    showCurrentSettings();
}

void BusView::showCurrentSettings()
{
    // Remembered so that tick can spot a program or state change made elsewhere.
    lastProgram = processor.getCurrentProgram();
    lastStateChange = processor.stateChangeCounter.load (std::memory_order_acquire);

    // The processor names the user preset its settings came from until a program or a state
    // load replaces them; while it does, the box names that preset or, when the name is
    // unknown, nothing.
    if (presetController.recallCurrentName())
    {
        // Id 0 clears the selection; the box then shows the recalled preset's name itself.
        presetBox.setSelectedId (0, juce::dontSendNotification);
        presetBox.showCurrentPreset();
    }
    else
    {
        presetBox.setSelectedId (lastProgram + 1, juce::dontSendNotification);
    }
}

std::function<void (int)> BusView::makeGroupMenuHandler()
{
    const auto slot = processor.getSlotIndex();
    // An instance with no slot gets an empty handle, whose slot is negative.
    const auto handle = slot >= 0 ? processor.getRegistry().readHandle (slot) : onyx::group::SlotHandle {};
    const auto counter = processor.stateChangeCounter.load();
    const SafePointer<BusView> view (this);

    return [view, handle, counter] (int choice) {
        if (view != nullptr)
            view->applyGroupChoice (handle, counter, choice);
    };
}

void BusView::applyGroupChoice (const onyx::group::SlotHandle& handle, std::int32_t counter, int choice)
{
    // With no slot, a choice applies only if no state change happened since the menu opened; with
    // a slot, only while its handle is still valid. A choice from a stale menu is dropped.
    const auto stillApplies = handle.slot < 0 ? processor.stateChangeCounter.load() == counter
                                              : processor.getRegistry().isHandleValid (handle);

    if (stillApplies)
        processor.setGroup (choice);
}

//==============================================================================
void BusView::tick (float dtMs)
{
    // The entrance and the rack's sync can run code that deletes this view; nothing of it is
    // touched after that.
    const SafePointer<BusView> alive (this);

    advanceEntrance (dtMs);
    rack.syncFromRegistry();

    if (alive == nullptr)
        return;

    modeSwitch.setBus (processor.getMode() == 1);
    modeSwitch.easeStep();

    // The displays move towards the targets read on the previous frame.
    // A meter that settled (a silent Bus) is not repainted: with many plug-in windows open, idle
    // ones then cost nothing to draw.
    {
        // Each display eases towards its target, and is repainted only if one of its shown values
        // changed.
        const auto before = std::make_tuple (phaseCell.fast, phaseCell.slow);
        phaseCell.advance();

        if (std::make_tuple (phaseCell.fast, phaseCell.slow) != before)
            phaseCell.repaint();
    }

    {
        const auto before = std::make_tuple (levelCell.levelDb, levelCell.peakDb);
        levelCell.advance();

        if (std::make_tuple (levelCell.levelDb, levelCell.peakDb) != before)
            levelCell.repaint();
    }

    {
        auto& m = preMasterMeter;
        const auto before = std::make_tuple (m.levelLeftDb, m.levelRightDb, m.inputDb, m.peakDb);
        m.advance();

        if (std::make_tuple (m.levelLeftDb, m.levelRightDb, m.inputDb, m.peakDb) != before)
            m.repaint();
    }

    pushGlow.advance();

    if (pushGlow.needsRepaint())
        pushGlow.repaint();

    // A lane coming or going moves every row under the rack. The children repaint where they
    // moved, but the cells, panels and captions around them are this view's own drawing and the
    // backdrop was rebuilt for the new layout: without a repaint of the whole view, a window
    // shows the old rows beside the new ones until it is exposed again.
    if (const auto lanes = (int) rack.getLanes().size(); lanes != lastLaneCount)
    {
        lastLaneCount = lanes;
        resized();

        if (alive == nullptr)
            return;

        repaint();
    }

    setRoomDim (rack.getSoloDim());

    const auto& slot = processor.instanceSlot();
    // The slot stores the group from 0; the chip shows it from 1.
    const auto group = (int) slot.group.load (std::memory_order_relaxed) + 1;

    if (groupChip.getGroup() != group)
        groupChip.setGroup (group);

    abButton.setButtonText (processor.isUsingB() ? "B" : "A");

    // New targets for the next frame.
    const auto correlation = processor.getBusCorrelation();
    // Finite readings are kept within -1..+1; other readings go to the cell as they are.
    phaseCell.target = std::isfinite (correlation) ? juce::jlimit (-1.0f, 1.0f, correlation) : correlation;
    const auto inputDb = toDb (processor.getBusInputPeak());
    levelCell.targetDb = inputDb;
    preMasterMeter.targetInputDb = inputDb;
    preMasterMeter.targetLeftDb = toDb (slot.peakLeft.load (std::memory_order_relaxed));
    preMasterMeter.targetRightDb = toDb (slot.peakRight.load (std::memory_order_relaxed));
    // A reading that is not finite must not stick in the glow's easing for ever.
    const auto reduction = std::abs (slot.gainReductionDb.load (std::memory_order_relaxed));
    // Example: a reduction of -1.5 dB gives 1.5 / 3 = 0.5; 6 dB is capped at 3 and gives 1; NaN or
    // infinity gives 0.
    pushGlow.warmTarget = std::isfinite (reduction) ? juce::jmin (reduction, 3.0f) / 3.0f : 0.0f;
    // FLOOD counts as on when its value is at least 0.5.
    pushGlow.floodTarget = floodValue != nullptr && floodValue->load (std::memory_order_relaxed) >= 0.5f ? 1.0f : 0.0f;

    // The PUSH knob's arc takes the glow's colour; rewritten only on a visible change.
    const auto warm = pushGlow.warm;
    const auto flood = pushGlow.flood;

    // A change of more than 0.02 in either value rewrites the properties and repaints the knob;
    // smaller drifts are skipped.
    if (std::abs (warm - lastSentWarm) > 0.02f || std::abs (flood - lastSentFlood) > 0.02f)
    {
        lastSentWarm = warm;
        lastSentFlood = flood;
        auto& sliderProperties = pushKnob.slider.getProperties();
        sliderProperties.set ("onyxPushWarm", (double) warm);
        sliderProperties.set ("onyxPushFlood", (double) flood);
        pushKnob.slider.repaint();
    }

    // A program or a state the host loads, on any thread, shows here; so does a state change
    // that replaced the settings without changing the program's number.
    if (processor.getCurrentProgram() != lastProgram
        || processor.stateChangeCounter.load (std::memory_order_acquire) != lastStateChange)
        showCurrentSettings();

    const auto count = (int) processor.instanceGroup().busCount.load (std::memory_order_relaxed);
    const auto warn = count > 1;
    // A new count matters only while the warning shows: 2 to 3 redraws it, 1 to 0 does not.
    const auto shownCountChanged = warn && count != busCount;
    busCount = count;

    // The warning's stretch of the header is redrawn when it appears, goes or shows a new count.
    if (warn != warnTwoBuses || shownCountChanged)
    {
        const auto before = warningArea;
        warnTwoBuses = warn;
        layoutHeader();
        // The header is drawn shifted by headerOffset, so the old and new warning areas are
        // shifted the same way before they are repainted.
        repaint (before.getUnion (warningArea).translated (0.0f, headerOffset).getSmallestIntegerContainer());
    }
}

void BusView::setUpdateChipShown (bool shown)
{
    // Nothing moves when the chip's visibility does not change.
    if (shown == updateChipShown)
        return;

    const auto before = warningArea;
    updateChipShown = shown;
    layoutHeader();

    // The children move and repaint themselves; only the warning text is this view's own drawing,
    // so it is repainted only when shown.
    if (warnTwoBuses)
        repaint (before.getUnion (warningArea).translated (0.0f, headerOffset).getSmallestIntegerContainer());
}

void BusView::layoutHeader()
{
    // Laid out by arithmetic, so that every part (and the editor's update chip) has a place of
    // its own at every width.
    const auto header = onyx::BusHeaderLayout::of (getWidth(), getHeight(), updateChipShown, warnTwoBuses);
    modeSwitch.setBounds (header.modeSwitch);
    groupChip.setBounds (header.groupChip);
    abButton.setBounds (header.abButton);
    copyButton.setBounds (header.copyButton);
    presetBox.setBounds (header.presetBox);
    warningArea = header.warning.toFloat();
}

//==============================================================================
void BusView::resized()
{
    const SafePointer<BusView> alive (this);
    ++layoutCount;

    const auto W = getWidth();
    const auto H = getHeight();

    // The meter's readout follows the window's size within bounds.
    const auto meterScale = juce::jlimit (0.72f, 1.15f, juce::jmin ((float) H / 800.0f, (float) W / 1060.0f));

    if (std::abs (meterScale - preMasterMeter.scale) > 0.001f)
    {
        preMasterMeter.scale = meterScale;
        preMasterMeter.repaint();
    }

    // Inner width, a 16 px margin each side.
    const auto iw = juce::jmax (0, W - 32);
    const auto th = juce::jmin (H, onyx::BusHeaderLayout::fullHeight);
    layoutHeader();

    // Rack: everything above 380 px of controls, at least 120 px; with few lanes it gives the
    // spare room to the equaliser row (up to 26 px) and the bottom row (up to 40 px more).
    const auto avail = juce::jmax (0, H - th - 16);
    // Example: 600 px available gives a 220 px rack; 450 px leaves only 70 and the rack takes its
    // minimum of 120.
    auto rh = avail - 380 > 120 ? avail - 380 : 120;
    auto extra = 0;

    if (const auto n = (int) rack.getLanes().size(); n >= 1)
    {
        // Each lane is given 64 px. Example: two lanes with rh 220 want 128, leaving 220 - 128 -
        // 24 = 68 spare; the EQ row gets min (34, 26) = 26 and the bottom row min (42, 40) = 40,
        // so the rack shrinks to 154.
        const auto want = (int) std::ceil ((double) n * 32.0 * 2.0);
        const auto spare = juce::jmax (0, rh - want - 24);
        extra = juce::jmin (spare / 2, 26);
        rh -= extra + juce::jmin (spare - extra, 40);
    }

    // The 120 px minimum never exceeds the room actually available.
    rh = juce::jmin (rh, avail);
    place (rack, 16, th + 8, iw, rh);

    // Placing the rack lays it out, which can run code that deletes this view.
    if (alive == nullptr)
        return;

    // What is left under the rack: a gap of up to 10 px, then the first row of up to 84 px.
    auto r = avail - rh;
    const auto gap = juce::jmin (r, 10);
    r -= gap;
    const auto rowH = juce::jmin (r, 84);
    auto y = th + 8 + rh + gap;
    r -= rowH;

    // First row: ALL SATURATION, PHASE, LEVEL, MIX.
    {
        // Four cells share the width less three 10 px gaps; remaining caps each step, so the row
        // never runs past iw. Example: iw 1000 gives four 242 px cells and 4 px to spare.
        const auto cw = (iw - 30) / 4;
        const auto cy = y + 6;
        const auto chh = juce::jmax (0, rowH - 6);
        auto remaining = iw;
        auto cx = 16;

        for (size_t i = 0; i < cellAreas.size(); ++i)
        {
            if (i > 0)
            {
                const auto g = juce::jmin (remaining, 10);
                remaining -= g;
                cx += g;
            }

            const auto w = juce::jmin (remaining, cw);
            cellAreas[i] = toFloat (cx, cy, w, chh);
            remaining -= w;
            cx += w;
        }

        const auto knobIn = [chh] (juce::Component& c, juce::Rectangle<float> cell) {
            // Each knob is inset 10 px at the sides and 20 px from the top, where paint writes its
            // caption.
            place (c, (int) cell.getX() + 10, (int) cell.getY() + 20, juce::jmax (0, (int) cell.getWidth() - 20),
                   juce::jmax (0, juce::jmax (0, chh - 12) - 14));
        };
        knobIn (allSatKnob, cellAreas[0]);
        knobIn (mixKnob, cellAreas[3]);
        phaseCell.setBounds (cellAreas[1].toNearestInt());
        levelCell.setBounds (cellAreas[2].toNearestInt());
        y += rowH;
    }

    // Meter column at the right, the lamp column left of it.
    const auto mwid = juce::jmin (iw, 156);
    auto left = iw - mwid;
    meterPanelArea = toFloat (16 + left, y, mwid, r);
    place (preMasterMeter, 16 + left, y + 10, mwid, juce::jmax (0, r - 10));
    // A 12 px gap, then a lamp column of up to 20 px; e is what the EQ header gets left of it.
    left -= juce::jmin (left, 12);
    const auto lc = juce::jmin (left, 20);
    const auto e = left - lc;

    // Equaliser row.
    const auto G = juce::jmin (r, 136 + extra);
    // The EQ lamp is centred in its column; when the row is under 18 px high it moves up by half
    // the shortfall.
    place (modulePowers[0], 16 + e + (lc - 18) / 2, y + (G < 18 ? G - 18 : 0) / 2, 18, 18);
    const auto hh = juce::jmin (G, 18);
    // The EQ header is 18 px high and stops 6 px short of the lamp column.
    eqHeaderArea = toFloat (16, y, e - juce::jmin (e, 6), hh);
    eqPanelArea = toFloat (16, y + hh, left, G - hh);
    r -= G;

    // The knobs' width inside the panels, 12 px in from each side; ex starts at 28 = 16 + 12.
    const auto J = juce::jmax (0, left - 24);
    {
        // Four knobs and three 12 px gaps; the last knob takes whatever remains. Example: J 701
        // gives K 166, so the first three take 166 and the last 167.
        const auto K = (J - 36) / 4;
        auto eqRest = J;
        auto ex = 28;
        const auto ey = (int) eqPanelArea.getY() + 7;
        const auto eh = juce::jmax (0, (int) eqPanelArea.getHeight() - 14);

        for (size_t i = 0; i < eqKnobs.size(); ++i)
        {
            if (i > 0)
            {
                const auto g = juce::jmin (eqRest, 12);
                eqRest -= g;
                ex += g;
            }

            const auto w = i + 1 < eqKnobs.size() ? juce::jmin (eqRest, K) : eqRest;
            place (eqKnobs[i], ex, ey, w, eh);
            eqRest -= juce::jmax (0, w);
            ex += juce::jmax (0, w);
        }
    }

    // Bottom row: PUSH (with its glow, lamp and FLOOD), WIDTH, SPACE, OUTPUT.
    {
        const auto b = juce::jmin (r, 8);
        const auto y2 = y + G + b;
        bottomPanelArea = toFloat (16, y2, left, r - b);
        const auto ky = y2 + 6;
        const auto kh = juce::jmax (0, r - b - 12);
        const auto Q = J / 4;
        // Each knob gets a quarter of J, capped by what the knobs before it left; U is the SPACE
        // knob's x, 28 + R + S.
        const auto R = juce::jmin (J, Q);
        const auto S = juce::jmin (J - R, Q);
        const auto U = R + S + 28;
        const auto V = juce::jmin (J - R - S, Q);
        const auto O = juce::jmin (J - R - S - V, Q);

        place (pushKnob, 28, ky, R, kh);
        // The glow reaches 16 px beyond the PUSH knob on each side and 10 px above its panel.
        place (pushGlow, 12, y2 - 10, R + 32, kh + 32);
        // Each lamp sits at the top right corner of its knob: PUSH, WIDTH, then SPACE.
        place (modulePowers[1], R + 10, ky, 18, 18);
        // FLOOD shares the PUSH knob's top left corner.
        place (floodSwitch, 28, ky, 56, 17);
        place (widthKnob, R + 28, ky, S, kh);
        place (modulePowers[3], U - 18, ky, 18, 18);
        place (spaceKnob, U, ky, V, kh);
        place (modulePowers[2], U + V - 18, ky, 18, 18);
        place (outputKnob, U + V, ky, O, kh);
    }

    // The circle under each large knob's dial.
    {
        const juce::Component* large[] = { &eqKnobs[0], &eqKnobs[1], &eqKnobs[2], &eqKnobs[3],
                                           &pushKnob, &widthKnob, &spaceKnob, &outputKnob };

        for (size_t i = 0; i < socketAreas.size(); ++i)
        {
            const auto k = large[i]->getBounds().toFloat();
            const auto top = juce::jmin (k.getHeight(), 15.0f);
            const auto body = k.getHeight() - top - juce::jmin (k.getHeight() - top, 20.0f);
            const auto d = juce::jmin (k.getWidth(), body) + 6.0f;
            // A socket leaves 15 px above for the label and 20 px below for the value. Example: a
            // 150 x 120 knob has a 85 px body and gets a 91 px circle centred in it.
            socketAreas[i] = { k.getX() + k.getWidth() / 2.0f - d / 2.0f, k.getY() + top + body / 2.0f - d / 2.0f, d, d };
        }
    }

    veil.setBounds (getLocalBounds());
    // The veil covers the whole view except the rack.
    veil.hole = rack.getBounds();
    // The backdrop image is rebuilt for each layout from the areas recorded above.
    rebuildBackdrop (busAccent, glowX, glowY);
}

//==============================================================================
void BusView::paint (juce::Graphics& g)
{
    // The settled rack covers the middle of its card: no backdrop is copied under it.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The rack's opaque part is skipped when the backdrop is copied, since the rack draws over it.
    const auto underRack = rack.isVisible() ? rack.getOpaqueArea (scale) + rack.getPosition() : juce::Rectangle<int>();
    paintBackdropImage (g, juce::Colour (0xff050608), underRack);

    const auto H = getHeight();
    const auto th = (float) juce::jmax (0, juce::jmin (H, 44));

    {
        juce::Graphics::ScopedSaveState state (g);
        // The header slides with the entrance's header group.
        g.addTransform (juce::AffineTransform::translation (0.0f, headerOffset));
        // The title keeps the header's 8 px gap to the group chip, which starts where its 170 px end.
        onyx::paintHeader (g, { 16.0f, 0.0f, 162.0f, th }, headerAlpha, "ONYX SUMMING");

        if (warnTwoBuses)
        {
            const auto text = twoBusWarningText (busCount);
            // The warning fades with the header, at most 85 % opaque.
            g.setColour (Palette::ember.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, headerAlpha * 0.85f)));
            g.setFont (twoBusWarningFont (text, warningArea.getWidth()));
            g.drawText (text, warningArea, juce::Justification::centredRight, true);
        }
    }

    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::translation (0.0f, labelOffset));
    g.setColour (scaledAlpha (Palette::textMuted, labelAlpha));
    g.setFont (kernedFont (9.5f, true, 0.12f));

    const auto caption = [&g] (const char* text, juce::Rectangle<float> cell) {
        // A cell squeezed to nothing gets no caption.
        if (cell.getWidth() <= 0.0f || cell.getHeight() <= 0.0f)
            return;

        // The caption is inset 12 px at the sides and 8 px from the top, at most 15 px high: the
        // room the knob's bounds leave above it.
        g.drawText (text,
                    juce::Rectangle<float> (cell.getX() + 12.0f, cell.getY() + 8.0f, juce::jmax (0.0f, cell.getWidth() - 24.0f),
                                            juce::jmin (15.0f, juce::jmax (0.0f, cell.getHeight() - 16.0f))),
                    juce::Justification::centredLeft, true);
    };
    caption ("ALL SATURATION", cellAreas[0]);
    caption ("MIX", cellAreas[3]);
}

void BusView::paintBackdrop (juce::Graphics& g)
{
    // Draws the panels recorded by resized; empty ones, from a window too small, are skipped.
    for (const auto& cell : cellAreas)
    {
        if (cell.isEmpty())
            continue;

        g.setColour (Palette::ink);
        g.fillRoundedRectangle (cell, 9.0f);
        g.setColour (Palette::panel);
        g.drawRoundedRectangle (cell.getX() + 0.5f, cell.getY() + 0.5f, juce::jmax (0.0f, cell.getWidth() - 1.0f),
                                juce::jmax (0.0f, cell.getHeight() - 1.0f), 9.0f, 1.0f);
        onyx::paintInsetPanel (g, cell, 9.0f, 0.05f);
    }

    for (const auto& area : { eqPanelArea, bottomPanelArea, meterPanelArea })
    {
        if (area.isEmpty())
            continue;

        g.setColour (Palette::surface);
        g.fillRoundedRectangle (area, 12.0f);
        onyx::paintInsetPanel (g, area, 12.0f, 0.06f);
        onyx::paintGlowLine (g, area, 12.0f, busAccent, 0.08f);
        // A faint highlight along each panel's top and a shade along its bottom, 8.5 px in from
        // the corners.
        g.setColour (Palette::white.withAlpha ((juce::uint8) 0x08));
        g.drawLine (area.getX() + 8.5f, area.getY() + 2.3f, area.getRight() - 8.5f, area.getY() + 2.3f, 1.0f);
        g.setColour (Palette::black.withAlpha ((juce::uint8) 0x2e));
        g.drawLine (area.getX() + 8.5f, area.getBottom() - 1.5f, area.getRight() - 8.5f, area.getBottom() - 1.5f, 1.0f);
    }

    if (! meterPanelArea.isEmpty())
    {
        const auto& m = meterPanelArea;
        // A radial glow centred 64 px below the meter panel's top and reaching 1.15 times the
        // panel's width, fading in three steps.
        const auto centre = juce::Point<float> (m.getCentreX(), m.getY() + 64.0f);
        const auto glow = busAccent.withBrightness (juce::jmin (1.0f, busAccent.getBrightness() * 1.55f));
        juce::ColourGradient gradient (glow.withAlpha ((juce::uint8) 0x21), centre, glow.withAlpha ((juce::uint8) 0),
                                       centre.translated (0.0f, 1.15f * m.getWidth()), true);
        gradient.addColour (0.3, glow.withAlpha ((juce::uint8) 0x10));
        gradient.addColour (0.6, glow.withAlpha ((juce::uint8) 0x05));
        g.setGradientFill (gradient);
        g.fillRect (m.getX() + 1.0f, m.getY() + 1.0f, juce::jmax (0.0f, m.getWidth() - 2.0f), juce::jmax (0.0f, m.getHeight() - 2.0f));
    }

    if (! eqHeaderArea.isEmpty())
    {
        const auto& a = eqHeaderArea;
        const auto font = kernedFont (9.5f, true, 0.18f);
        // The label's width is capped by the header area in a narrow window.
        const auto textW = juce::jmin (a.getWidth(), font.getStringWidthFloat ("EQ") + 2.0f);
        const auto textH = juce::jmax (0.0f, a.getHeight() - 3.0f);
        g.setColour (Palette::text);
        g.setFont (font);
        g.drawText ("EQ", juce::Rectangle<float> (a.getX(), a.getY(), textW, textH), juce::Justification::centredLeft, false);

        // The rule starts up to 8 px after the text and is drawn only when more than 1 px of it
        // fits.
        const auto ruleX = a.getX() + textW + juce::jmin (8.0f, a.getWidth() - textW);
        const auto ruleW = a.getRight() - ruleX;

        if (ruleW > 1.0f)
        {
            const auto ruleY = a.getY() + textH / 2.0f - 0.5f;
            g.setGradientFill (juce::ColourGradient (Palette::edge.withAlpha ((juce::uint8) 140), ruleX, ruleY,
                                                     busAccent.withAlpha ((juce::uint8) 76), a.getRight(), ruleY, false));
            g.fillRect (ruleX, ruleY, ruleW, 1.0f);
        }
    }

    for (const auto& socket : socketAreas)
        if (! socket.isEmpty())
            onyx::paintKnobSocket (g, socket);
}

void BusView::applyEntrance()
{
    // Progress 0 gives the full slide, 1 none.
    const auto offsetOf = [this] (float progress) { return (1.0f - progress) * entrance.slide; };
    const auto p0 = entrance.groupProgress (0);
    const auto p1 = entrance.groupProgress (1);
    const auto p2 = entrance.groupProgress (2);

    // Group 0 is the header, 1 the rack, 2 the controls and their captions.
    headerAlpha = p0;
    headerOffset = offsetOf (p0);
    labelAlpha = p2;
    labelOffset = offsetOf (p2);

    for (auto* c : std::initializer_list<juce::Component*> { &groupChip, &abButton, &copyButton, &presetBox, &modeSwitch })
        onyx::applyFadeSlide (*c, p0, headerOffset);

    // The rack itself stays fully opaque and only slides; its own fades come from
    // setEntranceFades.
    onyx::applyFadeSlide (rack, 1.0f, offsetOf (p1));
    rack.setEntranceFades (entranceProgress(), p1);

    for (auto* c : std::initializer_list<juce::Component*> {
             &allSatKnob, &phaseCell, &levelCell, &mixKnob, &eqKnobs[0], &eqKnobs[1], &eqKnobs[2], &eqKnobs[3],
             &modulePowers[0], &pushGlow, &pushKnob, &modulePowers[1], &floodSwitch, &widthKnob, &modulePowers[3],
             &spaceKnob, &modulePowers[2], &outputKnob, &preMasterMeter })
        onyx::applyFadeSlide (*c, p2, labelOffset);
}
