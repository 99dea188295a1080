#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx
{

/** Holds the update status overlay's place above the view until the overlay itself arrives: a
    transparent component over the whole editor that takes no clicks and keeps the status chip's
    rectangle the editor gives it. Message thread.
*/
class StatusOverlaySlot : public juce::Component
{
public:
    StatusOverlaySlot() { setInterceptsMouseClicks (false, false); }

    /** Where the status chip goes, in the editor's coordinates. */
    juce::Rectangle<int> chipArea;
};

} // namespace onyx
