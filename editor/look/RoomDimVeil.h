#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx
{

/** A black veil over a view that dims the room while a card or editor has the user's attention,
    optionally leaving a hole undimmed. It never takes mouse clicks. Message thread.
*/
class RoomDimVeil : public juce::Component
{
public:
    RoomDimVeil();

    /** Strongest veil alpha, at level 1. */
    static constexpr float maxAlpha = 0.45f;

    /** Levels at or below this draw nothing. */
    static constexpr float invisibleLevel = 0.004f;

    void paint (juce::Graphics&) override;

    float level = 0.0f;        ///< 0..1
    juce::Rectangle<int> hole; ///< area left undimmed, in the veil's coordinates; empty = none
};

} // namespace onyx
