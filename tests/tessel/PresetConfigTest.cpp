/*
 * Tests how the preset configuration built for the summing processor turns processor parameters
 * into preset data and back. It checks which ids are stored and in what order, and that capturing
 * then applying leaves every stored value bit-identical and writes the same text again. It also
 * covers how apply clamps values, snaps them to the grid, ignores excluded, unknown and repeated
 * ids, and resets missing ones to their defaults, and the order in which the load hooks run. The
 * fixture owns one processor and a config made from it, so each test starts from a newly built
 * processor. The last test writes files into a temporary folder and loads them into a second
 * processor to count state changes.
 */
#include "TesselTestSupport.h"

#include "editor/views/OnyxPresetConfig.h"
#include "engine/PluginProcessor.h"
#include "files/AtomicWrite.h"
#include "tessel/presets/PresetFormat.h"
#include "tessel/presets/PresetNames.h"
#include "tessel/presets/PresetStore.h"

#include <cstring>

using namespace tessel::presets;
using tessel::test::TempFolder;
using tessel::test::writeBytes;

namespace
{
// The fifteen ids that collectPresetParameters is expected to return, in the processor's order.
// Tests compare whole lists against it and walk it by index, so its order matters.
const std::vector<std::string> kBusIds { "allsat", "mix", "eq_low", "eq_lowmid", "eq_highmid",
                                         "eq_air", "push", "flood", "space", "width",
                                         "busout", "eq_on", "push_on", "space_on", "width_on" };

class PresetConfigTest : public ::testing::Test
{
protected:
    // The pointer from the parameter tree is dereferenced as it comes, so every id passed here
    // must name an existing parameter.
    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }

    // Values are read in normalised 0..1 form, which is the scale preset data holds.
    float valueOf (const char* id) { return param (id).getValue(); }

    // Uses the notifying setter, so any listeners attached to the parameter see the change.
    void set (const char* id, float normalised) { param (id).setValueNotifyingHost (normalised); }

    // The counter is expected to rise by one for each applied load and not at all for a save.
    int counter() const { return processor.stateChangeCounter.load(); }

    OnyxSummingAudioProcessor processor;
    // Built from processor in the member initialiser, so processor must stay declared above it:
    // members are constructed in declaration order.
    PresetConfig config = onyx::makePresetConfig (processor);
};

// Compares floats by their exact bit pattern. A round trip that moves a value by one ulp, or turns
// -0 into +0, fails where == might pass.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits = 0;
    // memcpy copies the four bytes without the aliasing trouble of a pointer cast.
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}
}

TEST_F (PresetConfigTest, TheProductStoresItsBusParametersInProcessorOrder)
{
    // The five Channel and bypass ids in excludedParameterIds are what keep the stored list down
    // to the bus ids below.
    EXPECT_EQ (config.productCode, "Onx1");
    EXPECT_EQ (config.productName, "Onyx Summing");
    EXPECT_EQ (config.excludedParameterIds, (std::vector<std::string> { "tone", "mute", "trim", "comp", "bypass" }));
    EXPECT_TRUE (config.folders.empty());

    std::vector<std::string> ids;
    for (auto* p : collectPresetParameters (config))
        ids.push_back (p->getParameterID().toStdString());
    EXPECT_EQ (ids, kBusIds);

    // Capture records the product code and one value per stored parameter; this config adds no
    // extras.
    const auto captured = capturePreset (config, "Snapshot");
    EXPECT_EQ (captured.product, "Onx1");
    EXPECT_EQ (captured.params.size(), kBusIds.size());
    EXPECT_TRUE (captured.extras.empty());
}

TEST_F (PresetConfigTest, CaptureThenApplyChangesNothing)
{
    // Values in mid-range and at both ends of the range, so the bitwise check below covers the
    // limits as well as ordinary values.
    set ("mix", 0.373f);
    set ("eq_low", 0.71f);
    set ("busout", 0.123456f);
    set ("flood", 1.0f);
    set ("eq_on", 0.0f);

    // before holds the values as the parameters stored them after set, so any snapping that set
    // does is already included.
    std::vector<std::uint32_t> before;
    for (const auto& id : kBusIds)
        before.push_back (bitsOf (valueOf (id.c_str())));

    const auto captured = capturePreset (config, "Same");
    // Applying what was just captured must write each value back unchanged, down to the last bit.
    applyPresetValues (config, captured);

    for (size_t i = 0; i < kBusIds.size(); ++i)
        EXPECT_EQ (bitsOf (valueOf (kBusIds[i].c_str())), before[i]) << kBusIds[i];

    // ...and saving the loaded state again writes the same bytes.
    std::string first, second;
    // The second text comes from a fresh capture taken after apply. Equal bytes show that writing
    // is deterministic and that apply left nothing a capture would see differently.
    ASSERT_TRUE (writePresetText (captured, first).ok());
    ASSERT_TRUE (writePresetText (capturePreset (config, "Same"), second).ok());
    EXPECT_EQ (first, second);
}

TEST_F (PresetConfigTest, ApplyDefaultsClampsAndLeavesChannelAndBypassAlone)
{
    set ("allsat", 0.9f); // not in the preset: back to its default
    set ("tone", 0.8f);   // Channel parameters and bypass are never touched
    set ("trim", 0.1f);
    set ("mute", 1.0f);
    set ("comp", 0.3f);
    set ("bypass", 1.0f);

    // Built by hand so it can hold cases a capture never produces: out-of-range, excluded, unknown
    // and repeated ids.
    PresetData data;
    data.product = "Onx1";
    data.name = "Edges";
    data.params = { { "mix", 1.5f },     // clamped to 1
                    { "push", -0.25f },  // clamped to 0
                    { "flood", 0.6f },   // a switch snaps it to on
                    { "tone", 0.0f },    // excluded: ignored
                    { "bypass", 0.0f },  // the bypass: ignored
                    { "unknown", 0.5f }, // not a parameter: ignored
                    { "width", 0.25f },
                    { "width", 0.75f } }; // a second entry for an id does not count

    applyPresetValues (config, data);

    EXPECT_EQ (valueOf ("allsat"), param ("allsat").getDefaultValue());
    EXPECT_EQ (valueOf ("mix"), 1.0f);
    EXPECT_EQ (valueOf ("push"), 0.0f);
    EXPECT_EQ (valueOf ("flood"), 1.0f);
    // A tolerance is used because apply passes the value through the parameter's own grid.
    EXPECT_NEAR (valueOf ("width"), 0.25f, 1e-6f);
    // The untouched parameters get a looser tolerance because set itself may move them to the
    // nearest step.
    EXPECT_NEAR (valueOf ("tone"), 0.8f, 1e-3f);
    EXPECT_NEAR (valueOf ("trim"), 0.1f, 1e-3f);
    EXPECT_NEAR (valueOf ("comp"), 0.3f, 1e-3f);
    EXPECT_EQ (valueOf ("mute"), 1.0f);
    EXPECT_EQ (valueOf ("bypass"), 1.0f);
}

TEST_F (PresetConfigTest, SkipHookAndLoadOrder)
{
    std::vector<std::string> calls;
    float mixSeenAfterApply = -1.0f;

    // With space skipped, apply leaves it at 0.4 even though the data holds 0.9.
    config.skipParameter = [] (const std::string& id) { return id == "space"; };
    config.beforeApply = [&] { calls.push_back ("before"); };
    config.readExtras = [&] (const PresetData&) { calls.push_back ("extras"); };
    // The default afterApply is moved out and called from the replacement, so its effect stays.
    // The counter check below expects the load to be counted with the wrapper in place.
    auto countLoad = std::move (config.afterApply);
    config.afterApply = [&, countLoad] {
        calls.push_back ("after");
        // Reading mix inside the hook shows whether the values are already set when afterApply
        // runs.
        mixSeenAfterApply = valueOf ("mix");
        countLoad();
    };

    set ("space", 0.4f);
    PresetData data;
    data.params = { { "mix", 0.25f }, { "space", 0.9f } };

    applyLoadedPreset (config, data);

    // The hooks must run beforeApply first, then readExtras, then afterApply, and each exactly
    // once.
    EXPECT_EQ (calls, (std::vector<std::string> { "before", "extras", "after" }));
    EXPECT_NEAR (mixSeenAfterApply, 0.25f, 1e-6f);
    EXPECT_NEAR (valueOf ("space"), 0.4f, 1e-3f);
    EXPECT_EQ (counter(), 1);
}

TEST_F (PresetConfigTest, RoundTripSnapsToTheParameterGrid)
{
    auto& flood = param ("flood");
    // flood is a switch: 0.6 snaps up to 1 and 0.4 snaps down to 0.
    EXPECT_EQ (roundTripNormalised (flood, 0.6f), 1.0f);
    EXPECT_EQ (roundTripNormalised (flood, 0.4f), 0.0f);

    auto& mix = param ("mix"); // 0..100 in steps of 0.1
    // 0.37349 on a 0..100 range is 37.349, the nearest 0.1 step is 37.3, and that maps back to
    // 0.373.
    EXPECT_NEAR (roundTripNormalised (mix, 0.37349f), 0.373f, 1e-6f);
}

//==============================================================================
TEST_F (PresetConfigTest, SaveListLoadOnAnotherInstanceCountsOneStateChange)
{
    TempFolder folder;
    // The store sees only the one temporary folder, so listing and loading find just the files
    // this test writes.
    const PresetStore store { config.productCode, { folder.path.string() } };

    set ("mix", 0.5f);
    set ("eq_air", 0.8f);
    set ("width_on", 0.0f);

    std::string text;
    ASSERT_TRUE (writePresetText (capturePreset (config, "Wide Air"), text).ok());
    // The file name comes from presetFileStem for the preset's name plus the .tspreset extension.
    ASSERT_TRUE (tessel::files::writeFileAtomically ((folder.path / (presetFileStem ("Wide Air") + ".tspreset")).string(),
                                                     text));
    std::string broken;
    ASSERT_TRUE (writePresetText (capturePreset (config, "Broken"), broken).ok());
    // The flipped bit sits near the end of the text, and the listing below shows the header still
    // reads.
    broken[broken.size() - 2] = static_cast<char> (broken[broken.size() - 2] ^ 0x01); // the hash no longer fits
    writeBytes (folder.path / "Broken.tspreset", broken);

    // A second processor with its own config stands in for another plugin instance loading the
    // same file.
    OnyxSummingAudioProcessor other;
    auto otherConfig = onyx::makePresetConfig (other);
    const auto startCount = other.stateChangeCounter.load();

    // A damaged file fails before any value is set: no state change.
    PresetData loaded;
    // damaged comes back from loadPreset itself, so nothing is applied and the other counter
    // cannot move.
    EXPECT_EQ (store.loadPreset ((folder.path / "Broken.tspreset").string(), loaded).code, ResultCode::damaged);
    EXPECT_EQ (other.stateChangeCounter.load(), startCount);

    const auto list = store.listPresets();
    ASSERT_EQ (list.size(), 2u); // the broken file's header is intact, so it lists
    // Indexing at 1 relies on the store listing Broken before Wide Air.
    ASSERT_EQ (list[1].name, "Wide Air");

    const auto result = store.loadPreset (list[1].path, loaded);
    ASSERT_EQ (result.code, ResultCode::success) << result.message;
    applyLoadedPreset (otherConfig, loaded);

    // One applied load counts exactly one state change, even though all fifteen parameters were
    // set.
    EXPECT_EQ (other.stateChangeCounter.load(), startCount + 1);

    // Bitwise equality across the two instances shows the file text carries each value exactly.
    for (const auto& id : kBusIds)
        EXPECT_EQ (bitsOf (other.parameters.getParameter (id)->getValue()), bitsOf (valueOf (id.c_str()))) << id;
}
