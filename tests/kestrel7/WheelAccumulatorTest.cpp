/*
 * Tests for WheelAccumulator, which turns mouse-wheel deltas into whole steps. Each scenario sends
 * a sequence of wheel events to a new accumulator and checks the step count that consume returns
 * for each event. The second test also reads the public remainder and lastEventMs fields to check
 * what carries over between events. The scenarios cover smooth and notched wheels, pauses,
 * reversals, horizontal and reversed movement, non-finite values, huge values and zero deltas.
 */
#include "kestrel7/ui/WheelAccumulator.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// One event of a scenario, with the step count consume must return for it.
struct WheelEvent
{
    float deltaX, deltaY;
    bool smooth;
    bool reversed;
    juce::int64 timeMs;
    int expectedSteps;
};

// Builds the framework's wheel details from an event; the time is not part of them and goes to
// consume separately.
juce::MouseWheelDetails details (const WheelEvent& e)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = e.deltaX;
    wheel.deltaY = e.deltaY;
    wheel.isSmooth = e.smooth;
    wheel.isReversed = e.reversed;
    // Every event is non-inertial, so no scenario exercises inertial scrolling.
    wheel.isInertial = false;
    return wheel;
}

// Named flags so the scenario table reads as words rather than bare booleans.
constexpr bool smooth = true, notched = false, reversed = true, plain = false;

struct Scenario
{
    const char* what;
    std::vector<WheelEvent> events;
};
} // namespace

TEST (WheelAccumulator, StepsForEventSequences)
{
    // Worked example from the first rows: two smooth 0.04 deltas make 0.08, one step, with 0.02
    // left over. In the last row, the zero delta leaves the last movement at 1000 ms, so at 1600
    // the 600 ms gap exceeds 500 and the rest is dropped.
    const Scenario scenarios[] = {
        { "smooth deltas collect into a step",
          { { 0, 0.04f, smooth, plain, 1000, 0 }, { 0, 0.04f, smooth, plain, 1100, 1 } } },
        { "a pause of more than 500 ms drops the rest",
          { { 0, 0.04f, smooth, plain, 1000, 0 }, { 0, 0.04f, smooth, plain, 1501, 0 } } },
        { "a pause of exactly 500 ms keeps the rest",
          { { 0, 0.04f, smooth, plain, 1000, 0 }, { 0, 0.04f, smooth, plain, 1500, 1 } } },
        { "a large smooth delta gives several steps",
          { { 0, 0.2f, smooth, plain, 10, 3 }, { 0, 0.05f, smooth, plain, 20, 1 } } },
        { "a reversal drops the rest of the other direction",
          { { 0, 0.05f, smooth, plain, 10, 0 }, { 0, -0.07f, smooth, plain, 20, -1 } } },
        { "notched wheels step at once",
          { { 0, 1.0f, notched, plain, 10, 2 }, { 0, 0.1f, notched, plain, 20, 1 }, { 0, -0.1f, notched, plain, 30, -1 }, { 0, 0.62f, notched, plain, 40, 1 }, { 0, 0.64f, notched, plain, 50, 2 }, { 0, 1.04f, notched, plain, 60, 2 }, { 0, 1.06f, notched, plain, 70, 3 } } },
        { "a notch clears the smooth rest",
          { { 0, 0.05f, smooth, plain, 10, 0 }, { 0, 0.1f, notched, plain, 20, 1 }, { 0, 0.04f, smooth, plain, 30, 0 } } },
        { "horizontal movement steps with its sign inverted",
          { { 0.5f, 0.1f, notched, plain, 10, -1 }, { -1.0f, 0.0f, notched, plain, 20, 2 } } },
        { "a reversed wheel flips the direction",
          { { 0, 1.0f, notched, reversed, 10, -2 }, { -0.5f, 0, notched, reversed, 20, -1 } } },
        { "non-finite deltas count as no movement",
          { { 0, 0.04f, smooth, plain, 1000, 0 }, { 0, std::numeric_limits<float>::infinity(), notched, plain, 1100, 0 }, { 0, std::numeric_limits<float>::quiet_NaN(), smooth, plain, 1200, 0 }, { 0, 0.04f, smooth, plain, 1300, 1 } } },
        { "absurd deltas give a bounded number of steps",
          { { 0, 1.0e30f, notched, plain, 10, 1000000 }, { 0, -1.0e30f, smooth, plain, 20, -1000000 }, { 0, -0.04f, smooth, plain, 30, 0 } } },
        { "a zero delta neither steps nor refreshes the time",
          { { 0, 0.04f, smooth, plain, 1000, 0 }, { 0, 0.0f, smooth, plain, 1400, 0 }, { 0, 0.04f, smooth, plain, 1600, 0 } } },
    };

    for (const auto& scenario : scenarios)
    {
        // A fresh accumulator per scenario keeps one scenario's rest and time from reaching the
        // next.
        kestrel7::ui::WheelAccumulator accumulator;

        for (size_t i = 0; i < scenario.events.size(); ++i)
        {
            const auto& e = scenario.events[i];
            EXPECT_EQ (accumulator.consume (details (e), e.timeMs), e.expectedSteps)
                << scenario.what << ", event " << i;
        }
    }
}

TEST (WheelAccumulator, KeepsTheSmoothRestAndTheTimeOfTheLastMovement)
{
    kestrel7::ui::WheelAccumulator accumulator;

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.04f;
    wheel.isSmooth = true;

    EXPECT_EQ (accumulator.consume (wheel, 1000), 0);
    EXPECT_EQ (accumulator.consume (wheel, 1100), 1);
    EXPECT_NEAR (accumulator.remainder, 0.02f, 1e-6f);
    EXPECT_EQ (accumulator.lastEventMs, 1100);

    // A zero delta after a long pause must not step, clear the rest, or move the time of the last
    // movement.
    wheel.deltaY = 0.0f;
    EXPECT_EQ (accumulator.consume (wheel, 5000), 0);
    EXPECT_EQ (accumulator.lastEventMs, 1100);
    EXPECT_NEAR (accumulator.remainder, 0.02f, 1e-6f);
}
