#pragma once

#include <juce_graphics/juce_graphics.h>

namespace onyx
{

/** Where the lanes of a group lane rack sit, as pure functions of its size, its lane count, its
    lane scale and its scroll offset, so that painting, hit testing and scrolling agree and can be
    checked without a window.

    The Bus rack stacks rows (pitch 32, height 26); the Channel strip sets columns side by side
    (pitch 34, width 26). Both keep a 10 px margin inside the rack.
*/
struct LaneGeometry
{
    bool busRack = true;
    float width = 0.0f;
    float height = 0.0f;

    static constexpr float margin = 10.0f;

    juce::Rectangle<float> inner() const noexcept;

    /** The inner extent along the lane axis: inner height (Bus) or inner width (Channel). */
    float extent() const noexcept;

    float pitch() const noexcept { return busRack ? 32.0f : 34.0f; }
    float thickness() const noexcept { return 26.0f; }
    float maxScale() const noexcept { return busRack ? 2.0f : 1.6f; }

    /** 1 with no lanes; otherwise the pitch that fits every lane into the extent, within 0.6 and
        the variant's largest scale. */
    float scaleFor (int count) const noexcept;

    float contentLength (int count, float scale) const noexcept;

    /** A wanted scroll offset limited to 0..max (0, content - extent). */
    float clampScroll (float target, int count, float scale) const noexcept;

    juce::Rectangle<float> lane (int index, float scale, float scrollPos) const noexcept;

    /** The lane under a point, or -1 outside the inner area or between lanes. */
    int laneAt (juce::Point<float> p, int count, float scale, float scrollPos) const noexcept;

    /** The scroll offset that brings a Bus lane fully into view (clamped). */
    float scrollToShow (int index, int count, float scale, float scrollPos) const noexcept;
};

/** The regions of one Bus rack row. */
struct BusLaneParts
{
    juce::Rectangle<float> name, solo, meter, trim, value;

    static BusLaneParts of (juce::Rectangle<float> lane) noexcept;
};

} // namespace onyx
