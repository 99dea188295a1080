#include "kestrel7/ui/FrameWatchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The watchdog driven by hand: a settable clock, a settable owner state, recorded frames.
class FrameWatchdogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        watchdog.clock = [this] { return now; };
        watchdog.isActive = [this] { return active; };
        watchdog.onFrame = [this] (float dt) { frames.push_back (dt); };
    }

    // Runs one timer tick at time t (seconds) and returns the frames it produced.
    std::vector<float> tickAt (double t)
    {
        now = t;
        frames.clear();
        watchdog.timerCallback();
        return frames;
    }

    static constexpr float firstFrameMs = 1000.0f / 30.0f;

    double now = 100.0;
    bool active = true;
    std::vector<float> frames;
    kestrel7::ui::FrameWatchdog watchdog;
};

using Frames = std::vector<float>;
} // namespace

TEST_F (FrameWatchdogTest, WarmsUpThenReportsMeasuredClampedIntervals)
{
    struct Tick
    {
        double time;
        Frames expected;
    };
    const Tick ticks[] = {
        { 100.000, {} }, // becomes active: warm-up starts
        { 100.100, {} },
        { 100.249, {} },
        { 100.250, { firstFrameMs } }, // warm-up over: the first frame reports the nominal interval
        { 100.290, { 40.0f } },        // then measured intervals
        { 100.323, { 33.0f } },
        { 102.323, { 100.0f } }, // a 2 s stall is reported as 100 ms
        { 102.300, { 0.0f } },   // a clock that steps back reports 0
    };

    for (const auto& tick : ticks)
    {
        const auto got = tickAt (tick.time);
        ASSERT_EQ (got.size(), tick.expected.size()) << "at " << tick.time;

        if (! got.empty())
        {
            EXPECT_NEAR (got.front(), tick.expected.front(), 1e-3f) << "at " << tick.time;
        }
    }
}

TEST_F (FrameWatchdogTest, GoingInactiveStopsFramesAndStartsANewWarmUp)
{
    tickAt (100.0);
    ASSERT_EQ (tickAt (100.3).size(), 1u);

    active = false;
    EXPECT_TRUE (tickAt (100.4).empty());
    EXPECT_TRUE (tickAt (101.0).empty());

    active = true;
    EXPECT_TRUE (tickAt (105.0).empty());
    EXPECT_TRUE (tickAt (105.2).empty());

    const auto first = tickAt (105.25);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_NEAR (first.front(), firstFrameMs, 1e-3f) << "the first frame after a pause is not measured across it";
}

TEST_F (FrameWatchdogTest, StaysQuietWhileExternalFramesArriveAndTakesOverAfterThem)
{
    tickAt (100.0);
    ASSERT_EQ (tickAt (100.3).size(), 1u);

    // A vertical blank starts driving frames at 60 Hz, the watchdog ticking at 30 Hz beside it.
    auto t = 100.3;
    int watchdogFrames = 0;

    for (int i = 1; i <= 120; ++i)
    {
        now = t + i / 60.0;
        watchdog.noteExternalFrame();

        if (i % 2 == 0)
            watchdogFrames += (int) tickAt (now).size();
    }

    EXPECT_EQ (watchdogFrames, 0);

    // The vertical blank stops: quiet for the warm-up after the last external frame, then frames.
    const auto lastExternal = now;
    EXPECT_TRUE (tickAt (lastExternal + 0.1).empty());
    EXPECT_TRUE (tickAt (lastExternal + 0.24).empty());

    const auto first = tickAt (lastExternal + 0.26);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_NEAR (first.front(), firstFrameMs, 1e-3f);

    const auto next = tickAt (lastExternal + 0.30);
    ASSERT_EQ (next.size(), 1u);
    EXPECT_NEAR (next.front(), 40.0f, 1e-3f);
}

TEST_F (FrameWatchdogTest, WithoutAPredicateItCountsAsAlwaysActive)
{
    watchdog.isActive = nullptr;
    tickAt (100.0);
    EXPECT_EQ (tickAt (100.25).size(), 1u);

    watchdog.onFrame = nullptr;
    EXPECT_NO_THROW (watchdog.timerCallback());
}

TEST_F (FrameWatchdogTest, StartsItsTimerAtTheFrameRate)
{
    watchdog.start();
    EXPECT_TRUE (watchdog.isTimerRunning());
    EXPECT_EQ (watchdog.getTimerInterval(), 33);

    watchdog.framesPerSecond = 0;
    watchdog.start();
    EXPECT_FALSE (watchdog.isTimerRunning());
}

TEST (FrameWatchdog, DefaultClockIsTheHighResolutionCounterInSeconds)
{
    kestrel7::ui::FrameWatchdog watchdog;
    const auto before = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    const auto reading = watchdog.clock();
    const auto after = juce::Time::getMillisecondCounterHiRes() / 1000.0;

    EXPECT_GE (reading, before);
    EXPECT_LE (reading, after);
    EXPECT_EQ (watchdog.warmUpSeconds, 0.25);
    EXPECT_EQ (watchdog.framesPerSecond, 30);
}
