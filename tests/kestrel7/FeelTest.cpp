/*
 * Tests the plain functions behind a slider's feel. applySnap pulls a value to a detent or a snap
 * grid, and nextGridIndex picks the neighbouring grid index in a direction. stepOnGrid steps on a
 * linear, logarithmic or proportional grid and clamps the result to the range. The host flag
 * chooses the fine and reset modifiers. Two helpers build Feel values for the table-driven cases,
 * and each case names the rule it pins down.
 */
#include "kestrel7/ui/Feel.h"
#include "kestrel7/ui/GestureModifiers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>

using kestrel7::ui::Feel;

namespace
{
// Sets only the snap and detent fields; all the others keep their defaults, the proportional grid
// among them.
Feel snapFeel (double interval, double threshold, double detent, double radius)
{
    Feel feel;
    feel.snapInterval = interval;
    feel.snapThreshold = threshold;
    feel.detentValue = detent;
    feel.detentRadius = radius;
    return feel;
}

// The kind is a plain int, so the table can also pass a kind outside the enum, such as 7.
Feel gridFeel (int kind, double step, double fineStep = 0.01, double origin = 0.0)
{
    Feel feel;
    feel.gridKind = kind;
    feel.step = step;
    feel.fineStep = fineStep;
    feel.origin = origin;
    return feel;
}
} // namespace

TEST (Feel, DefaultsAreAProportionalTwentiethWithoutSnapping)
{
    const Feel feel;
    EXPECT_EQ (feel.gridKind, Feel::proportional);
    EXPECT_EQ (feel.step, 0.05);
    EXPECT_EQ (feel.fineStep, 0.01);
    EXPECT_EQ (feel.snapInterval, 0.0);
    EXPECT_TRUE (feel.resetOnDoubleClick);
    EXPECT_EQ (kestrel7::ui::applySnap (0.96, feel), 0.96);
}

TEST (Feel, ApplySnap)
{
    struct Case
    {
        const char* what;
        Feel feel;
        double value;
        double expected;
    };
    // The detent is tried first and wins within detentRadius, edge included, even over a nearer
    // snap point. For example, 0.2 goes to the detent at 0.4 rather than snapping to 0. Otherwise
    // a value within snapThreshold of a multiple of snapInterval snaps to it, edge included, with
    // halves going away from zero. An interval of zero or below turns off both snapping and the
    // detent.
    const Case cases[] = {
        { "detent pulls", snapFeel (1.0, 0.15, 0.0, 0.35), 0.3, 0.0 },
        { "near a snap point", snapFeel (1.0, 0.15, 0.0, 0.35), 2.1, 2.0 },
        { "beyond the threshold", snapFeel (1.0, 0.15, 0.0, 0.35), 2.2, 2.2 },
        { "negative, between points", snapFeel (1.0, 0.15, 0.0, 0.35), -0.5, -0.5 },
        { "negative near a point", snapFeel (1.0, 0.15, 0.0, 0.35), -1.9, -2.0 },
        { "detent before snap point", snapFeel (1.0, 0.25, 0.4, 0.3), 0.2, 0.4 },
        { "detent edge is inside", snapFeel (1.0, 0.0, 0.5, 0.25), 0.75, 0.5 },
        { "no detent radius", snapFeel (1.0, 0.25, 0.4, 0.0), 0.2, 0.0 },
        { "half rounds away from zero", snapFeel (1.0, 0.5, 0.0, 0.0), 2.5, 3.0 },
        { "negative half rounds away from zero", snapFeel (1.0, 0.5, 0.0, 0.0), -2.5, -3.0 },
        { "threshold edge is inside", snapFeel (0.5, 0.125, 0.0, 0.0), 1.125, 1.0 },
        { "just past the threshold", snapFeel (0.5, 0.125, 0.0, 0.0), 1.1875, 1.1875 },
        { "no interval ignores the detent", snapFeel (0.0, 0.15, 0.0, 0.35), 0.3, 0.3 },
        { "negative interval ignores the detent", snapFeel (-1.0, 0.15, 0.0, 0.35), 0.3, 0.3 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (kestrel7::ui::applySnap (c.value, c.feel), c.expected) << c.what;
}

TEST (Feel, NextGridIndex)
{
    struct Case
    {
        double position;
        int direction;
        double expected;
    };
    // A position close enough to an integer counts as on it: 2.0005 and 1.9995 step to 3 and 1, as
    // 2 does. 2.002 counts as between 2 and 3 and steps to 3 or 2. Direction 0 gives 2 for both
    // 2.3 and 2.0.
    const Case cases[] = {
        { 2.0005, +1, 3.0 },
        { 2.0005, -1, 1.0 },
        { 1.9995, +1, 3.0 },
        { 2.0, -1, 1.0 },
        { 2.3, +1, 3.0 },
        { 2.3, -1, 2.0 },
        { 2.002, +1, 3.0 },
        { 2.002, -1, 2.0 },
        { -2.5, +1, -2.0 },
        { -2.5, -1, -3.0 },
        { 0.0, -1, -1.0 },
        { 2.3, 0, 2.0 },
        { 2.0, 0, 2.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (kestrel7::ui::nextGridIndex (c.position, c.direction), c.expected)
            << c.position << " by " << c.direction;
}

TEST (Feel, StepOnGrid)
{
    struct Case
    {
        const char* what;
        Feel feel;
        double value;
        int direction;
        bool fine;
        double rangeA, rangeB;
        double expected;
    };

    // Linear points every 0.5 with a fine step of 0.1; log points at each factor of 2;
    // proportional steps of a twentieth of the range, with a fine step of a hundredth.
    const auto linear = gridFeel (Feel::linear, 0.5, 0.1);
    const auto log2 = gridFeel (Feel::logarithmic, 2.0);
    const auto proportional = gridFeel (Feel::proportional, 0.05, 0.01);

    // Proportional on 0..200: 0.05 × 200 = 10, so 100 goes to 110, and fine 0.01 × 200 = 2 gives
    // 102; on -12..12 the step is 1.2. Log with reference 5 and factor 10 has points at 5 × 10^k,
    // so 50 goes up to 500. A step of 0, or a log factor of 1 or less, leaves the value in place
    // but still clamps it. The range may be given in either order.
    const Case cases[] = {
        { "linear up to the next point", linear, 1.2, +1, false, 0, 10, 1.5 },
        { "linear up from a point", linear, 1.5, +1, false, 0, 10, 2.0 },
        { "linear down from a point", linear, 1.5, -1, false, 0, 10, 1.0 },
        { "linear down between points", linear, 1.2, -1, false, 0, 10, 1.0 },
        { "linear fine", linear, 1.2, +1, true, 0, 10, 1.3 },
        { "linear with an origin", gridFeel (Feel::linear, 0.5, 0.1, 0.25), 0.25, +1, false, 0, 10, 0.75 },
        { "linear past the end is clamped", linear, 10.0, +1, false, 0, 10, 10.0 },
        { "linear reversed range", linear, 0.0, -1, false, 10, 0, 0.0 },
        { "linear reversed range steps", linear, 1.5, +1, false, 10, 0, 2.0 },
        { "linear step 0 keeps the value", gridFeel (Feel::linear, 0.0, 0.0), 1.2, +1, false, 0, 10, 1.2 },
        { "linear step 0 still clamps", gridFeel (Feel::linear, 0.0, 0.0), 12.0, +1, false, 0, 10, 10.0 },

        { "log up to the next point", log2, 3.0, +1, false, 0, 1000, 4.0 },
        { "log up from a point", log2, 4.0, +1, false, 0, 1000, 8.0 },
        { "log down from a point", log2, 4.0, -1, false, 0, 1000, 2.0 },
        { "log down between points", log2, 3.0, -1, false, 0, 1000, 2.0 },
        { "log from zero uses the floor", log2, 0.0, +1, false, 0, 1000, std::pow (2.0, -19.0) },
        { "log from below zero uses the floor", log2, -5.0, +1, false, -10, 10, std::pow (2.0, -19.0) },
        { "log with a reference", gridFeel (Feel::logarithmic, 10.0, 0.01, 5.0), 50.0, +1, false, 0, 1e6, 500.0 },
        { "log past the end is clamped", log2, 800.0, +1, false, 0, 1000, 1000.0 },
        { "log step 1 keeps the value", gridFeel (Feel::logarithmic, 1.0), 3.0, +1, false, 0, 1000, 3.0 },
        { "log step below 1 keeps the value", gridFeel (Feel::logarithmic, 0.5), 3.0, -1, false, 0, 1000, 3.0 },

        { "proportional on a point", proportional, 100.0, +1, false, 0, 200, 110.0 },
        { "proportional between points", proportional, 101.0, +1, false, 0, 200, 110.0 },
        { "proportional down between points", proportional, 101.0, -1, false, 0, 200, 100.0 },
        { "proportional fine", proportional, 100.0, +1, true, 0, 200, 102.0 },
        { "proportional bipolar range", proportional, 0.0, +1, false, -12, 12, 1.2 },
        { "proportional stops at the top", proportional, 200.0, +1, false, 0, 200, 200.0 },
        { "proportional stops at the bottom", proportional, 0.0, -1, false, 0, 200, 0.0 },
        { "proportional reversed range", proportional, 100.0, +1, false, 200, 0, 110.0 },
        { "proportional empty range", proportional, 7.0, +1, false, 5, 5, 5.0 },
        { "proportional step 0 keeps the value", gridFeel (Feel::proportional, 0.0, 0.0), 101.0, +1, false, 0, 200, 101.0 },

        { "unknown kind keeps the value", gridFeel (7, 0.5), 1.2, +1, false, 0, 10, 1.2 },
        { "unknown kind still clamps", gridFeel (7, 0.5), -3.0, +1, false, 0, 10, 0.0 },
    };

    // The tolerance is relative: 1e-9 of the expected value, never less than 1e-9, so large log
    // results such as 500 are compared to scale.
    for (const auto& c : cases)
        EXPECT_NEAR (kestrel7::ui::stepOnGrid (c.value, c.direction, c.feel, c.fine, c.rangeA, c.rangeB), c.expected,
                     1e-9 * std::max (1.0, std::abs (c.expected)))
            << c.what;
}

// With true the fine modifier is ctrl and reset is alt; with false they are shift and command.
TEST (Feel, GestureModifiersDependOnTheHost)
{
    const auto proTools = kestrel7::ui::makeGestureModifiers (true);
    EXPECT_EQ (proTools.fineModifier, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (proTools.resetModifier, juce::ModifierKeys::altModifier);

    const auto elsewhere = kestrel7::ui::makeGestureModifiers (false);
    EXPECT_EQ (elsewhere.fineModifier, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (elsewhere.resetModifier, juce::ModifierKeys::commandModifier);

    // The test program is no Pro Tools; the pair is decided once and stays.
    const auto here = kestrel7::ui::getGestureModifiers();
    EXPECT_EQ (here.fineModifier, elsewhere.fineModifier);
    EXPECT_EQ (here.resetModifier, elsewhere.resetModifier);
    EXPECT_EQ (kestrel7::ui::getGestureModifiers().fineModifier, here.fineModifier);
}
