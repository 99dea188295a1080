#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrel7::glass
{

/** True when the typeface has a glyph of its own for the character, not the box it draws for
    the characters it lacks. White space and control characters need none and count as present.
    Message thread (typefaces load their glyphs lazily, unlocked).
*/
bool hasGlyphFor (juce::Typeface& typeface, juce::juce_wchar character);

/** The font to draw text the user typed (preset and lane names) in: the font itself when its
    typeface has a glyph for every character of the text; else the same font (height, kerning,
    scale) on a typeface that draws each character the font lacks from the first installed
    family that has it (in the font's style where that family has it), and every other character
    as the font does. A character no installed family has keeps the font's empty box.

    The framework draws a character its typeface lacks as an empty box and, on Linux, looks in
    no other typeface by itself; the system's fonts for other scripts are found through the
    framework's font list. The product's own labels keep makeFont's font: only text from the user
    goes through here. Where each character comes from is looked up once per process, so a
    repaint costs little; text of plain ASCII costs nothing. Message thread.
*/
juce::Font fontWithGlyphsFor (const juce::String& text, const juce::Font& font);

/** The font (height, kerning, scale) on the typeface fontWithGlyphsFor falls back to, whatever
    the text: for text not known when the font is chosen, as in a field the user types into or
    a message that quotes a name. Characters the font has draw exactly as the font draws them,
    kerned alike; each other one from the first installed family that has it. Message thread.
*/
juce::Font fontWithFallback (const juce::Font& font);

} // namespace kestrel7::glass
