#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx
{

/** True when whole pixels of the component land on whole device pixels at a display scale: the
    scale is whole and no transform (an entrance slide) lies on the way to the window, as
    component positions are whole. An image cached at device resolution is then copied without
    resampling. Message thread.
*/
bool liesOnWholePixels (const juce::Component& component, float scale);

} // namespace onyx
