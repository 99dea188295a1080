#include "editor/look/OnyxLookAndFeel.h"

#include "editor/Display.h"

#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kestrel7::glass::Palette;
using kestrel7::test::bestNear;
using kestrel7::test::onCircle;

namespace
{
struct KnobGeometry
{
    float cx, cy, r;
};

// Where the knob of a square slider puts its centre and arc.
KnobGeometry geometryOf (int size)
{
    const auto d = (float) juce::jmax (size - 12, 0);
    return { 6.0f + 0.5f * d, 6.0f + 0.5f * d, 0.5f * d - 4.5f };
}

// A knob drawn by the product look, alone in an image of its size.
class KnobRender
{
public:
    KnobRender (double minimum, double maximum, double value, int size = 120)
    {
        look.setAccentColours (juce::Colour (0xffffa033), juce::Colour (0xffffb867));
        slider.setLookAndFeel (&look);
        slider.setRange (minimum, maximum);
        slider.setValue (value, juce::dontSendNotification);
        slider.setSize (size, size);
    }

    ~KnobRender() { slider.setLookAndFeel (nullptr); }

    juce::Image draw() { return kestrel7::test::renderComponent (slider); }

    onyx::OnyxLookAndFeel look;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
};

float warmth (juce::Colour c)
{
    return (float) c.getAlpha() * ((float) c.getRed() - (float) c.getBlue());
}

bool isAccentLike (juce::Colour c)
{
    return c.getAlpha() > 60 && c.getRed() > 150 && c.getRed() > c.getBlue() + 70;
}

int countAccentPixels (const juce::Image& image)
{
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += isAccentLike (image.getPixelAt (x, y)) ? 1 : 0;

    return n;
}
} // namespace

// A knob copied from its cached face must look as drawn directly: a knob under a transformed
// parent is drawn directly (its device position is unknown), so the two are compared at the
// same device position. Odd sizes put the knob's centre on half pixels.
TEST (OnyxLookAndFeel, AKnobFromItsCachedFaceLooksAsDrawnDirectly)
{
    struct Case
    {
        int size;
        double minimum;
        float scale;
    };

    const Case cases[] = { { 120, 0.0, 1.0f }, { 57, 0.0, 1.0f }, { 57, -1.0, 2.0f }, { 95, -1.0, 1.0f }, { 26, 0.0, 2.0f } };

    for (const auto& c : cases)
    {
        KnobRender cached (c.minimum, 1.0, 0.3, c.size), direct (c.minimum, 1.0, 0.3, c.size);

        juce::Component cachedHolder, directHolder, shifted;
        cachedHolder.setSize (c.size + 3, c.size);
        cachedHolder.addAndMakeVisible (cached.slider);
        cached.slider.setTopLeftPosition (3, 0);

        directHolder.setSize (c.size + 3, c.size);
        directHolder.addAndMakeVisible (shifted);
        shifted.setBounds (0, 0, c.size, c.size);
        shifted.setTransform (juce::AffineTransform::translation (3.0f, 0.0f));
        shifted.addAndMakeVisible (direct.slider);

        const auto first = kestrel7::test::renderComponent (cachedHolder, c.scale);
        const auto again = kestrel7::test::renderComponent (cachedHolder, c.scale);
        const auto reference = kestrel7::test::renderComponent (directHolder, c.scale);
        EXPECT_TRUE (kestrel7::test::samePixels (first, again)) << "size " << c.size;

        // Drawing the face into its own image first rounds its blending a little differently.
        int worst = 0;

        for (int y = 0; y < first.getHeight(); ++y)
        {
            for (int x = 0; x < first.getWidth(); ++x)
            {
                const auto a = first.getPixelAt (x, y), b = reference.getPixelAt (x, y);
                worst = juce::jmax (worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()));
                worst = juce::jmax (worst, std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
            }
        }

        EXPECT_LE (worst, 2) << "size " << c.size << " at scale " << c.scale;
        EXPECT_GT (kestrel7::test::totalAlpha (first), 0.05 * 255.0 * c.size * c.size * c.scale * c.scale) << "a knob was drawn";

        direct.slider.setLookAndFeel (nullptr);
        cached.slider.setLookAndFeel (nullptr);
    }
}

TEST (OnyxLookAndFeel, BipolarKnobShowsItsCentreTickAndArcsFromTheTop)
{
    const auto k = geometryOf (120);

    KnobRender atZero (-12.0, 12.0, 0.0);
    const auto image = atZero.draw();
    const auto rotary = atZero.slider.getRotaryParameters();
    const auto middle = 0.5f * (rotary.startAngleRadians + rotary.endAngleRadians);

    // At 0 no value arc: a little to the right of the top there is only the track.
    const auto right = middle + 0.4f;
    EXPECT_FALSE (isAccentLike (bestNear (image, onCircle (k.cx, k.cy, k.r, right), warmth)));

    // At +6 dB the arc runs clockwise from the top to the value, not anticlockwise.
    KnobRender up (-12.0, 12.0, 6.0);
    const auto upImage = up.draw();
    EXPECT_TRUE (isAccentLike (bestNear (upImage, onCircle (k.cx, k.cy, k.r, right), warmth)));
    EXPECT_FALSE (isAccentLike (bestNear (upImage, onCircle (k.cx, k.cy, k.r, middle - 0.4f), warmth)));

    // The centre tick reaches beyond the arc; a range that does not straddle zero has none.
    // (At 0 the thumb sits on the tick, so it is probed with the knob at +6 dB.)
    KnobRender unipolar (0.0, 24.0, 18.0);
    const auto tickPoint = onCircle (k.cx, k.cy, k.r + 2.8f, middle);
    const auto withTick = upImage.getPixelAt (tickPoint.x, tickPoint.y);
    const auto withoutTick = unipolar.draw().getPixelAt (tickPoint.x, tickPoint.y);
    EXPECT_GT ((int) withTick.getAlpha(), (int) withoutTick.getAlpha() + 80);
    EXPECT_LT (withTick.getSaturation(), 0.4f) << "the faint grey of the tick";
}

TEST (OnyxLookAndFeel, NoValueArcAtTheMinimum)
{
    const auto k = geometryOf (120);

    KnobRender atMinimum (0.0, 1.0, 0.0);
    const auto image = atMinimum.draw();
    const auto rotary = atMinimum.slider.getRotaryParameters();
    const auto top = 0.5f * (rotary.startAngleRadians + rotary.endAngleRadians);

    // The track is there, without accent on it; the thumb sits at the start.
    const auto track = bestNear (image, onCircle (k.cx, k.cy, k.r, top), [] (juce::Colour c) { return (float) c.getAlpha(); });
    EXPECT_GT (track.getAlpha(), 150);
    EXPECT_FALSE (isAccentLike (track));
    EXPECT_TRUE (isAccentLike (bestNear (image, onCircle (k.cx, k.cy, k.r, rotary.startAngleRadians), warmth)));

    KnobRender atMaximum (0.0, 1.0, 1.0);
    EXPECT_TRUE (isAccentLike (bestNear (atMaximum.draw(), onCircle (k.cx, k.cy, k.r, top), warmth)));
}

TEST (OnyxLookAndFeel, AKnobTooSmallForItsArcDrawsOnlyItsBody)
{
    for (const auto size : { 4, 11, 12, 20 })
    {
        KnobRender tiny (0.0, 1.0, 0.7, size);
        juce::Image image (juce::Image::ARGB, 80, 80, true);

        {
            // Drawn in the middle of a larger image, so marks mirrored outside the area would show.
            juce::Graphics g (image);
            tiny.look.drawRotarySlider (g, 34, 34, size, size, 0.7f, tiny.slider.getRotaryParameters().startAngleRadians,
                                        tiny.slider.getRotaryParameters().endAngleRadians, tiny.slider);
        }

        EXPECT_GT (kestrel7::test::totalAlpha (image), 0.0) << size << ": the body is drawn";
        EXPECT_EQ (countAccentPixels (image), 0) << size << ": no arc, no thumb";

        // The body is the 10-pixel minimum image, centred where the knob would be.
        const auto ink = kestrel7::test::inkBounds (image, 100);
        EXPECT_LE (ink.getWidth(), 12) << size;
        EXPECT_NEAR (ink.getCentreX(), 34 + 6 + juce::jmax (size - 12, 0) / 2, 2) << size;
    }
}

TEST (OnyxLookAndFeel, PushPropertiesAreClampedAndOnlyNumbersCount)
{
    juce::Slider slider;
    const juce::Identifier warm { "onyxPushWarm" };

    struct Case
    {
        juce::var value;
        float expected;
    };
    const Case cases[] = {
        { juce::var(), 0.0f },
        { 0.25, 0.25f },
        { 1, 1.0f },
        { 7.5, 1.0f },
        { -2.0, 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f },
        { -std::numeric_limits<double>::infinity(), 0.0f },
        { juce::var ("0.7"), 0.0f },
        { juce::var ("lots"), 0.0f },
        { true, 0.0f },
        { (juce::int64) 3, 1.0f },
    };

    for (const auto& c : cases)
    {
        slider.getProperties().set (warm, c.value);
        EXPECT_EQ (onyx::OnyxLookAndFeel::tintAmount (slider, warm), c.expected) << c.value.toString();
    }
}

TEST (OnyxLookAndFeel, FloodTurnsTheArcTowardsCyan)
{
    const auto k = geometryOf (120);

    KnobRender plain (0.0, 1.0, 1.0);
    KnobRender flooded (0.0, 1.0, 1.0);
    flooded.slider.getProperties().set ("onyxPushFlood", 1.0);

    const auto rotary = plain.slider.getRotaryParameters();
    const auto top = onCircle (k.cx, k.cy, k.r, 0.5f * (rotary.startAngleRadians + rotary.endAngleRadians));
    const auto opaque = [] (juce::Colour c) { return (float) c.getAlpha(); };
    const auto warmArc = bestNear (plain.draw(), top, opaque);
    const auto coldArc = bestNear (flooded.draw(), top, opaque);

    EXPECT_GT (warmArc.getRed(), warmArc.getBlue() + 80);
    EXPECT_GT (coldArc.getBlue(), coldArc.getRed());
}

TEST (OnyxLookAndFeel, APressedKnobsValueTextLightsUpUntilTheButtonIsReleased)
{
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    onyx::OnyxLookAndFeel look;
    look.setAccentColours (juce::Colour (0xffffa033), juce::Colour (0xffffb867));

    juce::Component window;
    window.setLookAndFeel (&look);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 24);
    knob.setRange (0.0, 100.0, 0.1);
    knob.setValue (42.0, juce::dontSendNotification);
    window.addAndMakeVisible (knob);
    window.setSize (300, 200);
    knob.setBounds (10, 10, 100, 140);
    window.setVisible (true);
    window.addToDesktop (0);

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // The value text's colour: the brightest pixel of its label.
    auto* label = dynamic_cast<juce::Label*> (knob.getChildComponent (0));
    ASSERT_NE (label, nullptr);

    const auto textColour = [&] {
        const auto image = kestrel7::test::renderComponent (*label);
        juce::Colour brightest;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > brightest.getAlpha())
                    brightest = c;

        return brightest;
    };

    const auto send = [&] (juce::Point<float> where, juce::ModifierKeys mods) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };

    const auto idle = textColour();
    EXPECT_GT (idle.getBlue(), 200) << "the glass look's bright text";

    send ({ 60.0f, 60.0f }, juce::ModifierKeys::leftButtonModifier); // press on the knob
    EXPECT_LT (textColour().getBlue(), 150) << "the bright accent while pressed";

    send ({ 250.0f, 180.0f }, juce::ModifierKeys::leftButtonModifier); // drag outside it
    EXPECT_LT (textColour().getBlue(), 150) << "still pressed outside the knob";

    send ({ 250.0f, 180.0f }, juce::ModifierKeys()); // release
    EXPECT_GT (textColour().getBlue(), 200);

    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);
}
