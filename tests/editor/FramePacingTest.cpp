/*
 * Feeds the editor display blanks and watchdog ticks by direct calls to handleVBlank, the
 * watchdog's timerCallback and watchdogTick, with the fixture's hand-set clock as time, and checks
 * getFrameCount and getLastFrameInterval in milliseconds. The on-screen tests skip without a
 * display.
 */
#include "editor/EditorTestSupport.h"

using onyx::test::EditorFixture;

TEST_F (EditorFixture, BlanksDriveTheFramesAndTheWatchdogTakesOverOnlyWhenTheyStop)
{
    const auto editor = makeEditor();

    if (! showOnScreen (*editor))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto& watchdog = editor->getWatchdog();
    const auto start = now;

    // One second of 60 Hz blanks, with the watchdog's 30 Hz timer ticking in between.
    for (int i = 0; i < 60; ++i)
    {
        // Blanks come 16.67 ms apart, counted from start, which is the fixture's 1000.0.
        now = start + i / 60.0;
        editor->handleVBlank (now);

        if (i == 0)
        {
            EXPECT_FLOAT_EQ (editor->getLastFrameInterval(), 16.666666f);
        }

        if (i % 2 == 1)
        {
            // Each odd blank gets a watchdog tick 4 ms later; with a blank that recent, the tick
            // adds no frame.
            now += 0.004;
            watchdog.timerCallback();
        }
    }

    EXPECT_EQ (editor->getFrameCount(), 60) << "one frame per blank, none from the watchdog";
    EXPECT_NEAR (editor->getLastFrameInterval(), 16.667f, 0.01f);

    // The blanks stop: the watchdog stays quiet for 0.25 s, then drives 30 frames a second.
    const auto lastBlank = start + 59 / 60.0;
    int firstWatchdogTick = -1;

    for (int k = 1; k <= 30; ++k)
    {
        // Tick k is k/30 s after the last blank: k = 7 is 0.233 s, still inside the quiet 0.25 s,
        // and k = 8 at 0.267 s is the first to drive a frame.
        now = lastBlank + k / 30.0;
        const auto before = editor->getFrameCount();
        watchdog.timerCallback();

        if (editor->getFrameCount() > before)
        {
            if (firstWatchdogTick < 0)
            {
                firstWatchdogTick = k;
                EXPECT_NEAR (editor->getLastFrameInterval(), 33.333f, 0.01f);
            }
            else
            {
                EXPECT_NEAR (editor->getLastFrameInterval(), 33.333f, 0.01f) << k;
            }
        }
        else
        {
            EXPECT_LT (firstWatchdogTick, 0) << "once driving, every tick is a frame (" << k << ")";
        }
    }

    EXPECT_EQ (firstWatchdogTick, 8) << "the first tick at least 0.25 s after the last blank";
    // Ticks 8 to 30 drive one frame each, which is 23 more than the blanks' 60.
    EXPECT_EQ (editor->getFrameCount(), 60 + 23);

    // Blanks come back: they drive frames and silence the watchdog again.
    now += 1.0 / 60.0;
    editor->handleVBlank (now);
    EXPECT_EQ (editor->getFrameCount(), 60 + 24);
    // About 1.017 s have passed since the last blank, far beyond the 100 ms the interval is
    // clamped to.
    EXPECT_NEAR (editor->getLastFrameInterval(), 100.0f, 1e-3f) << "after a long gap the interval is clamped";

    now += 0.010;
    const auto before = editor->getFrameCount();
    watchdog.timerCallback();
    EXPECT_EQ (editor->getFrameCount(), before);
}

TEST_F (EditorFixture, ABlankClockThatStepsBackCostsOneFrame)
{
    const auto editor = makeEditor();

    if (! showOnScreen (*editor))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    editor->handleVBlank (50.0);
    editor->handleVBlank (50.0 + 1.0 / 60.0);
    editor->handleVBlank (20.0); // a bad stamp, far in the past
    EXPECT_EQ (editor->getFrameCount(), 2);

    // The backward stamp costs only its own frame; blanks counted on from 20.0 drive frames at
    // once, giving 2 + 5.
    for (int i = 1; i <= 5; ++i)
        editor->handleVBlank (20.0 + i / 60.0);

    EXPECT_EQ (editor->getFrameCount(), 7);
}

TEST_F (EditorFixture, NoFramesWhileHidden)
{
    const auto editor = makeEditor();
    ASSERT_FALSE (editor->isShowingOnScreen());

    for (int i = 0; i < 10; ++i)
    {
        now += 1.0 / 30.0;
        editor->handleVBlank (now);
        editor->getWatchdog().timerCallback();
        editor->watchdogTick (33.3f);
    }

    // Off the desktop, none of the three paths yields a frame, and the pacer never takes a blank,
    // so it keeps its starting -1.
    EXPECT_EQ (editor->getFrameCount(), 0);
    EXPECT_EQ (editor->getFramePacer().lastVBlankTime, -1.0);
}
