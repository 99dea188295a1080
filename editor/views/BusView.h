#pragma once

#include "editor/rack/LaneRack.h"
#include "editor/views/OnyxView.h"
#include "editor/widgets/ExactKnob.h"
#include "editor/widgets/GroupChip.h"
#include "editor/widgets/Meters.h"
#include "editor/widgets/ModeSwitch.h"
#include "editor/widgets/ModuleSwitches.h"

#include "tessel/presets/PresetComboBox.h"
#include "tessel/presets/PresetController.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class OnyxSummingAudioProcessor;

/** The window of the master instance: the header (mode switch, group chip, A/B, COPY, presets),
    the interactive lane rack of the group's Channels, the ALL SATURATION, PHASE, LEVEL and MIX
    row, the equaliser, the PUSH / WIDTH / SPACE / OUTPUT row with the module lamps, FLOOD and the
    PUSH glow, and the PRE MASTER meter.

    Everything it shows is polled once per frame from the processor and the group registry
    without a lock; every state change it makes (A/B, programs, presets) first settles the
    knobs' open edits so no host gesture is left open across it. Message thread only.
*/
class BusView : public onyx::OnyxView
{
public:
    explicit BusView (OnyxSummingAudioProcessor& processor);

    /** Settles open edits first, so no host gesture outlives the view. */
    ~BusView() override;

    //==============================================================================
    void tick (float dtMs) override;
    bool settleEdits() override;
    juce::Slider* primarySlider() override;
    void applyEntrance() override;
    void paintBackdrop (juce::Graphics&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** The result handler of a group menu opening now. It remembers the instance as it is at
        this moment, so a choice made after the instance was regrouped, changed mode or was
        reloaded does nothing; so does one made after the view was deleted.
    */
    std::function<void (int)> makeGroupMenuHandler();

    /** A/B: settles the edits, swaps the live slot, then shows the new slot's letter. */
    void toggleAB();

    /** COPY: the live settings become the other slot's; open edits are left alone. */
    void copyToOtherSlot();

    /** The preset box chose an item: a factory program loads once the edits settled. */
    void onPresetBoxChange();

    /** Lists the factory programs in the preset box and shows what the settings came from, silently. */
    void refreshProgramList();

    /** Shows silently what the settings came from: the user preset the processor names (nothing
        when it cannot be named), else the current factory program. */
    void showCurrentSettings();

    /** The preset box's guard before any user preset command: the edits settle first. */
    bool beforePresetLoad();

    //==============================================================================
    /** The view's geometry, as the last layout left it. */
    const std::array<juce::Rectangle<float>, 4>& getCellAreas() const noexcept { return cellAreas; }
    const std::array<juce::Rectangle<float>, 8>& getSocketAreas() const noexcept { return socketAreas; }
    juce::Rectangle<float> getEqHeaderArea() const noexcept { return eqHeaderArea; }
    juce::Rectangle<float> getEqPanelArea() const noexcept { return eqPanelArea; }
    juce::Rectangle<float> getBottomPanelArea() const noexcept { return bottomPanelArea; }
    juce::Rectangle<float> getMeterPanelArea() const noexcept { return meterPanelArea; }

    /** The Bus count behind the header warning, and whether the warning shows. */
    int getBusCount() const noexcept { return busCount; }
    bool isWarningOfTwoBuses() const noexcept { return warnTwoBuses; }

    /** Whether the editor's update chip shows: the header keeps the chip's place clear of the
        warning, side by side with it or above it. Lays out the header when it changes. */
    void setUpdateChipShown (bool shown);
    bool isUpdateChipShown() const noexcept { return updateChipShown; }

    /** The header text while more than one Bus shares the group ("2 BUS INSTANCES IN THIS GROUP"). */
    static juce::String twoBusWarningText (int numberOfBuses);

    /** The warning's font in a box of that width: 8.5 px bold with a little extra kerning,
        narrowed just enough for the whole text to fit when the box is shorter than the text.
    */
    static juce::Font twoBusWarningFont (const juce::String& text, float boxWidth);

    /** Where the warning is drawn, right-aligned: its own place in the header's free stretch
        between the preset box and the mode switch, clear of the update chip's (see
        onyx::BusHeaderLayout; before the entrance's offset).
    */
    juce::Rectangle<float> getWarningArea() const noexcept { return warningArea; }

    /** How many layouts ran (a measure for tests: lane changes must lay out once). */
    int getLayoutCount() const noexcept { return layoutCount; }

    /** The text the FLOOD switch shows as its tooltip, built from the lift limits. */
    static juce::String floodTooltip();

    //==============================================================================
    // The view's controls, in the order they are built and destroyed in reverse. Public so the
    // editor's tests and pictures can drive them as a user would.
    OnyxSummingAudioProcessor& processor;
    LaneRack rack;
    onyx::widgets::ExactKnob allSatKnob;
    onyx::widgets::ExactKnob mixKnob;
    onyx::widgets::PhaseCell phaseCell;
    onyx::widgets::LevelCell levelCell;
    std::array<onyx::widgets::ExactKnob, 4> eqKnobs; // low, low mids, high mids, air
    onyx::widgets::ExactKnob pushKnob;
    onyx::widgets::ExactKnob widthKnob;
    onyx::widgets::ExactKnob spaceKnob;
    onyx::widgets::ExactKnob outputKnob;
    onyx::widgets::PushGlow pushGlow;
    onyx::widgets::BusMeter preMasterMeter;
    std::array<onyx::widgets::ModulePower, 4> modulePowers; // EQ, PUSH, SPACE, WIDTH
    std::array<std::unique_ptr<juce::ButtonParameterAttachment>, 4> modulePowerAttachments;
    onyx::widgets::FloodSwitch floodSwitch;
    std::unique_ptr<juce::ButtonParameterAttachment> floodAttachment;
    std::atomic<float>* floodValue = nullptr; // raw "flood", read each frame for the glow
    onyx::widgets::GroupChip groupChip;
    onyx::widgets::ModeSwitch modeSwitch;
    juce::TextButton abButton;
    juce::TextButton copyButton;
    tessel::presets::PresetController presetController;
    tessel::presets::PresetComboBox presetBox;

    /** The ten knobs in settling order: ALL SATURATION, MIX, LOW .. AIR, PUSH, WIDTH, SPACE, OUTPUT. */
    std::array<onyx::widgets::ExactKnob*, 10> knobs() noexcept;

    /** The PUSH knob's glow values last written into its slider's properties. */
    float getLastSentWarm() const noexcept { return lastSentWarm; }
    float getLastSentFlood() const noexcept { return lastSentFlood; }

private:
    /** Places the header's controls and the warning for the view's size and what shows. */
    void layoutHeader();

    /** A group choice from a menu opened when the instance had `handle` and `counter`. */
    void applyGroupChoice (const onyx::group::SlotHandle& handle, std::int32_t counter, int choice);

    std::array<juce::Rectangle<float>, 4> cellAreas;   // ALL SATURATION, PHASE, LEVEL, MIX
    std::array<juce::Rectangle<float>, 8> socketAreas; // LOW .. AIR, PUSH, WIDTH, SPACE, OUTPUT
    juce::Rectangle<float> eqHeaderArea, eqPanelArea, bottomPanelArea, meterPanelArea;
    juce::Rectangle<float> warningArea;
    int lastProgram = 0;
    std::int32_t lastStateChange = 0;
    int lastLaneCount = 0;
    float lastSentWarm = -1.0f;
    float lastSentFlood = -1.0f;
    bool warnTwoBuses = false;
    bool updateChipShown = false;
    int busCount = 0;
    int layoutCount = 0;

    // Entrance of the painted header (group 0) and the painted cell labels (group 2).
    float headerAlpha = 1.0f, headerOffset = 0.0f;
    float labelAlpha = 1.0f, labelOffset = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusView)
};
