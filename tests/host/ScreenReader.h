#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace onyx::host
{

/** Reads what the display shows, over a display connection of its own, neither the host's nor
    the plug-in's: a test sees what a person would see of a plug-in window, whichever process
    part drew it. Message thread.
*/
class ScreenReader
{
public:
    /** Opens the connection; isAvailable is false without a display. */
    ScreenReader();
    ~ScreenReader();

    bool isAvailable() const noexcept { return display != nullptr; }

    /** The pixels of an area of the screen in JUCE's logical coordinates, row by row, each as
        0xRRGGBB. Empty when there is no display or the area is not on the screen.
    */
    std::vector<std::uint32_t> read (juce::Rectangle<int> area) const;

private:
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ScreenReader)
};

} // namespace onyx::host
