/*
 * Holds the Channel and Bus rows the editor takes its accent and window size from, and works out
 * the lighter accent and where the update chip sits.
 */
#include "editor/ModeTable.h"

#include "editor/look/ColourBlend.h"
#include "editor/look/Header.h"

namespace onyx
{

namespace
{
    // The designers' lightening factor for accent pairs, 20/27 as a float.
    constexpr float accentLightening = 0.7407407f;

    const ModeRow channelRow { 0, juce::Colour (0xffff6a3a), juce::Colour (0xffff906d), 540, 430, 440, 350, 900, 720 };
    const ModeRow busRow { 1, juce::Colour (0xffffa033), juce::Colour (0xffffb867), 940, 700, 900, 660, 1700, 1240 };
}

const ModeRow& modeRow (int mode) noexcept
{
    // Any value but 1, including the editor's -1 before its first view, gets the Channel row.
    return mode == 1 ? busRow : channelRow;
}

juce::Colour lighterAccent (juce::Colour accent) noexcept
{
    return lighterBy (accent, accentLightening);
}

juce::Rectangle<int> statusChipArea (int shownMode, int editorWidth, bool busWarningShown) noexcept
{
    if (shownMode == 1)
        return BusHeaderLayout::of (editorWidth, BusHeaderLayout::fullHeight, true, busWarningShown).statusChip;

    // At the Channel's smallest width, 440, 440 - 378 = 62, so the 70-pixel floor applies.
    return { 128, 10, juce::jmax (70, editorWidth - 378), 18 };
}

} // namespace onyx
