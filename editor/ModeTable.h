#pragma once

#include <juce_graphics/juce_graphics.h>

namespace onyx
{

/** What the editor window is in one processor mode: its accent pair and its size limits. */
struct ModeRow
{
    int mode;                  ///< 0 Channel, 1 Bus
    juce::Colour accent;       ///< the main accent
    juce::Colour accentBright; ///< the lighter accent (lighterAccent of accent)
    int width, height;         ///< default size
    int minWidth, minHeight;   ///< smallest size the host may give
    int maxWidth, maxHeight;   ///< largest size the host may give
};

/** The row of a processor mode: 1 is the Bus, every other value the Channel. Pure. */
const ModeRow& modeRow (int mode) noexcept;

/** The lighter variant of an accent: each of red, green and blue x becomes
    trunc (255 - (255 - x) * 20/27), alpha kept. Pure.
*/
juce::Colour lighterAccent (juce::Colour accent) noexcept;

/** Where the update status chip sits in an editor of the given width, by the mode on screen:
    the Bus's chip in its own place of the Bus header, which depends on whether the Bus shows
    its two-Bus warning (see BusHeaderLayout); the Channel's beside the header and never
    narrower than 70 pixels. Pure.
*/
juce::Rectangle<int> statusChipArea (int shownMode, int editorWidth, bool busWarningShown) noexcept;

} // namespace onyx
