/*
 * Maps a rack's lanes onto a scrollable strip inside a margin: stacked vertically in a bus rack,
 * side by side otherwise. Lane i starts at pitch() * scale * i minus the scroll position. scaleFor
 * picks a scale, clampScroll and scrollToShow keep the scroll inside the content, and laneAt finds
 * the lane under a point. BusLaneParts splits one bus lane into name, solo, meter, trim and value
 * areas.
 */
#include "LaneGeometry.h"

#include <algorithm>

namespace onyx
{

juce::Rectangle<float> LaneGeometry::inner() const noexcept
{
    return { margin, margin, std::max (0.0f, width - 2.0f * margin), std::max (0.0f, height - 2.0f * margin) };
}

float LaneGeometry::extent() const noexcept
{
    return busRack ? inner().getHeight() : inner().getWidth();
}

float LaneGeometry::scaleFor (int count) const noexcept
{
    if (count <= 0)
        return 1.0f;

    // Fits the lanes to the extent, held between 0.6 and maxScale(). For example, an extent of 300
    // with 5 lanes of pitch 100 gives 0.6.
    return juce::jlimit (0.6f, maxScale(), extent() / ((float) count * pitch()));
}

float LaneGeometry::contentLength (int count, float scale) const noexcept
{
    return (float) std::max (0, count) * pitch() * scale;
}

float LaneGeometry::clampScroll (float target, int count, float scale) const noexcept
{
    if (target < 0.0f)
        return 0.0f;

    // The furthest scroll is the content length minus the extent. When the content fits, that
    // limit is negative and the result is 0.
    return std::min (target, std::max (0.0f, contentLength (count, scale) - extent()));
}

juce::Rectangle<float> LaneGeometry::lane (int index, float scale, float scrollPos) const noexcept
{
    const auto in = inner();
    const auto along = pitch() * scale * (float) index - scrollPos;

    if (busRack)
        return { margin, margin + along, in.getWidth(), thickness() * scale };

    return { margin + along, margin, thickness() * scale, in.getHeight() };
}

int LaneGeometry::laneAt (juce::Point<float> p, int count, float scale, float scrollPos) const noexcept
{
    const auto in = inner();

    // Half-open on every side, so two touching areas never both claim a point.
    if (! (p.x >= in.getX() && p.x < in.getRight() && p.y >= in.getY() && p.y < in.getBottom()))
        return -1;

    for (int i = 0; i < count; ++i)
        if (lane (i, scale, scrollPos).contains (p))
            return i;

    return -1;
}

float LaneGeometry::scrollToShow (int index, int count, float scale, float scrollPos) const noexcept
{
    const auto r = lane (index, scale, scrollPos);
    auto target = scrollPos;

    if (r.getY() < margin)
        target += r.getY() - margin;

    if (r.getBottom() > extent() + margin)
        target += r.getBottom() - (extent() + margin);

    return clampScroll (target, count, scale);
}

BusLaneParts BusLaneParts::of (juce::Rectangle<float> lane) noexcept
{
    const auto x = lane.getX(), y = lane.getY(), w = lane.getWidth(), h = lane.getHeight();
    // The name takes up to 108 px at the left and the right block up to 148 px. On a narrow lane
    // both are cut to w, so they overlap.
    const auto n = std::min (w, 108.0f);
    const auto r = std::min (w, 148.0f);
    const auto xr = x + w - r;
    const auto m = std::min (n, 16.0f);
    const auto v = std::min (r, 58.0f);

    BusLaneParts parts;
    parts.name = { x, y, n, h };
    // The 14 px solo square is centred in the last 16 px (or less) of the name area, and
    // vertically in the lane.
    parts.solo = { x + n - m + (m - 14.0f) / 2.0f, y + (h - 14.0f) / 2.0f, 14.0f, 14.0f };
    // The meter runs from 4 px after the name to 4 px before the right block, inset 5 px top and
    // bottom, with width and height clamped at zero.
    parts.meter = { x + n + 4.0f, y + 5.0f, std::max (0.0f, std::max (0.0f, x + w - (x + n + 4.0f)) - (r + 4.0f)),
                    std::max (0.0f, h - 10.0f) };
    // With r = 148, the trim spans xr + 6 to xr + 84 and the value spans xr + 91 to xr + 147,
    // inset 2 px vertically.
    parts.trim = { xr + 6.0f, y, std::max (0.0f, std::max (0.0f, r - 58.0f) - 12.0f), h };
    parts.value = { xr + r - v + 1.0f, y + 2.0f, std::max (0.0f, v - 2.0f), std::max (0.0f, h - 4.0f) };
    return parts;
}

} // namespace onyx
