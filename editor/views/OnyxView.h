#pragma once

#include "editor/look/BackdropDrawing.h"
#include "editor/look/RoomDimVeil.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace onyx
{

/** The base of the editor's two views. It fixes what the editor asks of a view every frame and
    around edits, and gives every view a staggered entrance, a backdrop rendered once at the
    display's pixel scale and blitted while painting, and a room-dim veil. Message thread.
*/
class OnyxView : public juce::Component
{
public:
    /** The entrance animation: element groups fade in and slide up, stagger ms apart. */
    struct Entrance
    {
        static constexpr int finished = 0;
        static constexpr int armed = 1;
        static constexpr int running = 2;

        float stagger = 40.0f;   ///< ms between the starts of consecutive groups
        float duration = 280.0f; ///< ms each group takes
        float slide = 8.0f;      ///< pixels each group rises
        int state = finished;    ///< finished, armed or running
        int count = 1;           ///< number of element groups
        float elapsed = 0.0f;    ///< ms since the entrance started running

        /** The whole entrance's length: max (520, (count - 1) * stagger + duration) ms. */
        float endTime() const noexcept;

        /** Progress 0..1 of element group k (later groups start later). */
        float groupProgress (int k) const noexcept;
    };

    OnyxView();
    ~OnyxView() override;

    //==============================================================================
    /** One frame: read meters, move animations. dtMs is the frame interval, 0..100 ms. */
    virtual void tick (float dtMs) = 0;

    /** A peer took over this instance's trim: drop any edit in progress. */
    virtual void abandonLocalEdits() {}

    /** Finishes pending edits before a state change; false when the view refuses. */
    virtual bool settleEdits() { return true; }

    /** The slider the keyboard acts on first, if any. */
    virtual juce::Slider* primarySlider() { return nullptr; }

    /** Places the view's element groups for the current entrance state (see applyFadeSlide). */
    virtual void applyEntrance() = 0;

    /** The view's static decorations, drawn into the cached backdrop over the glass field. */
    virtual void paintBackdrop (juce::Graphics&) {}

    //==============================================================================
    /** One entrance step; views call it from tick. A view not on screen skips its entrance. */
    void advanceEntrance (float dtMs);

    /** Progress 0..1 of the whole entrance, eased; the backdrop fades in with it. */
    float entranceProgress() const noexcept;

    /** Renders the cached backdrop for an accent and a glow point (fractions of the size); views
        call it from resized.
    */
    void rebuildBackdrop (juce::Colour accent, float glowX, float glowY);

    /** Blits the cached backdrop, first rebuilding it when the display scale changed; views call
        it from paint.
    */
    void paintBackdropImage (juce::Graphics& g);

    /** Fills the view with an opaque base colour and blits the backdrop over it, as a fill and
        the blit above would, but from a copy of the backdrop flattened onto the base once: an
        opaque copy is drawn by plain pixel copies instead of blending every pixel each frame.
        A base that is not opaque is filled and blended as usual. Nothing is painted in covered
        (view coordinates), an area a child paints over with opaque pixels.
    */
    void paintBackdropImage (juce::Graphics& g, juce::Colour base, juce::Rectangle<int> covered = {});

    /** Sets the room-dim level 0..1; changes below 0.004 are ignored to save repaints. */
    void setRoomDim (float level);

    float getRoomDim() const noexcept { return roomDim; }

    /** The cached backdrop (empty while the view has no area). */
    const juce::Image& getBackdrop() const noexcept { return backdrop; }

    /** The pixel scale of the cached backdrop. */
    float getBackdropScale() const noexcept { return backdropScale; }

    /** How many times the backdrop was rendered: a measure for tests and benchmarks. */
    int getBackdropBuildCount() const noexcept { return backdropBuilds; }

    //==============================================================================
    /** Adds the OPTIONS items to a menu; set by the editor, handed on to the view's menus. */
    std::function<void (juce::PopupMenu&)> optionsItems;

    /** Called at once, inside the focus change, when the keyboard focus enters the view; set by
        the editor. */
    std::function<void()> onFocusEntered;

    void focusOfChildComponentChanged (FocusChangeType cause) override;

    Entrance entrance;
    RoomDimVeil veil;

private:
    // Rebuilds the backdrop when the context's display scale differs from the cached one.
    void updateBackdropScale (juce::Graphics& g);

    // The backdrop's opacity this frame (entrance and room dim).
    float backdropOpacity() const noexcept;

    juce::Image backdrop;
    juce::Image flattenedBackdrop; // the backdrop over flattenedBase, opaque; made on demand
    juce::Colour flattenedBase { 0x00000000 };
    float backdropScale = 1.0f;
    juce::Colour backdropAccent { 0x00000000 };
    float backdropGlow[2] { 0.0f, 0.0f };
    float roomDim = 0.0f;
    int backdropBuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnyxView)
};

/** Sets a component's alpha and a downward offset (identity transform for 0). */
void applyFadeSlide (juce::Component& component, float alpha, float offsetY);

} // namespace onyx
