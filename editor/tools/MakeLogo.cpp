// Draws the product logo, resources/onyx_logo.png (394 x 96, RGBA, transparent background).
// The PNG is committed; run this only to change the artwork:
//   cmake --build build --target onyx_make_logo && build/editor/onyx_make_logo resources/onyx_logo.png

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// The PNG's size; the mark takes the left 96 px square and the wordmark the rest.
constexpr int logoWidth = 394;
constexpr int logoHeight = 96;

const juce::Colour ember { 0xffff6a3a };
const juce::Colour amber { 0xffffa033 };
const juce::Colour textBright { 0xfff2f5f8 };

// The mark: a lit ring (a knob seen from above) around a polished stone, with a pointer notch.
void drawMark (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto centre = area.getCentre();
    // Radius of the mark: half the shorter side less a 2 px margin, 46 px for the 96 px square.
    const auto outer = 0.5f * juce::jmin (area.getWidth(), area.getHeight()) - 2.0f;

    g.setGradientFill (juce::ColourGradient (ember, centre.x - outer, centre.y + outer,
                                             amber, centre.x + outer, centre.y - outer, false));
    juce::Path ring;
    // Drawn at radius outer - 5 with a 10 px stroke, so the ring spans 36 to 46 px; the arc runs
    // from -135 to +135 degrees clockwise from twelve o'clock, leaving a 90 degree gap at the
    // bottom.
    ring.addCentredArc (centre.x, centre.y, outer - 5.0f, outer - 5.0f, 0.0f,
                        juce::degreesToRadians (-135.0f), juce::degreesToRadians (135.0f), true);
    g.strokePath (ring, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // 29 px for the 96 px square, leaving 7 px between the stone and the ring's inner edge.
    const auto stone = outer - 17.0f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a404a), centre.x, centre.y - stone,
                                             juce::Colour (0xff0b0d11), centre.x, centre.y + stone, false));
    g.fillEllipse (juce::Rectangle<float> (2.0f * stone, 2.0f * stone).withCentre (centre));

    g.setColour (textBright);
    // For a 29 px stone the pointer runs from 24 px to about 7 px above the centre.
    g.drawLine (centre.x, centre.y - stone + 5.0f, centre.x, centre.y - 0.25f * stone, 5.0f);

    g.setColour (textBright.withAlpha (0.35f));
    g.drawEllipse (juce::Rectangle<float> (2.0f * stone, 2.0f * stone).withCentre (centre), 1.5f);
}

// "ONYX" as outlines, spaced out and scaled to fill the area's width.
void drawWordmark (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The size only sets the outline's resolution; the path is rescaled to the area afterwards.
    const juce::Font font (juce::Font::getDefaultSansSerifFontName(), "Bold", 100.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font.withExtraKerningFactor (0.12f), "ONYX", 0.0f, 0.0f);

    juce::Path text;
    glyphs.createPath (text);
    g.setColour (textBright);
    // Scaled keeping its proportions and pinned to the area's left edge.
    g.fillPath (text, text.getTransformToScaleToFit (area, true, juce::Justification::centredLeft));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: onyx_make_logo <output.png>\n";
        return 2;
    }

    // Fonts and image rendering need the GUI side of the framework set up first.
    juce::ScopedJuceInitialiser_GUI juce;

    // Cleared to transparent, so only the mark and the text are opaque.
    juce::Image logo (juce::Image::ARGB, logoWidth, logoHeight, true);

    {
        juce::Graphics g (logo);
        drawMark (g, { 0.0f, 0.0f, 96.0f, 96.0f });
        // The wordmark starts 16 px right of the mark and ends at x 390, 4 px before the right
        // edge; its 60 px height leaves 18 px above and below.
        drawWordmark (g, { 112.0f, 18.0f, 278.0f, 60.0f });
    }

    // A relative output path is taken from the current working directory.
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // An existing file is deleted first, because a FileOutputStream on an existing file writes
    // from its end.
    file.deleteFile();
    juce::FileOutputStream out (file);

    // Exit status 1 is a write failure and 2 a usage error.
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (logo, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << file.getFullPathName() << "\n";
    return 0;
}
