#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrel7::glass
{

/** Draws a large value with an optional small unit beside it, the pair centred horizontally in
    the area and the value's glyphs centred vertically on the area's middle.
    scale multiplies the 52-pixel value and 12-pixel unit heights; at most 0.05 is used as 0.05.
    The unit is drawn in the muted text colour on the value's baseline. Message thread (paint).
*/
void drawValueReadout (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& value,
                       const juce::String& unit, juce::Colour colour, float scale);

/** Draws a raised, lit pill in the accent colours: the surface of a switched-on button.
    The corner radius is limited to half the height; a pressed pill loses its shadow and glow
    and gets an inner top shadow. Message thread (paint).
*/
void drawAccentPill (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour accent,
                     juce::Colour accentBright, float cornerRadius, bool isDown);

/** Draws a neutral dark glass pill: the surface of an unswitched button or a combo box.
    The corner radius is limited to half the height. Message thread (paint).
*/
void drawGlassPill (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius,
                    bool isHighlighted, bool isDown);

} // namespace kestrel7::glass
