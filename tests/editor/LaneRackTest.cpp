/*
 * Tests the lane rack and its geometry against a console group built in a private registry.
 * LaneGeometry is checked as plain arithmetic: lane scale, content length, scroll limits, lane
 * rectangles, hit testing and scrolling to a lane. LaneRack tests build a Console, add real
 * processors or FakeHooks peers, then call syncFromRegistry once per simulated frame, so each
 * animated value (fade, level, warmth, solo dim, scroll) moves one smoothing step per call. The
 * painting tests render into images, probe pixels and write PNGs to the gallery folder.
 */
#include "editor/LaneRack.h"
#include "editor/LaneGeometry.h"

#include "engine/FakeHooks.h"
#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "engine/group/Registry.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using onyx::BusLaneParts;
using onyx::LaneGeometry;
using onyx::group::Registry;
using onyx::test::FakeHooks;

namespace
{
using R = juce::Rectangle<float>;

// Compares all four edges within 0.001 px, so sums such as 10 + 57.6 - 20 match despite float
// rounding.
void expectRect (R actual, R expected)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-3f);
    EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-3f);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-3f);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-3f);
}

/** A console group in its own registry: the instance whose editor holds the rack, plus peers
    that are either real processors or cheap stand-ins claimed straight from the registry. */
struct Console
{
    // Declared before owner, so the owner processor is destroyed before the registry it holds a
    // slot in.
    Registry registry;
    std::unique_ptr<OnyxSummingAudioProcessor> owner;
    std::vector<std::unique_ptr<FakeHooks>> fakes;
    // Runs parallel to fakes and holds the slot each one claimed, or -1 once releaseFake has given
    // it back.
    std::vector<int> fakeSlots;

    explicit Console (int ownerMode)
    {
        owner = std::make_unique<OnyxSummingAudioProcessor> (registry);
        owner->setMode (ownerMode);
    }

    // Releases only the slots still held, so a slot already released by releaseFake is not
    // released twice; this body runs before any member, and so before the FakeHooks objects, is
    // destroyed.
    ~Console()
    {
        for (size_t i = 0; i < fakes.size(); ++i)
            if (fakeSlots[i] >= 0)
                registry.releaseSlot (fakeSlots[i], *fakes[i]);
    }

    int addFake (float trimDb = 0.0f)
    {
        fakes.push_back (std::make_unique<FakeHooks> (trimDb));
        // Returns the slot the registry handed out; after a release the same index can come back,
        // as the reused-slot test expects.
        fakeSlots.push_back (registry.claimSlot (*fakes.back()));
        return fakeSlots.back();
    }

    void releaseFake (int slot)
    {
        for (size_t i = 0; i < fakes.size(); ++i)
            if (fakeSlots[i] == slot)
            {
                registry.releaseSlot (slot, *fakes[i]);
                fakeSlots[i] = -1;
            }
    }
};

// Gives the slots in the rack's current display order, so a whole ordering can be compared in one
// expectation.
std::vector<int> laneSlots (const LaneRack& rack)
{
    std::vector<int> slots;
    for (const auto& lane : rack.getLanes())
        slots.push_back (lane.slot);
    return slots;
}

std::vector<juce::String> laneNames (const LaneRack& rack)
{
    std::vector<juce::String> names;
    for (const auto& lane : rack.getLanes())
        names.push_back (lane.name);
    return names;
}

juce::File galleryFolder()
{
    return juce::File (ONYX_EDITOR_GALLERY_DIR);
}

// Deletes any old file first, because juce::FileOutputStream writes onto the end of an existing
// file; the ASSERT macros here abort only this helper, not the calling test.
void writePng (const juce::Image& image, const juce::String& name)
{
    ASSERT_TRUE (galleryFolder().createDirectory());
    const auto file = galleryFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// Paints the rack and its children into a transparent ARGB image at the rack's own size, so pixel
// probes use rack coordinates.
juce::Image render (LaneRack& rack)
{
    juce::Image image (juce::Image::ARGB, rack.getWidth(), rack.getHeight(), true);
    juce::Graphics g (image);
    rack.paintEntireComponent (g, true);
    return image;
}
} // namespace

//==============================================================================
TEST (LaneGeometry, ScalesLanesToFitAndLimitsTheScroll)
{
    struct Case
    {
        const char* what;
        bool bus;
        float width, height;
        int count;
        float scale, content, scrollLimit;
    };
    // The numbers follow from a 10 px inset, a Bus lane pitch of 32 and a Channel column pitch of
    // 34 per unit of scale, with the scale kept within 0.6 to 2.0 for Bus and 0.6 to 1.6 for
    // Channel. For example, 40 Bus lanes need 1280 px against 280, so the scale floors at 0.6, the
    // content is 40 x 19.2 = 768 and the scroll limit is 768 - 280 = 488.
    const Case cases[] = {
        { "one Bus lane in 300 px", true, 400, 300, 1, 2.0f, 64.0f, 0.0f },
        { "40 Bus lanes", true, 400, 300, 40, 0.6f, 768.0f, 488.0f },
        { "no lanes", true, 400, 300, 0, 1.0f, 0.0f, 0.0f },
        { "Bus lanes that fit exactly", true, 400, 148, 4, 1.0f, 128.0f, 0.0f },
        { "three Channel columns", false, 300, 200, 3, 1.6f, 163.2f, 0.0f },
        { "30 Channel columns", false, 300, 200, 30, 0.6f, 612.0f, 332.0f },
        { "Channel columns of 1.2", false, 428, 200, 10, 1.2f, 408.0f, 0.0f },
        { "a rack with no area", true, 5, 5, 3, 0.6f, 57.6f, 57.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const LaneGeometry geo { c.bus, c.width, c.height };
        // With no lanes the scale is 1.0 and nothing scrolls; a 5 x 5 rack has no inner area, so
        // its floor-scaled content of 3 x 32 x 0.6 = 57.6 is all scroll.
        const auto s = geo.scaleFor (c.count);
        EXPECT_NEAR (s, c.scale, 1.0e-5f);
        EXPECT_NEAR (geo.contentLength (c.count, s), c.content, 1.0e-3f);
        // A huge scroll clamps to the content less the inner length, but not below 0, and a
        // negative scroll clamps to 0.
        EXPECT_NEAR (geo.clampScroll (1.0e6f, c.count, s), c.scrollLimit, 1.0e-3f);
        EXPECT_EQ (geo.clampScroll (-5.0f, c.count, s), 0.0f);
    }
}

TEST (LaneGeometry, PlacesRowsAndColumnsAlongTheirAxis)
{
    const LaneGeometry bus { true, 400, 300 };
    // Bus rows at scale 2 are 52 high at a pitch of 64 from the inset; scrolling moves them up, so
    // lane 3 at 0.6 with a scroll of 20 sits at 10 + 3 x 19.2 - 20.
    expectRect (bus.lane (0, 2.0f, 0.0f), { 10, 10, 380, 52 });
    expectRect (bus.lane (1, 2.0f, 0.0f), { 10, 74, 380, 52 });
    expectRect (bus.lane (3, 0.6f, 20.0f), { 10, 10 + 57.6f - 20, 380, 15.6f });

    const LaneGeometry strip { false, 300, 200 };
    // Channel columns run across instead: 26 x 1.6 = 41.6 wide at a pitch of 34 x 1.6 = 54.4, each
    // taking the full inner height of 180.
    expectRect (strip.lane (0, 1.6f, 0.0f), { 10, 10, 41.6f, 180 });
    expectRect (strip.lane (2, 1.6f, 4.0f), { 10 + 108.8f - 4, 10, 41.6f, 180 });
}

TEST (LaneGeometry, LaneAtIncludesTheTopLeftEdgesOnly)
{
    const LaneGeometry bus { true, 400, 300 }; // two lanes at scale 2: rows 10..62 and 74..126
    struct Case
    {
        float x, y, scroll;
        int lane;
    };
    // Each lane is half-open: for lane 0, x runs from 10 up to but not including 390 and y from 10
    // up to 62. The gap up to 74 hits nothing, and a scroll of 64, one pitch, brings lane 1 to the
    // top edge.
    const Case cases[] = {
        { 10, 10, 0, 0 },
        { 9.99f, 30, 0, -1 },
        { 389.99f, 30, 0, 0 },
        { 390, 30, 0, -1 },
        { 50, 61.99f, 0, 0 },
        { 50, 62, 0, -1 },
        { 50, 74, 0, 1 },
        { 50, 9.99f, 0, -1 },
        { 50, 10, 64, 1 },
        { 50, 200, 0, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        EXPECT_EQ (bus.laneAt ({ c.x, c.y }, 2, 2.0f, c.scroll), c.lane);
    }

    const LaneGeometry strip { false, 300, 200 };
    EXPECT_EQ (strip.laneAt ({ 10, 10 }, 3, 1.6f, 0), 0);
    // Column 0 ends at 51.6 and column 1 starts at 64.4, so 58 falls between them.
    EXPECT_EQ (strip.laneAt ({ 58.0f, 100 }, 3, 1.6f, 0), -1); // gap between columns
    EXPECT_EQ (strip.laneAt ({ 64.4f, 189.99f }, 3, 1.6f, 0), 1);
    EXPECT_EQ (strip.laneAt ({ 64.4f, 190 }, 3, 1.6f, 0), -1);
}

TEST (LaneGeometry, ScrollingToALaneBringsItWhollyIntoView)
{
    const LaneGeometry bus { true, 400, 300 }; // 40 lanes at 0.6: pitch 19.2, height 15.6
    // Lane 20's bottom is at 20 x 19.2 + 15.6 = 399.6, past a 280 px view from 0, so the scroll
    // goes just far enough to show that edge: 119.6.
    EXPECT_NEAR (bus.scrollToShow (20, 40, 0.6f, 0.0f), 20 * 19.2f + 15.6f - 280.0f, 1.0e-3f);
    // Lane 2 starts at 38.4, above a view scrolled to 200, so the scroll moves to its top.
    EXPECT_NEAR (bus.scrollToShow (2, 40, 0.6f, 200.0f), 2 * 19.2f, 1.0e-3f);
    // Lane 5 spans 96 to 111.6 and already lies inside the view from 50 to 330, so the scroll
    // stays put.
    EXPECT_NEAR (bus.scrollToShow (5, 40, 0.6f, 50.0f), 50.0f, 1.0e-3f);
    // Showing the last lane's bottom needs 484.4, just under the 488 limit.
    EXPECT_NEAR (bus.scrollToShow (39, 40, 0.6f, 0.0f), 39 * 19.2f + 15.6f - 280.0f, 1.0e-3f);
}

TEST (LaneGeometry, BusLaneRegions)
{
    // A 500 x 26 Bus lane holds the name, with a solo box inside its right end, then the meter,
    // trim and value from left to right, with gaps between them.
    const auto wide = BusLaneParts::of ({ 10, 10, 500, 26 });
    expectRect (wide.name, { 10, 10, 108, 26 });
    expectRect (wide.solo, { 103, 16, 14, 14 });
    expectRect (wide.meter, { 122, 15, 236, 16 });
    expectRect (wide.trim, { 368, 10, 78, 26 });
    expectRect (wide.value, { 453, 12, 56, 22 });

    // Narrower than the fixed parts: nothing gets a negative size.
    const auto narrow = BusLaneParts::of ({ 0, 0, 40, 6 });
    for (const auto& r : { narrow.name, narrow.meter, narrow.trim, narrow.value })
    {
        EXPECT_GE (r.getWidth(), 0.0f);
        EXPECT_GE (r.getHeight(), 0.0f);
    }
}

//==============================================================================
TEST (LaneRack, ListsTheGroupsChannelsInLaneOrderAndLeavesTheBusOut)
{
    // A Bus owner with two channel peers in the default group and a third in group 3; neither the
    // Bus owner nor the other group's channel gets a lane.
    Console console (1);
    auto ch1 = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
    auto ch2 = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
    OnyxSummingAudioProcessor elsewhere (console.registry);
    elsewhere.setGroup (3);

    // The second argument is true for the Bus rows and false for the Channel strip, as in the
    // tests below.
    LaneRack rack (*console.owner, true);
    rack.setSize (500, 300);
    rack.syncFromRegistry();

    EXPECT_EQ (laneSlots (rack), (std::vector<int> { ch1->getSlotIndex(), ch2->getSlotIndex() }));
    EXPECT_EQ (laneNames (rack), (std::vector<juce::String> { "CH 1", "CH 2" }));
    for (const auto& lane : rack.getLanes())
    {
        EXPECT_FALSE (lane.isSelf);
        // 0.12 is one smoothing step from 0 toward 1, the rate at which this rack fades lanes in
        // on each sync.
        EXPECT_EQ (lane.fadeIn, 0.12f); // new lanes fade in from nothing
    }

    // A later key moves a lane down; equal keys keep slot order.
    console.registry.restoreSlotLaneOrder (ch1->getSlotIndex(), 50);
    rack.syncFromRegistry();
    EXPECT_EQ (laneSlots (rack), (std::vector<int> { ch2->getSlotIndex(), ch1->getSlotIndex() }));

    console.registry.restoreSlotLaneOrder (ch2->getSlotIndex(), 50);
    rack.syncFromRegistry();
    EXPECT_EQ (laneSlots (rack), (std::vector<int> { ch1->getSlotIndex(), ch2->getSlotIndex() }));
}

TEST (LaneRack, NamesUnnamedLanesByPositionAndShowsWholeCharactersOnly)
{
    Console console (1);
    const auto a = console.addFake();
    const auto b = console.addFake();
    const auto c = console.addFake();

    LaneRack rack (*console.owner, true);
    rack.syncFromRegistry();
    // Unnamed lanes are called CH n after their position in the rack, counting from 1.
    EXPECT_EQ (laneNames (rack), (std::vector<juce::String> { "CH 1", "CH 2", "CH 3" }));

    console.registry.setSlotName (a, "Kick");
    console.registry.setSlotName (c, "B\xc3\xa4ss"); // "Bäss"
    rack.syncFromRegistry();
    // The UTF-8 bytes are compared as a decoded juce::String, so the two-byte character must
    // arrive whole.
    EXPECT_EQ (laneNames (rack), (std::vector<juce::String> { "Kick", "CH 2", juce::String::fromUTF8 ("B\xc3\xa4ss") }));

    // A name that stays torn through every read attempt shows its position name meanwhile.
    auto& sequence = console.registry.slotRecord (a).nameSequence;
    sequence.fetch_add (1); // a writer that never finishes
    // Bumping the group generation makes the next sync see a change, so the torn name is read
    // again.
    console.registry.groupRecord (0).generation.fetch_add (1);
    rack.syncFromRegistry();
    EXPECT_EQ (rack.getLanes()[0].name, "CH 1");
    // A second bump ends the write that never finished, leaving the sequence settled for the rest
    // of the test.
    sequence.fetch_add (1);

    // The number follows the position, so it changes when a lane before it leaves.
    console.releaseFake (a);
    rack.syncFromRegistry();
    EXPECT_EQ (laneNames (rack), (std::vector<juce::String> { "CH 1", juce::String::fromUTF8 ("B\xc3\xa4ss") }));
    // b is now first and named CH 1 after a leaves, while c keeps its own name.
    EXPECT_EQ (rack.getLanes()[0].slot, b);
}

TEST (LaneRack, DropsALaneInTheFrameItsPeerLeavesRegroupsOrTurnsBus)
{
    struct Case
    {
        const char* what;
        std::function<void (std::unique_ptr<OnyxSummingAudioProcessor>&)> leave;
    };
    const Case cases[] = {
        { "released", [] (auto& p) { p.reset(); } },
        { "regrouped", [] (auto& p) { p->setGroup (4); } },
        { "turned Bus", [] (auto& p) { p->setMode (1); } },
    };

    // Each change bumps the group's generation; with the bump hidden (a stale lock-free read of
    // the counter), the handle check alone must still catch the departed lane.
    for (const bool hideGenerationBump : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (hideGenerationBump ? ", generation unchanged" : ""));
            Console console (1);
            auto stays = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
            auto goes = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
            const auto staying = stays->getSlotIndex();
            auto& generation = console.registry.groupRecord (0).generation;

            LaneRack rack (*console.owner, true);
            rack.syncFromRegistry();
            ASSERT_EQ (rack.getLanes().size(), 2u);
            const auto seen = generation.load();

            // Releasing destroys the processor and gives up its slot; regrouping and turning Bus
            // keep it alive but outside this rack's lanes.
            c.leave (goes);
            if (hideGenerationBump)
                generation.store (seen);

            rack.syncFromRegistry();
            EXPECT_EQ (laneSlots (rack), (std::vector<int> { staying }));
        }
    }
}

TEST (LaneRack, AReusedSlotFadesInAsANewLaneWhileOthersKeepTheirAnimation)
{
    Console console (1);
    const auto keep = console.addFake();
    const auto reused = console.addFake();

    LaneRack rack (*console.owner, true);
    // Ten syncs take fadeIn to 1 - 0.88^10, about 0.72.
    for (int i = 0; i < 10; ++i)
        rack.syncFromRegistry();

    const auto settledFade = rack.getLanes()[0].fadeIn;
    ASSERT_GT (settledFade, 0.7f);

    console.releaseFake (reused);
    // Releasing a slot and claiming again hands back the same slot index.
    EXPECT_EQ (console.addFake(), reused);
    rack.syncFromRegistry();

    ASSERT_EQ (laneSlots (rack), (std::vector<int> { keep, reused }));
    // The kept lane takes one more 0.12 step toward 1, while the reused slot starts over at 0.12
    // as a new lane.
    EXPECT_NEAR (rack.getLanes()[0].fadeIn, settledFade + (1.0f - settledFade) * 0.12f, 1.0e-5f);
    EXPECT_NEAR (rack.getLanes()[1].fadeIn, 0.12f, 1.0e-6f);
}

TEST (LaneRack, TheChannelStripMarksItsOwnLane)
{
    Console console (0);
    const auto peer = console.addFake();

    // A Channel owner's strip includes the owner's own slot, which comes first here and is marked
    // isSelf.
    LaneRack strip (*console.owner, false);
    strip.syncFromRegistry();

    ASSERT_EQ (strip.getLanes().size(), 2u);
    EXPECT_TRUE (strip.getLanes()[0].isSelf);
    EXPECT_EQ (strip.getLanes()[0].slot, console.owner->getSlotIndex());
    EXPECT_FALSE (strip.getLanes()[1].isSelf);
    EXPECT_EQ (strip.getLanes()[1].slot, peer);
}

TEST (LaneRack, LevelRisesFastFallsSlowlyAndIgnoresSilence)
{
    Console console (1);
    const auto slot = console.addFake();
    auto& record = console.registry.slotRecord (slot);

    // levelTarget maps a peak to decibels over a 60 dB span, (20 log10 x + 60) / 60, clamped to
    // 0..1. So 0.5 gives about 0.90, -70 dB and NaN give 0, and 4.0 (about +12 dB) gives 1.
    EXPECT_EQ (LaneRack::levelTarget (0.0f), 0.0f);
    EXPECT_EQ (LaneRack::levelTarget (std::pow (10.0f, -70.0f / 20.0f)), 0.0f);
    EXPECT_NEAR (LaneRack::levelTarget (0.5f), (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f, 1.0e-6f);
    EXPECT_EQ (LaneRack::levelTarget (4.0f), 1.0f);
    EXPECT_EQ (LaneRack::levelTarget (std::numeric_limits<float>::quiet_NaN()), 0.0f);

    LaneRack rack (*console.owner, true);
    rack.syncFromRegistry();
    EXPECT_EQ (rack.getLanes()[0].level, 0.0f);

    record.peakLeft.store (0.2f);
    record.peakRight.store (1.0f); // the louder side counts
    rack.syncFromRegistry();
    // The louder peak, 1.0, sets a target of 1, and the level rises 0.55 of the way there per
    // sync: 0.55, then 0.7975.
    EXPECT_NEAR (rack.getLanes()[0].level, 0.55f, 1.0e-6f);
    rack.syncFromRegistry();
    EXPECT_NEAR (rack.getLanes()[0].level, 0.55f + 0.45f * 0.55f, 1.0e-6f);

    record.peakLeft.store (0.0f);
    record.peakRight.store (0.0f);
    const auto before = rack.getLanes()[0].level;
    rack.syncFromRegistry();
    // With silence the target is 0, and the level falls by 10% per sync.
    EXPECT_NEAR (rack.getLanes()[0].level, before * 0.9f, 1.0e-6f);
}

TEST (LaneRack, WarmthFollowsToneTimesTheBusSaturation)
{
    Console console (1);
    const auto slot = console.addFake();
    console.registry.slotRecord (slot).tone.store (0.5f);
    console.registry.groupRecord (0).busSaturation.store (1.2f);

    LaneRack rack (*console.owner, true);
    rack.syncFromRegistry();
    // The target warmth is tone times bus saturation, 0.5 x 1.2 = 0.6, and it is approached 0.15
    // of the way per sync, giving 0.09.
    EXPECT_NEAR (rack.getLanes()[0].warmth, 0.6f * 0.15f, 1.0e-6f);

    console.registry.slotRecord (slot).tone.store (1.0f); // 1.2 is more than full warmth
    // 1.0 x 1.2 clamps to 1, and 200 steps of 0.15 close the gap to within 0.0001.
    for (int i = 0; i < 200; ++i)
        rack.syncFromRegistry();
    EXPECT_NEAR (rack.getLanes()[0].warmth, 1.0f, 1.0e-4f);
}

TEST (LaneRack, SoloDimsTheOtherLanesAndInactiveLanesFade)
{
    Console console (1);
    const auto soloed = console.addFake();
    const auto other = console.addFake();
    console.registry.slotRecord (soloed).prepared.store (1);
    console.registry.slotRecord (other).prepared.store (1);

    LaneRack rack (*console.owner, true);
    for (int i = 0; i < 60; ++i)
        rack.syncFromRegistry();
    ASSERT_EQ (rack.getSoloDim(), 0.0f);
    console.registry.setSlotSoloed (soloed, true);
    rack.syncFromRegistry();
    // The solo dim eases toward 1 at 0.14 of the remaining way per sync.
    EXPECT_NEAR (rack.getSoloDim(), 0.14f, 1.0e-6f);

    for (int i = 0; i < 200; ++i)
        rack.syncFromRegistry();
    EXPECT_NEAR (rack.getSoloDim(), 1.0f, 1.0e-4f);
    EXPECT_TRUE (rack.getLanes()[0].soloed);
    const auto soloedAlpha = rack.laneAlpha (rack.getLanes()[0]);
    EXPECT_GT (soloedAlpha, 0.999f);
    // A lane that is not soloed takes the soloed lane's alpha scaled by 1 - 0.62 x soloDim, so at
    // full dim it keeps 38%.
    EXPECT_NEAR (rack.laneAlpha (rack.getLanes()[1]), soloedAlpha * (1.0f - rack.getSoloDim() * 0.62f), 1.0e-5f);

    console.registry.slotRecord (other).bypassed.store (1);
    rack.syncFromRegistry();
    EXPECT_TRUE (rack.getLanes()[1].inactive);
    // Bypass makes a lane inactive, and its inactiveFade moves 0.15 from 0 on the first sync.
    EXPECT_NEAR (rack.getLanes()[1].inactiveFade, 0.15f, 1.0e-6f);
}

TEST (LaneRack, TrimComesFromThePeerWhenItAnswersElseFromItsSlot)
{
    Console console (1);
    auto channel = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
    // The real peer's trim parameter is set to 4.5 dB through its normalised value, and the rack
    // reads it back to within 0.051 dB.
    auto* trim = channel->parameters.getParameter (onyx::ids::trim);
    trim->setValueNotifyingHost (trim->convertTo0to1 (4.5f));

    LaneRack rack (*console.owner, true);
    rack.syncFromRegistry();
    ASSERT_EQ (rack.getLanes().size(), 1u);
    EXPECT_NEAR (rack.getLanes()[0].trimDb, 4.5f, 0.051f);

    const auto fake = console.addFake (-3.0f);
    console.registry.slotRecord (fake).trimDb.store (7.0f); // the hook's answer wins
    rack.syncFromRegistry();
    ASSERT_EQ (rack.getLanes().size(), 2u);
    EXPECT_EQ (rack.getLanes()[1].trimDb, -3.0f);
}

TEST (LaneRack, ScrollsWithinItsContentAndGlides)
{
    Console console (1);
    for (int i = 0; i < 40; ++i)
        console.addFake();

    LaneRack rack (*console.owner, true);
    rack.setSize (400, 300);
    rack.syncFromRegistry();
    // These are the same numbers as the 40-lane geometry case: a scale of 0.6 and a content length
    // of 768.
    EXPECT_NEAR (rack.getLaneScale(), 0.6f, 1.0e-6f);
    EXPECT_NEAR (rack.contentLength(), 768.0f, 1.0e-3f);

    // The target is clamped at once to 488, while the position glides 0.22 of the way toward it
    // per sync.
    rack.setScrollTarget (10000.0f);
    EXPECT_NEAR (rack.getScrollTarget(), 488.0f, 1.0e-3f);
    rack.syncFromRegistry();
    EXPECT_NEAR (rack.getScrollPos(), 488.0f * 0.22f, 1.0e-3f);

    // scrollToLane moves the target and the position together, with no glide.
    rack.scrollToLane (0);
    EXPECT_EQ (rack.getScrollTarget(), 0.0f);
    EXPECT_EQ (rack.getScrollPos(), 0.0f);

    // A taller rack needs less scrolling: the target is clamped again on resize.
    rack.setScrollTarget (488.0f);
    rack.setSize (400, 700);
    EXPECT_NEAR (rack.getLaneScale(), 0.6f, 1.0e-6f); // 680 / 1280 is below the floor
    // The inner height is now 680, so the limit becomes 768 - 680 = 88.
    EXPECT_NEAR (rack.getScrollTarget(), 88.0f, 1.0e-3f);
}

TEST (LaneRack, CachesItsBackdropAtTheRacksSize)
{
    Console console (1);
    LaneRack rack (*console.owner, true);
    EXPECT_FALSE (rack.getBackdrop().isValid());

    rack.setSize (320, 180);
    ASSERT_TRUE (rack.getBackdrop().isValid());
    EXPECT_EQ (rack.getBackdrop().getWidth(), 320);
    EXPECT_EQ (rack.getBackdrop().getHeight(), 180);

    const auto first = rack.getBackdrop();
    juce::Image frame (juce::Image::ARGB, 320, 180, true);
    juce::Graphics g (frame);
    rack.paintEntireComponent (g, true);
    // juce::Image equality compares shared image data, so this holds only if the same cached image
    // was kept.
    EXPECT_TRUE (rack.getBackdrop() == first); // painting at the same scale reuses it

    // A context at twice the pixel density renders the backdrop again at that density.
    juce::Image dense (juce::Image::ARGB, 640, 360, true);
    {
        juce::Graphics g2 (dense);
        g2.addTransform (juce::AffineTransform::scale (2.0f));
        rack.paintEntireComponent (g2, true);
    }
    EXPECT_EQ (rack.getBackdrop().getWidth(), 640);
    EXPECT_EQ (rack.getBackdrop().getHeight(), 360);

    rack.setSize (0, 180);
    EXPECT_FALSE (rack.getBackdrop().isValid());
}

TEST (LaneRack, DrawsAScrollBarOnlyWhenTheLanesDoNotFit)
{
    using kestrel7::glass::Palette;
    Console console (1);
    for (int i = 0; i < 8; ++i)
        console.addFake();

    LaneRack rack (*console.owner, true);
    rack.setSize (400, 300);
    rack.syncFromRegistry();
    // The thumb's spot at the top of the track, right edge of the inner area.
    const auto thumbPixel = [&] { return render (rack).getPixelAt (388, 14); };
    const auto isFaint = [] (juce::Colour c) {
        // Only red and blue are compared, each within 8 levels of Palette::faint.
        return std::abs (c.getRed() - Palette::faint.getRed()) <= 8 && std::abs (c.getBlue() - Palette::faint.getBlue()) <= 8;
    };
    EXPECT_FALSE (isFaint (thumbPixel())); // eight lanes fit

    // At the 0.6 floor, forty lanes take 768 px against a 280 px view, so they no longer fit and
    // the thumb appears.
    for (int i = 0; i < 32; ++i)
        console.addFake();
    rack.syncFromRegistry();
    EXPECT_TRUE (isFaint (thumbPixel()));
}

TEST (LaneRack, WarmthColourRunsFromCyanThroughAmberToEmber)
{
    using kestrel7::glass::Palette;
    // The first argument is the warmth from 0 to 1 and the second mutes the colour; the third is
    // passed as true in every call here.
    const auto cold = LaneRack::warmthColour (0.0f, false, true);
    EXPECT_EQ (cold.getARGB(), Palette::cyan.getARGB());

    // At 0.8 the colour has amber's saturation and brightness, its hue on the way to ember.
    const auto mid = LaneRack::warmthColour (0.8f, false, true);
    const auto h1 = Palette::amber.getHue(), h2 = Palette::ember.getHue();
    // The expected hue places amber at warmth 0.42 and ember at 1.0, so 0.8 lies (0.8 - 0.42) /
    // (1.0 - 0.42) of the way between their hues.
    EXPECT_NEAR (mid.getHue(), h1 + (0.38f / 0.58f) * (h2 - h1), 3.0e-3f);
    EXPECT_NEAR (mid.getSaturation(), Palette::amber.getSaturation(), 1.0e-2f);
    EXPECT_NEAR (mid.getBrightness(), Palette::amber.getBrightness(), 1.0e-2f);

    const auto hot = LaneRack::warmthColour (1.0f, false, true);
    EXPECT_NEAR (hot.getHue(), Palette::ember.getHue(), 1.0e-3f);
    EXPECT_NEAR (hot.getSaturation(), Palette::ember.getSaturation(), 1.0e-2f);

    const auto muted = LaneRack::warmthColour (1.0f, true, true);
    // Muting keeps under a fifth of the saturation and under 60% of the brightness.
    EXPECT_LT (muted.getSaturation(), hot.getSaturation() * 0.2f);
    EXPECT_LT (muted.getBrightness(), hot.getBrightness() * 0.6f);
}

//==============================================================================
TEST (LaneRack, PaintsBothVariantsAndTheEmptyMessage)
{
    Console console (1);
    const auto a = console.addFake (3.0f);
    const auto b = console.addFake (-6.5f);
    const auto c = console.addFake (0.0f);
    auto& reg = console.registry;
    reg.setSlotName (a, "Kick");
    reg.setSlotName (b, "Overheads left and right");
    reg.setSlotTrackColour (a, 0xff3fa7ff);
    reg.setSlotTrackColour (b, 0xff8be04e);
    reg.setSlotSoloed (a, true);
    // Three lanes with different peaks and tones: a has a name, a colour and solo, b has a long
    // name and a colour, and c is muted.
    const float peaks[] = { 0.9f, 0.25f, 0.05f };
    const float tones[] = { 0.2f, 0.6f, 1.0f };
    const int slots[] = { a, b, c };
    for (int i = 0; i < 3; ++i)
    {
        reg.slotRecord (slots[i]).prepared.store (1);
        reg.slotRecord (slots[i]).peakLeft.store (peaks[i]);
        reg.slotRecord (slots[i]).tone.store (tones[i]);
    }
    reg.slotRecord (c).muted.store (1);

    LaneRack busRack (*console.owner, true);
    busRack.setSize (940, 260);
    // Forty syncs let the fades, levels and warmth settle before painting.
    for (int i = 0; i < 40; ++i)
        busRack.syncFromRegistry();
    const auto bus = render (busRack);
    writePng (bus, "lane_rack_bus.png");

    // The solo fill of the first lane and a level bar are drawn where the geometry says.
    const auto parts = BusLaneParts::of (busRack.laneBounds (0));
    // The probe is 5 px right of the solo box's centre, where the solo fill should be strongly
    // red.
    const auto solo = bus.getPixelAt (juce::roundToInt (parts.solo.getCentreX()) + 5, juce::roundToInt (parts.solo.getCentreY()));
    EXPECT_GT (solo.getRed(), 200);
    EXPECT_GT (solo.getRed(), solo.getBlue() + 100);
    // 20 px into the meter, the 0.9 peak should have lit the level bar.
    const auto meter = bus.getPixelAt (juce::roundToInt (parts.meter.getX() + 20), juce::roundToInt (parts.meter.getCentreY()));
    EXPECT_GT (meter.getBrightness(), 0.3f);

    // A real Channel processor joins the same group, so its strip holds the three FakeHooks lanes
    // plus its own: four lanes.
    auto channel = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
    LaneRack strip (*channel, false);
    strip.setSize (300, 200);
    for (int i = 0; i < 40; ++i)
        strip.syncFromRegistry();
    const auto column = render (strip);
    writePng (column, "lane_rack_channel.png");
    ASSERT_EQ (strip.getLanes().size(), 4u);

    // A Bus owner alone has no lanes, so its rack paints the empty message.
    Console alone (1);
    LaneRack empty (*alone.owner, true);
    empty.setSize (600, 160);
    empty.syncFromRegistry();
    const auto message = render (empty);
    writePng (message, "lane_rack_empty.png");
    int bright = 0;
    // Counts the pixels brighter than 0.25 that lie at least 24 px in from every edge, where the
    // message text is drawn.
    for (int y = 24; y < 136; ++y)
        for (int x = 24; x < 576; ++x)
            bright += message.getPixelAt (x, y).getBrightness() > 0.25f ? 1 : 0;
    EXPECT_GT (bright, 100); // the message's text
}
