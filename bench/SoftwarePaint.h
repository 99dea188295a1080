#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx::bench
{
/** The image a window of this component is painted into on the software renderer at a display
    scale: ARGB, as the Linux window's own is. */
inline juce::Image windowImageFor (const juce::Component& component, float scale)
{
    return juce::Image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                        juce::roundToInt ((float) component.getHeight() * scale), true, juce::SoftwareImageType());
}

/** A full repaint of the component, as the framework does it on a repaint of the whole window. */
inline void paintAtScale (juce::Component& component, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
}
} // namespace onyx::bench
