/*
 * Tests the lane rack and the geometry under it: the LaneGeometry arithmetic that sizes and places
 * lanes, LaneRack syncing its lane list, names and animated values from a Registry, painting, and
 * mouse and keyboard input that rides a Channel's trim in host gestures. Each test builds a
 * console group in its own Registry: processors and FakeHooks claim slots, and the rack reads them
 * on each syncFromRegistry call, which stands in for one frame. Animated values move toward their
 * targets by a fixed fraction per sync, so expected numbers are counted in syncs. The input tests
 * inject a millisecond clock and count host gesture begins and ends per Channel.
 */
#include "editor/Display.h"
#include "helpers/FontProbe.h"
#include "helpers/MessagePump.h"

#include "editor/rack/LaneGeometry.h"
#include "editor/rack/LaneRack.h"

#include "engine/FakeHooks.h"
#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "engine/group/Registry.h"
#include "kestrel7/ParameterFixture.h"
#include "kestrel7/glass/FontFallback.h"
#include "kestrel7/glass/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using onyx::BusLaneParts;
using onyx::LaneGeometry;
using onyx::group::Registry;
using onyx::test::FakeHooks;

namespace
{
using R = juce::Rectangle<float>;

// Compares each edge within 0.001 px, because lane rectangles come from float products such as 32
// * 0.6 that are not exact in binary.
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
    // Declared first so it is built before the owner and destroyed last, after every processor and
    // fake has let go of its slot.
    Registry registry;
    // The instance whose editor would hold the rack; its mode (1 Bus, 0 Channel, as the tests use
    // it) decides whether it gets a lane of its own.
    std::unique_ptr<OnyxSummingAudioProcessor> owner;
    // Each FakeHooks sits behind its own pointer, so the object handed to claimSlot keeps one
    // address while the vector grows, and that same object is handed back to releaseSlot.
    std::vector<std::unique_ptr<FakeHooks>> fakes;
    // Parallel to fakes: the slot each fake claimed, or -1 once releaseFake has given it back, so
    // the destructor never releases a slot twice.
    std::vector<int> fakeSlots;

    explicit Console (int ownerMode)
    {
        owner = std::make_unique<OnyxSummingAudioProcessor> (registry);
        owner->setMode (ownerMode);
    }

    // Runs before the members are destroyed, so every fake still exists when its slot is released;
    // a negative entry (released, or a claim that failed) is skipped.
    ~Console()
    {
        for (size_t i = 0; i < fakes.size(); ++i)
            if (fakeSlots[i] >= 0)
                registry.releaseSlot (fakeSlots[i], *fakes[i]);
    }

    // Returns the claimed slot so tests can compare it with lane slots; a released slot may be
    // claimed again, as the reused-slot test relies on.
    int addFake (float trimDb = 0.0f)
    {
        fakes.push_back (std::make_unique<FakeHooks> (trimDb));
        fakeSlots.push_back (registry.claimSlot (*fakes.back()));
        return fakeSlots.back();
    }

    // Scans every entry rather than stopping at the first, since a reused slot number can appear
    // twice: once marked -1 and once live.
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

// Lane slots in the rack's current order, for whole-vector comparisons that show both membership
// and ordering at once.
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

// The old file is deleted first because a JUCE FileOutputStream writes at the end of an existing
// file; ASSERT in a helper returns from this helper only, not from the calling test.
void writePng (const juce::Image& image, const juce::String& name)
{
    ASSERT_TRUE (galleryFolder().createDirectory());
    const auto file = galleryFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// Paints the whole rack, children included, into a cleared transparent image of its size at scale
// 1, as a frame would show it.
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
    // One row per rack shape: the expected lane scale, the content length along the scrolling
    // axis, and the largest scroll the geometry allows.
    struct Case
    {
        const char* what;
        bool bus;
        float width, height;
        int count;
        float scale, content, scrollLimit;
    };
    // The numbers imply a Bus row pitch of 32 and a Channel column pitch of 34 at scale 1, a 10 px
    // margin, a floor of 0.6 and ceilings of 2 (rows) and 1.6 (columns). Example: 40 rows in 300
    // px need 1280 px against 280, so the scale floors at 0.6, content is 40 * 32 * 0.6 = 768 and
    // the scroll limit 768 - 280 = 488.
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
        // The inner length is the size minus both margins: 280 for a 300 px Bus rack, and 0 for
        // the 5 x 5 rack, whose whole content of 57.6 px becomes scroll.
        const LaneGeometry geo { c.bus, c.width, c.height };
        const auto s = geo.scaleFor (c.count);
        EXPECT_NEAR (s, c.scale, 1.0e-5f);
        EXPECT_NEAR (geo.contentLength (c.count, s), c.content, 1.0e-3f);
        // A huge request clamps to content minus view, never below zero; a negative request clamps
        // to zero in every case.
        EXPECT_NEAR (geo.clampScroll (1.0e6f, c.count, s), c.scrollLimit, 1.0e-3f);
        EXPECT_EQ (geo.clampScroll (-5.0f, c.count, s), 0.0f);
    }
}

TEST (LaneGeometry, PlacesRowsAndColumnsAlongTheirAxis)
{
    // Bus rows are 26 * scale high at a pitch of 32 * scale, spanning the inner width: at scale 2,
    // row 1 starts at 10 + 64 = 74.
    const LaneGeometry bus { true, 400, 300 };
    expectRect (bus.lane (0, 2.0f, 0.0f), { 10, 10, 380, 52 });
    expectRect (bus.lane (1, 2.0f, 0.0f), { 10, 74, 380, 52 });
    // Scroll moves rows up: row 3 at scale 0.6 sits at 10 + 3 * 19.2 - 20 = 47.6 and is 26 * 0.6 =
    // 15.6 high.
    expectRect (bus.lane (3, 0.6f, 20.0f), { 10, 10 + 57.6f - 20, 380, 15.6f });

    // Channel columns are 26 * scale wide at a pitch of 34 * scale across the full inner height:
    // at 1.6, column 2 starts at 10 + 108.8 - 4 with the scroll of 4.
    const LaneGeometry strip { false, 300, 200 };
    expectRect (strip.lane (0, 1.6f, 0.0f), { 10, 10, 41.6f, 180 });
    expectRect (strip.lane (2, 1.6f, 4.0f), { 10 + 108.8f - 4, 10, 41.6f, 180 });
}

TEST (LaneGeometry, LaneAtIncludesTheTopLeftEdgesOnly)
{
    // Each lane is half-open: its top and left edges hit it, its bottom and right edges do not, so
    // a point on a shared boundary belongs to at most one lane.
    const LaneGeometry bus { true, 400, 300 }; // two lanes at scale 2: rows 10..62 and 74..126
    struct Case
    {
        float x, y, scroll;
        int lane;
    };
    // A scroll of 64, one pitch at scale 2, brings row 1 up to y = 10, so that point hits lane 1;
    // y = 200 lies beyond both rows and returns -1.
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
    // Column 0 ends at 10 + 41.6 = 51.6 and column 1 starts at 64.4, so x = 58 falls in the gap
    // between them.
    EXPECT_EQ (strip.laneAt ({ 58.0f, 100 }, 3, 1.6f, 0), -1); // gap between columns
    EXPECT_EQ (strip.laneAt ({ 64.4f, 189.99f }, 3, 1.6f, 0), 1);
    EXPECT_EQ (strip.laneAt ({ 64.4f, 190 }, 3, 1.6f, 0), -1);
}

TEST (LaneGeometry, ScrollingToALaneBringsItWhollyIntoView)
{
    // The view shows inner rows 0 to 280 of content; scrollToShow moves the scroll just enough
    // that the lane lies wholly inside.
    const LaneGeometry bus { true, 400, 300 }; // 40 lanes at 0.6: pitch 19.2, height 15.6
    // Lane 20 spans 384 to 399.6 in content, below a view of 0 to 280, so the scroll becomes 399.6
    // - 280 = 119.6, aligning the lane's bottom with the view's.
    EXPECT_NEAR (bus.scrollToShow (20, 40, 0.6f, 0.0f), 20 * 19.2f + 15.6f - 280.0f, 1.0e-3f);
    // Lane 2 starts at 38.4, above a view scrolled to 200, so the scroll drops to its top.
    EXPECT_NEAR (bus.scrollToShow (2, 40, 0.6f, 200.0f), 2 * 19.2f, 1.0e-3f);
    // Lane 5 spans 96 to 111.6, already inside a view from 50 to 330, so the scroll stays 50.
    EXPECT_NEAR (bus.scrollToShow (5, 40, 0.6f, 50.0f), 50.0f, 1.0e-3f);
    // The last lane's bottom edge minus 280 is 484.4, inside the 488 limit, so no clamp changes
    // it.
    EXPECT_NEAR (bus.scrollToShow (39, 40, 0.6f, 0.0f), 39 * 19.2f + 15.6f - 280.0f, 1.0e-3f);
}

TEST (LaneGeometry, BusLaneRegions)
{
    // In a 500 x 26 lane the solo button (x 103 to 117) lies inside the name box, which ends at
    // 118; the meter, trim bar and value box follow left to right with gaps, and the smaller parts
    // are centred vertically, the solo at 10 + (26 - 14) / 2 = 16.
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
    // Mode 1 makes the owner a Bus: its slot is left out of the lanes, while a processor in group
    // 3 is outside the owner's group and must not appear either.
    Console console (1);
    auto ch1 = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
    auto ch2 = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
    OnyxSummingAudioProcessor elsewhere (console.registry);
    elsewhere.setGroup (3);

    LaneRack rack (*console.owner, true);
    rack.setSize (500, 300);
    rack.syncFromRegistry();

    EXPECT_EQ (laneSlots (rack), (std::vector<int> { ch1->getSlotIndex(), ch2->getSlotIndex() }));
    EXPECT_EQ (laneNames (rack), (std::vector<juce::String> { "CH 1", "CH 2" }));
    for (const auto& lane : rack.getLanes())
    {
        EXPECT_FALSE (lane.isSelf);
        // Exactly 0.12: a new lane's fade starts at 0 and one sync moves it 12 % of the way to 1.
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
    // With no stored names each lane is named from its position, starting at 1.
    EXPECT_EQ (laneNames (rack), (std::vector<juce::String> { "CH 1", "CH 2", "CH 3" }));

    console.registry.setSlotName (a, "Kick");
    console.registry.setSlotName (c, "B\xc3\xa4ss"); // "Bäss"
    rack.syncFromRegistry();
    EXPECT_EQ (laneNames (rack), (std::vector<juce::String> { "Kick", "CH 2", juce::String::fromUTF8 ("B\xc3\xa4ss") }));

    // A name that stays torn through every read attempt shows its position name meanwhile.
    auto& sequence = console.registry.slotRecord (a).nameSequence;
    sequence.fetch_add (1); // a writer that never finishes
    console.registry.groupRecord (0).generation.fetch_add (1);
    rack.syncFromRegistry();
    // A torn read keeps no half-written text: the lane shows its position name until a read
    // succeeds.
    EXPECT_EQ (rack.getLanes()[0].name, "CH 1");
    // The second bump completes the simulated write so later reads of this slot succeed.
    sequence.fetch_add (1);

    // The number follows the position, so it changes when a lane before it leaves.
    console.releaseFake (a);
    rack.syncFromRegistry();
    EXPECT_EQ (laneNames (rack), (std::vector<juce::String> { "CH 1", juce::String::fromUTF8 ("B\xc3\xa4ss") }));
    EXPECT_EQ (rack.getLanes()[0].slot, b);
}

TEST (LaneRack, DropsALaneInTheFrameItsPeerLeavesRegroupsOrTurnsBus)
{
    struct Case
    {
        const char* what;
        std::function<void (std::unique_ptr<OnyxSummingAudioProcessor>&)> leave;
    };
    // The three ways a lane's peer leaves the owner's group: its processor is destroyed, it moves
    // to group 4, or it becomes a Bus itself.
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
            // A reference to the live counter, so the test can put back the value the rack saw and
            // hide that anything changed.
            auto& generation = console.registry.groupRecord (0).generation;

            LaneRack rack (*console.owner, true);
            rack.syncFromRegistry();
            ASSERT_EQ (rack.getLanes().size(), 2u);
            const auto seen = generation.load();

            c.leave (goes);
            // With the old generation restored, a rack that trusted only the counter would keep
            // the departed lane; the expected lane list requires a per-lane handle check as well.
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
    // Ten syncs take the fade to 1 - 0.88^10, about 0.72, so the lane counts as settled above 0.7.
    for (int i = 0; i < 10; ++i)
        rack.syncFromRegistry();

    const auto settledFade = rack.getLanes()[0].fadeIn;
    ASSERT_GT (settledFade, 0.7f);

    console.releaseFake (reused);
    // The registry hands the freed slot straight to the next claim, so a new lane arrives with an
    // old slot number.
    EXPECT_EQ (console.addFake(), reused);
    rack.syncFromRegistry();

    ASSERT_EQ (laneSlots (rack), (std::vector<int> { keep, reused }));
    // The kept lane just takes its next step toward 1 by 12 % of what remains, while the lane on
    // the reused slot restarts at 0.12 as a new one.
    EXPECT_NEAR (rack.getLanes()[0].fadeIn, settledFade + (1.0f - settledFade) * 0.12f, 1.0e-5f);
    EXPECT_NEAR (rack.getLanes()[1].fadeIn, 0.12f, 1.0e-6f);
}

TEST (LaneRack, TheChannelStripMarksItsOwnLane)
{
    // Mode 0 makes the owner a Channel; the strip rack lists it among the lanes and marks it,
    // unlike a Bus rack.
    Console console (0);
    const auto peer = console.addFake();

    // The owner's slot was claimed before the fake's, so its lane comes first in slot order.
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

    // levelTarget maps a peak to (dB + 60) / 60, clamped to 0 to 1, with NaN at 0. Example: 0.5 is
    // about -6.02 dB, giving about 0.9; -70 dB lies below the -60 dB floor and gives 0; 4.0 is
    // above 0 dB and clamps to 1.
    EXPECT_EQ (LaneRack::levelTarget (0.0f), 0.0f);
    EXPECT_EQ (LaneRack::levelTarget (std::pow (10.0f, -70.0f / 20.0f)), 0.0f);
    EXPECT_NEAR (LaneRack::levelTarget (0.5f), (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f, 1.0e-6f);
    EXPECT_EQ (LaneRack::levelTarget (4.0f), 1.0f);
    EXPECT_EQ (LaneRack::levelTarget (std::numeric_limits<float>::quiet_NaN()), 0.0f);

    LaneRack rack (*console.owner, true);
    rack.syncFromRegistry();
    EXPECT_EQ (rack.getLanes()[0].level, 0.0f);

    record.peakLeft.store (0.2f);
    // The louder channel sets the target: 1.0 is 0 dB, a target of 1.
    record.peakRight.store (1.0f); // the louder side counts
    rack.syncFromRegistry();
    // A rising level moves 55 % of the way per sync: 0 to 0.55, then 0.55 + 0.45 * 0.55 = 0.7975.
    EXPECT_NEAR (rack.getLanes()[0].level, 0.55f, 1.0e-6f);
    rack.syncFromRegistry();
    EXPECT_NEAR (rack.getLanes()[0].level, 0.55f + 0.45f * 0.55f, 1.0e-6f);

    record.peakLeft.store (0.0f);
    record.peakRight.store (0.0f);
    const auto before = rack.getLanes()[0].level;
    rack.syncFromRegistry();
    // With a target of 0 the level falls by only 10 % per sync, so a burst decays over many frames
    // while a rise shows within two.
    EXPECT_NEAR (rack.getLanes()[0].level, before * 0.9f, 1.0e-6f);
}

TEST (LaneRack, WarmthFollowsToneTimesTheBusSaturation)
{
    Console console (1);
    const auto slot = console.addFake();
    console.registry.slotRecord (slot).tone.store (0.5f);
    // Warmth's target is the slot's tone times the group's bus saturation: 0.5 * 1.2 = 0.6.
    console.registry.groupRecord (0).busSaturation.store (1.2f);

    LaneRack rack (*console.owner, true);
    rack.syncFromRegistry();
    // One sync moves warmth 15 % of the way: 0.6 * 0.15 = 0.09.
    EXPECT_NEAR (rack.getLanes()[0].warmth, 0.6f * 0.15f, 1.0e-6f);

    console.registry.slotRecord (slot).tone.store (1.0f); // 1.2 is more than full warmth
    for (int i = 0; i < 200; ++i)
        rack.syncFromRegistry();
    EXPECT_NEAR (rack.getLanes()[0].warmth, 1.0f, 1.0e-4f);
}

TEST (LaneRack, SoloDimsTheOtherLanesAndInactiveLanesFade)
{
    Console console (1);
    const auto soloed = console.addFake();
    const auto other = console.addFake();
    // Both lanes are marked prepared; unprepared lanes count as inactive, which would fade their
    // alpha and confound the solo check.
    console.registry.slotRecord (soloed).prepared.store (1);
    console.registry.slotRecord (other).prepared.store (1);

    LaneRack rack (*console.owner, true);
    // Sixty syncs let every lane's fade settle before the solo is switched on.
    for (int i = 0; i < 60; ++i)
        rack.syncFromRegistry();
    ASSERT_EQ (rack.getSoloDim(), 0.0f);
    console.registry.setSlotSoloed (soloed, true);
    rack.syncFromRegistry();
    // The dim moves 14 % per sync toward 1 while any lane is soloed.
    EXPECT_NEAR (rack.getSoloDim(), 0.14f, 1.0e-6f);

    for (int i = 0; i < 200; ++i)
        rack.syncFromRegistry();
    EXPECT_NEAR (rack.getSoloDim(), 1.0f, 1.0e-4f);
    EXPECT_TRUE (rack.getLanes()[0].soloed);
    const auto soloedAlpha = rack.laneAlpha (rack.getLanes()[0]);
    EXPECT_GT (soloedAlpha, 0.999f);
    // Lanes that are not soloed lose up to 62 % of their alpha: at a full dim, alpha * (1 - 0.62)
    // = alpha * 0.38.
    EXPECT_NEAR (rack.laneAlpha (rack.getLanes()[1]), soloedAlpha * (1.0f - rack.getSoloDim() * 0.62f), 1.0e-5f);

    console.registry.slotRecord (other).bypassed.store (1);
    rack.syncFromRegistry();
    EXPECT_TRUE (rack.getLanes()[1].inactive);
    // Bypassing the slot makes the lane inactive; its fade takes a first step of 15 %.
    EXPECT_NEAR (rack.getLanes()[1].inactiveFade, 0.15f, 1.0e-6f);
}

TEST (LaneRack, TrimComesFromThePeerWhenItAnswersElseFromItsSlot)
{
    Console console (1);
    auto channel = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
    auto* trim = channel->parameters.getParameter (onyx::ids::trim);
    // The trim is set through the host parameter, so the lane must read it from the real
    // processor's answer.
    trim->setValueNotifyingHost (trim->convertTo0to1 (4.5f));

    LaneRack rack (*console.owner, true);
    rack.syncFromRegistry();
    ASSERT_EQ (rack.getLanes().size(), 1u);
    // The 0.051 tolerance allows the parameter to quantise 4.5 slightly before the lane reads it
    // back.
    EXPECT_NEAR (rack.getLanes()[0].trimDb, 4.5f, 0.051f);

    const auto fake = console.addFake (-3.0f);
    // The slot record holds 7 dB and the fake answers -3 dB; the lane shows -3, so a peer's answer
    // is preferred over its slot record.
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
    // Forty rows in 280 px push the scale to its 0.6 floor, giving 40 * 19.2 = 768 px of content.
    EXPECT_NEAR (rack.getLaneScale(), 0.6f, 1.0e-6f);
    EXPECT_NEAR (rack.contentLength(), 768.0f, 1.0e-3f);

    rack.setScrollTarget (10000.0f);
    // The target is clamped at once: 768 - 280 = 488.
    EXPECT_NEAR (rack.getScrollTarget(), 488.0f, 1.0e-3f);
    rack.syncFromRegistry();
    // The position glides toward the target by 22 % of the distance per sync: 488 * 0.22 = 107.36.
    EXPECT_NEAR (rack.getScrollPos(), 488.0f * 0.22f, 1.0e-3f);

    // Jumping to the first lane sets target and position together, with no glide.
    rack.scrollToLane (0);
    EXPECT_EQ (rack.getScrollTarget(), 0.0f);
    EXPECT_EQ (rack.getScrollPos(), 0.0f);

    // A taller rack needs less scrolling: the target is clamped again on resize.
    rack.setScrollTarget (488.0f);
    rack.setSize (400, 700);
    // The inner height is now 680; 40 rows at scale 1 need 1280 px, and 680 / 1280 is about 0.53,
    // under the 0.6 floor, so the scale stays 0.6. The old target of 488 is clamped to 768 - 680 =
    // 88.
    EXPECT_NEAR (rack.getLaneScale(), 0.6f, 1.0e-6f); // 680 / 1280 is below the floor
    EXPECT_NEAR (rack.getScrollTarget(), 88.0f, 1.0e-3f);
}

TEST (LaneRack, CachesItsBackdropAtTheRacksSize)
{
    Console console (1);
    LaneRack rack (*console.owner, true);
    // No backdrop exists before the rack has a size.
    EXPECT_FALSE (rack.getBackdrop().isValid());

    rack.setSize (320, 180);
    ASSERT_TRUE (rack.getBackdrop().isValid());
    EXPECT_EQ (rack.getBackdrop().getWidth(), 320);
    EXPECT_EQ (rack.getBackdrop().getHeight(), 180);

    const auto first = rack.getBackdrop();
    juce::Image frame (juce::Image::ARGB, 320, 180, true);
    juce::Graphics g (frame);
    rack.paintEntireComponent (g, true);
    // Image equality here compares shared image data, so an equal handle means no new backdrop was
    // rendered.
    EXPECT_TRUE (rack.getBackdrop() == first); // painting at the same scale reuses it

    // A context at twice the pixel density renders the backdrop again at that density.
    juce::Image dense (juce::Image::ARGB, 640, 360, true);
    {
        juce::Graphics g2 (dense);
        // A 2x transform doubles the device pixels per rack pixel; the backdrop is re-rendered at
        // 640 x 360 to match that density instead of being scaled.
        g2.addTransform (juce::AffineTransform::scale (2.0f));
        rack.paintEntireComponent (g2, true);
    }
    EXPECT_EQ (rack.getBackdrop().getWidth(), 640);
    EXPECT_EQ (rack.getBackdrop().getHeight(), 360);

    // A zero width leaves no area to cache, so the backdrop is dropped.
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
        // Only red and blue are compared, within 8 levels, so small antialiasing differences still
        // match the faint colour.
        return std::abs (c.getRed() - Palette::faint.getRed()) <= 8 && std::abs (c.getBlue() - Palette::faint.getBlue()) <= 8;
    };
    // Eight rows at scale 1 need 256 of the 280 px, so there is no scroll and no bar.
    EXPECT_FALSE (isFaint (thumbPixel())); // eight lanes fit

    for (int i = 0; i < 32; ++i)
        console.addFake();
    // Forty rows need 768 px at the floor scale, more than the view, so the bar is drawn.
    rack.syncFromRegistry();
    EXPECT_TRUE (isFaint (thumbPixel()));
}

TEST (LaneRack, WarmthColourRunsFromCyanThroughAmberToEmber)
{
    using kestrel7::glass::Palette;
    // Warmth 0 gives cyan exactly, with the same ARGB value.
    const auto cold = LaneRack::warmthColour (0.0f, false, true);
    EXPECT_EQ (cold.getARGB(), Palette::cyan.getARGB());

    // At 0.8 the colour has amber's saturation and brightness, its hue on the way to ember.
    const auto mid = LaneRack::warmthColour (0.8f, false, true);
    const auto h1 = Palette::amber.getHue(), h2 = Palette::ember.getHue();
    // The expected fraction 0.38 / 0.58 puts 0.8 on an amber-to-ember stretch spanning 0.42 to
    // 1.0, with amber's saturation and brightness; the hot case below lands on ember.
    EXPECT_NEAR (mid.getHue(), h1 + (0.38f / 0.58f) * (h2 - h1), 3.0e-3f);
    EXPECT_NEAR (mid.getSaturation(), Palette::amber.getSaturation(), 1.0e-2f);
    EXPECT_NEAR (mid.getBrightness(), Palette::amber.getBrightness(), 1.0e-2f);

    const auto hot = LaneRack::warmthColour (1.0f, false, true);
    EXPECT_NEAR (hot.getHue(), Palette::ember.getHue(), 1.0e-3f);
    EXPECT_NEAR (hot.getSaturation(), Palette::ember.getSaturation(), 1.0e-2f);

    // The muted flag turns the colour to grey and dark: under a fifth of the saturation and under
    // 60 % of the brightness at full warmth.
    const auto muted = LaneRack::warmthColour (1.0f, true, true);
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
    // Per lane: a loud, a middling and a quiet peak, and tones rising to full warmth; the third
    // lane is muted below.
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
    // Forty syncs let the fades, levels and warmth settle before the image is taken and written to
    // the gallery.
    for (int i = 0; i < 40; ++i)
        busRack.syncFromRegistry();
    const auto bus = render (busRack);
    writePng (bus, "lane_rack_bus.png");

    // The solo fill of the first lane and a level bar are drawn where the geometry says.
    const auto parts = BusLaneParts::of (busRack.laneBounds (0));
    // Sampled 5 px right of the solo box's centre, presumably clear of any mark at its middle; the
    // soloed lane's fill must be strongly red there.
    const auto solo = bus.getPixelAt (juce::roundToInt (parts.solo.getCentreX()) + 5, juce::roundToInt (parts.solo.getCentreY()));
    EXPECT_GT (solo.getRed(), 200);
    EXPECT_GT (solo.getRed(), solo.getBlue() + 100);
    // 20 px into the meter, where the first lane's 0.9 peak puts its bar.
    const auto meter = bus.getPixelAt (juce::roundToInt (parts.meter.getX() + 20), juce::roundToInt (parts.meter.getCentreY()));
    EXPECT_GT (meter.getBrightness(), 0.3f);

    // The exact entry open over the second lane's value, showing a refused text.
    busRack.beginTrimEntry (1);
    busRack.getTrimEditor().setText ("abc", false);
    // A refused text returns false and leaves the editor open, so its refused state is caught in
    // the picture written next.
    EXPECT_FALSE (busRack.commitTrimEntry());
    writePng (render (busRack), "lane_rack_trim_entry.png");
    busRack.cancelTrimEntry();

    // The strip's own lane shows what the lane before it shows, so that only its marking differs.
    auto channel = std::make_unique<OnyxSummingAudioProcessor> (console.registry);
    // The own slot gets the same prepared flag, peak, tone and mute as lane c, so the two lanes
    // differ only in being marked as the strip's own.
    auto& own = reg.slotRecord (channel->getSlotIndex());
    own.prepared.store (1);
    own.peakLeft.store (peaks[2]);
    own.tone.store (tones[2]);
    own.muted.store (1);
    LaneRack strip (*channel, false);
    strip.setSize (300, 200);
    for (int i = 0; i < 40; ++i)
        strip.syncFromRegistry();
    const auto column = render (strip);
    writePng (column, "lane_rack_channel.png");
    ASSERT_EQ (strip.getLanes().size(), 4u);
    ASSERT_TRUE (strip.getLanes()[3].isSelf);
    ASSERT_FALSE (strip.getLanes()[2].isSelf);

    // The own lane's left edge carries the Channel accent's outline, and its name is brighter.
    const auto edgeWarmth = [&column] (R lane) {
        int most = -255;
        for (int x = (int) std::floor (lane.getX()); x <= (int) lane.getX() + 2; ++x)
        {
            const auto p = column.getPixelAt (x, juce::roundToInt (lane.getCentreY()));
            most = std::max (most, (int) p.getRed() - (int) p.getBlue());
        }
        return most;
    };
    // Scans from the lane's centre down to 12 px above its bottom, 3 px in from each side, for the
    // brightest pixel, where the column's name is drawn.
    const auto nameBrightness = [&column] (R lane) {
        int most = 0;
        for (int y = juce::roundToInt (lane.getCentreY()); y < juce::roundToInt (lane.getBottom()) - 12; ++y)
            for (int x = juce::roundToInt (lane.getX()) + 3; x < juce::roundToInt (lane.getRight()) - 3; ++x)
            {
                const auto p = column.getPixelAt (x, y);
                most = std::max (most, (p.getRed() + p.getGreen() + p.getBlue()) / 3);
            }
        return most;
    };
    const auto self = strip.laneBounds (3), other = strip.laneBounds (2);
    EXPECT_GT (edgeWarmth (self), edgeWarmth (other) + 30);
    EXPECT_GT (nameBrightness (self), nameBrightness (other) + 8);

    Console alone (1);
    // A Bus with no Channels in its group has no lanes, so the rack shows its message instead.
    LaneRack empty (*alone.owner, true);
    empty.setSize (600, 160);
    empty.syncFromRegistry();
    const auto message = render (empty);
    writePng (message, "lane_rack_empty.png");
    int bright = 0;
    // Counts bright pixels 24 px inside each edge, so text inside the card counts and the card's
    // border does not.
    for (int y = 24; y < 136; ++y)
        for (int x = 24; x < 576; ++x)
            bright += message.getPixelAt (x, y).getBrightness() > 0.25f ? 1 : 0;
    EXPECT_GT (bright, 100); // the message's text
}

//==============================================================================
// Input and remote trim

namespace
{
using kestrel7::test::mouseEventAt;
using kestrel7::test::notch;

/** Counts the host gestures a Channel's host sees on its trim parameter. */
struct HostGestures final : juce::AudioProcessorListener
{
    // Only the trim parameter's index is kept: gestures on any other parameter of the same
    // processor are ignored.
    explicit HostGestures (OnyxSummingAudioProcessor& p)
        : processor (&p), trimIndex (p.parameters.getParameter (onyx::ids::trim)->getParameterIndex())
    {
        p.addListener (this);
    }

    ~HostGestures() override
    {
        // After forget the processor may be gone, so removeListener is called only while the
        // pointer is set.
        if (processor != nullptr)
            processor->removeListener (this);
    }

    /** The processor is being destroyed: it drops its listeners itself. */
    void forget() { processor = nullptr; }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index != trimIndex)
            return;

        // Depth counts open gestures; maxDepth staying 1 proves no second gesture began before the
        // first ended.
        ++begins;
        maxDepth = std::max (maxDepth, ++depth);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index != trimIndex)
            return;

        ++ends;
        --depth;
    }

    // Null after forget, the only change made to it after construction.
    OnyxSummingAudioProcessor* processor;
    const int trimIndex;
    int begins = 0, ends = 0, depth = 0, maxDepth = 0;
};

float trimOf (OnyxSummingAudioProcessor& p)
{
    // Reads the raw trim in dB, as the audio thread would, not the normalised host value.
    return p.parameters.getRawParameterValue (onyx::ids::trim)->load();
}

void setTrim (OnyxSummingAudioProcessor& p, float db)
{
    // Goes through the host path: the dB value is converted to 0 to 1 and the host is notified, as
    // an automation write would be.
    auto* trim = p.parameters.getParameter (onyx::ids::trim);
    trim->setValueNotifyingHost (trim->convertTo0to1 (db));
}

/** A Bus with a Bus rack of 940 x 260 and real Channels; each lane is 52 px high at scale 2. */
struct RackConsole
{
    // Each Channel claims its slot in creation order and gets a gesture counter; the rack is then
    // sized and synced once so its lanes exist before any input.
    explicit RackConsole (int channelCount)
    {
        for (int i = 0; i < channelCount; ++i)
        {
            channels.push_back (std::make_unique<OnyxSummingAudioProcessor> (console.registry));
            hosts.push_back (std::make_unique<HostGestures> (*channels.back()));
        }

        rack.setSize (940, 260);
        rack.syncFromRegistry();
        // The trim gesture reads time from now, so tests move time by hand and the idle end does
        // not depend on the wall clock.
        rack.getTrimGesture().setClock ([this] { return now; });
    }

    ~RackConsole()
    {
        // The members would be destroyed in reverse order anyway (rack, hosts, channels, console);
        // clearing here keeps each counter's removeListener ahead of its processor's end.
        hosts.clear(); // before the processors they listen to
    }

    BusLaneParts parts (int lane) const { return BusLaneParts::of (rack.laneBounds (lane)); }

    // Events carry the injected time and a click count, so double-clicks and idle checks see the
    // same clock as the gesture.
    juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        return mouseEventAt (rack, p, mods, juce::Time ((juce::int64) now), clicks);
    }

    bool press (int keyCode, int mods = 0) { return rack.keyPressed (juce::KeyPress (keyCode, mods, 0)); }

    // Declared before rack: members are built in declaration order, and the rack's initialiser
    // uses console.owner.
    Console console { 1 };
    std::vector<std::unique_ptr<OnyxSummingAudioProcessor>> channels;
    std::vector<std::unique_ptr<HostGestures>> hosts;
    // Built after the console exists and destroyed before it, so the rack never outlives the
    // registry it reads.
    LaneRack rack { *console.owner, true };
    // 100000 ms leaves room below, so subtracting earlier times never wraps unless a test sets a
    // start near 2^32 itself.
    juce::uint32 now = 100000;
};

constexpr auto shift = juce::ModifierKeys::shiftModifier;
constexpr auto alt = juce::ModifierKeys::altModifier;
const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
} // namespace

TEST (LaneRackInput, ADragRidesTheTrimInOneHostGestureAndSnaps)
{
    struct Case
    {
        const char* what;
        float startDb;
        // The pointer moves dx = dxInBars * bar width over four events, so each case's total is
        // independent of the bar's pixel size.
        float dxInBars; // pointer movement in bar widths
        bool fine;
        float expectDb;
    };
    // Coarse drags map one bar width to the whole 24 dB range, fine drags (Shift) to 2.4 dB.
    // Example: 2.9 / 24 of a bar is 2.9 dB, within 0.15 of 3, so it snaps; 2.7 dB is 0.3 from both
    // 2 and 3 and stays.
    const Case cases[] = {
        { "the whole bar spans the whole range", -12.0f, 1.0f, false, 12.0f },
        { "fine: the whole bar is 2.4 dB", 0.0f, 1.0f, true, 2.4f },
        { "snaps to 0 dB within 0.35", 0.0f, 0.3f / 24.0f, false, 0.0f },
        { "snaps to whole dB within 0.15", 0.0f, 2.9f / 24.0f, false, 3.0f },
        { "no snap farther away", 0.0f, 2.7f / 24.0f, false, 2.7f },
        { "fine never snaps", 0.0f, 2.9f / 2.4f, true, 2.9f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RackConsole rc (2);
        auto& channel = *rc.channels[1];
        auto& host = *rc.hosts[1];
        // A case's start trim proves the drag is relative: from -12 a full bar ends at +12, not at
        // a point fixed by the bar's position.
        setTrim (channel, c.startDb);
        rc.rack.syncFromRegistry();

        const auto bar = rc.parts (1).trim;
        const auto start = bar.getCentre();
        rc.rack.mouseDown (rc.at (start));
        // The press on the trim bar opens the drag and its host gesture immediately, before any
        // move.
        ASSERT_EQ (rc.rack.getDragIndex(), 1);
        EXPECT_EQ (host.begins, 1);

        // Several moves, each a step of the same ride.
        const auto mods = c.fine ? juce::ModifierKeys (leftButton.getRawFlags() | shift) : leftButton;
        const auto dx = c.dxInBars * bar.getWidth();
        for (int i = 1; i <= 4; ++i)
            rc.rack.mouseDrag (rc.at (start.translated (dx * (float) i / 4.0f, 0.0f), mods));

        EXPECT_NEAR (trimOf (channel), c.expectDb, 0.051f);
        EXPECT_EQ (host.ends, 0) << "the ride is still open while the button is down";

        // Released with no buttons at the final point, which closes the single gesture.
        rc.rack.mouseUp (rc.at (start.translated (dx, 0.0f), {}));
        EXPECT_EQ (host.begins, 1);
        EXPECT_EQ (host.ends, 1);
        EXPECT_EQ (host.maxDepth, 1);
        EXPECT_EQ (rc.hosts[0]->begins, 0) << "the other Channel is untouched";
    }
}

TEST (LaneRackInput, ArrowStepsRideOneGestureThatEndsAfter400msIdle)
{
    // The second start sits just below the 32-bit wrap of the millisecond counter.
    for (const juce::uint32 start : { 100000u, 0xffffff00u })
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) start));
        RackConsole rc (2);
        rc.now = start;
        auto& host = *rc.hosts[0];

        EXPECT_TRUE (rc.press (juce::KeyPress::downKey)); // selects the first lane
        ASSERT_EQ (rc.rack.getSelectedIndex(), 0);

        // Steps at 0, 100 and 250 ms (the last one fine: 0.1 dB down); the timer ticks every
        // 60 ms from the first step.
        juce::uint32 endedAfter = 0;
        // Time advances in 10 ms steps until the gesture ends or 1200 ms pass, so a gesture that
        // never ends fails the checks below instead of looping forever.
        for (juce::uint32 t = 0; t <= 1200 && endedAfter == 0; t += 10)
        {
            rc.now = start + t;

            if (t == 0 || t == 100)
            {
                EXPECT_TRUE (rc.press (juce::KeyPress::rightKey));
            }

            if (t == 250)
            {
                EXPECT_TRUE (rc.press (juce::KeyPress::rightKey));
                EXPECT_TRUE (rc.press (juce::KeyPress::leftKey, shift));
                // Three coarse steps of 0.5 dB give 1.5, and the fine step down gives 1.4.
                EXPECT_NEAR (trimOf (*rc.channels[0]), 1.4f, 0.001f);
                EXPECT_TRUE (rc.rack.getTrimGesture().isIdleTimerRunning());
            }

            // The idle check runs only on 60 ms ticks, as a timer would, so the end lands between
            // 400 and 460 ms after the last step.
            if (t > 0 && t % 60 == 0)
                rc.rack.getTrimGesture().checkIdle();

            // endedAfter measures from the last key press at 250 ms.
            if (host.ends > 0)
                endedAfter = t - 250;
        }

        EXPECT_GE (endedAfter, 400u);
        EXPECT_LT (endedAfter, 460u);
        EXPECT_EQ (host.begins, 1);
        EXPECT_EQ (host.ends, 1);
        EXPECT_EQ (host.maxDepth, 1);
        EXPECT_FALSE (rc.rack.getTrimGesture().isIdleTimerRunning());
    }
}

TEST (LaneRackInput, AltWheelOverTheTrimStepsItElseTheWheelScrolls)
{
    RackConsole rc (2);
    auto& host = *rc.hosts[1];
    const auto value = rc.parts (1).value.getCentre();
    const auto altDown = juce::ModifierKeys (alt);

    for (int i = 0; i < 3; ++i)
    {
        rc.now += 50;
        // Each Alt+wheel notch is 0.5 dB; the 50 ms gaps stay well below the 400 ms idle limit, so
        // all steps share one gesture.
        rc.rack.mouseWheelMove (rc.at (value, altDown), notch (1.0f));
    }
    EXPECT_NEAR (trimOf (*rc.channels[1]), 1.5f, 0.001f);

    rc.now += 50;
    // Adding Shift makes the step fine: 0.1 dB down to 1.4.
    rc.rack.mouseWheelMove (rc.at (value, juce::ModifierKeys (alt | shift)), notch (-1.0f));
    EXPECT_NEAR (trimOf (*rc.channels[1]), 1.4f, 0.001f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 0);

    // The pointer leaving the rack ends the wheel's ride at once.
    rc.rack.mouseExit (rc.at ({ -5.0f, -5.0f }, {}));
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.maxDepth, 1);

    // Over the name, and without Alt, the wheel scrolls 120 px per unit of delta.
    Console many (1);
    for (int i = 0; i < 40; ++i)
        many.addFake();
    LaneRack rack (*many.owner, true);
    rack.setSize (400, 300);
    rack.syncFromRegistry();
    const auto name = BusLaneParts::of (rack.laneBounds (0)).name.getCentre();
    // Over the name, Alt does not redirect the wheel to the trim, so it scrolls; one downward
    // notch moves the target 30 px.
    rack.mouseWheelMove (mouseEventAt (rack, name, altDown), notch (-1.0f));
    EXPECT_NEAR (rack.getScrollTarget(), 30.0f, 1.0e-4f);
    // Without Alt the wheel scrolls even over the trim bar, and opens no trim gesture.
    rack.mouseWheelMove (mouseEventAt (rack, BusLaneParts::of (rack.laneBounds (0)).trim.getCentre(), {}), notch (-1.0f));
    EXPECT_NEAR (rack.getScrollTarget(), 60.0f, 1.0e-4f);
    EXPECT_FALSE (rack.getTrimGesture().isOpen());
}

TEST (LaneRackInput, AStepRightAfterAnEntryOrAResetStartsFromTheChannelsTrim)
{
    struct Change
    {
        const char* what;
        std::function<void (RackConsole&)> act;
        // The step expects change.db + 0.5: it must start from the value just written, not one the
        // lane cached before.
        float db; // the Channel's trim afterwards (it starts at 5)
    };
    const Change changes[] = {
        { "exact entry", [] (RackConsole& rc) {
             rc.rack.beginTrimEntry (0);
             rc.rack.getTrimEditor().setText ("-6", true);
             EXPECT_TRUE (rc.rack.commitTrimEntry());
         },
          -6.0f },
        { "double-click reset", [] (RackConsole& rc) { rc.rack.mouseDoubleClick (rc.at (rc.parts (0).trim.getCentre(), leftButton, 2)); }, 0.0f },
    };
    struct Step
    {
        const char* what;
        std::function<void (RackConsole&)> act;
    };
    const Step steps[] = {
        { "Right", [] (RackConsole& rc) { EXPECT_TRUE (rc.press (juce::KeyPress::rightKey)); } },
        { "Alt+wheel", [] (RackConsole& rc) { rc.rack.mouseWheelMove (rc.at (rc.parts (0).value.getCentre(), juce::ModifierKeys (alt)), notch (1.0f)); } },
    };

    for (const auto& change : changes)
        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (change.what) + ", then " + step.what);
            RackConsole rc (2);
            setTrim (*rc.channels[0], 5.0f);
            rc.rack.syncFromRegistry();
            // Selects the first lane so the arrow step applies to the Channel whose trim was just
            // changed.
            EXPECT_TRUE (rc.press (juce::KeyPress::downKey));

            // No frame comes between the change and the step.
            change.act (rc);
            ASSERT_NEAR (trimOf (*rc.channels[0]), change.db, 1.0e-4f);
            step.act (rc);
            EXPECT_NEAR (trimOf (*rc.channels[0]), change.db + 0.5f, 1.0e-4f);
        }
}

TEST (LaneRackInput, ADoubleClickOnTheBarResetsToZeroInItsOwnGesture)
{
    RackConsole rc (2);
    auto& channel = *rc.channels[0];
    auto& host = *rc.hosts[0];
    setTrim (channel, 5.0f);
    rc.rack.syncFromRegistry();
    // 20 px right of centre, so the reset does not depend on hitting the bar's exact middle.
    const auto p = rc.parts (0).trim.getCentre().translated (20.0f, 0.0f);

    // What the framework sends for a double-click: the first press opens a drag ride of its own
    // (no move), the second press does not, and the double-click resets.
    rc.rack.mouseDown (rc.at (p));
    rc.rack.mouseUp (rc.at (p, {}));
    // The second press (two clicks) opens no drag; otherwise two gestures would overlap the reset.
    rc.rack.mouseDown (rc.at (p, leftButton, 2));
    EXPECT_EQ (rc.rack.getDragIndex(), -1);
    rc.rack.mouseDoubleClick (rc.at (p, leftButton, 2));
    // The reset begins and ends its own gesture inside the double-click handler, so by the second
    // mouse-up two complete gestures have been seen.
    EXPECT_EQ (host.depth, 0) << "the reset gesture has ended already";
    rc.rack.mouseUp (rc.at (p, {}, 2));

    EXPECT_EQ (trimOf (channel), 0.0f);
    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (host.ends, 2);
    EXPECT_EQ (host.maxDepth, 1);
}

TEST (LaneRackInput, ActionsOnADepartedLaneDoNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (RackConsole&)> act;
    };
    // Every entry point that could reach a lane's Channel: arrows, Space, Alt+wheel, drag,
    // double-click reset, exact entry and rename.
    const Case cases[] = {
        { "arrow step", [] (RackConsole& rc) { rc.press (juce::KeyPress::rightKey); } },
        { "Space solo", [] (RackConsole& rc) { rc.press (juce::KeyPress::spaceKey); } },
        { "Alt+wheel", [] (RackConsole& rc) { rc.rack.mouseWheelMove (rc.at (rc.parts (0).value.getCentre(), juce::ModifierKeys (alt)), notch (1.0f)); } },
        { "drag", [] (RackConsole& rc) {
             const auto p = rc.parts (0).trim.getCentre();
             rc.rack.mouseDown (rc.at (p));
             rc.rack.mouseDrag (rc.at (p.translated (30.0f, 0.0f)));
             rc.rack.mouseUp (rc.at (p.translated (30.0f, 0.0f), {}));
         } },
        { "double-click reset", [] (RackConsole& rc) { rc.rack.mouseDoubleClick (rc.at (rc.parts (0).trim.getCentre(), leftButton, 2)); } },
        { "exact entry", [] (RackConsole& rc) { rc.rack.beginTrimEntry (0); } },
        { "rename", [] (RackConsole& rc) { rc.rack.beginRename (0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RackConsole rc (2);
        setTrim (*rc.channels[0], 3.0f);
        rc.rack.syncFromRegistry();
        rc.press (juce::KeyPress::downKey);
        ASSERT_EQ (rc.rack.getSelectedIndex(), 0);

        // The lane's Channel moves to another group; the rack has not seen a frame since.
        rc.channels[0]->setGroup (5);
        c.act (rc);

        // The other Channel must be untouched too, so the action cannot fall through to a
        // neighbouring lane.
        EXPECT_EQ (rc.hosts[0]->begins, 0);
        EXPECT_NEAR (trimOf (*rc.channels[0]), 3.0f, 1.0e-4f);
        EXPECT_FALSE (rc.channels[0]->isSoloed());
        EXPECT_FALSE (rc.rack.getTrimEditor().isVisible());
        EXPECT_FALSE (rc.rack.getRenameEditor().isVisible());
        EXPECT_FALSE (rc.rack.getTrimGesture().isOpen());
        EXPECT_EQ (rc.hosts[1]->begins, 0);
    }
}

TEST (LaneRackInput, DeletingAChannelDuringItsRideEndsTheGestureOnce)
{
    RackConsole rc (2);
    const auto p = rc.parts (1).trim.getCentre();
    rc.rack.mouseDown (rc.at (p));
    rc.rack.mouseDrag (rc.at (p.translated (10.0f, 0.0f)));
    ASSERT_EQ (rc.hosts[1]->begins, 1);

    // The counter is moved out before the processor dies, so RackConsole does not remove it from a
    // destroyed processor.
    auto host = std::move (rc.hosts[1]);
    // Destroying the processor mid-drag must end the open gesture, while the counter is still
    // attached, before the listeners are dropped.
    rc.channels[1].reset();
    host->forget();
    EXPECT_EQ (host->ends, 1);

    // The rest of the drag and the next frames reach nothing.
    rc.rack.mouseDrag (rc.at (p.translated (20.0f, 0.0f)));
    rc.rack.mouseUp (rc.at (p.translated (20.0f, 0.0f), {}));
    rc.rack.syncFromRegistry();
    // The next sync drops the destroyed Channel's lane.
    EXPECT_EQ (rc.rack.laneCount(), 1);
    EXPECT_EQ (host->ends, 1);
    EXPECT_EQ (host->depth, 0);
    EXPECT_EQ (rc.hosts[0]->begins, 0);
}

TEST (LaneRackInput, ASecondRackTakesTheChannelOverByEndingTheFirstRide)
{
    RackConsole rc (1);
    LaneRack other (*rc.console.owner, true);
    other.setSize (940, 260);
    other.syncFromRegistry();
    auto& host = *rc.hosts[0];

    const auto p = rc.parts (0).trim.getCentre();
    rc.rack.mouseDown (rc.at (p));
    // The trim bar is 78 px wide here, so 13 px is 13 * 24 / 78 = 4 dB.
    rc.rack.mouseDrag (rc.at (p.translated (13.0f, 0.0f))); // +4 dB
    EXPECT_NEAR (trimOf (*rc.channels[0]), 4.0f, 0.051f);

    other.syncFromRegistry();
    EXPECT_TRUE (other.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (other.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    // The second rack's arrow step ends the first rack's ride before beginning its own: two
    // begins, one end, depth never above 1.
    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (host.ends, 1) << "the first ride ended before the second began";
    EXPECT_EQ (host.maxDepth, 1);
    // The arrow step adds 0.5 dB to the 4 dB the drag left.
    EXPECT_NEAR (trimOf (*rc.channels[0]), 4.5f, 0.051f);

    // The first rack's drag has lost its lease: moving on does nothing.
    rc.rack.mouseDrag (rc.at (p.translated (40.0f, 0.0f)));
    EXPECT_EQ (rc.rack.getDragIndex(), -1);
    EXPECT_NEAR (trimOf (*rc.channels[0]), 4.5f, 0.051f);
    // Both racks name the Channel by the same handle; the active gesture now belongs to the second
    // rack.
    EXPECT_TRUE (other.getTrimGesture().isActiveFor (rc.rack.getLanes()[0].handle));
}

TEST (LaneRackInput, ARideEndsWhenTheMouseUpCanNeverArrive)
{
    struct Case
    {
        const char* what;
        bool needsWindow;
        std::function<void (RackConsole&, juce::Component& window)> interrupt;
    };
    // Four ways the button release may never reach the rack: it is hidden, a drag arrives without
    // a button, its window is hidden, or it leaves its window.
    const Case cases[] = {
        { "the rack is hidden", false, [] (RackConsole& rc, juce::Component&) { rc.rack.setVisible (false); } },
        { "a drag event comes with no button down", false,
          [] (RackConsole& rc, juce::Component&) { rc.rack.mouseDrag (rc.at (rc.parts (0).trim.getCentre().translated (5.0f, 0.0f), {})); } },
        { "the window around the rack is hidden", true, [] (RackConsole&, juce::Component& window) { window.setVisible (false); } },
        { "the rack is taken out of its window", true, [] (RackConsole& rc, juce::Component& window) { window.removeChildComponent (&rc.rack); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cases that need a window on the desktop are skipped without a display.
        if (c.needsWindow && ! onyx::test::haveDisplay())
            continue;

        RackConsole rc (1);
        juce::Component window;
        window.setSize (960, 280);
        window.addAndMakeVisible (rc.rack);
        if (c.needsWindow)
        {
            // Without the keyboard focus (many hosts keep it), so no focus loss tells the rack.
            rc.rack.setWantsKeyboardFocus (false);
            window.addToDesktop (0);
        }
        window.setVisible (true);

        const auto p = rc.parts (0).trim.getCentre();
        rc.rack.mouseDown (rc.at (p));
        rc.rack.mouseDrag (rc.at (p.translated (10.0f, 0.0f)));
        ASSERT_EQ (rc.hosts[0]->begins, 1);

        c.interrupt (rc, window);
        EXPECT_EQ (rc.hosts[0]->ends, 1);
        EXPECT_EQ (rc.rack.getDragIndex(), -1);
        EXPECT_FALSE (rc.rack.getTrimGesture().isOpen());
        // The rack is detached before window goes out of scope, since rc, declared earlier,
        // outlives the window.
        window.removeChildComponent (&rc.rack);
    }
}

TEST (LaneRackInput, WhileADragRunsArrowsAndAltWheelAreIgnored)
{
    RackConsole rc (2);
    auto& host = *rc.hosts[0];
    rc.press (juce::KeyPress::downKey);

    const auto p = rc.parts (0).trim.getCentre();
    rc.rack.mouseDown (rc.at (p));
    rc.rack.mouseDrag (rc.at (p.translated (13.0f, 0.0f))); // +4 dB

    // The wheel event carries the left button as well as Alt, so it arrives as though during the
    // drag.
    const auto dragMods = juce::ModifierKeys (leftButton.getRawFlags() | alt);
    // The keys are consumed but do nothing: the trim stays at the drag's 4 dB and the selection
    // stays on lane 0.
    EXPECT_TRUE (rc.press (juce::KeyPress::rightKey));
    EXPECT_TRUE (rc.press (juce::KeyPress::downKey));
    rc.rack.mouseWheelMove (rc.at (rc.parts (0).value.getCentre(), dragMods), notch (1.0f));
    EXPECT_NEAR (trimOf (*rc.channels[0]), 4.0f, 0.051f);
    EXPECT_EQ (rc.rack.getSelectedIndex(), 0);
    // An idle timer started by an ignored step could end the drag's gesture while the button is
    // still down.
    EXPECT_FALSE (rc.rack.getTrimGesture().isIdleTimerRunning()) << "the idle timer must not own the drag";

    rc.rack.mouseDrag (rc.at (p.translated (26.0f, 0.0f)));
    // Twice the earlier distance, 26 px, gives 8 dB: the drag still runs from its start.
    EXPECT_NEAR (trimOf (*rc.channels[0]), 8.0f, 0.051f);
    rc.rack.mouseUp (rc.at (p.translated (26.0f, 0.0f), {}));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
}

TEST (LaneRackInput, ExactTrimEntry)
{
    struct Case
    {
        const char* typed;
        bool accepted;
        float expectDb; // the Channel's trim afterwards (it starts at 1.5)
        int gestures;
    };
    // Units, a plus sign and surrounding spaces are accepted; 12.5 lies outside the -12 to +12 dB
    // range, and non-finite or empty input is refused.
    const Case cases[] = {
        { "3", true, 3.0f, 1 },
        { "-4.5 dB", true, -4.5f, 1 },
        { "  +12dB ", true, 12.0f, 1 },
        { "1.50", true, 1.5f, 0 }, // the opening text: closes with no gesture
        { "12.5", false, 1.5f, 0 },
        { "abc", false, 1.5f, 0 },
        { "nan", false, 1.5f, 0 },
        { "inf", false, 1.5f, 0 },
        { "-inf dB", false, 1.5f, 0 },
        { "", false, 1.5f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.typed + "\"");
        RackConsole rc (2);
        setTrim (*rc.channels[1], 1.5f);
        rc.rack.syncFromRegistry();

        // A click on the value box opens the editor over it with the Channel's trim.
        const auto box = rc.parts (1).value;
        // A click on the value box opens the editor instead of starting a drag.
        rc.rack.mouseDown (rc.at (box.getCentre()));
        auto& editor = rc.rack.getTrimEditor();
        ASSERT_TRUE (editor.isVisible());
        // The opening text shows the trim with two decimals.
        EXPECT_EQ (editor.getText(), "1.50");
        EXPECT_EQ (editor.getBounds(), box.toNearestInt());

        // The second argument sends the change notification, as typing would.
        editor.setText (c.typed, true);
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        // The commit happens through the message queue, so the checks below wait for it.
        onyx::test::dispatchPendingMessages();

        EXPECT_NEAR (trimOf (*rc.channels[1]), c.expectDb, 1.0e-4f);
        EXPECT_EQ (rc.hosts[1]->begins, c.gestures);
        EXPECT_EQ (rc.hosts[1]->ends, c.gestures);
        // An accepted text closes the editor; a refused one keeps it open with the warning
        // tooltip.
        EXPECT_EQ (editor.isVisible(), ! c.accepted);
        EXPECT_EQ (editor.getTooltip(), c.accepted ? "Channel trim: -12 to +12 dB. Enter commits; Escape cancels."
                                                   : "Invalid trim. Enter a number from -12 to +12 dB; Escape cancels.");

        if (! c.accepted)
        {
            // Typing on clears the warning; Escape closes the editor without a change.
            editor.insertTextAtCaret ("1");
            onyx::test::dispatchPendingMessages();
            EXPECT_EQ (editor.getTooltip(), "Channel trim: -12 to +12 dB. Enter commits; Escape cancels.");
            EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            onyx::test::dispatchPendingMessages();
            EXPECT_FALSE (editor.isVisible());
            EXPECT_NEAR (trimOf (*rc.channels[1]), 1.5f, 1.0e-4f);
            EXPECT_EQ (rc.hosts[1]->begins, 0);
        }
    }
}

TEST (LaneRackInput, ARefusedEntryThatLosesTheFocusIsCancelled)
{
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    RackConsole rc (1);
    // The rack needs a peer on the desktop for the editor to take real keyboard focus.
    rc.rack.addToDesktop (0);
    rc.rack.setVisible (true);
    rc.rack.beginTrimEntry (0);
    auto& editor = rc.rack.getTrimEditor();
    ASSERT_TRUE (editor.hasKeyboardFocus (false));

    editor.setText ("abc", true);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    onyx::test::dispatchPendingMessages();
    ASSERT_TRUE (editor.isVisible());

    rc.rack.grabKeyboardFocus();
    onyx::test::dispatchPendingMessages(); // the framework reports a focus loss later
    // The refused text is dropped when focus leaves, or the open editor would keep the rack from
    // getting keys.
    EXPECT_FALSE (editor.isVisible()) << "a refused text left behind would take every key";
    EXPECT_EQ (editor.getTooltip(), "Channel trim: -12 to +12 dB. Enter commits; Escape cancels.");
    EXPECT_TRUE (rc.press (juce::KeyPress::downKey)) << "the rack has its keys again";
    EXPECT_EQ (rc.hosts[0]->begins, 0);

    // A valid text is committed by the focus loss.
    rc.rack.beginTrimEntry (0);
    editor.setText ("-2", true);
    rc.rack.grabKeyboardFocus();
    onyx::test::dispatchPendingMessages();
    // The focus loss reaches the editor a message later, so the queue is dispatched twice.
    onyx::test::dispatchPendingMessages(); // the framework reports a focus loss later
    EXPECT_FALSE (editor.isVisible());
    EXPECT_NEAR (trimOf (*rc.channels[0]), -2.0f, 1.0e-4f);
    rc.rack.removeFromDesktop();
}

TEST (LaneRackInput, RenameCommitsOnEnterCancelsOnEscapeAndEmptyGivesTheTrackName)
{
    RackConsole rc (2);
    auto& channel = *rc.channels[0];
    juce::AudioProcessor::TrackProperties track;
    track.name = "Vox";
    // The host's track name becomes the lane's name while the Channel has no label of its own.
    channel.updateTrackProperties (track);
    rc.rack.syncFromRegistry();
    ASSERT_EQ (rc.rack.getLanes()[0].name, "Vox");

    auto& editor = rc.rack.getRenameEditor();
    const auto name = rc.parts (0).name;

    // A double-click on the name opens the editor over it.
    rc.rack.mouseDoubleClick (rc.at (name.getCentre().withX (name.getX() + 20.0f), leftButton, 2));
    ASSERT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.getText(), "Vox");
    // The editor sits 2 px inside the lane's name area at scale 2.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (12, 12, 104, 48));

    editor.setText ("  Lead vocal ", true);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    onyx::test::dispatchPendingMessages();
    EXPECT_FALSE (editor.isVisible());
    // The typed name is stored with its surrounding spaces trimmed.
    EXPECT_EQ (channel.getLabel(), "Lead vocal");
    rc.rack.syncFromRegistry();
    EXPECT_EQ (rc.rack.getLanes()[0].name, "Lead vocal");

    rc.rack.beginRename (0);
    editor.setText ("Nope", true);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    onyx::test::dispatchPendingMessages();
    EXPECT_FALSE (editor.isVisible());
    EXPECT_EQ (channel.getLabel(), "Lead vocal");

    rc.rack.beginRename (0);
    editor.setText ("   ", true);
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    onyx::test::dispatchPendingMessages();
    rc.rack.syncFromRegistry();
    // A blank name clears the label, and the lane falls back to the host's track name.
    EXPECT_EQ (channel.getLabel(), "");
    EXPECT_EQ (rc.rack.getLanes()[0].name, "Vox");
}

// A name is the user's: the rename field takes a font that has the characters of the name it
// opens with and of what is typed, and the kit's own font again for a name that needs no other.
TEST (LaneRackInput, TheRenameFieldDrawsTheNameBeingTypedNotItsBoxes)
{
    const auto japanese = juce::String::fromUTF8 ("\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0");

    if (! onyx::test::someInstalledFontDraws (japanese))
        GTEST_SKIP() << "no installed font the framework can draw has Japanese characters, so a machine like this one shows such names as boxes";

    RackConsole rc (1);
    rc.console.registry.setSlotName (rc.channels[0]->getSlotIndex(), japanese.toRawUTF8());
    rc.rack.syncFromRegistry();
    ASSERT_EQ (rc.rack.getLanes()[0].name, japanese);

    auto& editor = rc.rack.getRenameEditor();
    // The font before any name is shown: the kit's own.
    const auto kitFont = editor.getFont();

    // True only if the editor's current typeface has a glyph for every character of its text.
    const auto drawsAll = [&editor] {
        const auto typeface = editor.getFont().getTypefacePtr();
        const auto text = editor.getText();

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (! kestrel7::glass::hasGlyphFor (*typeface, p.getAndAdvance()))
                return false;

        return true;
    };

    rc.rack.beginRename (0);
    ASSERT_TRUE (editor.isVisible());
    EXPECT_TRUE (drawsAll()) << "as it opens";

    editor.setText ("Kick", true);
    // The font change is announced through the message queue, so it must be dispatched before the
    // font is read.
    onyx::test::dispatchPendingMessages(); // the change is announced through the message queue
    EXPECT_EQ (editor.getFont(), kitFont) << "a name the kit's font has";

    editor.setText (japanese + " 2", true);
    onyx::test::dispatchPendingMessages();
    EXPECT_TRUE (drawsAll()) << "as it is typed";
    // A substituted font keeps the kit font's height, so the field does not change size.
    EXPECT_EQ (editor.getFont().getHeight(), kitFont.getHeight());
    rc.rack.cancelRename();
}

TEST (LaneRackInput, ARenameLeftUnchangedLeavesTheLaneFollowingItsTrackOrPosition)
{
    struct Case
    {
        const char* what;
        bool needsWindow;
        std::function<void (RackConsole&)> close;
    };
    // Three ways to close a rename with the text unchanged: Return, a click elsewhere in the rack,
    // and focus moving away.
    const Case cases[] = {
        { "Return", false, [] (RackConsole& rc) { rc.rack.getRenameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); } },
        { "a click elsewhere", false, [] (RackConsole& rc) { rc.rack.mouseDown (rc.at ({ 4.0f, 4.0f })); } },
        { "the focus moving on", true, [] (RackConsole& rc) { rc.rack.grabKeyboardFocus(); } },
    };

    for (const auto& c : cases)
    {
        if (c.needsWindow && ! onyx::test::haveDisplay())
            continue;

        // The first lane shows its host's track name, the second its position.
        for (const size_t lane : { 0u, 1u })
        {
            SCOPED_TRACE (juce::String (c.what) + ", lane " + juce::String (lane));
            RackConsole rc (2);
            juce::AudioProcessor::TrackProperties track;
            track.name = "Vox";
            rc.channels[0]->updateTrackProperties (track);
            rc.rack.syncFromRegistry();
            ASSERT_EQ (laneNames (rc.rack), (std::vector<juce::String> { "Vox", "CH 2" }));

            if (c.needsWindow)
            {
                rc.rack.addToDesktop (0);
                rc.rack.setVisible (true);
            }

            auto& editor = rc.rack.getRenameEditor();
            rc.rack.beginRename ((int) lane);
            ASSERT_TRUE (editor.isVisible());
            c.close (rc);
            onyx::test::dispatchPendingMessages();
            onyx::test::dispatchPendingMessages(); // the framework reports a focus loss later
            EXPECT_FALSE (editor.isVisible());
            // An unchanged name stores no label, so the lane keeps following its track name or its
            // position.
            EXPECT_EQ (rc.channels[lane]->getLabel(), "");

            // The host renames the track, and a new lane comes first.
            track.name = "Lead";
            rc.channels[0]->updateTrackProperties (track);
            auto late = std::make_unique<OnyxSummingAudioProcessor> (rc.console.registry);
            // Order key 1 sorts the new lane first, pushing the others down one position.
            rc.console.registry.restoreSlotLaneOrder (late->getSlotIndex(), 1);
            rc.rack.syncFromRegistry();
            // Lane 0 now follows the renamed track, and lane 1, being unnamed, renumbers from CH 2
            // to CH 3.
            EXPECT_EQ (laneNames (rc.rack), (std::vector<juce::String> { "CH 1", "Lead", "CH 3" }));

            if (c.needsWindow)
                rc.rack.removeFromDesktop();
        }
    }
}

TEST (LaneRackInput, AReturnOrEscapeDeliveredAfterTheEditorMovedToAnotherLaneDoesNothing)
{
    for (const bool trimEntry : { false, true })
        for (const int key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
        {
            const auto commits = key == juce::KeyPress::returnKey;
            SCOPED_TRACE (juce::String (trimEntry ? "exact trim entry, " : "rename, ") + (commits ? "Return" : "Escape"));
            RackConsole rc (2);
            auto& editor = trimEntry ? rc.rack.getTrimEditor() : rc.rack.getRenameEditor();
            const auto open = [&rc, trimEntry] (int lane) {
                if (trimEntry)
                    rc.rack.beginTrimEntry (lane);
                else
                    rc.rack.beginRename (lane);
            };

            // The key is typed for the first lane; the framework delivers it once the editor
            // has been opened for the second.
            open (0);
            editor.insertTextAtCaret ("3");
            // The key posts its action; the editor is reopened for lane 1 before the queue is
            // dispatched, so the action arrives late.
            EXPECT_TRUE (editor.keyPressed (juce::KeyPress (key)));
            open (1);
            editor.insertTextAtCaret ("-4");
            // The late key must be ignored: it belonged to the opening for lane 0.
            onyx::test::dispatchPendingMessages();

            EXPECT_TRUE (editor.isVisible());
            EXPECT_EQ (editor.getText(), "-4");
            EXPECT_EQ (rc.channels[1]->getLabel(), "");
            EXPECT_EQ (rc.hosts[1]->begins, 0);

            // A key typed in this opening acts.
            EXPECT_TRUE (editor.keyPressed (juce::KeyPress (key)));
            onyx::test::dispatchPendingMessages();
            EXPECT_FALSE (editor.isVisible());
            EXPECT_EQ (rc.channels[1]->getLabel(), commits && ! trimEntry ? "-4" : "");
            EXPECT_NEAR (trimOf (*rc.channels[1]), commits && trimEntry ? -4.0f : 0.0f, 1.0e-4f);
            EXPECT_EQ (rc.channels[0]->getLabel(), "");
            EXPECT_NEAR (trimOf (*rc.channels[0]), 0.0f, 1.0e-4f);
        }
}

TEST (LaneRackInput, TypingSurvivesALaneJoiningAndTheRackResizing)
{
    for (const bool trimEntry : { false, true })
    {
        SCOPED_TRACE (trimEntry ? "exact trim entry" : "rename");
        RackConsole rc (2);
        auto& editor = trimEntry ? rc.rack.getTrimEditor() : rc.rack.getRenameEditor();

        if (trimEntry)
            rc.rack.beginTrimEntry (1);
        else
            rc.rack.beginRename (1);

        // The opening text is selected, so inserting replaces it.
        editor.insertTextAtCaret ("-7"); // the opening text is selected: typing replaces it

        // A new Channel's lane comes before this one; the Bus view makes room for it.
        auto late = std::make_unique<OnyxSummingAudioProcessor> (rc.console.registry);
        // Key 1 puts the new Channel first, moving the edited lane from index 1 to 2.
        rc.console.registry.restoreSlotLaneOrder (late->getSlotIndex(), 1);
        rc.rack.syncFromRegistry();
        ASSERT_EQ (rc.rack.laneCount(), 3);
        ASSERT_EQ (rc.rack.getLanes()[2].slot, rc.channels[1]->getSlotIndex());
        // The resize changes every lane's bounds; the editor must follow its lane while keeping
        // its text.
        rc.rack.setSize (940, 400);

        ASSERT_TRUE (editor.isVisible());
        EXPECT_EQ (editor.getText(), "-7");
        const auto lane = rc.parts (2);
        const auto over = trimEntry ? lane.value : lane.name;
        EXPECT_TRUE (over.contains (editor.getBounds().toFloat().getCentre())) << "placed over its lane again";

        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        onyx::test::dispatchPendingMessages();
        if (trimEntry)
            EXPECT_NEAR (trimOf (*rc.channels[1]), -7.0f, 1.0e-4f);
        else
            EXPECT_EQ (rc.channels[1]->getLabel(), "-7");

        // The lane leaving closes an editor without change.
        rc.rack.beginRename (2);
        rc.channels[1]->setGroup (3);
        rc.rack.syncFromRegistry();
        EXPECT_FALSE (rc.rack.getRenameEditor().isVisible());
    }
}

TEST (LaneRackInput, KeyboardTable)
{
    RackConsole rc (3);
    const auto& lanes = rc.rack.getLanes();
    using K = juce::KeyPress;

    // With no lane selected, Return and Space are not handled, so other components may use them.
    EXPECT_FALSE (rc.press (K::returnKey)) << "nothing selected";
    EXPECT_FALSE (rc.press (K::spaceKey));

    struct Step
    {
        int key, mods;
        bool handled;
        int selected;
    };
    // Up and Down clamp at the ends; modified arrows and plain letters pass through unhandled;
    // Escape is handled and keeps the selection.
    const Step steps[] = {
        { K::upKey, 0, true, 0 }, // nothing selected: the first lane
        { K::upKey, 0, true, 0 }, // stays on the first
        { K::downKey, 0, true, 1 },
        { K::downKey, 0, true, 2 },
        { K::downKey, 0, true, 2 }, // stays on the last
        { K::upKey, juce::ModifierKeys::ctrlModifier, false, 2 },
        { K::upKey, alt, false, 2 },
        { 'a', 0, false, 2 },
        { K::escapeKey, 0, true, 2 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (K (s.key, s.mods, 0).getTextDescription());
        EXPECT_EQ (rc.press (s.key, s.mods), s.handled);
        EXPECT_EQ (rc.rack.getSelectedIndex(), s.selected);
    }

    // Left and Right step the selected Channel; Shift is fine.
    EXPECT_TRUE (rc.press (K::rightKey));
    EXPECT_TRUE (rc.press (K::rightKey, shift));
    EXPECT_TRUE (rc.press (K::leftKey));
    // Right 0.5, Shift+Right fine to 0.6, then Left back to the 0.5 grid instead of 0.1.
    EXPECT_NEAR (trimOf (*rc.channels[2]), 0.5f, 1.0e-4f); // 0.5, 0.6, back onto the grid at 0.5
    // Ctrl turns off the step, and every step so far shared one gesture.
    EXPECT_EQ (rc.press (K::rightKey, juce::ModifierKeys::ctrlModifier), false);
    EXPECT_EQ (rc.hosts[2]->begins, 1);

    // Space toggles the selected Channel's solo.
    EXPECT_TRUE (rc.press (K::spaceKey));
    EXPECT_TRUE (rc.channels[2]->isSoloed());
    EXPECT_TRUE (rc.press (K::spaceKey));
    EXPECT_FALSE (rc.channels[2]->isSoloed());

    // Enter and F2 open their editors, which then take the keys.
    EXPECT_TRUE (rc.press (K::returnKey));
    EXPECT_TRUE (rc.rack.getTrimEditor().isVisible());
    // Opening the entry closes the arrows' open gesture first.
    EXPECT_EQ (rc.hosts[2]->ends, 1) << "opening the entry ended the arrows' ride";
    // While an editor is open, the rack passes keys to it and reports them unhandled.
    EXPECT_FALSE (rc.press (K::downKey));
    EXPECT_FALSE (rc.press (K::F2Key));
    rc.rack.cancelTrimEntry();
    EXPECT_TRUE (rc.press (K::F2Key));
    EXPECT_TRUE (rc.rack.getRenameEditor().isVisible());
    EXPECT_FALSE (rc.rack.getTrimEditor().isVisible());
    EXPECT_EQ (rc.rack.getRenameEditor().getText(), lanes[2].name);
    rc.rack.cancelRename();

    // The Channel strip takes no keys; an empty rack leaves the arrows to others.
    LaneRack strip (*rc.channels[0], false);
    strip.syncFromRegistry();
    // The Channel strip has no keyboard control.
    EXPECT_FALSE (strip.keyPressed (K (K::upKey)));
    Console alone (1);
    LaneRack empty (*alone.owner, true);
    empty.syncFromRegistry();
    // An empty rack does not take arrows, leaving them for other components.
    EXPECT_FALSE (empty.keyPressed (K (K::downKey)));
}

TEST (LaneRackInput, APressOnTheSoloButtonTogglesOnlyWhenReleasedOnIt)
{
    RackConsole rc (2);
    const auto solo = rc.parts (1).solo.getCentre();

    // The press alone does nothing; the toggle waits for the release.
    rc.rack.mouseDown (rc.at (solo));
    rc.rack.mouseUp (rc.at (solo, {}));
    EXPECT_TRUE (rc.channels[1]->isSoloed());

    rc.rack.mouseDown (rc.at (solo));
    // Released 40 px below, off the button: no toggle.
    rc.rack.mouseUp (rc.at (solo.translated (0.0f, 40.0f), {}));
    EXPECT_TRUE (rc.channels[1]->isSoloed()) << "released elsewhere: nothing";

    rc.rack.mouseDown (rc.at (solo));
    rc.rack.mouseUp (rc.at (solo, {}));
    EXPECT_FALSE (rc.channels[1]->isSoloed());
    // Clicking the solo button also selects its lane.
    EXPECT_EQ (rc.rack.getSelectedIndex(), 1);
}

TEST (LaneRack, DropsACharacterCutShortAtTheEndOfASlotName)
{
    struct Case
    {
        const char* bytes;
        const char* shown;
    };
    // A name cut off in the middle of a character loses only that character: a lead byte with too
    // few continuation bytes, or a continuation byte with no lead, is dropped. Two stray bytes
    // give an empty name.
    const Case cases[] = {
        { "Bass", "Bass" },
        { "B\xc3\xa4ss", "B\xc3\xa4ss" },
        { "Bass\xc3", "Bass" },
        { "Bass\xe2\x82", "Bass" },     // two bytes of a three-byte euro sign
        { "Bass\xf0\x9f\x8e", "Bass" }, // three bytes of a four-byte emoji
        { "Bass\xe2\x82\xac", "Bass\xe2\x82\xac" },
        { "Bass\x82", "Bass" }, // a stray continuation byte
        { "\x82\x82", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        EXPECT_EQ (LaneRack::nameFromSlotBytes (c.bytes), juce::String::fromUTF8 (c.shown));
    }

    // Through the registry: a name stored cut short shows its whole characters.
    Console console (1);
    const auto slot = console.addFake();
    // A name stored cut off after the lead byte is shown with only its whole characters.
    console.registry.setSlotName (slot, "Gu\xc3");
    LaneRack rack (*console.owner, true);
    rack.syncFromRegistry();
    EXPECT_EQ (rack.getLanes()[0].name, "Gu");
}
