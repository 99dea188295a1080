/*
 * Checks how tessel::BoolParam is expected to behave. Any float sent to setValue snaps to 0 or 1
 * at a 0.5 threshold, text parsing accepts a small set of words after trimming, and getText is cut
 * to a maximum length. The parameter reports itself as a two-step boolean, attributes can replace
 * both text conversions, and an overridden valueChanged hears the snapped state on each set.
 */
#include "engine/BoolParam.h"

#include <gtest/gtest.h>

namespace
{
// Every test builds its own parameter with the same ID "sw", version 1, so no state is shared
// between cases.
tessel::BoolParam makeSwitch (bool defaultState = false)
{
    return tessel::BoolParam (juce::ParameterID { "sw", 1 }, "Switch", defaultState);
}

TEST (BoolParam, StoresOnlyZeroOrOne)
{
    struct Case
    {
        float sent;
        float stored;
    };
    // The threshold is inclusive at 0.5: nextafter (0.5f, 0.0f) is the largest float below 0.5 and
    // stores 0. Values outside 0..1, such as 1.7 and -3, snap to 1 and 0 rather than being kept or
    // clamped to a fraction.
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 0.5f, 1.0f },
        { std::nextafter (0.5f, 0.0f), 0.0f },
        { 0.49f, 0.0f },
        { 1.7f, 1.0f },
        { -3.0f, 0.0f },
        { 1.0f, 1.0f },
        { 0.75f, 1.0f },
    };

    auto p = makeSwitch();

    for (const auto& c : cases)
    {
        p.setValue (c.sent);
        EXPECT_EQ (p.getValue(), c.stored) << "sent " << c.sent;
        EXPECT_EQ (p.get(), c.stored == 1.0f);
    }
}

TEST (BoolParam, ValueForText)
{
    struct Case
    {
        const char* text;
        float value;
    };
    // Only whole words count after the outer whitespace is trimmed. "onn" and "o n" fail, "2" is 0
    // because only "1" is accepted among the digits, and the empty string is 0.
    const Case cases[] = {
        { "true", 1 },
        { "TRUE", 1 },
        { "yes", 1 },
        { "Yes", 1 },
        { "on", 1 },
        { "  On  ", 1 },
        { "1", 1 },
        { "t", 1 },
        { "Y", 1 },
        { "\tyes\n", 1 },
        { "Off", 0 },
        { "no", 0 },
        { "0", 0 },
        { "2", 0 },
        { "", 0 },
        { "false", 0 },
        { "onn", 0 },
        { "o n", 0 },
    };

    auto p = makeSwitch();

    for (const auto& c : cases)
        EXPECT_EQ (p.getValueForText (c.text), c.value) << "'" << c.text << "'";
}

TEST (BoolParam, TextIsCutToTheMaximumLength)
{
    struct Case
    {
        float value;
        int maxLength;
        const char* text;
    };
    // A maxLength of 0 means no cut, so 0 gives "Off". The value 0.6 gives "On" and 0.4 gives
    // "Off", through the same 0.5 threshold as setValue.
    const Case cases[] = {
        { 1.0f, 2, "On" },
        { 0.0f, 2, "Of" },
        { 0.0f, 0, "Off" },
        { 0.0f, 100, "Off" },
        { 1.0f, 1, "O" },
        { 0.6f, 0, "On" },
        { 0.4f, 0, "Off" },
    };

    auto p = makeSwitch();

    for (const auto& c : cases)
        EXPECT_EQ (p.getText (c.value, c.maxLength), juce::String (c.text)) << c.value << " / " << c.maxLength;
}

TEST (BoolParam, ReportsItselfAsABooleanWithItsDefault)
{
    auto off = makeSwitch (false);
    auto on = makeSwitch (true);

    EXPECT_EQ (off.getDefaultValue(), 0.0f);
    EXPECT_EQ (on.getDefaultValue(), 1.0f);
    EXPECT_EQ (on.getValue(), 1.0f);
    EXPECT_EQ (off.getNumSteps(), 2);
    EXPECT_TRUE (off.isDiscrete());
    EXPECT_TRUE (off.isBoolean());
    EXPECT_EQ (off.getNormalisableRange().interval, 1.0f);
}

TEST (BoolParam, AttributesReplaceTheTextConversions)
{
    // Custom lambdas replace the built-in words entirely, so "on" no longer parses as true and
    // only "go" does.
    tessel::BoolParam p (juce::ParameterID { "sw", 1 }, "Switch", false,
                         juce::AudioParameterBoolAttributes()
                             .withStringFromValueFunction ([] (bool b, int) { return b ? "Engaged" : "Idle"; })
                             .withValueFromStringFunction ([] (const juce::String& t) { return t == "go"; }));

    EXPECT_EQ (p.getText (1.0f, 0), "Engaged");
    // The length cut still applies to the custom text: "Engaged" cut to 3 is "Eng".
    EXPECT_EQ (p.getText (1.0f, 3), "Eng");
    EXPECT_EQ (p.getValueForText ("go"), 1.0f);
    EXPECT_EQ (p.getValueForText ("on"), 0.0f);
}

// Records each state passed to valueChanged, in the order of the calls.
struct CountingSwitch : tessel::BoolParam
{
    CountingSwitch() : tessel::BoolParam (juce::ParameterID { "sw", 1 }, "Switch", false) {}
    void valueChanged (bool state) override { states.push_back (state); }
    std::vector<bool> states;
};

TEST (BoolParam, ValueChangedHearsEverySetWithTheSnappedState)
{
    CountingSwitch p;
    p.setValue (0.9f);
    p.setValue (0.1f);
    // 0.5 snaps to true, and each of the three sets produces exactly one call.
    p.setValue (0.5f);
    EXPECT_EQ (p.states, (std::vector<bool> { true, false, true }));
}
} // namespace
