#pragma once

#include <juce_graphics/juce_graphics.h>

namespace onyx::test
{

/** The text with every character but white space replaced by one of the Unicode private use
    plane 15: no font draws those, so every font shows its empty box for each. */
inline juce::String unmappedLike (const juce::String& text)
{
    juce::String boxes;
    juce::juce_wchar next = 0xf0000;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        boxes += juce::String::charToString (juce::CharacterFunctions::isWhitespace (c) ? c : next++);
    }

    return boxes;
}

/** The text with its character at an index replaced by one of the Unicode private use plane 15,
    which every font draws as its empty box: a picture of the text that equals this one's shows
    that character as a box too. */
inline juce::String unmappedAt (const juce::String& text, int index)
{
    return text.substring (0, index) + juce::String::charToString (0xf0000) + text.substring (index + 1);
}

/** The text drawn in white on nothing in a font, as a plain picture. */
inline juce::Image picture (const juce::String& text, const juce::Font& font)
{
    juce::Image image (juce::Image::ARGB, 400, 40, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawSingleLineText (text, 4, 30);
    return image;
}

inline bool samePictures (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** True when some installed font draws the text as something else than its empty boxes, found
    by pictures alone: a user's machine without such a font cannot show the text at all. */
inline bool someInstalledFontDraws (const juce::String& text)
{
    for (const auto& family : juce::Font::findAllTypefaceNames())
    {
        const juce::Font font (family, 24.0f, juce::Font::plain);

        if (! samePictures (picture (text, font), picture (unmappedLike (text), font)))
            return true;
    }

    return false;
}

} // namespace onyx::test
