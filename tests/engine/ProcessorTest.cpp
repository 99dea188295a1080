/*
 * Tests one plug-in processor type against a shared group Registry, as the host and peer instances
 * would see it. The fixture gives every instance made in a test the same registry, so slots are
 * handed out from 0 in creation order and each test can check the registry's slot and group
 * records directly. Private state is read through the ProcessorProbe and RegistryProbe helpers.
 * Most checks are table-driven: each row is an action or input plus its expected result, and the
 * row's text goes into the failure message.
 */
#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "helpers/ProcessorProbe.h"
#include "helpers/RegistryProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
using onyx::group::Registry;

// Instances made in a test body are locals of that body, so they are destroyed before this
// fixture's registry. That lets their destructors release their slots into a registry that still
// exists.
class Processor : public ::testing::Test
{
protected:
    Registry registry;

    std::unique_ptr<OnyxSummingAudioProcessor> make()
    {
        return std::make_unique<OnyxSummingAudioProcessor> (registry);
    }
};

// Saves through the host path and parses the block back. getXmlFromBinary returns null if the
// block is not the framework's binary XML format, so callers check for null before using the
// result.
std::unique_ptr<juce::XmlElement> savedXml (OnyxSummingAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Records the host-visible gesture calls of one parameter.
struct GestureListener : juce::AudioProcessorListener
{
    // Only gestures on the given parameter index are counted, so gesture calls for other
    // parameters cannot hide a missing begin or end. The counts are plain ints, so this listener
    // only suits calls made on the test's own thread.
    explicit GestureListener (int index) : parameterIndex (index) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
            ++begins;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
            ++ends;
    }

    int parameterIndex;
    int begins = 0, ends = 0;
};

TEST_F (Processor, SeedsStepByTheGoldenRatio)
{
    // The seed counter is module-wide and other tests in the same process may already have bumped
    // it, so the expectations are relative to it. With before = 0, a gets 1 × kSeedIncrement and b
    // gets 2 × kSeedIncrement. The counter therefore advances before it is multiplied.
    const auto before = onyx::instanceSeedCounter.load();
    auto a = make();
    auto b = make();

    EXPECT_EQ (a->getSpaceSeed(), (before + 1) * onyx::kSeedIncrement);
    EXPECT_EQ (b->getSpaceSeed() - a->getSpaceSeed(), onyx::kSeedIncrement);

    // ctest runs each test in its own process, where these are the module's first instances.
    if (before == 0)
    {
        EXPECT_EQ (a->getSpaceSeed(), 0x9E3779B97F4A7C15ull);
        // This is the first seed doubled and truncated to 64 bits, which matches the step asserted
        // above.
        EXPECT_EQ (b->getSpaceSeed(), 0x3C6EF372FE94F82Aull);
    }
}

TEST_F (Processor, FreshInstanceIsAChannelOfGroupOne)
{
    auto p = make();

    EXPECT_EQ (p->getSlotIndex(), 0);
    EXPECT_EQ (p->getMode(), 0);
    EXPECT_EQ (p->getGroup(), 1);
    EXPECT_FALSE (p->isSoloed());
    EXPECT_EQ (p->stateChangeCounter.load(), 0);
    EXPECT_EQ (p->getBusCorrelation(), 1.0f);
    EXPECT_EQ (p->getBusInputPeak(), 0.0f);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_FALSE (p->isUsingB());
    EXPECT_FALSE (p->hasOtherSlot());
    // Group numbers start at 1 for the user, while the records are indexed from 0. Group 1 is
    // record 0, and a Channel adds nothing to that record's bus count.
    EXPECT_EQ (registry.slotRecord (0).inUse.load(), 1);
    EXPECT_EQ (registry.groupRecord (0).busCount.load(), 0);

    EXPECT_EQ (p->getName(), "Onyx Summing");
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
}

TEST_F (Processor, EveryCachedParameterIsBoundToItsOwnParameter)
{
    auto p = make();
    // cachedSwitch and cachedValue are pointers to members, so one table row can find its own
    // cached field. A switch must point at the same parameter object the tree owns. A value must
    // share the tree's raw atomic and must fall back to the table default, and a fresh instance
    // reads that default.
    onyx::CachedParameters cached = onyx::test::ProcessorProbe::cachedParameters (*p);

    for (const auto& spec : onyx::kParameterTable)
    {
        if (spec.isSwitch())
        {
            auto* bound = cached.*spec.cachedSwitch;
            ASSERT_NE (bound, nullptr) << spec.id;
            EXPECT_EQ (bound, p->parameters.getParameter (spec.id)) << spec.id;
        }
        else
        {
            const auto& bound = cached.*spec.cachedValue;
            EXPECT_EQ (bound.raw, p->parameters.getRawParameterValue (spec.id)) << spec.id;
            EXPECT_EQ (bound.fallback, spec.defaultValue) << spec.id;
            EXPECT_EQ (bound.read(), spec.defaultValue) << spec.id;
        }
    }

    // The host's bypass control must be the same switch as the tree's bypass parameter, not a
    // second copy of it.
    EXPECT_EQ (p->getBypassParameter(), p->parameters.getParameter (onyx::ids::bypass));
}

TEST_F (Processor, ObjectsAreCacheLineAligned)
{
    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;

    for (int i = 0; i < 8; ++i)
    {
        instances.push_back (make());
        auto* p = static_cast<OnyxSummingAudioProcessor*> (instances.back().get());
        // The object, its local slot record and its local group record must each start on a
        // 64-byte boundary.
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 64, 0u);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (&onyx::test::ProcessorProbe::localSlot (*p)) % 64, 0u);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (&onyx::test::ProcessorProbe::localGroup (*p)) % 64, 0u);
    }

    // Deleting through the framework base must free with the same alignment (ASan checks this).
    instances.clear();
}

TEST_F (Processor, The129thInstanceRunsUnregistered)
{
    std::vector<std::unique_ptr<OnyxSummingAudioProcessor>> registered;

    // This fills every registry slot so that the next instance finds none free.
    for (int i = 0; i < onyx::group::kMaxSlots; ++i)
        registered.push_back (make());

    for (int i = 0; i < onyx::group::kMaxSlots; ++i)
        ASSERT_EQ (registered[(size_t) i]->getSlotIndex(), i);

    // These snapshots let the test show afterwards that the unregistered instance changed neither
    // group 1's generation nor the lane order counter.
    const auto generationBefore = registry.groupRecord (0).generation.load();
    const auto laneCounterBefore = onyx::test::RegistryProbe::laneOrderCounter (registry);

    {
        auto extra = make();
        // With no slot free the index is -1, and instanceSlot and instanceGroup then return the
        // instance's own local records.
        EXPECT_EQ (extra->getSlotIndex(), -1);
        EXPECT_EQ (&extra->instanceSlot(), &onyx::test::ProcessorProbe::localSlot (*extra));
        EXPECT_EQ (&extra->instanceGroup(), &onyx::test::ProcessorProbe::localGroup (*extra));
        EXPECT_EQ (onyx::test::ProcessorProbe::localSlot (*extra).inUse.load(), 1);
        // A fresh local group reports a saturation of 1.0. This is the same value a shared group
        // record goes back to once its last Bus leaves.
        EXPECT_EQ (onyx::test::ProcessorProbe::localGroup (*extra).busSaturation.load(), 1.0f);

        // Its own group operations stay in its own records.
        extra->setGroup (3);
        extra->setSoloed (true);
        extra->setMode (1);
        EXPECT_EQ (extra->getGroup(), 3);
        EXPECT_TRUE (extra->isSoloed());
        // setMode (1) marks the local slot as a Bus. Group 3 would be shared record 2, and the
        // checks below show that record is untouched.
        EXPECT_EQ (onyx::test::ProcessorProbe::localSlot (*extra).isBus.load(), 1);

        extra->prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);

        for (int i = 0; i < 64; ++i)
            buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, -0.5f);

        juce::MidiBuffer midi;
        extra->processBlock (buffer, midi);

        // Only finiteness is checked, because this block just has to run on local records without
        // touching the shared ones.
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i)));
    }

    EXPECT_EQ (registry.groupRecord (0).generation.load(), generationBefore);
    EXPECT_EQ (registry.groupRecord (2).generation.load(), 0);
    EXPECT_EQ (registry.groupRecord (0).busCount.load(), 0);
    EXPECT_EQ (registry.groupRecord (2).soloCount.load(), 0);
    EXPECT_EQ (onyx::test::RegistryProbe::laneOrderCounter (registry), laneCounterBefore);

    for (int i = 0; i < onyx::group::kMaxSlots; ++i)
        EXPECT_EQ (registry.slotRecord (i).inUse.load(), 1);

    // A freed slot goes to the next instance: the lowest free one.
    registered[5].reset();
    // The freed slot 5 is the lowest free index, so the new instance takes it. The temporary is
    // destroyed at the end of the statement, which frees slot 5 again.
    EXPECT_EQ (make()->getSlotIndex(), 5);
}

TEST_F (Processor, StateChangeCounterTable)
{
    auto p = make();

    struct Step
    {
        const char* what;
        std::function<void()> action;
        int expectedIncrement;
    };
    // The rows run in order on one instance and each changes its state. setGroup counts even when
    // nothing changes, while setMode counts only when the mode changes. Solo, program renames,
    // parameter moves and saves never count. Program changes count only for an index from 0 to 8,
    // because there are 9 programs.
    const Step steps[] = {
        { "setGroup to the same group", [&] { p->setGroup (1); }, 1 },
        { "setGroup to another group", [&] { p->setGroup (4); }, 1 },
        { "setGroup out of range", [&] { p->setGroup (42); }, 1 },
        { "setMode to the same mode", [&] { p->setMode (0); }, 0 },
        { "setMode to Bus", [&] { p->setMode (1); }, 1 },
        { "setMode to Bus again", [&] { p->setMode (1); }, 0 },
        { "setSoloed", [&] { p->setSoloed (true); }, 0 },
        { "setSoloed off", [&] { p->setSoloed (false); }, 0 },
        { "publishLabel", [&] { p->publishLabel(); }, 1 },
        { "setLabel hook", [&] { char out[64]; p->setLabel ("Kick", out); }, 1 },
        { "updateTrackProperties", [&] { p->updateTrackProperties ({ "Drums", juce::Colours::red }); }, 1 },
        { "setCurrentProgram in range", [&] { p->setCurrentProgram (3); }, 1 },
        { "setCurrentProgram out of range", [&] { p->setCurrentProgram (9); }, 0 },
        { "setCurrentProgram negative", [&] { p->setCurrentProgram (-1); }, 0 },
        { "changeProgramName", [&] { p->changeProgramName (0, "Mine"); }, 0 },
        { "a parameter change", [&] { p->parameters.getParameter ("push")->setValueNotifyingHost (0.7f); }, 0 },
        { "saving state", [&] { juce::MemoryBlock b; p->getStateInformation (b); }, 0 },
    };

    for (const auto& step : steps)
    {
        // Each row is measured as a difference, so earlier rows do not shift the expected
        // increments of later ones.
        const auto before = p->stateChangeCounter.load();
        step.action();
        EXPECT_EQ (p->stateChangeCounter.load() - before, step.expectedIncrement) << step.what;
    }
}

TEST_F (Processor, GroupAndModeChangesReachTheRegistry)
{
    auto p = make();
    auto other = make();

    p->setGroup (3);
    EXPECT_EQ (p->getGroup(), 3);
    // Group 3 is stored in the slot record as index 2.
    EXPECT_EQ (registry.slotRecord (p->getSlotIndex()).group.load(), 2);

    p->setMode (1);
    EXPECT_EQ (registry.groupRecord (2).busCount.load(), 1);
    // A Bus saturation value is planted here so the test can see it reset when the last Bus leaves
    // group 3.
    registry.groupRecord (2).busSaturation.store (1.6f); // what the Bus writes each block

    // The handle is read before the move. Changing group must invalidate the handles peers hold
    // for this slot, and it moves the bus count from record 2 to record 0.
    const auto handle = registry.readHandle (p->getSlotIndex());
    // A group of 0 ends up as group 1, as the next check shows.
    p->setGroup (0);
    EXPECT_EQ (p->getGroup(), 1);
    EXPECT_FALSE (registry.isHandleValid (handle));
    EXPECT_EQ (registry.groupRecord (2).busCount.load(), 0);
    EXPECT_EQ (registry.groupRecord (2).busSaturation.load(), 1.0f);
    EXPECT_EQ (registry.groupRecord (0).busCount.load(), 1);

    p->setSoloed (true);
    // Soloing twice still leaves a solo count of 1 in the group record, and the other instance's
    // solo state is unaffected.
    p->setSoloed (true);
    EXPECT_TRUE (p->isSoloed());
    EXPECT_EQ (registry.groupRecord (0).soloCount.load(), 1);
    EXPECT_FALSE (other->isSoloed());
}

TEST_F (Processor, TrimHooksClampAndSnap)
{
    auto p = make();
    struct Case
    {
        float db;
        float stored;
    };
    // Values are clamped to the range -12 to +12 dB and snapped to 0.1 dB. For example, 20 is
    // stored as 12, -3.04 as -3.0 and 5.56 as 5.6.
    const Case cases[] = { { 20.0f, 12.0f }, { -3.04f, -3.0f }, { -100.0f, -12.0f }, { 5.56f, 5.6f }, { 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        p->setTrimDb (c.db);
        EXPECT_NEAR (p->getTrimDb(), c.stored, 1.0e-4f) << c.db;
    }
}

TEST_F (Processor, RemoteGestureReachesTheHostAsOneGesture)
{
    auto p = make();
    GestureListener listener (p->parameters.getParameter (onyx::ids::trim)->getParameterIndex());
    p->addListener (&listener);
    int editorNotified = 0;
    p->onRemoteGestureBegin = [&] { ++editorNotified; };

    // A peer drives this instance's trim through the registry by opening a gesture on its slot
    // handle. The trim value applies at once, and the begin and end reach the host and the editor
    // exactly once each.
    const auto start = registry.beginGesture (registry.readHandle (p->getSlotIndex()));
    ASSERT_TRUE (start.ok);
    EXPECT_TRUE (registry.setGestureTrimDb (start.gesture, 4.0f));
    EXPECT_NEAR (p->getTrimDb(), 4.0f, 1.0e-4f);
    registry.endGesture (start.gesture);

    EXPECT_EQ (editorNotified, 1);
    EXPECT_EQ (listener.begins, 1);
    EXPECT_EQ (listener.ends, 1);
    p->removeListener (&listener);
}

TEST_F (Processor, DestroyingAPeerEndsItsOpenGesture)
{
    auto p = make();
    GestureListener listener (p->parameters.getParameter (onyx::ids::trim)->getParameterIndex());
    p->addListener (&listener);

    // The gesture is left open and the instance is destroyed. Its destructor must send the
    // matching end, invalidate both the gesture handle and the slot handle, and clear the slot's
    // hooks.
    const auto start = registry.beginGesture (registry.readHandle (p->getSlotIndex()));
    ASSERT_TRUE (start.ok);
    const auto slot = p->getSlotIndex();
    p.reset();

    EXPECT_EQ (listener.begins, 1);
    EXPECT_EQ (listener.ends, 1);
    EXPECT_FALSE (registry.isGestureHandleValid (start.gesture));
    EXPECT_FALSE (registry.isHandleValid (start.gesture.handle));
    EXPECT_EQ (onyx::test::RegistryProbe::hooks (registry, slot), nullptr);
}

TEST_F (Processor, LabelsShowTheUserLabelElseTheTrackName)
{
    auto p = make();
    const auto shown = [&] { return Registry::readSlotName (registry.slotRecord (p->getSlotIndex())); };

    p->updateTrackProperties ({ "Snare", juce::Colour (0xff112233) });
    EXPECT_EQ (shown(), "Snare");
    EXPECT_EQ (registry.slotRecord (p->getSlotIndex()).trackColour.load(), 0xff112233u);

    // JUCE reports an unknown name as empty and an unknown colour as transparent black.
    p->updateTrackProperties ({ {}, juce::Colours::transparentBlack });
    EXPECT_EQ (shown(), "Snare");
    EXPECT_EQ (registry.slotRecord (p->getSlotIndex()).trackColour.load(), 0xff112233u);

    // A user label takes precedence over the track name. Renaming with nullptr clears the user
    // label, so the track name shows again and getLabel returns empty.
    registry.renameSlot (registry.readHandle (p->getSlotIndex()), "Lead Vox");
    EXPECT_EQ (shown(), "Lead Vox");
    EXPECT_EQ (p->getLabel(), "Lead Vox");

    registry.renameSlot (registry.readHandle (p->getSlotIndex()), nullptr);
    EXPECT_EQ (shown(), "Snare");
    EXPECT_TRUE (p->getLabel().isEmpty());
}

TEST_F (Processor, SetLabelReportsWholeCharactersOnly)
{
    auto p = make();
    // 62 ASCII bytes and a two-byte character: a 63-byte cut would split the character.
    const auto name = std::string (62, 'a') + "\xC3\xA9" + "tail";
    char out[64];
    // The buffer is pre-filled with 'x' so that a missing terminator would show up in the
    // comparison. 64 bytes allow 63 bytes of text, but byte 63 would split the two-byte character,
    // so the copy stops after 62 bytes. The instance still keeps the full label.
    std::memset (out, 'x', sizeof (out));
    p->setLabel (name.c_str(), out);
    EXPECT_EQ (std::string (out), std::string (62, 'a'));
    EXPECT_EQ (p->getLabel(), juce::String::fromUTF8 (name.c_str()));
}

TEST_F (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    auto p = make();
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    // Only layouts whose input and output are both mono or both stereo pass. A mono-to-stereo
    // change, a surround layout or a disabled input is rejected.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    // Two input channels means the default layout is stereo.
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
}

TEST_F (Processor, ProgramsHaveNames)
{
    auto p = make();
    const char* names[] = { "Default", "Mix Bus Glue", "Drum Bus Weight", "Analog Touch Master", "Push Forward Rock",
                            "Warm Low End", "Open Air", "Subtle Sum", "Clean Console Off" };

    ASSERT_EQ (p->getNumPrograms(), 9);

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (p->getProgramName (i), names[i]);

    // Renaming a program is ignored, and the built-in name stays.
    p->changeProgramName (2, "Renamed");
    EXPECT_EQ (p->getProgramName (2), "Drum Bus Weight");
}

TEST_F (Processor, ProgramSetsOnlyTheBusModules)
{
    auto p = make();
    // raw reads the stored value in real units. set converts a real value to the normalized range
    // before notifying the host.
    const auto raw = [&] (const char* id) { return p->parameters.getRawParameterValue (id)->load(); };
    const auto set = [&] (const char* id, float v) { auto* q = p->parameters.getParameter (id); q->setValueNotifyingHost (q->convertTo0to1 (v)); };

    // These values all differ from what program 4 sets, so a value that was not overwritten shows
    // up in the expectations below. Tone, trim, mute and comp keep what was set here, while flood
    // and push_on are overwritten with the program's values.
    set ("tone", 60.0f);
    set ("trim", -2.0f);
    set ("mute", 1.0f);
    set ("comp", 30.0f);
    set ("flood", 1.0f);
    set ("push_on", 0.0f);

    p->setCurrentProgram (4);

    struct Expect
    {
        const char* id;
        float value;
    };
    const Expect expected[] = {
        { "allsat", 130 },
        { "mix", 100 },
        { "eq_low", 1 },
        { "eq_lowmid", 0 },
        { "eq_highmid", 1.5f },
        { "eq_air", 0 },
        { "push", 100 },
        { "width", 0 },
        { "space", 10 },
        { "busout", 0 },
        { "eq_on", 1 },
        { "push_on", 1 },
        { "space_on", 1 },
        { "width_on", 1 },
        { "flood", 0 },
        { "tone", 60 },
        { "trim", -2 },
        { "mute", 1 },
        { "comp", 30 },
        { "bypass", 0 },
    };

    for (const auto& e : expected)
        EXPECT_NEAR (raw (e.id), e.value, 1.0e-4f) << e.id;

    EXPECT_EQ (p->getCurrentProgram(), 4);
}

TEST_F (Processor, SavedStateCarriesTheInstanceAttributes)
{
    // first takes slot 0, so p's slot attributes come from a slot other than 0.
    auto first = make();
    auto p = make();
    p->setGroup (2);
    char out[64];
    p->setLabel ("Bass", out);
    p->setCurrentProgram (3);

    auto xml = savedXml (*p);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("OnyxSummingState"));

    const auto& slot = registry.slotRecord (p->getSlotIndex());
    struct Attr
    {
        const char* name;
        juce::String value;
    };
    const Attr attrs[] = {
        { "mode", "channel" },
        { "group", "2" },
        { "label", "Bass" },
        { "varSlot", juce::String (slot.varSlot.load()) },
        { "spaceSeed", juce::String::toHexString ((juce::int64) p->getSpaceSeed()) },
        { "laneOrder", juce::String (slot.laneOrder.load()) },
        { "program", "3" },
    };

    // The attribute count is fixed, and names are compared by position, so adding or reordering
    // attributes fails this test.
    ASSERT_EQ (xml->getNumAttributes(), (int) std::size (attrs));

    for (int i = 0; i < (int) std::size (attrs); ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), attrs[i].name);
        EXPECT_EQ (xml->getStringAttribute (attrs[i].name), attrs[i].value) << attrs[i].name;
    }

    // Lower-case hex without leading zeros, also for seeds with the top bit set.
    EXPECT_TRUE (xml->getStringAttribute ("spaceSeed").containsOnly ("0123456789abcdef"));
    // The seed is set directly so that the top-bit and small-value cases can be checked. Both must
    // print as unsigned lower-case hex with no padding.
    onyx::test::ProcessorProbe::setSpaceSeed (*p, 0x9E3779B97F4A7C15ull);
    EXPECT_EQ (savedXml (*p)->getStringAttribute ("spaceSeed"), "9e3779b97f4a7c15");
    onyx::test::ProcessorProbe::setSpaceSeed (*p, 0x00000000000000F0ull);
    EXPECT_EQ (savedXml (*p)->getStringAttribute ("spaceSeed"), "f0");

    ASSERT_NE (xml->getChildByName ("PARAMETERS"), nullptr);
    // The saved state holds one child element per parameter. AB_OTHER is absent because no other
    // A/B slot has been stored.
    EXPECT_EQ (xml->getChildByName ("PARAMETERS")->getNumChildElements(), onyx::kNumParameters);
    EXPECT_EQ (xml->getChildByName ("AB_OTHER"), nullptr);
}
} // namespace
