/*
 * Builds a Channel instance's window: the TONE, COMP and OUTPUT knobs, the M and S buttons, the
 * group chip and mode switch, a lane rack, and a meter panel showing the instance's name and
 * level. Layout::of turns a width and height into every rectangle, with no side effects, and
 * resized stores those rectangles in the members that paint and paintBackdrop read. Each tick
 * polls the processor's instance slot (group, solo, peaks, name) without a lock, eases the meter,
 * and repaints only the panel when its rounded reading or name changed. Three entrance groups fade
 * and slide in: the header (0), the lane strip (1) and the knob row (2).
 */
#include "editor/views/ChannelView.h"

#include "editor/look/Header.h"
#include "editor/widgets/KnobSpecs.h"
#include "editor/widgets/Meters.h"

#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"

#include "kestrel7/glass/Drawing.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

#include <cmath>
#include <cstring>

namespace
{
using kestrel7::glass::Palette;
using onyx::widgets::ExactKnob;
using onyx::widgets::meterFloorDb;

// Three element groups enter in turn: the header, the lane strip, the knob row.
constexpr int elementGroups = 3;

// Header and knob row, in pixels.
constexpr int margin = 14;
constexpr int headerHeight = 38;
constexpr int knobRowHeight = 128;
constexpr int maxKnobWidth = 110;
constexpr int maxPanelWidth = 200;
constexpr int maxPanelHeight = 92;
// A meter panel at most this wide stacks the chip, name and readout; a wider one puts the chip and
// readout side by side.
constexpr int widestNarrowPanel = 149;
constexpr int chipWidth = 64;
constexpr int chipHeight = 16;
constexpr float panelCorner = 10.0f;

// The index follows the order listed below (0 TONE up to 6 mode switch); the strings are built
// once, on the first call.
const juce::String& tooltip (int index)
{
    // TONE, COMP, OUTPUT, M, S, group chip, mode switch.
    static const juce::String texts[] = {
        juce::String::fromUTF8 ("TONE \xe2\x80\x94 transformer saturation; 0-100 %, scaled by the Bus ALL SATURATION. Double-click resets"),
        juce::String::fromUTF8 ("COMP \xe2\x80\x94 gentle 1.5:1 into the onyx; slow attack, fast release, max 6 dB. 0 = exact bypass"),
        juce::String::fromUTF8 ("OUTPUT \xe2\x80\x94 channel trim; \xc2\xb1"
                                "12 dB, the Bus TRACKS view can ride it remotely. Double-click resets"),
        juce::String::fromUTF8 ("MUTE \xe2\x80\x94 cuts this Channel's own audio; 10 ms fade, click-free"),
        juce::String::fromUTF8 ("SOLO \xe2\x80\x94 solo within the group; every other Onyx Channel ducks. Session state, never automated"),
        juce::String::fromUTF8 ("GROUP \xe2\x80\x94 this instance's console (1-8); one group = one desk. The menu also holds OPTIONS"),
        juce::String::fromUTF8 ("MODE \xe2\x80\x94 CHANNEL on every track, BUS on the master; one Bus per group"),
    };
    return texts[index];
}

// Index 0, 1 and 2 pick the TONE, COMP and OUTPUT specs, the same order the constructor and
// tooltip use.
ExactKnob makeKnob (juce::AudioProcessorValueTreeState& state, int index)
{
    const auto& spec = onyx::widgets::channelKnobSpecs()[(size_t) index];
    return ExactKnob (state, spec.parameterId, spec.label, spec.defaultValue, spec.feel, spec.compact);
}

// A rectangle whose negative sizes, from a window too small for the layout, become 0.
juce::Rectangle<int> rect (int x, int y, int w, int h)
{
    // For example, rect (14, 7, -5, 10) gives a 0 x 10 rectangle at (14, 7), so later
    // intersections and isEmpty checks stay meaningful.
    return { x, y, juce::jmax (0, w), juce::jmax (0, h) };
}
} // namespace

//==============================================================================
ChannelView::ChannelView (OnyxSummingAudioProcessor& p)
    : displayName (juce::String (fallbackName).toUpperCase()),
      meterDb (meterFloorDb),
      meterKey (juce::roundToInt (meterFloorDb * 10.0f)),
      processor (p),
      rack (p, false),
      toneKnob (makeKnob (p.parameters, 0)),
      compKnob (makeKnob (p.parameters, 1)),
      outputKnob (makeKnob (p.parameters, 2)),
      muteButton ("M"),
      soloButton ("S")
{
    setOpaque (false);
    addAndMakeVisible (rack);

    // OUTPUT gives way to a Bus riding the trim, and takes it back when the user edits here.
    outputKnob.setEditPredicate ([this] { return isTrimFreeForLocalEdit(); });
    outputKnob.onEditStart = [this] { takeTrimFromRemote(); };

    // Pairs knobs()[i] with spec i and tooltip i, so knobs() must list TONE, COMP and OUTPUT in
    // spec order.
    for (int i = 0; i < 3; ++i)
    {
        auto& knob = *knobs()[(size_t) i];
        knob.slider.setTextValueSuffix (onyx::widgets::channelKnobSpecs()[(size_t) i].suffix);
        knob.slider.setTooltip (tooltip (i));
        knob.slider.setRepaintsOnMouseActivity (true);
        addAndMakeVisible (knob);
    }

    muteButton.setClickingTogglesState (true);
    muteButton.setTooltip (tooltip (3));
    // The attachment ties the button to the mute parameter both ways, so host automation moves the
    // button and clicks reach the host.
    muteAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (p.parameters, onyx::ids::mute, muteButton);
    addAndMakeVisible (muteButton);

    // S shows the slot's solo, which the Bus rack can change too; a click asks the processor.
    soloButton.setClickingTogglesState (false);
    soloButton.setTooltip (tooltip (4));
    soloButton.onClick = [this] { toggleSolo(); };
    addAndMakeVisible (soloButton);

    groupChip.setTooltip (tooltip (5));
    // A fresh handler is made each time the menu opens, so it captures the instance as it is at
    // that moment.
    groupChip.makeMenuHandler = [this] { return makeGroupMenuHandler(); };
    groupChip.addExtraItems = [this] (juce::PopupMenu& menu) {
        // Copies the function before calling it; when no options callback is set, no extra items
        // are added.
        if (auto items = optionsItems)
            items (menu);
    };
    addAndMakeVisible (groupChip);

    modeSwitch.setTooltip (tooltip (6));
    modeSwitch.onModeChosen = [this] (bool isBus) { onModeChosen (isBus); };
    // The Channel view always starts with the switch on the CHANNEL side.
    modeSwitch.setBus (false);
    addAndMakeVisible (modeSwitch);

    // Added last, so the veil sits in front of every other child.
    addAndMakeVisible (veil);

    entrance.count = elementGroups;
    entrance.state = Entrance::armed;
    // Called here so the controls take the entrance's starting fade and offset before the first
    // tick.
    applyEntrance();
}

ChannelView::~ChannelView() = default;

//==============================================================================
bool ChannelView::isTrimFreeForLocalEdit()
{
    const auto slot = processor.getSlotIndex();

    // An instance without a registry slot has no Bus that could ride its trim, so a local edit is
    // always allowed.
    if (slot < 0)
        return true;

    auto& registry = processor.getRegistry();
    return registry.isHandleIdle (registry.readHandle (slot));
}

void ChannelView::takeTrimFromRemote()
{
    auto& registry = processor.getRegistry();
    registry.endGestureForHandle (registry.readHandle (processor.getSlotIndex()));
}

void ChannelView::toggleSolo()
{
    // Reads the processor's current solo state and asks for the opposite, so S and the Bus rack
    // both act on the same value.
    processor.setSoloed (! processor.isSoloed());
}

void ChannelView::onModeChosen (bool isBus)
{
    // Mode 1 is BUS and mode 0 is CHANNEL.
    processor.setMode (isBus ? 1 : 0);
}

onyx::widgets::GroupChip::MenuHandler ChannelView::makeGroupMenuHandler()
{
    const auto handle = processor.getRegistry().readHandle (processor.getSlotIndex());
    const auto counter = processor.stateChangeCounter.load();

    // The SafePointer turns null if the view is deleted while the menu is open, and the handler
    // then does nothing.
    return [safe = juce::Component::SafePointer<ChannelView> (this), handle, counter] (int groupNumber) {
        if (safe == nullptr)
            return;

        auto& p = safe->processor;

        // The menu may have stayed open while another editor or the host changed the instance.
        const auto unchanged = handle.slot >= 0 ? p.getRegistry().isHandleValid (handle)
                                                : p.stateChangeCounter.load() == counter;

        // With a slot, the captured handle must still be valid; without one, the state-change
        // counter must not have moved. For example, if the counter was 5 when the menu opened and
        // a reload made it 6, the choice is dropped.
        if (unchanged)
            p.setGroup (groupNumber);
    };
}

void ChannelView::abandonLocalEdits()
{
    // Only OUTPUT abandons its edit here; TONE and COMP are left as they are.
    outputKnob.abandonEdit();
}

bool ChannelView::settleEdits()
{
    // Settles all three knobs through the shared helper, which returns its result to the caller.
    return onyx::widgets::abandonEdits (*this, knobs());
}

juce::Slider* ChannelView::primarySlider()
{
    return &toneKnob.slider;
}

//==============================================================================
void ChannelView::tick (float dtMs)
{
    // Syncing the rack can end with this view deleted, so the check after it returns before any
    // member is touched.
    const juce::Component::SafePointer<ChannelView> safe (this);

    advanceEntrance (dtMs);
    rack.syncFromRegistry();

    if (safe == nullptr)
        return;

    modeSwitch.easeStep();

    const auto& s = processor.instanceSlot();
    // The slot stores the group zero-based and the chip shows it one-based: stored 0 shows as 1.
    const auto group = (int) s.group.load (std::memory_order_relaxed) + 1;

    if (groupChip.getGroup() != group)
        groupChip.setGroup (group);

    soloButton.setToggleState (s.soloed.load (std::memory_order_relaxed) != 0, juce::dontSendNotification);
    setRoomDim (rack.getSoloDim());

    // "peak > 0" is false for NaN too, so a broken reading shows as silence.
    const auto peak = std::max (s.peakLeft.load (std::memory_order_relaxed), s.peakRight.load (std::memory_order_relaxed));
    // Converts the louder channel's peak to dB and clamps it to the floor. For example, a peak of
    // 0.5 gives about -6.02 dB.
    const auto db = peak > 0.0f ? std::max (meterFloorDb, 20.0f * std::log10 (peak)) : meterFloorDb;
    // Closes a fixed fraction of the gap each frame, using meterRise while the level climbs and
    // meterFall while it drops; the step is not scaled by dtMs.
    meterDb += (db - meterDb) * (db > meterDb ? meterRise : meterFall);

    // The name is compared as bytes, so that a frame without a new name allocates nothing.
    char name[64] {};
    onyx::group::Registry::readSlotName (s, name);
    // The key is the meter in tenths of a dB, so -6.02 dB gives -60; frames whose key and name
    // stay the same cause no repaint.
    const auto key = juce::roundToInt (std::max (meterDb, meterFloorDb) * 10.0f);
    const auto nameChanged = std::strcmp (name, shownName.data()) != 0;

    if (nameChanged)
    {
        // Copies all 64 bytes, terminator included, so the next strcmp compares against exactly
        // this name.
        std::copy (std::begin (name), std::end (name), shownName.begin());
        // An empty slot name shows the fallback name instead.
        displayName = (name[0] != 0 ? juce::String::fromUTF8 (name) : juce::String (fallbackName)).toUpperCase();
    }

    // Only the panel is repainted, and only when what it shows changed.
    if (nameChanged || key != meterKey)
    {
        meterKey = key;
        // The panel is clipped to the view, and an empty result (a tiny window) skips the repaint.
        const auto area = meterArea.getIntersection (getLocalBounds());

        if (! area.isEmpty())
            repaint (area);
    }
}

void ChannelView::applyEntrance()
{
    // At progress 0 the offset is the full entrance slide; at progress 1 it is 0.
    const auto slide = [this] (float p) { return (1.0f - p) * entrance.slide; };

    const auto p0 = entrance.groupProgress (0);
    onyx::applyFadeSlide (groupChip, p0, slide (p0));
    onyx::applyFadeSlide (modeSwitch, p0, slide (p0));

    const auto p1 = entrance.groupProgress (1);
    onyx::applyFadeSlide (rack, 1.0f, slide (p1)); // the rack fades its own parts
    rack.setEntranceFades (entranceProgress(), p1);

    const auto p2 = entrance.groupProgress (2);

    for (auto* knob : knobs())
        onyx::applyFadeSlide (*knob, p2, slide (p2));

    onyx::applyFadeSlide (muteButton, p2, slide (p2));
    onyx::applyFadeSlide (soloButton, p2, slide (p2));
}

//==============================================================================
ChannelView::Layout ChannelView::Layout::of (int w, int h) noexcept
{
    Layout out;
    // Inner width. For example, w = 400 gives b = 372, and the example continues below with h =
    // 300.
    const auto b = juce::jmax (0, w - 2 * margin);

    // Header: the mode switch at the right, the group chip 8 px to its left.
    const auto h1 = juce::jmin (h, headerHeight);
    // Header controls get 7 px above and below: with h1 = 38, c = 24.
    const auto c = juce::jmax (0, h1 - 14);
    const auto m = juce::jmin (b, 132);
    // The mode switch is up to 132 px wide at the right: x = 14 + 372 - 132 = 254.
    out.modeSwitch = rect (margin + b - m, 7, m, c);
    auto r = b - m;
    r -= juce::jmin (r, 8);
    const auto g = juce::jmin (r, 86);
    // r = 240, less the 8 px gap = 232; g = 86, so the chip sits at x = 160.
    out.groupChip = rect (margin + r - g, 7, g, c);

    // The lane strip fills what the header and the knob row leave.
    const auto k = juce::jmin (h - h1, knobRowHeight);
    // The knob row takes up to 128 px of what the header leaves, and the rack fills the rest: at h
    // = 300 the rack starts at y 42 and is 126 px high.
    out.rack = rect (margin, h1 + 4, b, h - h1 - k - 8);

    // TONE and COMP at the left, OUTPUT at the right, the meter panel in the gap.
    const auto y = h - k + 10;
    const auto kh = k - 20 >= 1 ? k - 20 : 0;
    // q = min (372 / 4 - 8, 110) = 85. Then t = u = o = 85 and e = 202, so OUTPUT sits at x = 301
    // and the gap left for the meter is d = 117.
    const auto q = juce::jmin (b / 4 - 8, maxKnobWidth);
    const auto t = juce::jmin (b, q);
    const auto u = juce::jmin (b - t, q);
    const auto e = b - t - u;
    const auto o = juce::jmin (e, q);
    out.tone = rect (margin, y, t, kh);
    out.comp = rect (margin + t, y, u, kh);
    out.output = rect (margin + t + u + e - o, y, o, kh);
    const auto d = e - o;

    const auto mw = juce::jmin (d - 12, maxPanelWidth);
    const auto mh = juce::jmin (kh, maxPanelHeight);
    const auto mx = margin + t + u + (d - mw) / 2;
    const auto my = y + (kh - mh) / 2;
    // With d = 117, mw = 105, mh = 92, mx = 190 and my = 190. That is at most 149, so the panel is
    // narrow.
    out.meterArea = rect (mx, my, mw, mh);
    out.narrowPanel = mw <= widestNarrowPanel;

    int x0, v, y1, rest;

    if (! out.narrowPanel)
    {
        // Wide: chip and readout side by side, the name under them.
        x0 = mx + 10;
        v = juce::jmax (0, mw - 20);
        const auto y0 = my + 7;
        const auto a = juce::jmax (0, mh - 14);
        out.chip = rect (x0, y0, juce::jmin (v, chipWidth), juce::jmin (a, chipHeight));
        out.readout = rect (x0 + out.chip.getWidth() + 6, y0, v - out.chip.getWidth() - 6, out.chip.getHeight());
        out.name = rect (x0, y0 + out.chip.getHeight(), v, juce::jmin (a - out.chip.getHeight(), 18));
        y1 = out.name.getBottom();
        rest = a - out.chip.getHeight() - out.name.getHeight();
    }
    else
    {
        // Narrow: chip, name and readout stacked.
        x0 = mx + 7;
        v = juce::jmax (0, mw - 14);
        const auto f = juce::jmax (0, mh - 10);
        const auto ch = juce::jmin (f, chipHeight);
        // The chip keeps its full 64 x 16 size, centred across v; when f is under 16 it is moved
        // up by half the shortfall.
        out.chip = rect ((v - chipWidth) / 2 + x0, f < chipHeight ? my + 5 + (f - chipHeight) / 2 : my + 5, chipWidth, chipHeight);
        const auto nh = juce::jmin (f - ch, 16);
        out.name = rect (x0, my + ch + 5, v, nh);
        const auto rh = juce::jmin (f - ch - nh, 18);
        out.readout = rect (x0, my + ch + nh + 5, v, rh);
        y1 = out.readout.getBottom();
        // In the example, f = 82, the chip, name and readout take 16, 16 and 18 px, y1 = 245 and
        // rest = 32.
        rest = f - ch - nh - rh;
    }

    // M and S side by side under the texts, centred together.
    const auto bx = x0 + (v - 70) / 2;
    const auto bh = juce::jmin (rest - 2, 26);
    const auto by = y1 + (rest - bh) / 2;
    out.mute = rect (bx, by, 30, bh);
    out.solo = rect (bx + 40, by, 30, bh);

    // A socket around each dial: below the caption, clear of the value box.
    const juce::Rectangle<int> knobAreas[] = { out.tone, out.comp, out.output };

    for (size_t i = 0; i < out.sockets.size(); ++i)
    {
        const auto& kb = knobAreas[i];
        const auto l = juce::jmin (kb.getHeight(), 15);
        // l is the caption height (up to 15) and dh is what is left after a value box of up to 20
        // px. For a knob of 85 x 108, l = 15 and dh = 73.
        const auto dh = kb.getHeight() - l - juce::jmin (kb.getHeight() - l, 20);
        const auto z = juce::jmin (dh, kb.getWidth()) + 6;
        // The socket is a square of side min (dh, width) + 6, centred on the dial: 79 px in the
        // example. Sockets are indexed in step with knobAreas.
        out.sockets[i] = juce::Rectangle<int> (kb.getX() + kb.getWidth() / 2 - z / 2, kb.getY() + l + dh / 2 - z / 2, z, z).toFloat();
    }

    return out;
}

void ChannelView::resized()
{
    const auto layout = Layout::of (getWidth(), getHeight());

    modeSwitch.setBounds (layout.modeSwitch);
    groupChip.setBounds (layout.groupChip);
    rack.setBounds (layout.rack);
    toneKnob.setBounds (layout.tone);
    compKnob.setBounds (layout.comp);
    outputKnob.setBounds (layout.output);
    muteButton.setBounds (layout.mute);
    soloButton.setBounds (layout.solo);
    // The panel rectangles are kept in members because paint and paintBackdrop draw from them
    // between layouts.
    meterArea = layout.meterArea;
    chipRect = layout.chip;
    readoutRect = layout.readout;
    nameRect = layout.name;
    socketRects = layout.sockets;

    // Dimming for a solo never darkens the lane strip, which shows who is soloed.
    veil.setBounds (getLocalBounds());
    // The veil covers the whole view except the rack's bounds.
    veil.hole = rack.getBounds();

    rebuildBackdrop (Palette::ember, 0.5f, 0.7f);
}

void ChannelView::paint (juce::Graphics& g)
{
    paintBackdropImage (g, Palette::backdrop);

    const auto p0 = entrance.groupProgress (0);
    // The header runs 14 px in from each side and is at most 38 px high, fading and sliding with
    // group 0.
    const auto header = juce::Rectangle<float> (14.0f, 0.0f, (float) juce::jmax (0, getWidth() - 28),
                                                (float) juce::jmax (0, juce::jmin (getHeight(), headerHeight)));
    onyx::paintHeader (g, header.translated (0.0f, (1.0f - p0) * entrance.slide), p0, {});

    // An empty chip means the window is too small for the panel, so the chip, readout and name are
    // not drawn.
    if (chipRect.isEmpty())
        return;

    const auto a = entrance.groupProgress (2);
    // Restores the transform when paint returns, so the knob-row slide does not leak into later
    // drawing.
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::translation (0.0f, (1.0f - a) * entrance.slide));

    const auto chip = chipRect.toFloat();
    // Every panel colour is scaled by the knob row's progress a, so the texts fade in with the
    // knobs.
    g.setColour (Palette::ember.withMultipliedAlpha (0.1f * a));
    g.fillRoundedRectangle (chip, chip.getHeight() * 0.5f);
    const auto outline = chip.reduced (0.5f);
    g.setColour (Palette::ember.withMultipliedAlpha (0.55f * a));
    g.drawRoundedRectangle (outline, outline.getHeight() * 0.5f, 1.0f);
    g.setColour (Palette::ember.withMultipliedAlpha (0.95f * a));
    g.setFont (kestrel7::glass::makeFont (9.5f, true).withExtraKerningFactor (0.08f));
    g.drawText ("CHANNEL", chipRect, juce::Justification::centred, false);

    const auto readoutColour = Palette::ember.brighter (0.35f);
    // Uses the Bus meter's readout text, so both views format a level the same way.
    kestrel7::glass::drawValueReadout (g, readoutRect.toFloat(), onyx::widgets::BusMeter::readoutText (meterDb), "dB",
                                       readoutColour.withAlpha (readoutColour.getFloatAlpha() * a), 0.3f);

    g.setColour (Palette::textBright.withMultipliedAlpha (a));
    g.setFont (kestrel7::glass::makeFont (10.5f, true).withExtraKerningFactor (0.14f));
    // A name too long for its box is shortened with an ellipsis.
    g.drawText (displayName, nameRect, juce::Justification::centred, true);
}

void ChannelView::paintBackdrop (juce::Graphics& g)
{
    // A window too small for the panel draws neither the panel nor the sockets.
    if (meterArea.isEmpty())
        return;

    const auto area = meterArea.toFloat();
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (area, panelCorner);
    onyx::paintInsetPanel (g, area, panelCorner, 0.06f);
    onyx::paintGlowLine (g, area, panelCorner, Palette::ember, 0.08f);

    // A faint light edge at the top and a shadow edge at the bottom.
    g.setColour (Palette::white.withAlpha ((juce::uint8) 8));
    g.drawLine (area.getX() + 7.0f, area.getY() + 2.3f, area.getRight() - 7.0f, area.getY() + 2.3f, 1.0f);
    g.setColour (Palette::black.withAlpha ((juce::uint8) 46));
    g.drawLine (area.getX() + 7.0f, area.getBottom() - 1.5f, area.getRight() - 7.0f, area.getBottom() - 1.5f, 1.0f);

    // Sockets squeezed to zero width or height by a small window are skipped.
    for (const auto& socket : socketRects)
        if (socket.getWidth() > 0.0f && socket.getHeight() > 0.0f)
            onyx::paintKnobSocket (g, socket);
}
