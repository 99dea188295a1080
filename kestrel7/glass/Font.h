#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrel7::glass
{

/** The one font function of the kit: the default sans-serif typeface at an explicit height in
    logical pixels, bold or regular. Every text of the kit (and of a product drawn with it) takes
    its font from here, so a change of typeface is one edit. Callers may add a kerning factor.
    Message thread (fonts resolve typefaces through the default look and feel).
*/
juce::Font makeFont (float height, bool bold);

} // namespace kestrel7::glass
