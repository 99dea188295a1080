#pragma once

#include "editor/rack/LaneRack.h"
#include "editor/views/OnyxView.h"
#include "editor/widgets/ExactKnob.h"
#include "editor/widgets/GroupChip.h"
#include "editor/widgets/ModeSwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class OnyxSummingAudioProcessor;

/** The window of a track instance (CHANNEL mode): a header with the logo, the group chip and the
    mode switch; the display-only lane strip of the group; and a row with the TONE, COMP and
    OUTPUT knobs around a meter panel with the output level, the lane name and the mute and solo
    buttons. Each frame it follows the instance's slot record (level, solo, group, name).

    OUTPUT edits the trim that a Bus's lane rack can ride remotely: a local edit first ends such
    a remote gesture, a remote gesture that begins drops the local edit, and a local edit is
    refused while a registry call into this instance is in flight. Message thread only.
*/
class ChannelView : public onyx::OnyxView
{
public:
    explicit ChannelView (OnyxSummingAudioProcessor& processor);
    ~ChannelView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    void tick (float dtMs) override;

    /** A peer began a remote trim gesture: OUTPUT's drag, step run and value box are dropped. */
    void abandonLocalEdits() override;

    /** Drops the edits of TONE, COMP and OUTPUT in turn; false when the view went meanwhile. */
    bool settleEdits() override;

    /** TONE's slider. */
    juce::Slider* primarySlider() override;

    void applyEntrance() override;

    /** The meter panel and the three knob sockets, into the cached backdrop. */
    void paintBackdrop (juce::Graphics&) override;

    //==============================================================================
    /** True while the instance is unregistered, else while its own slot handle is valid and no
        registry call into the instance is in flight. OUTPUT's edit predicate.
    */
    bool isTrimFreeForLocalEdit();

    /** Ends any remote trim gesture a Bus rack holds on this instance. OUTPUT calls it when its
        slider or value box begins a local edit.
    */
    void takeTrimFromRemote();

    /** S clicked: solos or unsolos the instance. */
    void toggleSolo();

    /** The mode switch was moved: the editor swaps the view on its next frame. */
    void onModeChosen (bool isBus);

    /** The group chip's menu handler, made as the menu opens: a choice applies only while the
        instance is still as it was then (same slot handle, or, while unregistered, the same
        state counter) and the view still exists.
    */
    onyx::widgets::GroupChip::MenuHandler makeGroupMenuHandler();

    //==============================================================================
    /** Where everything sits in a view of a given size: a pure function of the size, so the
        layout can be checked without a window. Sizes too small for a part give it 0, never less.
    */
    struct Layout
    {
        juce::Rectangle<int> modeSwitch, groupChip, rack;
        juce::Rectangle<int> tone, comp, output;
        juce::Rectangle<int> meterArea, chip, readout, name;
        juce::Rectangle<int> mute, solo;
        std::array<juce::Rectangle<float>, 3> sockets; // under TONE, COMP, OUTPUT

        /** True when the panel stacks chip, name and readout (a panel 149 px wide or less). */
        bool narrowPanel = false;

        static Layout of (int width, int height) noexcept;
    };

    //==============================================================================
    // What the view shows, for tests and benchmarks.
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }
    juce::Rectangle<int> getChipRect() const noexcept { return chipRect; }
    juce::Rectangle<int> getReadoutRect() const noexcept { return readoutRect; }
    juce::Rectangle<int> getNameRect() const noexcept { return nameRect; }
    const std::array<juce::Rectangle<float>, 3>& getSocketRects() const noexcept { return socketRects; }
    const juce::String& getDisplayName() const noexcept { return displayName; }
    float getMeterDb() const noexcept { return meterDb; }
    int getMeterKey() const noexcept { return meterKey; }

    /** The name shown until the slot has one. */
    static constexpr const char* fallbackName = "THIS TRACK";

    /** How far the meter moves towards a louder or a quieter level in one frame. */
    static constexpr float meterRise = 0.6f;
    static constexpr float meterFall = 0.09f;

    // The parts, for tests and benchmarks; the view owns and places them.
    LaneRack& getRack() noexcept { return rack; }
    onyx::widgets::ExactKnob& getToneKnob() noexcept { return toneKnob; }
    onyx::widgets::ExactKnob& getCompKnob() noexcept { return compKnob; }
    onyx::widgets::ExactKnob& getOutputKnob() noexcept { return outputKnob; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::TextButton& getSoloButton() noexcept { return soloButton; }
    onyx::widgets::GroupChip& getGroupChip() noexcept { return groupChip; }
    onyx::widgets::ModeSwitch& getModeSwitch() noexcept { return modeSwitch; }

private:
    juce::Rectangle<int> meterArea;
    juce::Rectangle<int> chipRect;
    juce::Rectangle<int> readoutRect;
    juce::Rectangle<int> nameRect;
    std::array<juce::Rectangle<float>, 3> socketRects;
    std::array<char, 64> shownName {}; // the slot's name bytes as last read; empty: the fallback
    juce::String displayName;
    float meterDb;
    int meterKey;
    OnyxSummingAudioProcessor& processor;
    LaneRack rack;
    onyx::widgets::ExactKnob toneKnob;
    onyx::widgets::ExactKnob compKnob;
    onyx::widgets::ExactKnob outputKnob;
    juce::TextButton muteButton;
    juce::TextButton soloButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> muteAttachment;
    onyx::widgets::GroupChip groupChip;
    onyx::widgets::ModeSwitch modeSwitch;

    std::array<onyx::widgets::ExactKnob*, 3> knobs() noexcept { return { &toneKnob, &compKnob, &outputKnob }; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelView)
};
