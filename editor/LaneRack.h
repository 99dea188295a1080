#pragma once

#include "LaneGeometry.h"

#include "engine/group/Records.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class OnyxSummingAudioProcessor;

/** The group lane rack: a live view of every Channel of this instance's console group, read from
    the group registry once per editor frame.

    Two variants, fixed at construction: the Bus rack stacks the Channels as rows (the Bus view's
    interactive rack), the Channel strip sets them as narrow columns (display only). The group's
    Bus is never shown. Lanes are rebuilt only when the group or its generation changes or a
    lane's handle stops validating, so the per-frame cost is one registry lock per lane for the
    check and one for the trim. Message thread only.
*/
class LaneRack : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    /** One shown Channel. */
    struct Lane
    {
        int slot = -1;
        int generation = 0;
        onyx::group::SlotHandle handle; // as the slot was when the lane was built
        juce::String name;
        std::uint32_t colour = 0; // host track colour, ARGB; 0 for none
        bool isSelf = false;
        float level = 0.0f;  // smoothed output level, 0..1 over -60..0 dB
        float warmth = 0.0f; // smoothed tone times the Bus's saturation, 0..1
        float trimDb = 0.0f;
        bool muted = false;
        bool soloed = false;
        bool inactive = false;     // bypassed or not prepared
        float fadeIn = 0.0f;       // 0 when the lane appears, gliding to 1
        float inactiveFade = 0.0f; // smoothed `inactive`
    };

    LaneRack (OnyxSummingAudioProcessor& processorToShow, bool isBusRack);
    ~LaneRack() override;

    /** One frame: follows the registry, moves the ballistics and the scroll, and repaints. */
    void syncFromRegistry();

    /** The host view's entrance opacities of the whole view and of the rack's element group. */
    void setEntranceFades (float view, float group);

    /** Asks for a scroll offset along the lane axis; it is clamped and glided to. */
    void setScrollTarget (float target);

    /** Brings a Bus lane fully into view at once. */
    void scrollToLane (int index);

    /** The lane under a point in rack coordinates, or -1. */
    int laneAt (juce::Point<float> p) const noexcept;

    juce::Rectangle<float> laneBounds (int index) const noexcept;
    float contentLength() const noexcept;

    bool isBusRack() const noexcept { return busRack; }
    const std::vector<Lane>& getLanes() const noexcept { return lanes; }
    float getSoloDim() const noexcept { return soloDim; }
    float getLaneScale() const noexcept { return laneScale; }
    float getScrollPos() const noexcept { return scrollPos; }
    float getScrollTarget() const noexcept { return scrollTarget; }
    const juce::Image& getBackdrop() const noexcept { return backdrop; }

    /** The lane's opacity from its fades, the solo dim and the entrance. */
    float laneAlpha (const Lane& lane) const noexcept;

    /** A lane's level-bar colour: cool blue through the Bus accent to the Channel accent as the
        warmth rises; muted lanes are pale and dark. */
    static juce::Colour warmthColour (float warmth, bool muted, bool bright);

    /** The level a peak shows before smoothing: -60..0 dB as 0..1; silence and -70 dB are 0. */
    static float levelTarget (float peak) noexcept;

    //==============================================================================
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    OnyxSummingAudioProcessor& processor;
    const bool busRack;
    std::vector<Lane> lanes;
    std::int64_t lastGeneration = -1;
    int lastGroup = -1;
    float scrollPos = 0.0f;
    float scrollTarget = 0.0f;
    float soloDim = 0.0f;
    float laneScale = 1.0f;
    float viewFade = 1.0f;
    float groupFade = 1.0f;
    float backdropScale = 1.0f;
    juce::Image backdrop;
    int dragIndex = -1;
    onyx::group::SlotHandle selected;
    onyx::group::SlotHandle dragTarget;
    onyx::group::SlotHandle pressedSolo;

    onyx::LaneGeometry geometry() const noexcept;
    void rebuildLanes();
    void updateLaneScale();
    void clampScroll();
    int indexOfHandle (const onyx::group::SlotHandle& handle) const noexcept;
    void endInteraction();
    void rebuildLaneBackdrop();
    void paintBusLane (juce::Graphics&, const Lane&, juce::Rectangle<float>) const;
    void paintChannelColumn (juce::Graphics&, const Lane&, juce::Rectangle<float>) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LaneRack)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneRack)
};
