/*
 * Fills the veil black at level times maxAlpha after cutting the hole out of the clip; levels that
 * are too faint, or NaN, paint nothing.
 */
#include "editor/look/RoomDimVeil.h"

namespace onyx
{

RoomDimVeil::RoomDimVeil()
{
    setInterceptsMouseClicks (false, false);
}

void RoomDimVeil::paint (juce::Graphics& g)
{
    if (! (level > invisibleLevel))
        return;

    if (hole.getWidth() > 0 && hole.getHeight() > 0)
        g.excludeClipRegion (hole);

    g.fillAll (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, level) * maxAlpha));
}

} // namespace onyx
