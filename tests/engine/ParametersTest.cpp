/*
 * Pins the processor's parameter layout and value grid against a fixed table. The fixture builds
 * one processor on its own registry. The layout test walks the host-ordered parameter list beside
 * kExpectedLayout row by row, checking id, name, label, version hint, linear range, step and
 * default, and that switches and continuous controls use different parameter classes. Further
 * tests check that the bypass parameter is the one handed to the host, that set values land on
 * their step grid or range edge, and that the EQ band and module switch id helpers map indices to
 * the expected ids.
 */
#include "engine/Parameters.h"
#include "engine/BoolParam.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One expected parameter. A switch row has range 0 to 1 with step 1, and its default of 0 or 1 is
// the off or on state.
struct ParamRow
{
    const char* id;
    const char* name;
    bool isSwitch;
    float min, max, step, defaultValue;
    const char* label;
};

// What a host and every preset file rely on: ids, names, ranges, grid, defaults and order.
const ParamRow kExpectedLayout[] = {
    { "tone", "Tone", false, 0, 100, 0.1f, 25, "%" },
    { "mute", "Mute", true, 0, 1, 1, 0, "" },
    { "trim", "Output Trim", false, -12, 12, 0.1f, 0, "dB" },
    { "comp", "Comp", false, 0, 100, 0.1f, 0, "%" },
    { "allsat", "All Saturation", false, 0, 200, 1, 100, "%" },
    { "mix", "Mix", false, 0, 100, 0.1f, 100, "%" },
    { "eq_low", "EQ Low 45 Hz", false, -6, 6, 0.05f, 0, "dB" },
    { "eq_lowmid", "EQ Low Mids 550 Hz", false, -6, 6, 0.05f, 0, "dB" },
    { "eq_highmid", "EQ High Mids 3 kHz", false, -6, 6, 0.05f, 0, "dB" },
    { "eq_air", "EQ Air 22 kHz", false, -6, 6, 0.05f, 0, "dB" },
    { "push", "Push", false, 0, 100, 0.1f, 0, "%" },
    { "flood", "Flood", true, 0, 1, 1, 0, "" },
    { "space", "Space", false, 0, 100, 0.1f, 0, "%" },
    { "width", "Width", false, 0, 100, 0.1f, 0, "%" },
    { "busout", "Bus Output", false, -12, 12, 0.1f, 0, "dB" },
    { "eq_on", "EQ On", true, 0, 1, 1, 1, "" },
    { "push_on", "Push On", true, 0, 1, 1, 1, "" },
    { "space_on", "Space On", true, 0, 1, 1, 1, "" },
    { "width_on", "Width On", true, 0, 1, 1, 1, "" },
    { "bypass", "Bypass", true, 0, 1, 1, 0, "" },
};

// Members are built in declaration order, so the registry exists before the processor that takes
// it and outlives it at teardown.
class Parameters : public ::testing::Test
{
protected:
    onyx::group::Registry registry;
    OnyxSummingAudioProcessor processor { registry };
};

TEST_F (Parameters, LayoutIsTheTableInHostOrder)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), (int) std::size (kExpectedLayout));
    ASSERT_EQ (params.size(), onyx::kNumParameters);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = kExpectedLayout[i];
        SCOPED_TRACE (row.id);

        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        // 100 is the maximum string length passed in, long enough that no expected name comes back
        // shortened.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getVersionHint(), onyx::kParameterVersionHint);
        EXPECT_TRUE (p->isAutomatable());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.min);
        EXPECT_FLOAT_EQ (range.end, row.max);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        // Both the stored default and the current value, mapped back from 0..1, must equal the
        // table default, so a fresh instance starts at its defaults.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), row.defaultValue);

        if (row.isSwitch)
            EXPECT_NE (dynamic_cast<tessel::BoolParam*> (p), nullptr);
        else
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
    }
}

TEST_F (Parameters, BypassIsTheHostBypassParameter)
{
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, processor.parameters.getParameter ("bypass"));
    EXPECT_EQ (bypass, processor.getParameters().getLast());
}

TEST_F (Parameters, ValuesSnapToTheirGrid)
{
    struct Case
    {
        const char* id;
        float asked;
        float stored;
    };
    // Each value snaps to the nearest multiple of its step, or to the range edge. eq_air has step
    // 0.05, so 2.93 lies 0.03 above 2.90 and 0.02 below 2.95 and becomes 2.95. Trim -40 is below
    // -12 and becomes -12.
    const Case cases[] = {
        { "allsat", 137.4f, 137.0f },
        { "allsat", 137.6f, 138.0f },
        { "eq_low", 1.01f, 1.0f },
        { "eq_air", -2.976f, -3.0f },
        { "eq_air", 2.93f, 2.95f },
        { "eq_highmid", 6.2f, 6.0f },
        { "tone", 33.333f, 33.3f },
        { "trim", -3.04f, -3.0f },
        { "comp", 0.06f, 0.1f },
        { "mix", 99.96f, 100.0f },
        { "push", 12.34f, 12.3f },
        { "space", 50.05f, 50.1f },
        { "width", 0.04f, 0.0f },
        { "busout", 11.99f, 12.0f },
        { "trim", -40.0f, -12.0f },
    };

    for (const auto& c : cases)
    {
        auto* p = processor.parameters.getParameter (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        p->setValueNotifyingHost (p->convertTo0to1 (c.asked));
        // Reading the raw value shows that the snapped value is what reaches storage, not only
        // what is displayed.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.stored, 1.0e-4f) << c.id << " asked " << c.asked;
    }
}

TEST (ParameterIds, EqBandIdsClampTheIndex)
{
    struct Case
    {
        int index;
        const char* id;
    };
    // Indices below 0 give the lowest band and indices above 3 give the highest.
    const Case cases[] = { { -3, "eq_low" }, { 0, "eq_low" }, { 1, "eq_lowmid" }, { 2, "eq_highmid" }, { 3, "eq_air" }, { 9, "eq_air" } };

    for (const auto& c : cases)
        EXPECT_EQ (onyx::eqBandParameterId (c.index), c.id) << c.index;
}

TEST (ParameterIds, ModuleSwitchIdsFollowTheirTable)
{
    const char* expected[] = { "eq_on", "push_on", "space_on", "width_on" };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (onyx::moduleSwitchParameterId (i), expected[i]);
}
} // namespace
