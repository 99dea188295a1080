#include "editor/rack/LaneGeometry.h"
#include "editor/rack/LaneRack.h"

#include "engine/FakeHooks.h"
#include "engine/PluginProcessor.h"
#include "engine/group/Registry.h"
#include "helpers/FontProbe.h"
#include "helpers/PngFiles.h"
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

// A lane's name is the user's: in a script the product's font lacks it is drawn in an installed
// font that has it, inside the lane's name box, on both racks. Writes the Bus rack into
// <build>/gallery/editor, for looking at.
TEST (LaneRackPaint, ANameInAScriptTheProductsFontLacksIsDrawnNotBoxed)
{
    const auto name = juce::String::fromUTF8 ("\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0 \xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf"); // "drum kick"

    if (! onyx::test::someInstalledFontDraws (name))
        GTEST_SKIP() << "no installed font the framework can draw has Japanese characters, so a machine like this one shows such names as boxes";

    const auto differing = [] (const juce::Image& a, const juce::Image& b) {
        juce::Rectangle<int> area;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

        return area;
    };

    for (const auto busRack : { true, false })
    {
        onyx::group::Registry registry;
        OnyxSummingAudioProcessor owner (registry);
        owner.setMode (busRack ? 1 : 0);
        onyx::test::FakeHooks peer;
        const auto slot = registry.claimSlot (peer);
        ASSERT_GE (slot, 0);

        // Each picture from a rack of its own, so that nothing but the name differs.
        const auto drawnWith = [&] (const juce::String& laneName, float scale, juce::Rectangle<float>* nameBox = nullptr) {
            registry.setSlotName (slot, laneName.toRawUTF8());
            LaneRack rack (owner, busRack);
            rack.setSize (busRack ? 640 : 320, busRack ? 120 : 180);
            rack.syncFromRegistry();
            int lane = 0;

            while (lane < rack.laneCount() && rack.getLanes()[(size_t) lane].slot != slot)
                ++lane;

            EXPECT_LT (lane, rack.laneCount());

            if (nameBox != nullptr)
                *nameBox = busRack ? onyx::BusLaneParts::of (rack.laneBounds (lane)).name : rack.laneBounds (lane);

            return kestrel7::test::renderComponent (rack, scale);
        };

        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto what = std::string (busRack ? "Bus" : "Channel") + " rack at scale " + std::to_string (scale);
            juce::Rectangle<float> box;
            const auto named = drawnWith (name, scale, &box);
            const auto boxed = drawnWith (onyx::test::unmappedLike (name), scale);
            const auto ink = differing (named, boxed);

            ASSERT_FALSE (ink.isEmpty()) << what << ": drawn like characters no font has";
            EXPECT_TRUE ((box * scale).getSmallestIntegerContainer().expanded (1).contains (ink)) << what << ": " << ink.toString();

            const auto file = (busRack ? "bus" : "channel") + juce::String ("-rack-japanese-name@") + juce::String ((int) scale) + "x.png";
            EXPECT_TRUE (onyx::test::writePng (named, juce::File (ONYX_EDITOR_GALLERY_DIR).getChildFile (file)));
        }

        registry.releaseSlot (slot, peer);
    }
}
