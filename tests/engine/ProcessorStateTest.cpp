#include "engine/FactoryPrograms.h"
#include "engine/Parameters.h"
#include "files/XmlGate.h"
#include "helpers/AllocationCounter.h"
#include "helpers/AudioHelpers.h"
#include "helpers/BoundedRun.h"
#include "helpers/MessagePump.h"
#include "helpers/ProcessorProbe.h"
#include "helpers/RegistryProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using onyx::group::Registry;
using onyx::test::setParam;

juce::MemoryBlock save (OnyxSummingAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> savedXml (OnyxSummingAudioProcessor& p)
{
    const auto block = save (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// A block in the framework's layout around any text, parseable or not.
juce::MemoryBlock blockFromText (const char* text)
{
    const auto length = (std::uint32_t) std::strlen (text);
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const unsigned char size[4] = { (unsigned char) length, (unsigned char) (length >> 8), (unsigned char) (length >> 16), (unsigned char) (length >> 24) };
    block.append (size, 4);
    block.append (text, length);
    block.append ("", 1);
    return block;
}

juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

float raw (OnyxSummingAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// One block of silence on the calling thread, as a host's audio thread runs one.
void processOneBlock (OnyxSummingAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

void load (OnyxSummingAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A hostile state, named for the failure message. */
struct HostileState
{
    std::string what;
    juce::MemoryBlock block;
};

/** Loads each state into one instance (group 3, ALL SATURATION 150), each load and the save after
    it within a generous limit, and expects the instance to save exactly what it saved before: each state
    is ignored as a damaged one is. Everything the loads touch belongs to the work, so a load that
    never returns fails the test without pulling anything from under the thread left running. */
void expectEachLoadChangesNothing (const std::vector<HostileState>& states)
{
    struct Target
    {
        Registry registry;
        OnyxSummingAudioProcessor processor { registry };
    };
    const auto target = std::make_shared<Target>();
    setParam (target->processor, "allsat", 150.0f);
    target->processor.setGroup (3);
    const auto good = save (target->processor);

    for (const auto& state : states)
    {
        SCOPED_TRACE (state.what);
        const auto after = onyx::test::runWithin (onyx::test::generousLimit, [target, block = state.block] {
            load (target->processor, block);
            return save (target->processor);
        });

        ASSERT_TRUE (after.has_value()) << "the load never returned";
        EXPECT_EQ (*after, good);
    }
}

// Records what the host would hear besides parameter values.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.nonParameterStateChanged)
            ++dirtyMarks;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + juce::String (index)); }

    int dirtyMarks = 0;
    juce::StringArray events;
};

class State : public ::testing::Test
{
protected:
    Registry registry;
    std::unique_ptr<OnyxSummingAudioProcessor> make() { return std::make_unique<OnyxSummingAudioProcessor> (registry); }
};

TEST_F (State, SavedBlockLayout)
{
    auto p = make();
    onyx::test::ProcessorProbe::setSpaceSeed (*p, 0x00000000ABCDEF01ull);
    const auto block = save (*p);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();

    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    const auto length = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8) | ((std::uint32_t) bytes[6] << 16) | ((std::uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const juce::String xml (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) length);
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (xml.containsChar ('\n'));

    const auto& slot = registry.slotRecord (p->getSlotIndex());
    const auto expectedRoot = "<OnyxSummingState mode=\"channel\" group=\"1\" label=\"\" varSlot=\"" + juce::String (slot.varSlot.load())
                              + "\" spaceSeed=\"abcdef01\" laneOrder=\"" + juce::String (slot.laneOrder.load()) + "\" program=\"0\"><PARAMETERS>";
    EXPECT_TRUE (xml.contains (expectedRoot)) << xml;
    EXPECT_FALSE (xml.contains ("AB_OTHER"));
}

TEST_F (State, RoundTripRestoresEverything)
{
    auto source = make();
    source->setMode (1);
    source->setGroup (5);
    char shown[64];
    source->setLabel ("Mix Bus", shown);
    registry.pinSlotVariant (source->getSlotIndex(), 17);
    registry.restoreSlotLaneOrder (source->getSlotIndex(), 4242);
    onyx::test::ProcessorProbe::setSpaceSeed (*source, 0xFEEDFACECAFEBEEFull);
    setParam (*source, "push", 40.0f);
    setParam (*source, "tone", 12.3f);
    source->copyCurrentToOther();
    setParam (*source, "push", 70.0f);
    source->setUsingB (true); // live is now the copy with push 40; the other slot holds push 70
    const auto block = save (*source);

    Registry otherRegistry;
    OnyxSummingAudioProcessor target (otherRegistry);
    load (target, block);

    EXPECT_EQ (target.getMode(), 1);
    EXPECT_EQ (target.getGroup(), 5);
    EXPECT_EQ (target.getLabel(), "Mix Bus");
    EXPECT_EQ (Registry::readSlotName (otherRegistry.slotRecord (target.getSlotIndex())), "Mix Bus");
    EXPECT_EQ (otherRegistry.slotRecord (target.getSlotIndex()).varSlot.load(), 17);
    EXPECT_EQ (otherRegistry.slotRecord (target.getSlotIndex()).laneOrder.load(), 4242u);
    EXPECT_GE (onyx::test::RegistryProbe::laneOrderCounter (otherRegistry), 4242u);
    EXPECT_EQ (target.getSpaceSeed(), 0xFEEDFACECAFEBEEFull);
    EXPECT_NEAR (raw (target, "push"), 40.0f, 1e-4f);
    EXPECT_NEAR (raw (target, "tone"), 12.3f, 1e-4f);
    EXPECT_TRUE (target.isUsingB());
    ASSERT_TRUE (target.hasOtherSlot());

    // The restored variant is pinned: regrouping no longer re-picks it.
    target.setGroup (2);
    target.setGroup (5);
    EXPECT_EQ (otherRegistry.slotRecord (target.getSlotIndex()).varSlot.load(), 17);

    // The other slot came along: switching back to A brings push 70.
    target.setUsingB (false);
    EXPECT_NEAR (raw (target, "push"), 70.0f, 1e-4f);
}

TEST_F (State, InvalidBlocksChangeNothing)
{
    auto p = make();
    setParam (*p, "allsat", 150.0f);
    p->setGroup (3);
    const auto good = save (*p);

    const auto mutated = [&] (std::function<void (juce::MemoryBlock&)> change) {
        auto b = good;
        change (b);
        return b;
    };
    const auto setLength = [] (juce::MemoryBlock& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[4 + (size_t) i] = (char) ((v >> (8 * i)) & 0xff);
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", mutated ([] (auto& b) { b.setSize (8); }) },
        { "wrong magic", mutated ([] (auto& b) { b[0] = 'X'; }) },
        { "length 0", mutated ([&] (auto& b) { setLength (b, 0); }) },
        { "length with the top bit set", mutated ([&] (auto& b) { setLength (b, 0x80000010u); }) },
        { "broken XML", blockFromText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><OnyxSummingState mode=\"bus\" group=\"7\"><PARAMETERS") },
        { "not XML", blockFromText ("mode=bus group=7") },
        { "another root", blockFromXml ("<OtherPlugin mode=\"bus\" group=\"7\"><PARAMETERS/></OtherPlugin>") },
    };

    // A block whose declared length runs past its end is cut to what is there, not refused.
    const auto counterBefore = p->stateChangeCounter.load();

    for (const auto& c : cases)
    {
        load (*p, c.block);
        EXPECT_EQ (p->stateChangeCounter.load(), counterBefore) << c.what;
        EXPECT_EQ (save (*p), good) << c.what;
    }
}

TEST_F (State, HostileBlocksAreIgnoredInBoundedTime)
{
    std::string deep = "<OnyxSummingState mode=\"bus\">";

    for (int i = 0; i < 200000; ++i)
        deep += "<e>";

    expectEachLoadChangesNothing ({
        { "a processing instruction followed by text", blockFromText ("<a><?x?>x") },
        { "the same in our root", blockFromText ("<OnyxSummingState mode=\"bus\" group=\"7\"><?x?>x</OnyxSummingState>") },
        { "a processing instruction that the framework reads", blockFromText ("<OnyxSummingState mode=\"bus\" group=\"7\"><?x?></OnyxSummingState>") },
        { "a lone 0xFF", blockFromText ("\xff") },
        { "0xFF in a value", blockFromText ("<OnyxSummingState mode=\"bus\" label=\"\xff\"/>") },
        { "a character cut short", blockFromText ("<OnyxSummingState mode=\"bus\" label=\"\xe2\x82") },
        { "deep nesting", blockFromText (deep.c_str()) },
        { "a doctype with entities",
          blockFromText ("<!DOCTYPE OnyxSummingState [<!ENTITY e \"&e;&e;\">]><OnyxSummingState mode=\"bus\" label=\"&e;\"/>") },
    });
}

TEST_F (State, AStateAsEarlierBuildsWroteItStillLoads)
{
    const auto* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OnyxSummingState mode=\"bus\" group=\"5\""
                       " label=\"Caf&#233; &amp; &quot;Bus&quot; &#128512;\" varSlot=\"3\" spaceSeed=\"abcdef01\" laneOrder=\"42\""
                       " program=\"2\"><PARAMETERS><PARAM id=\"push\" value=\"40.0\"/><PARAM id=\"tone\" value=\"12.5\"/>"
                       "</PARAMETERS><AB_OTHER usingB=\"0\"><PARAMETERS><PARAM id=\"push\" value=\"70.0\"/></PARAMETERS>"
                       "</AB_OTHER></OnyxSummingState>";
    auto p = make();
    load (*p, blockFromText (text));

    EXPECT_EQ (p->getMode(), 1);
    EXPECT_EQ (p->getGroup(), 5);
    EXPECT_EQ (p->getLabel(), juce::String::fromUTF8 ("Caf\xc3\xa9 & \"Bus\" \xf0\x9f\x98\x80"));
    EXPECT_EQ (p->getSpaceSeed(), 0xabcdef01u);
    EXPECT_EQ (p->getCurrentProgram(), 2);
    EXPECT_NEAR (raw (*p, "push"), 40.0f, 1e-4f);
    EXPECT_NEAR (raw (*p, "tone"), 12.5f, 1e-4f);
    ASSERT_TRUE (p->hasOtherSlot());
    p->setUsingB (true);
    EXPECT_NEAR (raw (*p, "push"), 70.0f, 1e-4f);
}

TEST_F (State, AForeignOtherSlotIsNotTaken)
{
    auto p = make();
    setParam (*p, "mix", 42.0f);
    auto xml = savedXml (*p);
    auto* other = xml->createNewChildElement ("AB_OTHER");
    other->setAttribute ("usingB", "1");
    other->createNewChildElement ("SOMETHING_ELSE")->setAttribute ("x", "1");

    auto q = make();
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    load (*q, block);

    EXPECT_NEAR (raw (*q, "mix"), 42.0f, 1e-4f);
    EXPECT_FALSE (q->hasOtherSlot());
    EXPECT_FALSE (q->isUsingB());

    // Switching A/B afterwards still saves a parameter tree: nothing is lost on reload.
    q->setUsingB (true);
    q->setUsingB (false);
    auto again = savedXml (*q);
    ASSERT_NE (again->getChildByName ("PARAMETERS"), nullptr);
    EXPECT_EQ (again->getChildByName ("PARAMETERS")->getNumChildElements(), onyx::kNumParameters);
}

TEST_F (State, AttributeRules)
{
    struct Case
    {
        const char* attributes;
        int mode, group;
        int variant; // -2: whatever the claim picked, still automatic
        bool keepsSeed;
        std::uint64_t laneOrder; // 0: the claimed key
    };
    const Case cases[] = {
        { "mode=\"Bus\"", 0, 1, -2, true, 0 },
        { "mode=\"bus\" group=\"0\"", 1, 1, -2, true, 0 },
        { "group=\"12\"", 0, 8, -2, true, 0 },
        { "group=\"abc\"", 0, 1, -2, true, 0 },
        { "varSlot=\"40\"", 0, 1, 31, true, 0 },
        { "varSlot=\"abc\"", 0, 1, 0, true, 0 },
        { "varSlot=\"-1\"", 0, 1, -2, true, 0 },
        { "spaceSeed=\"2a\"", 0, 1, -2, false, 0 },
        { "laneOrder=\"0\"", 0, 1, -2, true, 0 },
        { "laneOrder=\"987654321012\"", 0, 1, -2, true, 987654321012ull },
        { "group=\"4294967298\"", 0, 8, -2, true, 0 },
        { "group=\"-2147483649\"", 0, 1, -2, true, 0 },
        { "varSlot=\"2147483648\"", 0, 1, 31, true, 0 },
        { "varSlot=\"4294967296\"", 0, 1, 31, true, 0 },
        { "varSlot=\"-4294967295\"", 0, 1, -2, true, 0 },
    };

    for (const auto& c : cases)
    {
        Registry r;
        OnyxSummingAudioProcessor other (r); // takes variant 0, so the next claim picks 1
        OnyxSummingAudioProcessor p (r);
        const auto ownSeed = p.getSpaceSeed();
        const auto claimedVariant = r.slotRecord (p.getSlotIndex()).varSlot.load();
        const auto claimedKey = r.slotRecord (p.getSlotIndex()).laneOrder.load();

        load (p, blockFromXml (juce::String ("<OnyxSummingState ") + c.attributes + "/>"));
        const auto& slot = r.slotRecord (p.getSlotIndex());

        EXPECT_EQ (p.getMode(), c.mode) << c.attributes;
        EXPECT_EQ (p.getGroup(), c.group) << c.attributes;
        EXPECT_EQ (slot.varSlot.load(), c.variant == -2 ? claimedVariant : c.variant) << c.attributes;
        EXPECT_EQ (onyx::test::RegistryProbe::isVariantAutomatic (r, p.getSlotIndex()), c.variant == -2) << c.attributes;
        EXPECT_EQ (p.getSpaceSeed() == ownSeed, c.keepsSeed) << c.attributes;
        EXPECT_EQ (slot.laneOrder.load(), c.laneOrder == 0 ? claimedKey : c.laneOrder) << c.attributes;
    }

    Registry r;
    OnyxSummingAudioProcessor p (r);
    load (p, blockFromXml ("<OnyxSummingState spaceSeed=\"2a\"/>"));
    EXPECT_EQ (p.getSpaceSeed(), 0x2Au);
}

// The other slot's flag is set by any whole number but 0, however large, or by "true" or "yes".
TEST_F (State, UsingBAttributeRules)
{
    struct Case
    {
        const char* usingB;
        bool expected;
    };
    const Case cases[] = {
        { "1", true },
        { "0", false },
        { "4294967296", true },
        { "-4294967296", true },
        { " TRUE ", true },
        { "yes", true },
        { "abc", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        auto p = make();
        load (*p, blockFromXml (juce::String ("<OnyxSummingState><PARAMETERS/><AB_OTHER usingB=\"") + c.usingB + "\"><PARAMETERS/></AB_OTHER></OnyxSummingState>"));
        ASSERT_TRUE (p->hasOtherSlot()) << c.usingB;
        EXPECT_EQ (p->isUsingB(), c.expected) << c.usingB;
    }
}

TEST_F (State, EveryProgramSwitchesTheModulesOnAndFloodOff)
{
    auto p = make();

    for (int i = 0; i < (int) onyx::kFactoryPrograms.size(); ++i)
    {
        setParam (*p, "flood", 1.0f);
        setParam (*p, "eq_on", 0.0f);
        setParam (*p, "width_on", 0.0f);
        p->setCurrentProgram (i);

        for (const char* id : { "eq_on", "push_on", "space_on", "width_on" })
            EXPECT_EQ (raw (*p, id), 1.0f) << i << " " << id;

        EXPECT_EQ (raw (*p, "flood"), 0.0f) << i;

        for (size_t c = 0; c < onyx::kFactoryProgramIds.size(); ++c)
            EXPECT_NEAR (raw (*p, onyx::kFactoryProgramIds[c]), onyx::kFactoryPrograms[(size_t) i].values[c], 1e-4f) << i;
    }
}

TEST_F (State, ABCompareSequence)
{
    auto p = make();
    const auto counter = [&] { return p->stateChangeCounter.load(); };

    setParam (*p, "space", 20.0f);
    auto before = counter();
    p->setUsingB (true);
    EXPECT_EQ (counter() - before, 1);
    EXPECT_TRUE (p->isUsingB());
    EXPECT_TRUE (p->hasOtherSlot());
    EXPECT_NEAR (raw (*p, "space"), 20.0f, 1e-4f); // A and B start equal

    setParam (*p, "space", 80.0f);
    p->setUsingB (false);
    EXPECT_NEAR (raw (*p, "space"), 20.0f, 1e-4f);
    p->setUsingB (true);
    EXPECT_NEAR (raw (*p, "space"), 80.0f, 1e-4f);

    before = counter();
    p->setUsingB (true); // no switch
    EXPECT_EQ (counter(), before);

    // COPY changes neither the selection nor the counter, and then switching changes nothing.
    p->copyCurrentToOther();
    EXPECT_TRUE (p->isUsingB());
    EXPECT_EQ (counter(), before);
    p->setUsingB (false);
    EXPECT_NEAR (raw (*p, "space"), 80.0f, 1e-4f);
}

// Each A/B slot keeps the name of what it holds, the program and the settings name, and brings
// it back when it goes live; COPY gives the other slot the live one's.
TEST_F (State, EachABSlotKeepsTheNameOfWhatItHolds)
{
    struct Name
    {
        int program;
        std::optional<juce::String> settingsName;
    };
    const auto expectName = [] (OnyxSummingAudioProcessor& p, const Name& name, const char* what) {
        EXPECT_EQ (p.getCurrentProgram(), name.program) << what;
        EXPECT_EQ (p.getSettingsName(), name.settingsName) << what;
    };
    // A user preset as the editor loads it: its values, then its name.
    const auto loadPreset = [] (OnyxSummingAudioProcessor& p, const char* name, float push) {
        setParam (p, "push", push);
        p.setSettingsName (juce::String (name));
    };

    {
        SCOPED_TRACE ("a preset in A, a program in B");
        auto p = make();
        loadPreset (*p, "Beta", 33.0f);
        p->setUsingB (true);
        expectName (*p, { 0, juce::String ("Beta") }, "B starts as a copy of A");
        p->setCurrentProgram (1); // "Mix Bus Glue"
        p->setUsingB (false);
        expectName (*p, { 0, juce::String ("Beta") }, "back in A");
        EXPECT_NEAR (raw (*p, "push"), 33.0f, 1e-4f);
        p->setUsingB (true);
        expectName (*p, { 1, std::nullopt }, "back in B");
        EXPECT_NEAR (raw (*p, "push"), 45.0f, 1e-4f);

        // Saved with B live and restored: each slot still names what it holds.
        auto restored = make();
        load (*restored, save (*p));
        expectName (*restored, { 1, std::nullopt }, "B, restored");
        restored->setUsingB (false);
        expectName (*restored, { 0, juce::String ("Beta") }, "A, restored");
        EXPECT_NEAR (raw (*restored, "push"), 33.0f, 1e-4f);
    }

    {
        SCOPED_TRACE ("a program in A, a preset in B");
        auto p = make();
        p->setCurrentProgram (6); // "Open Air"
        p->setUsingB (true);
        loadPreset (*p, "Beta", 33.0f);
        p->setUsingB (false);
        expectName (*p, { 6, std::nullopt }, "back in A");
        EXPECT_NEAR (raw (*p, "push"), 15.0f, 1e-4f);
        p->setUsingB (true);
        expectName (*p, { 6, juce::String ("Beta") }, "back in B");
    }

    {
        SCOPED_TRACE ("COPY");
        auto p = make();
        p->setCurrentProgram (6);
        p->setUsingB (true);
        loadPreset (*p, "Beta", 33.0f);
        p->copyCurrentToOther();
        p->setUsingB (false);
        expectName (*p, { 6, juce::String ("Beta") }, "A after COPY from B");
        EXPECT_NEAR (raw (*p, "push"), 33.0f, 1e-4f);

        p->setCurrentProgram (2); // "Drum Bus Weight", then COPY into B
        p->copyCurrentToOther();
        p->setUsingB (true);
        expectName (*p, { 2, std::nullopt }, "B after COPY from A");
    }
}

TEST_F (State, AnOtherSlotSavedWithoutItsNameShowsNone)
{
    // As earlier builds wrote it: the other slot's parameters, no program or name of its own.
    const auto* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OnyxSummingState program=\"6\" settingsName=\"Beta\">"
                       "<PARAMETERS><PARAM id=\"push\" value=\"33.0\"/></PARAMETERS>"
                       "<AB_OTHER usingB=\"0\"><PARAMETERS><PARAM id=\"push\" value=\"70.0\"/></PARAMETERS></AB_OTHER>"
                       "</OnyxSummingState>";
    auto p = make();
    load (*p, blockFromText (text));
    EXPECT_EQ (p->getSettingsName(), juce::String ("Beta"));

    p->setUsingB (true);
    EXPECT_NEAR (raw (*p, "push"), 70.0f, 1e-4f);
    EXPECT_EQ (p->getSettingsName(), juce::String()) << "named, by a name nobody knows";
    EXPECT_EQ (p->getCurrentProgram(), 6);

    p->setUsingB (false);
    EXPECT_EQ (p->getSettingsName(), juce::String ("Beta"));

    // A program or name the other slot cannot have is as good as none.
    for (const auto* attributes : { "program=\"9\" settingsName=\"Gamma\"", "program=\"x\"" })
    {
        const auto damaged = juce::String (text).replace ("<AB_OTHER usingB=\"0\"", juce::String ("<AB_OTHER usingB=\"0\" ") + attributes);
        auto q = make();
        load (*q, blockFromText (damaged.toRawUTF8()));
        q->setUsingB (true);
        EXPECT_EQ (q->getSettingsName(), juce::String()) << attributes;
        EXPECT_EQ (q->getCurrentProgram(), 6) << attributes;
    }
}

// Bypass belongs to neither slot, as to no program or preset: a switch and COPY leave it as it is,
// whatever the other slot holds, an earlier build's saved "bypass" included.
TEST_F (State, ABAndCopyLeaveBypassAsItIs)
{
    for (const auto bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processing");
        auto p = make();
        setParam (*p, "space", 20.0f);
        setParam (*p, "bypass", bypassed ? 0.0f : 1.0f);
        p->setUsingB (true); // B starts with the other bypass
        setParam (*p, "bypass", bypassed ? 1.0f : 0.0f);
        setParam (*p, "space", 80.0f);

        p->setUsingB (false);
        EXPECT_EQ (raw (*p, "bypass"), bypassed ? 1.0f : 0.0f) << "the switch to A";
        EXPECT_NEAR (raw (*p, "space"), 20.0f, 1e-4f);
        p->copyCurrentToOther();
        EXPECT_EQ (raw (*p, "bypass"), bypassed ? 1.0f : 0.0f) << "COPY";
        p->setUsingB (true);
        EXPECT_EQ (raw (*p, "bypass"), bypassed ? 1.0f : 0.0f) << "the switch to B";

        // An earlier build saved the other slot's bypass; it still loads, and stays unused.
        const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><OnyxSummingState><PARAMETERS>"
                                        "<PARAM id=\"bypass\" value=\"")
                          + (bypassed ? "1.0" : "0.0") + "\"/><PARAM id=\"space\" value=\"20.0\"/></PARAMETERS>"
                          + "<AB_OTHER usingB=\"0\"><PARAMETERS><PARAM id=\"bypass\" value=\"" + (bypassed ? "0.0" : "1.0")
                          + "\"/><PARAM id=\"space\" value=\"80.0\"/></PARAMETERS></AB_OTHER></OnyxSummingState>";
        auto q = make();
        load (*q, blockFromText (text.toRawUTF8()));
        ASSERT_TRUE (q->hasOtherSlot());
        q->setUsingB (true);
        EXPECT_NEAR (raw (*q, "space"), 80.0f, 1e-4f) << "the earlier build's other slot";
        EXPECT_EQ (raw (*q, "bypass"), bypassed ? 1.0f : 0.0f) << "the earlier build's other slot";
    }
}

TEST_F (State, ModeAndGroupChangesEndAnOpenRemoteGestureOnce)
{
    struct Change
    {
        const char* what;
        std::function<void (OnyxSummingAudioProcessor&)> apply;
    };
    const Change changes[] = {
        { "to Bus", [] (auto& p) { p.setMode (1); } },
        { "to another group", [] (auto& p) { p.setGroup (4); } },
        { "a loaded state in another group", [] (auto& p) { load (p, blockFromXml ("<OnyxSummingState group=\"6\"/>")); } },
    };

    for (const auto& c : changes)
    {
        Registry r;
        OnyxSummingAudioProcessor p (r);
        HostListener host;
        p.addListener (&host);
        const auto trimIndex = juce::String (p.parameters.getParameter (onyx::ids::trim)->getParameterIndex());

        const auto start = r.beginGesture (r.readHandle (p.getSlotIndex()));
        ASSERT_TRUE (start.ok) << c.what;
        c.apply (p);

        EXPECT_EQ (host.events.joinIntoString (","), "begin " + trimIndex + ",end " + trimIndex) << c.what;
        EXPECT_FALSE (r.isHandleValid (start.gesture.handle)) << c.what;
        EXPECT_FALSE (r.setGestureTrimDb (start.gesture, 3.0f)) << c.what;
        r.endGesture (start.gesture); // a late end from the rack does nothing more
        EXPECT_EQ (host.events.size(), 2) << c.what;
        p.removeListener (&host);
    }
}

TEST_F (State, RemoteGestureCallbackRunsFirstAndOutsideTheRegistryLock)
{
    auto p = make();
    HostListener host;
    p->addListener (&host);
    bool lockWasFree = false;
    int hostEventsAtCallback = -1;

    p->onRemoteGestureBegin = [&] {
        lockWasFree = onyx::test::RegistryProbe::mutex (registry).try_lock();
        if (lockWasFree)
            onyx::test::RegistryProbe::mutex (registry).unlock();
        hostEventsAtCallback = host.events.size();

        // What a Channel's editor does: end its own edit, which ends the remote gesture.
        registry.endGestureForHandle (registry.readHandle (p->getSlotIndex()));
    };

    const auto start = registry.beginGesture (registry.readHandle (p->getSlotIndex()));
    EXPECT_TRUE (lockWasFree);
    EXPECT_EQ (hostEventsAtCallback, 0);
    EXPECT_FALSE (start.ok);           // the editor ended it at once
    EXPECT_EQ (host.events.size(), 2); // begin and exactly one end
    p->removeListener (&host);
}

TEST_F (State, SoloTravelsWithItsChannel)
{
    auto p = make();
    auto q = make();
    p->setGroup (2);
    q->setGroup (2);
    p->setSoloed (true);
    EXPECT_EQ (registry.groupRecord (1).soloCount.load(), 1);

    p->setGroup (5);
    EXPECT_EQ (registry.groupRecord (1).soloCount.load(), 0);
    EXPECT_EQ (registry.groupRecord (4).soloCount.load(), 1);
    EXPECT_TRUE (p->isSoloed());
}

TEST_F (State, TheHostHearsOfUserChangesOnly)
{
    auto p = make();
    HostListener host;
    p->addListener (&host);
    const auto block = save (*p);

    struct Step
    {
        const char* what;
        std::function<void()> action;
        int marks;
    };
    const Step steps[] = {
        { "setMode", [&] { p->setMode (1); }, 1 },
        { "setMode unchanged", [&] { p->setMode (1); }, 0 },
        { "setGroup", [&] { p->setGroup (3); }, 1 },
        { "setUsingB", [&] { p->setUsingB (true); }, 1 },
        { "copyCurrentToOther", [&] { p->copyCurrentToOther(); }, 1 },
        { "a rename from a peer", [&] { registry.renameSlot (registry.readHandle (p->getSlotIndex()), "Keys"); onyx::test::dispatchPendingMessages(); }, 1 },
        { "loading state", [&] { load (*p, block); }, 0 },
        { "the host's track name", [&] { p->updateTrackProperties ({ "Track 1", juce::Colours::blue }); }, 0 },
        { "solo", [&] { p->setSoloed (true); }, 0 },
    };

    for (const auto& s : steps)
    {
        const auto before = host.dirtyMarks;
        s.action();
        EXPECT_EQ (host.dirtyMarks - before, s.marks) << s.what;
    }

    p->removeListener (&host);
}

//==============================================================================
// Programs as a host drives them

TEST_F (State, TheProgramIsRememberedNotReappliedOnLoad)
{
    auto source = make();
    source->setCurrentProgram (5); // "Warm Low End"
    setParam (*source, "busout", -6.0f);
    setParam (*source, "push", 12.0f);
    const auto block = save (*source);

    auto target = make();
    const auto countBefore = target->stateChangeCounter.load();
    load (*target, block);

    EXPECT_EQ (target->getCurrentProgram(), 5);
    EXPECT_NEAR (raw (*target, "busout"), -6.0f, 1e-4f);
    EXPECT_NEAR (raw (*target, "push"), 12.0f, 1e-4f);
    EXPECT_EQ (target->stateChangeCounter.load() - countBefore, 3) << "group, label and the load itself: no program applied";
}

TEST_F (State, ProgramAttributeRules)
{
    struct Case
    {
        const char* attribute;
        int expected;
    };
    const Case cases[] = {
        { "", 2 }, // a block from before the attribute: the index stays
        { "program=\"4\"", 4 },
        { "program=\"0\"", 0 },
        { "program=\"8\"", 8 },
        { "program=\"9\"", 2 }, // out of range: ignored
        { "program=\"-1\"", 2 },
        { "program=\"x\"", 2 },
        { "program=\"3.5\"", 2 },
    };

    for (const auto& c : cases)
    {
        auto p = make();
        p->setCurrentProgram (2);
        setParam (*p, "mix", 40.0f);
        load (*p, blockFromXml ((juce::String ("<OnyxSummingState ") + c.attribute + "/>").toRawUTF8()));
        EXPECT_EQ (p->getCurrentProgram(), c.expected) << c.attribute;
        EXPECT_NEAR (raw (*p, "mix"), 40.0f, 1e-4f) << c.attribute;
    }
}

//==============================================================================
// The name the editor gives the settings

TEST_F (State, TheSettingsNameTravelsWithTheStateUntilAProgramReplacesTheSettings)
{
    auto p = make();
    EXPECT_EQ (p->getSettingsName(), std::nullopt) << "a new instance";
    EXPECT_FALSE (savedXml (*p)->hasAttribute ("settingsName"));

    const auto countBefore = p->stateChangeCounter.load();
    p->setSettingsName (juce::String::fromUTF8 ("Drums/Bus: v1 \xc3\xa9"));
    EXPECT_EQ (p->getSettingsName(), juce::String::fromUTF8 ("Drums/Bus: v1 \xc3\xa9"));
    EXPECT_EQ (p->stateChangeCounter.load(), countBefore) << "naming the settings changes none";

    // Saved and restored into a new instance, whatever it held before.
    auto restored = make();
    restored->setSettingsName (juce::String ("Old"));
    load (*restored, save (*p));
    EXPECT_EQ (restored->getSettingsName(), juce::String::fromUTF8 ("Drums/Bus: v1 \xc3\xa9"));

    // The host sending the restored program back as it reopens changes nothing; once the
    // reopening is over, a program chosen on the host's audio thread replaces the settings: the
    // name goes, without a lock or an allocation there, and the next save holds none.
    std::thread ([&] { restored->setCurrentProgram (restored->getCurrentProgram()); }).join();
    EXPECT_EQ (restored->getSettingsName(), juce::String::fromUTF8 ("Drums/Bus: v1 \xc3\xa9")) << "sent back while reopening";
    onyx::test::ProcessorProbe::endReopening (*restored);
    long allocations = -1;
    std::thread ([&] {
        onyx::test::ScopedAllocationCounter counter;
        restored->setCurrentProgram (restored->getCurrentProgram());
        allocations = counter.count();
    }).join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (restored->getSettingsName(), std::nullopt);
    EXPECT_FALSE (savedXml (*restored)->hasAttribute ("settingsName"));

    // So does one chosen on the message thread, and a name given since holds again.
    p->setCurrentProgram (3);
    EXPECT_EQ (p->getSettingsName(), std::nullopt);
    p->setSettingsName (juce::String());
    EXPECT_EQ (p->getSettingsName(), juce::String()) << "named, but without a name";
    load (*restored, save (*p));
    EXPECT_EQ (restored->getSettingsName(), juce::String());

    // A state that holds no name, as earlier builds wrote them, leaves none.
    load (*restored, blockFromXml ("<OnyxSummingState program=\"3\"/>"));
    EXPECT_EQ (restored->getSettingsName(), std::nullopt);
    EXPECT_EQ (restored->getCurrentProgram(), 3);

    p->setSettingsName (std::nullopt);
    EXPECT_EQ (p->getSettingsName(), std::nullopt);
}

TEST_F (State, SettingsNameAttributeRules)
{
    const auto longest = std::string ((size_t) OnyxSummingAudioProcessor::kMaxSettingsNameBytes - 2, 'x') + "\xc3\xa9";
    struct Case
    {
        std::string attribute;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "", std::nullopt },
        { "settingsName=\"\"", "" },
        { "settingsName=\"My Glue\"", "My Glue" },
        { "settingsName=\"" + longest + "\"", longest },
        { "settingsName=\"" + longest + "x\"", "" },                                            // one byte too long: kept without its name
        { "settingsName=\"" + std::string (tessel::files::kMaxXmlValueBytes, 'x') + "\"", "" }, // the longest value the gate takes
        { "settingsName=\"" + std::string (100000, 'x') + "\"", "Before" },                     // longer: the whole state is refused
        { "settingsName=\"Beyond \xf7\xbf\xbf\xbf Unicode\"", "Before" },                       // not UTF-8: the whole state is refused
        { "settingsName=\"Two&#10;Lines\"", "Two\nLines" },                                     // text: what it may show is the editor's call
    };

    for (const auto& c : cases)
    {
        auto p = make();
        p->setSettingsName (juce::String ("Before"));
        load (*p, blockFromText (("<?xml version=\"1.0\" encoding=\"UTF-8\"?><OnyxSummingState " + c.attribute + "/>").c_str()));

        const auto name = p->getSettingsName();
        const auto what = c.attribute.substr (0, 40);
        ASSERT_EQ (name.has_value(), c.expected.has_value()) << what;

        if (name.has_value())
        {
            EXPECT_EQ (name->toStdString(), *c.expected) << what;
        }
    }

    // A name the editor gives is held to the same bounds.
    auto p = make();
    p->setSettingsName (juce::String (std::string ((size_t) OnyxSummingAudioProcessor::kMaxSettingsNameBytes + 1, 'x')));
    EXPECT_EQ (p->getSettingsName(), juce::String());
}

TEST_F (State, AProgramChosenOffTheMessageThreadWaitsForIt)
{
    auto p = make();
    setParam (*p, "push", 77.0f);
    const auto countBefore = p->stateChangeCounter.load();

    // The message thread is busy (it holds the processor's locks) while the host's audio thread
    // selects two programs: both calls return at once, allocate nothing, and the later one wins.
    long allocations = -1;

    {
        const juce::ScopedLock change (onyx::test::ProcessorProbe::changeLock (*p));
        const juce::ScopedLock state (onyx::test::ProcessorProbe::stateLock (*p));

        auto audio = std::async (std::launch::async, [&] {
            onyx::test::ScopedAllocationCounter counter;
            p->setCurrentProgram (1);
            p->setCurrentProgram (6);
            allocations = counter.count();
        });

        ASSERT_EQ (audio.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the audio thread waited on a lock";
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (p->getCurrentProgram(), 6);
    EXPECT_NEAR (raw (*p, "push"), 77.0f, 1e-4f) << "nothing is applied off the message thread";
    EXPECT_EQ (p->stateChangeCounter.load(), countBefore);

    EXPECT_GT (onyx::test::ProcessorProbe::timerInterval (*p), 0);
    EXPECT_LE (onyx::test::ProcessorProbe::timerInterval (*p), 50);

    onyx::test::ProcessorProbe::runTimer (*p);
    EXPECT_NEAR (raw (*p, "push"), onyx::kFactoryPrograms[6].values[6], 1e-4f);
    EXPECT_EQ (p->stateChangeCounter.load(), countBefore + 1);

    setParam (*p, "push", 5.0f);
    onyx::test::ProcessorProbe::runTimer (*p);
    EXPECT_NEAR (raw (*p, "push"), 5.0f, 1e-4f) << "applied exactly once";
    EXPECT_EQ (p->stateChangeCounter.load(), countBefore + 1);
}

TEST_F (State, AStateLoadSupersedesAWaitingProgram)
{
    auto source = make();
    setParam (*source, "push", 33.0f);
    const auto block = save (*source);

    auto p = make();
    std::thread ([&] { p->setCurrentProgram (4); }).join();
    load (*p, block);
    onyx::test::ProcessorProbe::runTimer (*p);

    EXPECT_NEAR (raw (*p, "push"), 33.0f, 1e-4f);
    EXPECT_EQ (p->getCurrentProgram(), 0);
}

TEST_F (State, AnEditAfterAProgramChosenOffTheMessageThreadSurvivesItsLanding)
{
    // The host chooses on its audio thread (between blocks) or on a UI thread of its own (on
    // Linux the plug-in runs its own message thread); a script, a control surface or automation
    // sets OUTPUT at once, from wherever it runs.
    enum class Chooser
    {
        audioThread,
        hostThread
    };
    enum class Editor
    {
        choosingThread,
        messageThread,
        otherThread
    };
    const std::tuple<const char*, Chooser, Editor> cases[] = {
        { "audio thread, then the same thread", Chooser::audioThread, Editor::choosingThread },
        { "audio thread, then the message thread", Chooser::audioThread, Editor::messageThread },
        { "audio thread, then another thread", Chooser::audioThread, Editor::otherThread },
        { "host thread, then the same thread", Chooser::hostThread, Editor::choosingThread },
        { "host thread, then the message thread", Chooser::hostThread, Editor::messageThread },
    };

    for (const auto& [what, chooser, editor] : cases)
    {
        SCOPED_TRACE (what);
        auto p = make();
        p->prepareToPlay (48000.0, 64);
        const auto countBefore = p->stateChangeCounter.load();
        const auto edit = [&p] { setParam (*p, "busout", -6.0f); };

        std::thread ([&, chooser = chooser, editor = editor] {
            if (chooser == Chooser::audioThread)
                processOneBlock (*p);

            p->setCurrentProgram (5); // "Warm Low End"

            if (editor == Editor::choosingThread)
                edit();
        }).join();

        if (editor == Editor::messageThread)
            edit();
        else if (editor == Editor::otherThread)
            std::thread (edit).join();

        EXPECT_NEAR (raw (*p, "allsat"), 100.0f, 1e-4f) << "nothing lands on the thread that chose";

        // A host that plays lands it with its next block; one that has not started, on the timer.
        if (chooser == Chooser::audioThread)
            std::thread ([&p] { processOneBlock (*p); }).join();
        else
            onyx::test::ProcessorProbe::runTimer (*p);

        EXPECT_NEAR (raw (*p, "busout"), -6.0f, 1e-4f) << "the later edit survives";
        EXPECT_NEAR (raw (*p, "allsat"), 120.0f, 1e-4f);
        EXPECT_NEAR (raw (*p, "eq_low"), 2.5f, 1e-4f);
        EXPECT_NEAR (raw (*p, "space"), 40.0f, 1e-4f);
        EXPECT_EQ (p->getCurrentProgram(), 5);
        EXPECT_EQ (p->stateChangeCounter.load(), countBefore + 1);

        // Landed once: the next tick has nothing to do.
        onyx::test::ProcessorProbe::runTimer (*p);
        EXPECT_EQ (p->stateChangeCounter.load(), countBefore + 1);
        EXPECT_NEAR (raw (*p, "busout"), -6.0f, 1e-4f);

        // An edit made before a choice is the choice's to override.
        std::thread ([&] { p->setCurrentProgram (5); }).join();
        processOneBlock (*p);
        EXPECT_NEAR (raw (*p, "busout"), 0.0f, 1e-4f);
    }
}

// What another thread does while a program lands, told from inside the landing: an edit is kept,
// and the same program chosen again after an edit the landing already passed is a choice of its
// own, which the next tick lands.
TEST_F (State, WhatAnotherThreadDoesWhileAProgramLandsIsKept)
{
    struct DuringLanding final : juce::AudioProcessorListener
    {
        int atIndex = -1;
        std::function<void()> once;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (index == atIndex)
                if (auto run = std::exchange (once, nullptr))
                    std::thread (run).join();
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    for (const auto chooseAgain : { false, true })
    {
        SCOPED_TRACE (chooseAgain ? "an edit, then the same program chosen again" : "an edit");
        auto p = make();
        DuringLanding listener;
        p->addListener (&listener);
        std::thread ([&p] { p->setCurrentProgram (5); }).join(); // "Warm Low End": MIX 100 %

        // While the first of the program's values lands, or once MIX has landed (FLOOD is its
        // last value).
        listener.atIndex = p->parameters.getParameter (chooseAgain ? "flood" : "allsat")->getParameterIndex();
        listener.once = [&p, chooseAgain] {
            setParam (*p, "mix", 50.0f);

            if (chooseAgain)
                p->setCurrentProgram (5);
        };

        onyx::test::ProcessorProbe::runTimer (*p);
        EXPECT_NEAR (raw (*p, "mix"), 50.0f, 1e-4f);

        onyx::test::ProcessorProbe::runTimer (*p);
        EXPECT_NEAR (raw (*p, "mix"), chooseAgain ? 100.0f : 50.0f, 1e-4f);
        EXPECT_EQ (p->getCurrentProgram(), 5);
        p->removeListener (&listener);
    }
}

//==============================================================================
// The window between a program chosen off the message thread and its landing

using ParameterValues = std::vector<std::pair<juce::String, float>>;

ParameterValues valuesOf (OnyxSummingAudioProcessor& p)
{
    ParameterValues values;

    for (const auto& spec : onyx::kParameterTable)
        values.emplace_back (spec.id, raw (p, spec.id));

    return values;
}

void expectValues (OnyxSummingAudioProcessor& p, const ParameterValues& expected, const char* what)
{
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (raw (p, id.toRawUTF8()), value, 1e-4f) << what << ": " << id;
}

// The values a factory program gives, then the edits made after it was chosen.
void expectProgram (OnyxSummingAudioProcessor& p, int index, std::initializer_list<std::pair<const char*, float>> edits, const char* what)
{
    const auto& program = onyx::kFactoryPrograms[(size_t) index];
    const auto edited = [&edits] (const char* id) {
        return std::any_of (edits.begin(), edits.end(), [id] (const auto& e) { return std::strcmp (e.first, id) == 0; });
    };

    for (size_t c = 0; c < onyx::kFactoryProgramIds.size(); ++c)
    {
        if (edited (onyx::kFactoryProgramIds[c]))
            continue;

        EXPECT_NEAR (raw (p, onyx::kFactoryProgramIds[c]), program.values[c], 1e-4f) << what << ": " << onyx::kFactoryProgramIds[c];
    }

    for (const auto* id : { onyx::ids::eqOn, onyx::ids::pushOn, onyx::ids::spaceOn, onyx::ids::widthOn })
        EXPECT_EQ (raw (p, id), 1.0f) << what << ": " << id;

    EXPECT_EQ (raw (p, onyx::ids::flood), 0.0f) << what;

    for (const auto& [id, value] : edits)
        EXPECT_NEAR (raw (p, id), value, 1e-4f) << what << ": the edit of " << id;
}

// A host's program change from a thread of its own, not the plug-in's message thread.
void chooseFromAnotherThread (OnyxSummingAudioProcessor& p, int index)
{
    std::thread ([&p, index] { p.setCurrentProgram (index); }).join();
}

void editFromAnotherThread (OnyxSummingAudioProcessor& p, const char* id, float value)
{
    std::thread ([&p, id, value] { setParam (p, id, value); }).join();
}

// Whatever still waits lands: on the timer of a host that is not processing, or in the next block.
void landWhateverWaits (OnyxSummingAudioProcessor& p)
{
    onyx::test::ProcessorProbe::runTimer (p);
    processOneBlock (p);
}

// A host as a VST3 host drives a plug-in while its transport plays: the host's edits reach the
// processor only at the start of its next process call; what the processor reports from inside a
// call is the call's output, while what it reports outside one replaces whatever the host has
// queued for that parameter, the host's own edit included.
class PlayingHost final : public juce::AudioProcessorListener
{
public:
    explicit PlayingHost (OnyxSummingAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~PlayingHost() override { processor.removeListener (this); }

    void edit (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        const std::scoped_lock lock (mutex);
        queued[(size_t) parameter->getParameterIndex()] = parameter->convertTo0to1 (plainValue);
    }

    // One process call on a thread of its own, as the host's audio thread makes it.
    void processCall()
    {
        std::thread ([this] {
            processThread.store (std::this_thread::get_id());
            std::array<std::optional<float>, onyx::kNumParameters> delivered;

            {
                const std::scoped_lock lock (mutex);
                std::swap (delivered, queued);
                output = {};
            }

            delivering.store (true);

            for (size_t i = 0; i < delivered.size(); ++i)
                if (delivered[i].has_value())
                    processor.getParameters()[(int) i]->setValueNotifyingHost (*delivered[i]);

            delivering.store (false);
            processOneBlock (processor);
            processThread.store ({});
        }).join();
    }

    // Values the plug-in reported outside the host's process calls.
    int reportsOutsideProcessCalls() const { return outside.load(); }

    // What the last process call reported of a parameter, normalised.
    std::optional<float> reportedByLastCall (const char* id)
    {
        const std::scoped_lock lock (mutex);
        return output[(size_t) processor.parameters.getParameter (id)->getParameterIndex()];
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const std::scoped_lock lock (mutex);

        if (std::this_thread::get_id() != processThread.load())
        {
            queued[(size_t) index] = value;
            ++outside;
        }
        else if (! delivering.load())
        {
            output[(size_t) index] = value;
        }
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    OnyxSummingAudioProcessor& processor;
    std::mutex mutex;
    std::array<std::optional<float>, onyx::kNumParameters> queued, output;
    std::atomic<std::thread::id> processThread {};
    std::atomic<bool> delivering { false };
    std::atomic<int> outside { 0 };
};

TEST_F (State, AProgramChosenOffTheMessageThreadLandsInTheHostsNextProcessCall)
{
    auto p = make();
    p->prepareToPlay (48000.0, 64);
    PlayingHost host (*p);
    host.processCall(); // the host plays

    chooseFromAnotherThread (*p, 5); // "Warm Low End"
    host.edit ("busout", -6.0f);     // held by the host for its next call

    // Five periods of the timer pass before that call comes.
    for (int tick = 0; tick < 5; ++tick)
        onyx::test::ProcessorProbe::runTimer (*p);

    EXPECT_EQ (host.reportsOutsideProcessCalls(), 0) << "the program landed outside the host's order of changes";
    EXPECT_NEAR (raw (*p, "allsat"), 100.0f, 1e-4f) << "landed before the host's next call";

    host.processCall();
    expectProgram (*p, 5, { { "busout", -6.0f } }, "after the call");
    EXPECT_EQ (p->getCurrentProgram(), 5);
    EXPECT_EQ (host.reportsOutsideProcessCalls(), 0);
    EXPECT_NEAR (host.reportedByLastCall ("allsat").value_or (-1.0f), 0.6f, 1e-6f) << "120 % of 200, reported by the call";
    EXPECT_FALSE (host.reportedByLastCall ("busout").has_value()) << "the host's edit stands";

    // Landed once: later calls and ticks bring nothing back.
    onyx::test::ProcessorProbe::runTimer (*p);
    host.processCall();
    expectProgram (*p, 5, { { "busout", -6.0f } }, "later");
}

TEST_F (State, AWaitingProgramLandsOnTheTimerOnlyForAHostThatIsNotProcessing)
{
    const auto idleTicks = onyx::test::ProcessorProbe::ticksBeforeLandingOnTimer;
    ASSERT_GE (idleTicks * onyx::test::ProcessorProbe::timerInterval (*make()), 500) << "a host's longest block must fit";

    struct Case
    {
        const char* what;
        std::function<void (OnyxSummingAudioProcessor&)> host;
        int ticksToLand;
    };
    const auto prepare = [] (OnyxSummingAudioProcessor& p) { p.prepareToPlay (48000.0, 64); };
    const Case cases[] = {
        { "never prepared", [] (auto&) {}, 1 },
        { "prepared, no block yet", prepare, 1 },
        { "processing, no block for a while", [&] (auto& p) { prepare (p); processOneBlock (p); }, idleTicks },
        { "processing stopped", [&] (auto& p) { prepare (p); processOneBlock (p); p.reset(); }, 1 },
        { "released", [&] (auto& p) { prepare (p); processOneBlock (p); p.releaseResources(); }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = make();
        c.host (*p);
        chooseFromAnotherThread (*p, 5); // "Warm Low End"

        for (int tick = 1; tick < c.ticksToLand; ++tick)
            onyx::test::ProcessorProbe::runTimer (*p);

        EXPECT_NEAR (raw (*p, "allsat"), 100.0f, 1e-4f) << "landed too early";
        onyx::test::ProcessorProbe::runTimer (*p);
        expectProgram (*p, 5, {}, "landed");
    }
}

// The program belongs to the slot that was live when it was chosen: a switch or COPY before it
// lands neither mixes it into the other slot nor loses it.
TEST_F (State, ASwitchBeforeAWaitingProgramLandsLeavesItWithItsOwnSlot)
{
    for (const auto chosenInB : { false, true })
    {
        SCOPED_TRACE (chosenInB ? "chosen while B is live" : "chosen while A is live");
        auto p = make();
        setParam (*p, "tone", 40.0f);
        p->setUsingB (true);
        setParam (*p, "push", 50.0f); // B holds PUSH 50 and otherwise A's values
        const auto slotB = valuesOf (*p);
        p->setUsingB (false);
        const auto slotA = valuesOf (*p);

        p->setUsingB (chosenInB);
        const auto& otherSlot = chosenInB ? slotA : slotB;
        chooseFromAnotherThread (*p, 2);             // "Drum Bus Weight"
        editFromAnotherThread (*p, "busout", -6.0f); // an edit after the choice stays with it
        p->setUsingB (! chosenInB);                  // the user's click, before the landing
        landWhateverWaits (*p);
        expectValues (*p, otherSlot, "the other slot");

        p->setUsingB (chosenInB);
        expectProgram (*p, 2, { { "busout", -6.0f }, { "tone", 40.0f } }, "the slot it was chosen in");
        landWhateverWaits (*p);
        p->setUsingB (! chosenInB);
        expectValues (*p, otherSlot, "the other slot, after switching back and forth");
        p->setUsingB (chosenInB);
        expectProgram (*p, 2, { { "busout", -6.0f }, { "tone", 40.0f } }, "the slot it was chosen in, again");
        EXPECT_EQ (p->getCurrentProgram(), 2);
    }
}

TEST_F (State, CopyBeforeAWaitingProgramLandsCopiesWhatTheLiveSlotWillHold)
{
    auto p = make();
    setParam (*p, "tone", 40.0f);
    p->setUsingB (true);
    setParam (*p, "push", 50.0f);
    p->setUsingB (false);

    chooseFromAnotherThread (*p, 2); // "Drum Bus Weight"
    editFromAnotherThread (*p, "busout", -6.0f);
    p->copyCurrentToOther();
    landWhateverWaits (*p);
    expectProgram (*p, 2, { { "busout", -6.0f }, { "tone", 40.0f } }, "the live slot");
    const auto live = valuesOf (*p);

    p->setUsingB (true);
    expectValues (*p, live, "the other slot");
    landWhateverWaits (*p);
    p->setUsingB (false);
    expectValues (*p, live, "the live slot, after switching back");
}

// A host that saves at once (or takes its undo snapshot) after choosing: the state restores to
// the program's values under its number, with the edits made after the choice.
TEST_F (State, AStateSavedBeforeAWaitingProgramLandsAgreesWithItself)
{
    for (const auto playing : { false, true })
    {
        SCOPED_TRACE (playing ? "a host between two blocks" : "a host that is not processing");
        auto p = make();

        if (playing)
        {
            p->prepareToPlay (48000.0, 64);
            processOneBlock (*p);
        }

        setParam (*p, "push", 12.0f); // before the choice: the program's to override
        setParam (*p, "tone", 40.0f);
        chooseFromAnotherThread (*p, 5); // "Warm Low End"
        editFromAnotherThread (*p, "busout", -6.0f);
        const auto block = save (*p);

        auto restored = make();
        load (*restored, block);
        EXPECT_EQ (restored->getCurrentProgram(), 5);
        expectProgram (*restored, 5, { { "busout", -6.0f }, { "tone", 40.0f } }, "restored");
        landWhateverWaits (*restored);
        expectProgram (*restored, 5, { { "busout", -6.0f }, { "tone", 40.0f } }, "restored, nothing lands later");

        // The instance it was saved from lands on the same values.
        landWhateverWaits (*p);
        expectValues (*p, valuesOf (*restored), "the saved instance after its landing");
        EXPECT_EQ (p->getCurrentProgram(), 5);
    }
}

//==============================================================================
// Reopening: a host sets the state, then sends back every parameter value it saved, its Program
// value included, which may be stale.

// A Bus saved after "Open Air" and WIDTH 33 %.
juce::MemoryBlock openAirWithWidth33 (Registry& registry)
{
    OnyxSummingAudioProcessor source (registry);
    source.setMode (1);
    source.setCurrentProgram (6); // "Open Air"
    setParam (source, "width", 33.0f);
    return save (source);
}

TEST_F (State, AProgramSentBackWhileASessionReopensLeavesTheRestoredSettings)
{
    const auto block = openAirWithWidth33 (registry);

    struct Case
    {
        const char* what;
        bool processing;
        bool fromAnotherThread;
        int sent;
    };
    const Case cases[] = {
        { "Default from the host's thread, not processing", false, true, 0 },
        { "Default from the host's thread, processing", true, true, 0 },
        { "Default on the message thread", false, false, 0 },
        { "the last program, processing", true, true, 8 },
        { "the restored program", true, true, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = make();
        onyx::test::ProgramReports reports (*p);

        if (c.processing)
        {
            p->prepareToPlay (48000.0, 64);
            processOneBlock (*p);
        }

        load (*p, block);
        const auto restored = valuesOf (*p);
        ASSERT_NEAR (raw (*p, "width"), 33.0f, 1e-4f);

        if (c.fromAnotherThread)
            chooseFromAnotherThread (*p, c.sent);
        else
            p->setCurrentProgram (c.sent);

        // Whatever waits would land now: in the next block, or on the timer's next tick.
        landWhateverWaits (*p);
        expectValues (*p, restored, "after the program sent back");
        EXPECT_EQ (p->getCurrentProgram(), 6);
        EXPECT_TRUE (reports.programs.empty()) << "told before the host's own call has returned";

        // The host is told the restored program on the following tick, so its Program
        // parameter shows it again.
        onyx::test::ProcessorProbe::runTimer (*p);
        EXPECT_EQ (reports.programs, std::vector<int> { 6 });
        expectValues (*p, restored, "later");
        EXPECT_EQ (savedXml (*p)->getStringAttribute ("program"), "6");
    }
}

TEST_F (State, AProgramChosenOnceTheReopeningIsOverApplies)
{
    ASSERT_GE (onyx::test::ProcessorProbe::ticksOfReopening * onyx::test::ProcessorProbe::timerInterval (*make()), 1000)
        << "a host sends back what it saved within a second";
    const auto block = openAirWithWidth33 (registry);

    for (const auto processing : { false, true })
        for (const auto fromAnotherThread : { false, true })
        {
            SCOPED_TRACE (juce::String (processing ? "processing, " : "not processing, ") + (fromAnotherThread ? "the host's thread" : "the message thread"));
            auto p = make();

            if (processing)
            {
                p->prepareToPlay (48000.0, 64);
                processOneBlock (*p);
            }

            load (*p, block);

            // One tick before the end it is still the reopening's.
            for (int tick = 1; tick < onyx::test::ProcessorProbe::ticksOfReopening; ++tick)
                landWhateverWaits (*p);

            chooseFromAnotherThread (*p, 1);
            landWhateverWaits (*p);
            EXPECT_NEAR (raw (*p, "width"), 33.0f, 1e-4f) << "still reopening";

            onyx::test::ProcessorProbe::runTimer (*p);

            if (fromAnotherThread)
                chooseFromAnotherThread (*p, 1); // "Mix Bus Glue"
            else
                p->setCurrentProgram (1);

            landWhateverWaits (*p);
            expectProgram (*p, 1, {}, "chosen after the reopening");
            EXPECT_EQ (p->getCurrentProgram(), 1);
        }
}

// The user's choice in the window is never the host's echo: it applies at once, even right after
// a load, the host is told of it, and the reopening is over.
TEST_F (State, AProgramChosenInTheWindowAppliesAndIsReportedToTheHost)
{
    auto p = make();
    onyx::test::ProgramReports reports (*p);
    p->chooseProgram (6); // "Open Air", long after any load
    expectProgram (*p, 6, {}, "chosen");
    EXPECT_EQ (reports.programs, std::vector<int> { 6 });

    load (*p, openAirWithWidth33 (registry));
    p->chooseProgram (1); // "Mix Bus Glue", at once
    expectProgram (*p, 1, {}, "chosen right after a load");
    EXPECT_EQ (p->getCurrentProgram(), 1);
    EXPECT_EQ (reports.programs, (std::vector<int> { 6, 1 }));

    chooseFromAnotherThread (*p, 2); // the host's next choice counts as one
    landWhateverWaits (*p);
    expectProgram (*p, 2, {}, "the host's choice after the user's");

    p->chooseProgram (9);
    p->chooseProgram (-1);
    EXPECT_EQ (p->getCurrentProgram(), 2);
    EXPECT_EQ (reports.programs.size(), 2u) << "no program, no report";
}

// A switch brings back the program the now live slot holds, and COPY gives it to the other slot
// as well: the host hears of the live program after each, as after a choice in the window, so its
// Program parameter never names a program the product no longer holds. A switch right after a
// load is the user's too: told at once, and the reopening goes on, so the host's echo of its saved
// Program value is still not applied.
TEST_F (State, ABAndCopyTellTheHostTheLiveProgram)
{
    auto p = make();
    onyx::test::ProgramReports reports (*p);
    p->setCurrentProgram (1); // chosen by the host, whose Program parameter holds it already
    EXPECT_TRUE (reports.programs.empty());

    struct Step
    {
        const char* what;
        std::function<void()> action;
        std::vector<int> told;
    };
    const Step steps[] = {
        { "A/B into B, a copy of A", [&] { p->setUsingB (true); }, { 1 } },
        { "a program chosen in B", [&] { p->chooseProgram (6); }, { 6 } },
        { "A/B back into A", [&] { p->setUsingB (false); }, { 1 } },
        { "A/B to the slot that is live", [&] { p->setUsingB (false); }, {} },
        { "COPY", [&] { p->copyCurrentToOther(); }, { 1 } },
        { "A/B into B after COPY", [&] { p->setUsingB (true); }, { 1 } },
    };

    for (const auto& s : steps)
    {
        reports.programs.clear();
        s.action();
        EXPECT_EQ (reports.programs, s.told) << s.what;
    }

    load (*p, openAirWithWidth33 (registry)); // "Open Air" in A, no other slot
    reports.programs.clear();
    p->setUsingB (true);
    EXPECT_EQ (reports.programs, std::vector<int> { 6 }) << "A/B right after a load";
    EXPECT_TRUE (onyx::test::ProcessorProbe::isReopening (*p));

    const auto restored = valuesOf (*p);
    p->setCurrentProgram (0); // the host's stale echo
    landWhateverWaits (*p);
    expectValues (*p, restored, "after the host's echo");
    EXPECT_EQ (p->getCurrentProgram(), 6);
}

// A host that saves on a worker thread while its UI thread is inside one of our notifications,
// waiting for that worker: the save must not wait for the notifying operation.
class SavingHost : public juce::AudioProcessorListener
{
public:
    explicit SavingHost (OnyxSummingAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~SavingHost() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { saveOnWorker(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { saveOnWorker(); }

    int saves = 0;
    int stalls = 0;

private:
    void saveOnWorker()
    {
        auto worker = std::async (std::launch::async, [this] {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
        });

        if (worker.wait_for (std::chrono::seconds (5)) == std::future_status::ready)
            ++saves;
        else
            ++stalls; // the future's destructor still waits: the test ends slowly, not hung
    }

    OnyxSummingAudioProcessor& processor;
};

TEST_F (State, NoLockIsHeldWhileTheHostIsNotified)
{
    auto p = make();
    const auto block = [&] {
        auto source = make();
        setParam (*source, "mix", 20.0f);
        return save (*source);
    }();

    SavingHost host (*p);

    struct Step
    {
        const char* what;
        std::function<void()> action;
    };
    const Step steps[] = {
        { "a program", [&] { p->setCurrentProgram (3); } },
        { "a state load", [&] { load (*p, block); } },
        { "switching to B", [&] { p->setUsingB (true); } },
        { "switching back to A", [&] { p->setUsingB (false); } },
        { "COPY", [&] { p->copyCurrentToOther(); } },
        { "a group", [&] { p->setGroup (4); } },
        { "a mode", [&] { p->setMode (1); } },
    };

    for (const auto& s : steps)
    {
        const auto before = host.saves;
        s.action();
        EXPECT_GT (host.saves, before) << s.what << ": the host was not notified";
        EXPECT_EQ (host.stalls, 0) << s.what;
    }
}
} // namespace

TEST_F (State, AStateWithAnAttributeTheTreeReaderWouldDecodeIsRefused)
{
    // The framework's tree reader decodes an attribute named "base64:..." into a block of the
    // size its value names: "-1." asks for all of memory, "1000000000." for a gigabyte.
    const char* states[] = {
        "<OnyxSummingState><x base64:a=\"-1.\"/></OnyxSummingState>",
        "<OnyxSummingState mode=\"bus\"><x base64:a=\"1000000000.\"/></OnyxSummingState>",
        "<OnyxSummingState mode=\"bus\"><x base64:a=\"1000000000.\" base64:b=\"1000000000.\"/><y base64:a=\"1000000000.\"/>"
        "<z base64:a=\"1000000000.\"/></OnyxSummingState>",
        "<OnyxSummingState mode=\"bus\" base64:label=\"3.AAAA\"/>",
        "<OnyxSummingState mode=\"bus\"><PARAMETERS><PARAM id=\"push\" base64:value=\"8.AAAAAAAAAAA\"/></PARAMETERS></OnyxSummingState>",
    };

    std::vector<HostileState> hostile;

    for (const auto* text : states)
        hostile.push_back ({ text, blockFromText (text) });

    expectEachLoadChangesNothing (hostile); // loads as a damaged state does: nothing changes
}

TEST_F (State, LabelsAndNamesThatAreNotUnicodeTextRoundTripWithEverySetting)
{
    const juce::String replacement = juce::String::charToString (0xFFFD);

    struct Case
    {
        const char* what;
        std::string bytes;     // as the rename field or the preset name hands them over
        juce::String expected; // what the instance keeps, saves and restores
    };
    const Case cases[] = {
        { "a lone high surrogate (CESU-8)", "A\xed\xa0\x80"
                                            "B",
          "A" + replacement + "B" },
        { "a lone low surrogate", "\xed\xbf\xbf", replacement },
        { "a surrogate pair as CESU-8", "x\xed\xa0\xbd\xed\xb8\x80", "x" + replacement + replacement },
        { "just past U+10FFFF", "\xf4\x90\x80\x80 end", replacement + " end" },
        { "far past U+10FFFF", "\xf7\xbf\xbf\xbf", replacement },
        { "valid text stays as it is", "Caf\xc3\xa9 \xf0\x9f\x8e\x9b", juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\x9b") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Registry sourceRegistry;
        OnyxSummingAudioProcessor source (sourceRegistry);
        source.setMode (1);
        source.setGroup (4);
        setParam (source, "push", 40.0f);
        source.setCurrentProgram (2);
        setParam (source, "tone", 12.5f);
        source.copyCurrentToOther();
        sourceRegistry.renameSlot (sourceRegistry.readHandle (source.getSlotIndex()), c.bytes.c_str()); // the rack's rename
        source.setSettingsName (juce::String (juce::CharPointer_UTF8 (c.bytes.c_str())));

        EXPECT_EQ (source.getLabel(), c.expected);
        EXPECT_EQ (source.getSettingsName(), c.expected);
        EXPECT_EQ (Registry::readSlotName (sourceRegistry.slotRecord (source.getSlotIndex())), c.expected.toStdString());

        // The host's track name enters as UTF-16 from the VST3 wrapper: made valid too.
        juce::AudioProcessor::TrackProperties track;
        track.name = c.expected == replacement ? juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (u"\xdc00"))) : c.expected;
        source.updateTrackProperties (track);
        EXPECT_EQ (source.getHostTrackName(), c.expected == replacement ? replacement : c.expected);

        const auto block = save (source);
        const auto* bytes = static_cast<const char*> (block.getData());
        EXPECT_TRUE (tessel::files::isAcceptedXml (std::string_view (bytes + 8, block.getSize() - 9)));

        Registry targetRegistry;
        OnyxSummingAudioProcessor target (targetRegistry);
        load (target, block);

        EXPECT_EQ (target.getMode(), 1);
        EXPECT_EQ (target.getGroup(), 4);
        EXPECT_EQ (target.getLabel(), c.expected);
        EXPECT_EQ (target.getSettingsName(), c.expected);
        EXPECT_EQ (target.getCurrentProgram(), 2);
        EXPECT_NEAR (raw (target, "push"), raw (source, "push"), 1e-4f);
        EXPECT_NEAR (raw (target, "tone"), 12.5f, 1e-4f);
        EXPECT_TRUE (target.hasOtherSlot());
        EXPECT_EQ (save (target), block);
    }
}

// The instance never saves a label or settings name that is not Unicode text, but a state made
// or damaged by hand can hold one as references: the framework reads them as such characters
// (a surrogate, a value past U+10FFFF), and the state loads with U+FFFD for each.
TEST_F (State, ReferencesToCharactersThatAreNotUnicodeTextLoadAsReplacementCharacters)
{
    const auto replacement = juce::String::charToString (0xFFFD);

    struct Case
    {
        const char* reference;
        bool taken; // false: the whole state is refused, as a damaged one
    };
    const Case cases[] = {
        { "&#55344;", true },   // a lone high surrogate
        { "&#xDC00;", true },   // a lone low surrogate
        { "&#1114112;", true }, // just past U+10FFFF
        { "&#x3FFFFF;", true }, // the largest the framework's writer keeps
        { "&#4194304;", false },
    };

    for (const auto& c : cases)
    {
        auto p = make();
        p->setSettingsName (juce::String ("Before"));
        const auto before = p->getLabel();
        const auto text = std::string ("<OnyxSummingState group=\"4\" label=\"A") + c.reference + "B\" settingsName=\"" + c.reference + "\"/>";
        load (*p, blockFromText (text.c_str()));

        EXPECT_EQ (p->getGroup(), c.taken ? 4 : 1) << c.reference;
        EXPECT_EQ (p->getLabel(), c.taken ? "A" + replacement + "B" : before) << c.reference;
        EXPECT_EQ (p->getSettingsName(), c.taken ? replacement : juce::String ("Before")) << c.reference;
    }
}

namespace
{
// Attributes with distinct names, `perElement` to an element, `total` in all: as many as fit in a
// few megabytes when names are four letters long.
std::string elementsWithAttributes (int total, int perElement)
{
    std::string text;

    for (int i = 0; i < total; i += perElement)
    {
        text += "<x";

        for (int j = i; j < std::min (total, i + perElement); ++j)
        {
            text += ' ';

            for (int k = j, letters = 0; letters < 4; ++letters, k /= 52)
                text += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[k % 52];

            text += "=\"\"";
        }

        text += "/>";
    }

    return text;
}

// Empty elements with distinct names of four letters.
std::string distinctElements (int count)
{
    std::string text;

    for (int i = 0; i < count; ++i)
    {
        text += "<x";

        for (int k = i, letters = 0; letters < 4; ++letters, k /= 52)
            text += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[k % 52];

        text += "/>";
    }

    return text;
}
} // namespace

TEST_F (State, StatesWithFarMoreAttributesOrElementsThanOursAreRefusedInBoundedTime)
{
    // An A/B slot of 105,000 attributes on one element (1 MB), which every later save would
    // write again attribute by attribute; 391,000 distinct attribute names (3 MB), each of which
    // the framework's reader files in its sorted pool of names; and 400,000 distinct element
    // names (3 MB), which its tree reader files there too.
    auto oneElement = elementsWithAttributes (105000, 105000);
    oneElement.replace (0, 2, "<PARAMETERS");
    const std::string states[] = {
        "<OnyxSummingState mode=\"bus\"><AB_OTHER usingB=\"0\">" + oneElement + "</AB_OTHER></OnyxSummingState>",
        "<OnyxSummingState mode=\"bus\">" + elementsWithAttributes (391000, 50) + "</OnyxSummingState>",
        "<OnyxSummingState mode=\"bus\"><AB_OTHER usingB=\"0\"><PARAMETERS>" + distinctElements (400000)
            + "</PARAMETERS></AB_OTHER></OnyxSummingState>",
    };

    std::vector<HostileState> hostile;

    for (const auto& text : states)
        hostile.push_back ({ text.substr (0, 60) + " (" + std::to_string (text.size()) + " bytes)", blockFromText (text.c_str()) });

    expectEachLoadChangesNothing (hostile);
}

TEST_F (State, TheOtherSlotKeepsOnlyOurOwnParameters)
{
    // Elements of others fill the slot as far as the gate lets them.
    std::string children;

    for (int i = 0; i < 4000; ++i)
        children += "<x/>";

    const auto text = "<OnyxSummingState mode=\"bus\"><PARAMETERS><PARAM id=\"push\" value=\"40\"/></PARAMETERS>"
                      "<AB_OTHER usingB=\"0\"><PARAMETERS junk=\"1\"><PARAM id=\"push\" value=\"70\" extra=\"x\"/>"
                      "<PARAM id=\"push\" value=\"10\"/><PARAM id=\"nope\" value=\"1\"/><PARAM id=\"tone\" value=\"3.5\"/>"
                      + children + "</PARAMETERS></AB_OTHER></OnyxSummingState>";
    auto p = make();
    load (*p, blockFromText (text.c_str()));
    EXPECT_EQ (p->getMode(), 1);
    EXPECT_NEAR (raw (*p, "push"), 40.0f, 1e-4f);
    ASSERT_TRUE (p->hasOtherSlot());

    // What is saved of the other slot: one parameter of ours per id, its id and value alone.
    const auto xml = savedXml (*p);
    const auto* other = xml->getChildByName ("AB_OTHER") != nullptr ? xml->getChildByName ("AB_OTHER")->getChildByName ("PARAMETERS") : nullptr;
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (other->getNumAttributes(), 0);
    EXPECT_LE (other->getNumChildElements(), onyx::kNumParameters);
    juce::StringArray ids;

    for (const auto* param : other->getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        const auto known = std::any_of (onyx::kParameterTable.begin(), onyx::kParameterTable.end(),
                                        [&id] (const auto& spec) { return id == spec.id; });

        if (param->getTagName() != "PARAM" || param->getNumAttributes() != 2 || ! param->hasAttribute ("value")
            || ! known || ids.contains (id))
        {
            ADD_FAILURE() << "kept: " << param->getTagName() << " \"" << id << "\" with " << param->getNumAttributes() << " attributes";
            break;
        }

        ids.add (id);
    }

    EXPECT_TRUE (ids.contains ("push"));
    EXPECT_TRUE (ids.contains ("tone"));

    // The first of a repeated id counts, as a switch always read it.
    p->setUsingB (true);
    EXPECT_NEAR (raw (*p, "push"), 70.0f, 1e-4f);
    EXPECT_NEAR (raw (*p, "tone"), 3.5f, 1e-4f);
}
