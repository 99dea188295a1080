#include "editor/rack/LaneRack.h"

#include "engine/PluginProcessor.h"
#include "engine/group/Registry.h"
#include "kestrel7/Rendering.h"

#include <gtest/gtest.h>

// The settled rack copies the middle of its card from an opaque image; under a transformed
// parent (its device position unknown) it draws the card as it always did. Both at the same
// device position must give the same pixels, the rounded ends included.
TEST (LaneRackPaint, TheSettledCardLooksAsDrawnDirectly)
{
    for (const auto busRack : { true, false })
    {
        for (const auto scale : { 1.0f, 2.0f })
        {
            onyx::group::Registry registry;
            OnyxSummingAudioProcessor owner (registry);
            owner.setMode (busRack ? 1 : 0);

            LaneRack copied (owner, busRack), drawn (owner, busRack);
            juce::Component copiedHolder, drawnHolder, shifted;

            copiedHolder.setSize (330, 190);
            copiedHolder.addAndMakeVisible (copied);
            copied.setBounds (4, 6, 320, 180);

            drawnHolder.setSize (330, 190);
            drawnHolder.addAndMakeVisible (shifted);
            shifted.setBounds (0, 0, 320, 180);
            shifted.setTransform (juce::AffineTransform::translation (4.0f, 6.0f));
            shifted.addAndMakeVisible (drawn);
            drawn.setBounds (0, 0, 320, 180);

            EXPECT_EQ (copied.getOpaqueArea (scale), juce::Rectangle<int> (0, 10, 320, 160));
            EXPECT_TRUE (drawn.getOpaqueArea (scale).isEmpty()) << "under a transform";

            const auto expected = kestrel7::test::renderComponent (drawnHolder, scale);
            EXPECT_TRUE (kestrel7::test::samePixels (kestrel7::test::renderComponent (copiedHolder, scale), expected))
                << (busRack ? "Bus" : "Channel") << " rack at scale " << scale;
            EXPECT_GT (kestrel7::test::totalAlpha (expected), 0.5 * 255.0 * 320 * 180 * scale * scale) << "a card was drawn";
        }
    }
}

// A parent may leave the opaque area unpainted only while the rack surely covers it.
TEST (LaneRackPaint, NoOpaqueAreaWhenTheCardCouldShowWhatIsUnderIt)
{
    onyx::group::Registry registry;
    OnyxSummingAudioProcessor owner (registry);
    owner.setMode (1);
    LaneRack rack (owner, true);
    rack.setSize (320, 180);

    EXPECT_FALSE (rack.getOpaqueArea (1.0f).isEmpty());
    EXPECT_TRUE (rack.getOpaqueArea (1.5f).isEmpty()) << "the seam would fall inside device pixels";

    rack.setAlpha (0.5f);
    EXPECT_TRUE (rack.getOpaqueArea (1.0f).isEmpty()) << "a translucent rack";
    rack.setAlpha (1.0f);

    rack.setSize (320, 20);
    EXPECT_TRUE (rack.getOpaqueArea (1.0f).isEmpty()) << "no rows between the rounded ends";
}
