#pragma once

#include "editor/rack/LaneGeometry.h"
#include "editor/rack/RemoteTrimGesture.h"

#include "engine/group/Records.h"
#include "kestrel7/ui/Feel.h"
#include "kestrel7/ui/MillisecondClock.h"
#include "kestrel7/ui/WheelAccumulator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace onyx::group
{
class Registry;
}

class OnyxSummingAudioProcessor;

/** The group lane rack: a live view of every Channel of this instance's console group, read from
    the group registry once per editor frame.

    Two variants, fixed at construction: the Bus rack stacks the Channels as rows (the Bus view's
    interactive rack), the Channel strip sets them as narrow columns (display only). The group's
    Bus is never shown. Lanes are rebuilt only when the group or its generation changes or a
    lane's handle stops validating, so the per-frame cost is one registry lock per lane for the
    check and one for the trim.

    The Bus rack also rides the Channels: a trim drag, Alt+wheel or arrow steps, a double-click
    reset or an exact entry changes a Channel's trim through a remote gesture that holds a lease
    on its registry slot, so the Channel's host sees one gesture per ride on its own parameter.
    It also solos and renames Channels. Every change goes through the registry, which checks the
    lane's handle under its mutex, so a departed Channel is never touched. Message thread only.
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

    /** The rack's remote trim gesture on one Channel. */
    using TrimGesture = onyx::RemoteTrimGesture;

    LaneRack (OnyxSummingAudioProcessor& processorToShow, bool isBusRack);
    ~LaneRack() override;

    /** How the Bus rack's trim steps and snaps: 0.5 dB steps (fine 0.1), drags snap to 0 dB
        within 0.35 dB and to whole dB within 0.15 dB. */
    static const kestrel7::ui::Feel trimFeel;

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

    int laneCount() const noexcept { return (int) lanes.size(); }
    bool isBusRack() const noexcept { return busRack; }
    const std::vector<Lane>& getLanes() const noexcept { return lanes; }
    float getSoloDim() const noexcept { return soloDim; }
    float getLaneScale() const noexcept { return laneScale; }
    float getScrollPos() const noexcept { return scrollPos; }
    float getScrollTarget() const noexcept { return scrollTarget; }
    const juce::Image& getBackdrop() const noexcept { return backdrop; }

    /** The part of the rack (in its own coordinates) that paint covers with opaque pixels at a
        display scale: the card between its rounded ends once settled (no fade, no solo dim), drawn
        on whole device pixels (a whole scale, no transform or transparency on the way to the
        window). Empty otherwise. A parent need not paint what lies under it.
    */
    juce::Rectangle<int> getOpaqueArea (float scale) const;

    /** The selected lane's index, or -1. */
    int getSelectedIndex() const noexcept { return indexOfHandle (selected); }

    /** The lane index of the trim drag in progress, or -1. */
    int getDragIndex() const noexcept { return dragIndex; }

    TrimGesture& getTrimGesture() noexcept { return trimGesture; }
    juce::TextEditor& getRenameEditor() noexcept { return renameEditor; }
    juce::TextEditor& getTrimEditor() noexcept { return trimEditor; }

    /** Ends a drag, a pressed solo button, the wheel's run and the remote gesture. False when
        the rack no longer exists afterwards (ending a gesture can reach other instances). */
    bool endInteraction();

    /** Steps a lane's trim by whole grid steps (0.5 dB, fine 0.1) in one run of steps. */
    void stepTrim (int index, int steps, bool fine);

    /** Opens the name editor over a lane. */
    void beginRename (int index);

    /** Opens the exact trim editor over a lane's value box. */
    void beginTrimEntry (int index);

    /** Closes the name editor, renaming the lane's Channel to its trimmed text unless that is
        the name it opened with (a placeholder or the host's track name must not become the label). */
    void commitRename();
    void cancelRename();

    /** Gives the rename field a font that has the characters of its text: a name is the user's. */
    void fitRenameFont();

    /** Applies the typed trim. False while the text is refused (the editor stays open with the
        invalid hint) or the lane's Channel could not be reached. */
    bool commitTrimEntry();
    void cancelTrimEntry();

    /** The lane name shown for a slot name's bytes: an incomplete character at the end (a cut
        inside a multi-byte UTF-8 sequence) is left out rather than shown as garbage. */
    static juce::String nameFromSlotBytes (const std::string& utf8);

    /** The lane's opacity from its fades, the solo dim and the entrance. */
    float laneAlpha (const Lane& lane) const noexcept;

    /** A lane's level-bar colour: cool blue through the Bus accent to the Channel accent as the
        warmth rises; muted lanes are pale and dark. */
    static juce::Colour warmthColour (float warmth, bool muted, bool bright);

    /** The level a peak shows before smoothing: -60..0 dB as 0..1; silence and -70 dB are 0. */
    static float levelTarget (float peak) noexcept;

    //==============================================================================
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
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
    juce::Image settledBase; // the card under the lanes at full opacity, opaque; made on demand
    int dragIndex = -1;
    float dragValue = 0.0f;
    float dragLastX = 0.0f;
    /** A text editor that notes in which of its openings Return and Escape were typed: the
        framework delivers those keys later, through the message queue, by when the editor may
        have been opened again, for another lane. */
    class LaneTextEditor : public juce::TextEditor
    {
    public:
        using juce::TextEditor::TextEditor;

        /** A new opening: keys typed before it no longer count. */
        void opened() noexcept { ++openings; }

        /** True once for a Return (or Escape) that was typed in the current opening. */
        bool takeReturnKey() noexcept { return take (returnOpening); }
        bool takeEscapeKey() noexcept { return take (escapeOpening); }

    private:
        std::uint64_t openings = 1;
        std::uint64_t returnOpening = 0;
        std::uint64_t escapeOpening = 0;

        bool take (std::uint64_t& opening) noexcept
        {
            const auto current = opening == openings;
            opening = 0;
            return current;
        }

        void returnPressed() override
        {
            returnOpening = openings;
            juce::TextEditor::returnPressed();
        }

        void escapePressed() override
        {
            escapeOpening = openings;
            juce::TextEditor::escapePressed();
        }
    };

    LaneTextEditor renameEditor;
    LaneTextEditor trimEditor { "Selected channel trim in dB" };
    juce::String renameEntryText;
    juce::String trimEntryText;
    juce::String invalidTrimText;
    onyx::group::SlotHandle renameTarget;
    onyx::group::SlotHandle trimEntryTarget;
    onyx::group::SlotHandle selected;
    onyx::group::SlotHandle dragTarget;
    onyx::group::SlotHandle pressedSolo;
    TrimGesture trimGesture;
    kestrel7::ui::WheelAccumulator wheel;
    onyx::group::SlotHandle wheelTarget;

    /** Ends the interaction when the rack stops showing because an ancestor was hidden or
        removed or its window went away: the mouse-up of a drag will never arrive then. */
    class ShowingWatcher;
    std::unique_ptr<ShowingWatcher> showingWatcher;

    onyx::LaneGeometry geometry() const noexcept;
    void rebuildLanes();
    void updateLaneScale();
    void clampScroll();
    int indexOfHandle (const onyx::group::SlotHandle& handle) const noexcept;
    void toggleSolo (const onyx::group::SlotHandle& handle);
    /** The lane an editor is to open over, found again after ending the interaction (which can
        reach other instances and change the lanes); -1 when it is gone, its instance has left
        the group, or the rack is gone. */
    int laneForEditor (int index);
    void stoppedShowing();
    void placeEditors();
    void showTrimEntryHint (bool invalid);
    void rebuildLaneBackdrop();
    void paintBusLane (juce::Graphics&, const Lane&, juce::Rectangle<float>) const;
    void paintChannelColumn (juce::Graphics&, const Lane&, juce::Rectangle<float>) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LaneRack)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneRack)
};
