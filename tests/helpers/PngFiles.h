#pragma once

#include <juce_graphics/juce_graphics.h>

namespace onyx::test
{

/** Writes a picture for review as a PNG, replacing an older one. False when it cannot be written. */
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace onyx::test
