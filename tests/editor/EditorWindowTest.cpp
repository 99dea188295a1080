// Opens the editor in a real top-level window in both modes and writes what the window shows as
// PNGs into <build>/gallery/editor, for looking at after any change to the editor's look.
// Run: editor_tests --gtest_filter='EditorWindow.*' (under xvfb-run without a display).

#include "editor/EditorTestSupport.h"

#include "editor/look/OnyxLookAndFeel.h"
#include "editor/views/BusView.h"
#include "editor/views/ChannelView.h"

#include "helpers/PngFiles.h"
#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::File galleryFolder()
{
    return juce::File (ONYX_EDITOR_GALLERY_DIR);
}

bool writePng (const juce::Image& image, const juce::String& name)
{
    return onyx::test::writePng (image, galleryFolder().getChildFile (name));
}
} // namespace

using EditorWindow = onyx::test::EditorFixture;

// The product knob look on a sheet: values, a bipolar range, PUSH warmth and FLOOD, tiny sizes.
TEST (EditorGallery, WritesTheProductKnobSheet)
{
    ASSERT_TRUE (galleryFolder().createDirectory());

    struct Knob
    {
        double minimum, maximum, value, warm, flood;
        int size;
        const char* caption;
    };
    const Knob knobs[] = {
        { 0, 1, 0, 0, 0, 90, "min" },
        { 0, 1, 0.35, 0, 0, 90, "0.35" },
        { 0, 1, 1, 0, 0, 90, "max" },
        { -12, 12, 0, 0, 0, 90, "bipolar 0" },
        { -12, 12, 6, 0, 0, 90, "+6 dB" },
        { -12, 12, -9, 0, 0, 90, "-9 dB" },
        { 0, 1, 0.7, 1, 0, 90, "warm 1" },
        { 0, 1, 0.7, 0, 0.5, 90, "flood 0.5" },
        { 0, 1, 0.7, 0, 1, 90, "flood 1" },
        { 0, 1, 0.7, 0, 0, 56, "56 px" },
        { 0, 1, 0.7, 0, 0, 24, "24 px" },
        { 0, 1, 0.7, 0, 0, 11, "11 px" },
    };

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto sheet = kestrel7::test::render (
            6 * 110, 2 * 130, [&] (juce::Graphics& g) {
                g.fillAll (kestrel7::glass::Palette::backdrop);
                onyx::OnyxLookAndFeel look;
                look.setAccentColours (kestrel7::glass::Palette::amber, juce::Colour (0xffffb867));

                for (int i = 0; i < (int) std::size (knobs); ++i)
                {
                    const auto& k = knobs[i];
                    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
                    knob.setLookAndFeel (&look);
                    knob.setRange (k.minimum, k.maximum);
                    knob.setValue (k.value, juce::dontSendNotification);
                    knob.getProperties().set ("onyxPushWarm", k.warm);
                    knob.getProperties().set ("onyxPushFlood", k.flood);
                    knob.setSize (k.size, k.size);

                    const juce::Rectangle<int> cell ((i % 6) * 110, (i / 6) * 130, 110, 130);
                    {
                        juce::Graphics::ScopedSaveState state (g);
                        g.setOrigin (cell.getCentreX() - k.size / 2, cell.getY() + 10 + (90 - k.size) / 2);
                        knob.paintEntireComponent (g, false);
                    }

                    g.setColour (kestrel7::glass::Palette::textMuted);
                    g.setFont (11.0f);
                    g.drawText (k.caption, cell.withTrimmedTop (104).withHeight (20), juce::Justification::centred);
                    knob.setLookAndFeel (nullptr);
                }
            },
            scale);

        EXPECT_TRUE (writePng (sheet, scale > 1.0f ? "knobs@2x.png" : "knobs.png"));

        // Probes, in sheet pixels. A 90 px knob's arc has radius 34.5 around the middle of its
        // cell, 55 px below the cell's top; values from 0.5 up run the arc through the top.
        const auto at = [&sheet, scale] (float x, float y) {
            return sheet.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale));
        };
        const auto arcTop = [] (int index, float outwards) {
            const juce::Point<float> centre ((float) (index % 6) * 110.0f + 55.0f, (float) (index / 6) * 130.0f + 55.0f);
            return centre - juce::Point<float> (0.0f, 34.5f + outwards);
        };
        const auto probe = [&] (int index, float outwards) {
            const auto p = arcTop (index, outwards);
            return at (p.x, p.y);
        };
        constexpr int plainMax = 2, warm = 6, floodHalf = 7, floodFull = 8, tiny = 11;

        // The glow: 3 px outside the arc's core, a warm knob's wide glow is well above the plain one's.
        const auto plainGlow = probe (plainMax, 3.0f);
        const auto warmGlow = probe (warm, 3.0f);
        EXPECT_GT (warmGlow.getBrightness(), plainGlow.getBrightness() + 0.05f);
        EXPECT_GT (warmGlow.getRed(), warmGlow.getBlue() + 30) << "an amber glow";

        // FLOOD turns the arc from amber to the flood colour, through a paler middle.
        const auto amberArc = probe (plainMax, 0.0f);
        const auto floodArc = probe (floodFull, 0.0f);
        const auto halfArc = probe (floodHalf, 0.0f);
        EXPECT_GT (amberArc.getRed(), amberArc.getBlue() + 60);
        EXPECT_GT (floodArc.getBlue(), floodArc.getRed() + 60);
        EXPECT_LT (halfArc.getSaturation(), 0.5f * juce::jmin (amberArc.getSaturation(), floodArc.getSaturation()));

        // The 11 px knob is its body alone: the middle is drawn, and outside the body's 10 px
        // circle nothing but its faint shadow (no arc, pointer or thumb mirrored through the centre).
        // Its cell's middle less half its size (rounded down), plus its own middle.
        const juce::Point<float> tinyCentre ((float) (tiny % 6) * 110.0f + 55.0f - 5.0f + 5.5f,
                                             (float) (tiny / 6) * 130.0f + 10.0f + 39.0f + 5.5f);
        EXPECT_NE (at (tinyCentre.x, tinyCentre.y), kestrel7::glass::Palette::backdrop);
        const auto differsFromBackdrop = [] (juce::Colour c) {
            const auto b = kestrel7::glass::Palette::backdrop;
            return std::max ({ std::abs (c.getRed() - b.getRed()), std::abs (c.getGreen() - b.getGreen()),
                               std::abs (c.getBlue() - b.getBlue()) });
        };
        int marked = 0;

        for (float dy = -14.0f; dy <= 14.0f; dy += 0.5f)
            for (float dx = -14.0f; dx <= 14.0f; dx += 0.5f)
                if (std::hypot (dx, dy) > 7.5f && differsFromBackdrop (at (tinyCentre.x + dx, tinyCentre.y + dy)) > 8)
                    ++marked;

        EXPECT_EQ (marked, 0);
    }
}

TEST_F (EditorWindow, ShowsBothModesInARealWindowAndWritesTheirPictures)
{
    ASSERT_TRUE (galleryFolder().createDirectory());

    struct Case
    {
        int mode;
        const char* name;
        int width, height;
    };
    const Case cases[] = { { 0, "channel", 540, 430 }, { 1, "bus", 940, 700 } };

    for (const auto& c : cases)
    {
        processor.setMode (c.mode);
        const auto editor = makeEditor();

        if (! showOnScreen (*editor))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        ASSERT_NE (editor->getPeer(), nullptr);
        EXPECT_TRUE (editor->isOnDesktop());
        EXPECT_EQ (editor->getPeer()->getBounds().getWidth(), c.width);
        EXPECT_EQ (editor->getPeer()->getBounds().getHeight(), c.height);

        // Half-way through the entrance the backdrop is still fading in; at the end it is whole.
        runFrames (*editor, 250.0f);
        const auto during = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        runFrames (*editor, 600.0f);
        ASSERT_EQ (editor->getView()->entrance.state, onyx::OnyxView::Entrance::finished);

        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
            ASSERT_EQ (shot.getWidth(), juce::roundToInt ((float) c.width * scale));

            const auto suffix = scale > 1.0f ? juce::String ("@2x.png") : juce::String (".png");
            EXPECT_TRUE (writePng (shot, juce::String (c.name) + suffix)) << c.name;

            // The glow makes the middle of the window lighter than the plain backdrop colour,
            // and the header's logo is there at the top left.
            const auto middle = shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 4);
            EXPECT_GT (middle.getBrightness(), kestrel7::glass::Palette::backdrop.getBrightness() + 0.02f) << c.name;
            EXPECT_GT (kestrel7::test::totalAlpha (shot.getClippedImage (juce::Rectangle<int> (16, 10, 60, 20) * (int) scale)), 0.0);
        }

        EXPECT_TRUE (writePng (during, juce::String (c.name) + "-entrance.png"));

        // A host resize within the limits lays the view out again.
        editor->setBoundsConstrained ({ 0, 0, c.width + 60, c.height + 40 });
        EXPECT_EQ (editor->getView()->getWidth(), c.width + 60);
    }
}
