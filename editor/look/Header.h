#pragma once

#include <juce_graphics/juce_graphics.h>

namespace onyx
{

/** The product logo, decoded once per process from the embedded PNG (394 x 96 pixels, RGBA) and
    kept as a software image; invalid when the resource cannot be read. Any thread.
*/
const juce::Image& logoImage();

/** The view header: the logo at the left of rect, centred vertically, at most 16 pixels high,
    then the title (if any) in muted text after a 12-pixel gap, both faded by alpha. Draws
    nothing without a logo or without room. Message thread.
*/
void paintHeader (juce::Graphics& g, juce::Rectangle<float> rect, float alpha, const juce::String& title);

} // namespace onyx
