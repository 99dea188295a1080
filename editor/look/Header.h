#pragma once

#include <juce_graphics/juce_graphics.h>

namespace onyx
{

/** The product logo, decoded once per process from the embedded PNG (394 x 96 pixels, RGBA) and
    kept as a software image; invalid when the resource cannot be read. Any thread.
*/
const juce::Image& logoImage();

/** Where the Bus window's header puts its parts, as a function of the window's size and of
    which of the two occasional parts show: from the left the painted title, the group chip, A/B,
    COPY and the preset box, each taking what is left; the mode switch at the right; and in the
    free stretch between the preset box and the mode switch the update chip's area (at its right
    end) and the two-Bus warning, each in a place of its own. One of them alone sits in the
    middle of the row; both sit side by side where the stretch holds the warning at its full
    width beside the chip's area, else the chip's area above the warning. Pure.
*/
struct BusHeaderLayout
{
    /** The header's height in a window at least this high. */
    static constexpr int fullHeight = 44;

    /** Room kept for the update chip, whose chip sits at its right end as wide as its label. */
    static constexpr int chipRoom = 160;

    /** The two-Bus warning's width at its full size with a three-digit count, rounded up. */
    static constexpr int warningRoom = 176;

    juce::Rectangle<int> title, groupChip, abButton, copyButton, presetBox, modeSwitch;
    juce::Rectangle<int> statusChip; ///< the update chip's area
    juce::Rectangle<int> warning;    ///< the warning's box; its text is right-aligned in it
    bool stacked = false;            ///< chip above warning, for want of width

    static BusHeaderLayout of (int width, int height, bool chipShown, bool warningShown) noexcept;
};

/** The view header: the logo at the left of rect, centred vertically, at most 16 pixels high,
    then the title (if any) in muted text after a 12-pixel gap, both faded by alpha. Draws
    nothing without a logo or without room. Message thread.
*/
void paintHeader (juce::Graphics& g, juce::Rectangle<float> rect, float alpha, const juce::String& title);

} // namespace onyx
