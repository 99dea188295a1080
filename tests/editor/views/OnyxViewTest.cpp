/*
 * Checks OnyxView's staged entrance and its cached backdrop through a subclass that fades and
 * slides three children and paints the backdrop in one of three ways. Ticks carry the entrance
 * from armed to running to finished, and each group's progress sets its child's alpha and offset.
 * A view that is not on screen skips straight to finished. The backdrop is rebuilt only on a
 * resize or a new render scale, and the flattened paint over a base must match filling the base
 * and then blending the backdrop over it.
 */
#include "editor/views/OnyxView.h"

#include "kestrel7/Rendering.h"

#include "editor/Display.h"

#include <gtest/gtest.h>

using onyx::OnyxView;

namespace
{
// The smallest view: a backdrop, the entrance of a number of groups, one child per group.
class TestView : public OnyxView
{
public:
    // Only three children exist whatever the group count, so extra groups only lengthen the
    // entrance. Applying the entrance here leaves the children hidden and low before the first
    // paint.
    explicit TestView (int groups)
    {
        entrance.count = groups;
        entrance.state = Entrance::armed;

        for (int k = 0; k < 3; ++k)
            addAndMakeVisible (elements[k]);

        applyEntrance();
    }

    void tick (float dtMs) override { advanceEntrance (dtMs); }

    void applyEntrance() override
    {
        for (int k = 0; k < 3; ++k)
        {
            // Child k follows group k's progress p. At p = 0 it is transparent and offset by the
            // full entrance.slide, which the armed check expects to be 8 px. At p = 1 it is opaque
            // and unmoved.
            const auto p = entrance.groupProgress (k);
            onyx::applyFadeSlide (elements[k], p, (1.0f - p) * entrance.slide);
        }
    }

    // A fully transparent base paints the backdrop alone. With fillThenBlend set, the view is the
    // reference: it fills the base, then blends the backdrop over it. Otherwise the base goes to
    // paintBackdropImage, whose flattened result is compared pixel for pixel with the reference. A
    // half-alpha base is not transparent, so it takes one of the base paths.
    void paint (juce::Graphics& g) override
    {
        if (base.isTransparent())
        {
            paintBackdropImage (g);
        }
        else if (fillThenBlend)
        {
            g.fillAll (base);
            paintBackdropImage (g);
        }
        else
        {
            paintBackdropImage (g, base);
        }
    }

    // Every resize rebuilds the backdrop, so each setSize adds one to the build count.
    void resized() override { rebuildBackdrop (juce::Colour (0xffffa033), 0.5f, 0.3f); }

    juce::Component elements[3];
    juce::Colour base { 0x00000000 }; ///< painted under the backdrop when not transparent
    bool fillThenBlend = false;       ///< the base filled, then the backdrop blended over it
};

// A top-level window under Xvfb; false without a display.
bool putOnScreen (juce::Component& c)
{
    if (! onyx::test::haveDisplay())
        return false;

    c.setVisible (true);
    c.addToDesktop (0);
    return c.isShowing();
}
} // namespace

TEST (OnyxView, EntranceLastsByItsGroupCount)
{
    struct Case
    {
        int groups;
        float expectedMs;
    };
    // One and three groups both end at 520 ms, while nine groups stretch the entrance to 600 ms.
    const Case cases[] = { { 1, 520.0f }, { 3, 520.0f }, { 9, 600.0f } };

    for (const auto& c : cases)
    {
        TestView view (c.groups);
        view.setSize (200, 150);
        EXPECT_FLOAT_EQ (view.entrance.endTime(), c.expectedMs);

        if (! putOnScreen (view))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        // The first shown frame only starts the clock.
        view.tick (10.0f);
        EXPECT_EQ (view.entrance.state, OnyxView::Entrance::running);
        EXPECT_EQ (view.entrance.elapsed, 0.0f);

        // ran counts only the ticks after the clock started, so it measures the running phase
        // alone. The 2000 ms cap stops the loop if the entrance never finishes.
        float ran = 0.0f;

        while (view.entrance.state != OnyxView::Entrance::finished && ran < 2000.0f)
        {
            view.tick (10.0f);
            ran += 10.0f;
        }

        // The tolerance is one 10 ms tick, because finishing is only seen at tick boundaries.
        EXPECT_NEAR (ran, c.expectedMs, 10.0f) << c.groups << " groups";
    }
}

TEST (OnyxView, GroupsStartStaggeredAndSlideUpIntoPlace)
{
    TestView view (3);
    view.setSize (200, 150);

    // Armed: invisible and 8 pixels low.
    EXPECT_EQ (view.elements[2].getAlpha(), 0.0f);
    EXPECT_EQ (view.elements[2].getTransform(), juce::AffineTransform::translation (0.0f, 8.0f));

    view.entrance.state = OnyxView::Entrance::running;
    view.entrance.elapsed = 60.0f;
    view.applyEntrance();
    // At 60 ms the earlier groups are further along, so alpha falls with the child's index.
    EXPECT_GT (view.elements[0].getAlpha(), view.elements[1].getAlpha());
    EXPECT_GT (view.elements[1].getAlpha(), view.elements[2].getAlpha());

    view.entrance.state = OnyxView::Entrance::finished;
    view.applyEntrance();
    EXPECT_EQ (view.elements[2].getAlpha(), 1.0f);
    EXPECT_TRUE (view.elements[2].getTransform().isIdentity());
}

TEST (OnyxView, AViewNotOnScreenSkipsItsEntrance)
{
    TestView view (3);
    view.setSize (200, 150);
    // The view is never on screen, so the first tick finishes the entrance at once and the
    // children show fully.
    view.tick (16.0f);
    EXPECT_EQ (view.entrance.state, OnyxView::Entrance::finished);
    EXPECT_EQ (view.elements[1].getAlpha(), 1.0f);
}

TEST (OnyxView, BackdropFadesInOverTheLast70PercentOfTheEntrance)
{
    TestView view (3);
    view.setSize (100, 80);

    EXPECT_EQ (view.entranceProgress(), 0.0f) << "armed";
    EXPECT_EQ (kestrel7::test::totalAlpha (kestrel7::test::renderComponent (view)), 0.0)
        << "the backdrop is invisible while armed";

    view.entrance.state = OnyxView::Entrance::running;
    // 0.3 × 520 = 156 ms. The backdrop's progress is still 0 there and reaches 1 at 520 ms, so it
    // fades in over the last 70 % of the three-group entrance.
    view.entrance.elapsed = 0.3f * 520.0f;
    EXPECT_EQ (view.entranceProgress(), 0.0f);

    view.entrance.elapsed = 520.0f;
    EXPECT_FLOAT_EQ (view.entranceProgress(), 1.0f);

    view.entrance.state = OnyxView::Entrance::finished;
    const auto image = kestrel7::test::renderComponent (view);
    EXPECT_EQ (image.getPixelAt (50, 40), view.getBackdrop().getPixelAt (50, 40));
}

TEST (OnyxView, BackdropIsRebuiltOnlyOnResizeOrScaleChange)
{
    TestView view (1);
    view.setSize (100, 80);
    EXPECT_EQ (view.getBackdropBuildCount(), 1);
    EXPECT_EQ (view.getBackdrop().getWidth(), 100);

    for (int i = 0; i < 3; ++i)
        kestrel7::test::renderComponent (view, 1.0f);

    EXPECT_EQ (view.getBackdropBuildCount(), 1) << "painting only blits";

    kestrel7::test::renderComponent (view, 2.0f);
    EXPECT_EQ (view.getBackdropBuildCount(), 2) << "a new display scale";
    EXPECT_FLOAT_EQ (view.getBackdropScale(), 2.0f);
    EXPECT_EQ (view.getBackdrop().getWidth(), 200);
    EXPECT_EQ (view.getBackdrop().getHeight(), 160);

    kestrel7::test::renderComponent (view, 2.0f);
    EXPECT_EQ (view.getBackdropBuildCount(), 2);

    kestrel7::test::renderComponent (view, 7.0f);
    // The render at scale 7 is the third build, clamped to 4; the resize to 120 px is the fourth
    // build.
    EXPECT_FLOAT_EQ (view.getBackdropScale(), 4.0f) << "scales are limited to 1..4";

    view.setSize (120, 80);
    EXPECT_EQ (view.getBackdropBuildCount(), 4);

    view.setSize (0, 80);
    EXPECT_FALSE (view.getBackdrop().isValid()) << "no area, no image";
}

TEST (OnyxView, BackdropOnAnOpaqueBaseIsTheBaseWithTheBackdropBlendedOverIt)
{
    struct Case
    {
        float scale;
        float roomDim; // 0: the settled backdrop, copied from its flattened image
        juce::uint32 base;
    };

    const Case cases[] = { { 1.0f, 0.0f, 0xff050608 }, { 2.0f, 0.0f, 0xff050608 }, { 1.0f, 0.0f, 0xff806040 }, { 1.0f, 0.5f, 0xff050608 }, { 2.0f, 1.0f, 0xff050608 }, { 1.0f, 0.0f, 0x80050608 } };

    for (const auto& c : cases)
    {
        // Both views are set up alike and differ only in fillThenBlend, so any pixel difference
        // comes from the flattened paint path.
        TestView flattened (1), reference (1);

        for (auto* v : { &flattened, &reference })
        {
            v->entrance.state = OnyxView::Entrance::finished;
            v->setSize (100, 80);
            v->setRoomDim (c.roomDim);
            v->base = juce::Colour (c.base);
        }

        reference.fillThenBlend = true;
        const auto expected = kestrel7::test::renderComponent (reference, c.scale);
        const auto actual = kestrel7::test::renderComponent (flattened, c.scale);
        // The count is taken after the first renders, so the check below sees only builds caused
        // by changing the base.
        const auto builds = flattened.getBackdropBuildCount();
        EXPECT_TRUE (kestrel7::test::samePixels (actual, expected))
            << "scale " << c.scale << ", room dim " << c.roomDim << ", base " << juce::String::toHexString ((int) c.base);

        // The flattened copy follows a new base.
        flattened.base = reference.base = juce::Colour (0xff203040);
        EXPECT_TRUE (kestrel7::test::samePixels (kestrel7::test::renderComponent (flattened, c.scale),
                                                 kestrel7::test::renderComponent (reference, c.scale)));
        EXPECT_EQ (flattened.getBackdropBuildCount(), builds) << "flattening never renders the backdrop again";
    }
}

TEST (OnyxView, RoomDimFadesTheBackdropAndVeilsTheView)
{
    TestView view (1);
    view.entrance.state = OnyxView::Entrance::finished;
    // Only this view gets the veil. The plain view below has none, so its pixel shows the
    // backdrop's fade alone.
    view.addAndMakeVisible (view.veil);
    view.setSize (100, 80);
    view.veil.setBounds (view.getLocalBounds());

    const auto clear = kestrel7::test::renderComponent (view).getPixelAt (50, 40);

    view.setRoomDim (0.002f);
    EXPECT_EQ (view.getRoomDim(), 0.0f) << "changes under 0.004 are ignored";

    view.setRoomDim (5.0f);
    EXPECT_EQ (view.getRoomDim(), 1.0f);
    EXPECT_EQ (view.veil.level, 1.0f);

    // The backdrop at 30 % under a 0.45 black veil.
    const auto dimmed = kestrel7::test::renderComponent (view).getPixelAt (50, 40);
    EXPECT_LT (dimmed.getBrightness(), clear.getBrightness());

    TestView plain (1);
    plain.entrance.state = OnyxView::Entrance::finished;
    plain.setSize (100, 80);
    plain.setRoomDim (1.0f);
    const auto thirty = kestrel7::test::renderComponent (plain).getPixelAt (50, 40);
    // At full room dim the backdrop keeps about 30 % of its alpha, within 0.02.
    EXPECT_NEAR (thirty.getFloatAlpha(), 0.3f * clear.getFloatAlpha(), 0.02f);
}
