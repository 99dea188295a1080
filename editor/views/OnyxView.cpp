/*
 * Implements the entrance clock, the cached backdrop and the room-dim level shared by the editor's
 * views. advanceEntrance moves the Entrance from armed through running to finished and has the
 * view re-place its groups through applyEntrance; entranceProgress and backdropOpacity read the
 * same state, so the backdrop fades in behind the groups. The backdrop is painted once into an
 * image at the display's pixel scale and blitted on each paint, rebuilt whenever that scale
 * changes. The paint variant with an opaque base blits from a copy flattened onto that base, which
 * every rebuild discards.
 */
#include "editor/views/OnyxView.h"

#include "editor/look/Easing.h"

namespace onyx
{

namespace
{
    // The shortest entrance, however few groups there are.
    constexpr float minEntranceMs = 520.0f;
    constexpr float backdropVignette = 0.14f;
    constexpr float backdropGrain = 0.008f;

    // How far the room dim fades the backdrop at level 1.
    constexpr float roomDimBackdropFade = 0.7f;

    // Share of the entrance before the backdrop starts to fade in.
    constexpr float backdropLead = 0.3f;
}

float OnyxView::Entrance::endTime() const noexcept
{
    // Example: 4 groups, stagger 40, duration 280 give 3 * 40 + 280 = 400 ms, so the entrance
    // lasts 520 ms.
    return juce::jmax (minEntranceMs, (float) (count - 1) * stagger + duration);
}

float OnyxView::Entrance::groupProgress (int k) const noexcept
{
    if (state == finished)
        return 1.0f;

    if (state == armed)
        return 0.0f;

    // Group k starts k * stagger ms in; indices past the last group share its start, and the jmax
    // below keeps a zero duration from dividing by zero.
    const auto start = (float) juce::jmin (k, count - 1) * stagger;
    return easeOut ((elapsed - start) / juce::jmax (duration, 1.0f));
}

//==============================================================================
OnyxView::OnyxView() = default;
OnyxView::~OnyxView() = default;

void OnyxView::focusOfChildComponentChanged (FocusChangeType)
{
    if (onFocusEntered != nullptr && hasKeyboardFocus (true))
        onFocusEntered();
}

void OnyxView::advanceEntrance (float dtMs)
{
    if (entrance.state == Entrance::finished)
        return;

    // Frames come only while the editor shows (it asks the window system itself, rarely and on
    // a connection of its own); Component::isShowing would ask again at every frame, on the
    // framework's connection.
    const auto shown = [this] {
        // Any hidden ancestor hides the view; without a peer it is on no window at all.
        for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
            if (! c->isVisible())
                return false;

        return getPeer() != nullptr;
    }();

    if (shown)
    {
        // The first shown frame adds no time, so a long wait before the view appeared is not
        // counted.
        if (entrance.state == Entrance::armed)
            entrance.state = Entrance::running; // the first shown frame only starts the clock
        else
            entrance.elapsed += dtMs > 0.0f ? dtMs : 0.0f;

        if (entrance.elapsed >= entrance.endTime())
            entrance.state = Entrance::finished;
    }
    else
    {
        // An off-screen view jumps straight to finished, so it is fully in place once it shows.
        entrance.state = Entrance::finished;
    }

    // Runs on the finishing frame too, so every group lands at full progress.
    applyEntrance();
    repaint();
}

float OnyxView::entranceProgress() const noexcept
{
    if (entrance.state == Entrance::finished)
        return 1.0f;

    if (entrance.state == Entrance::armed)
        return 0.0f;

    const auto end = entrance.endTime();
    // Example: end 520 ms gives lead 156 ms; the backdrop starts fading in then and is full at 520
    // ms.
    const auto lead = backdropLead * end;
    return easeOut ((entrance.elapsed - lead) / juce::jmax (end - lead, 1.0f));
}

void OnyxView::rebuildBackdrop (juce::Colour accent, float glowX, float glowY)
{
    backdropAccent = accent;
    backdropGlow[0] = glowX;
    backdropGlow[1] = glowY;

    // The flattened copy was blended from the old backdrop, so any rebuild drops it.
    flattenedBackdrop = {};

    // With no area there is nothing to draw; the blit then returns early on the invalid image.
    if (getWidth() <= 0 || getHeight() <= 0)
    {
        backdrop = {};
        return;
    }

    ++backdropBuilds;
    // The image holds physical pixels: a 400 x 300 view at scale 2 gives 800 x 600, and the
    // transform below lets painting use view coordinates.
    backdrop = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) getWidth() * backdropScale),
                            juce::roundToInt ((float) getHeight() * backdropScale), true, juce::NativeImageType());

    juce::Graphics g (backdrop);
    g.addTransform (juce::AffineTransform::scale (backdropScale));

    const auto area = getLocalBounds().toFloat();
    paintGlassPanel (g, area, accent, backdropPanelStyle (glowX, glowY), 1.0f);
    paintBackdrop (g);
    paintVignette (g, area, backdropVignette);
    paintGrain (g, area, backdropGrain);
}

void OnyxView::updateBackdropScale (juce::Graphics& g)
{
    // Clamped to 1..4, which bounds the image's size.
    const auto scale = juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    if (! juce::approximatelyEqual (scale, backdropScale))
    {
        backdropScale = scale;
        rebuildBackdrop (backdropAccent, backdropGlow[0], backdropGlow[1]);
    }
}

float OnyxView::backdropOpacity() const noexcept
{
    // Example: room dim 0.5 gives 1 - 0.35 = 0.65, then scaled by the entrance progress while it
    // runs.
    auto opacity = 1.0f - roomDim * roomDimBackdropFade;

    if (entrance.state != Entrance::finished)
        opacity *= entranceProgress();

    return opacity;
}

void OnyxView::paintBackdropImage (juce::Graphics& g)
{
    updateBackdropScale (g);

    if (! backdrop.isValid())
        return;

    const auto opacity = backdropOpacity();

    if (opacity <= 0.0f)
        return;

    g.setOpacity (opacity);
    g.drawImage (backdrop, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    g.setOpacity (1.0f);
}

void OnyxView::paintBackdropImage (juce::Graphics& g, juce::Colour base, juce::Rectangle<int> covered)
{
    updateBackdropScale (g);
    const auto opacity = backdropOpacity();
    const juce::Graphics::ScopedSaveState state (g);

    if (! covered.isEmpty())
        g.excludeClipRegion (covered);

    // Only an opaque base under a fully opaque backdrop blends to the same picture each frame, so
    // only then can the flattened copy stand in.
    if (! base.isOpaque() || ! backdrop.isValid() || opacity < 1.0f)
    {
        // While the backdrop fades in or dims, the base shows through it.
        g.fillAll (base);
        paintBackdropImage (g);
        return;
    }

    if (! flattenedBackdrop.isValid() || flattenedBase != base)
    {
        // The same blend the frame's blit would do, done once: the picture is identical.
        flattenedBase = base;
        // An RGB image has no alpha, so drawing it copies pixels rather than blending them.
        flattenedBackdrop = juce::Image (juce::Image::RGB, backdrop.getWidth(), backdrop.getHeight(), false,
                                         juce::SoftwareImageType());
        juce::Graphics flat (flattenedBackdrop);
        flat.fillAll (base);
        flat.drawImageAt (backdrop, 0, 0);
    }

    g.setOpacity (1.0f);
    g.drawImage (flattenedBackdrop, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void OnyxView::setRoomDim (float level)
{
    const auto x = juce::jlimit (0.0f, 1.0f, level);

    // Small changes are ignored; the veil keeps its own level and repaints only when that one
    // moves by the threshold.
    if (std::abs (x - roomDim) < RoomDimVeil::invisibleLevel)
        return;

    roomDim = x;

    if (std::abs (x - veil.level) >= RoomDimVeil::invisibleLevel)
    {
        veil.level = x;
        veil.repaint();
    }

    repaint();
}

//==============================================================================
void applyFadeSlide (juce::Component& component, float alpha, float offsetY)
{
    component.setAlpha (alpha);
    // A zero offset sets the identity transform.
    component.setTransform (offsetY != 0.0f ? juce::AffineTransform::translation (0.0f, offsetY)
                                            : juce::AffineTransform());
}

} // namespace onyx
