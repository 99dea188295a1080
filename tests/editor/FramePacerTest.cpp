#include "editor/FramePacer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using onyx::FramePacer;

namespace
{
// The intervals a sequence of blanks drives; dropped blanks leave no entry.
std::vector<float> framesOf (FramePacer& pacer, const std::vector<double>& stamps)
{
    std::vector<float> frames;

    for (const auto t : stamps)
        if (const auto dt = pacer.acceptBlank (t))
            frames.push_back (*dt);

    return frames;
}

std::vector<double> blanksAt (double hz, int count, double start = 10.0)
{
    std::vector<double> stamps;

    for (int i = 0; i < count; ++i)
        stamps.push_back (start + (double) i / hz);

    return stamps;
}
} // namespace

TEST (FramePacer, DisplayRatesGiveTheirFrames)
{
    struct Case
    {
        double hz;
        int blanks;
        int expectedFrames;
        float expectedInterval;
    };
    const Case cases[] = {
        { 60.0, 61, 61, 16.6667f },   // every blank
        { 100.0, 101, 51, 20.0f },    // 10 ms apart: every other blank
        { 120.0, 121, 61, 16.6667f }, // every other blank
        { 144.0, 145, 73, 13.8889f }, // every other blank
    };

    for (const auto& c : cases)
    {
        FramePacer pacer;
        const auto frames = framesOf (pacer, blanksAt (c.hz, c.blanks));

        ASSERT_EQ ((int) frames.size(), c.expectedFrames) << c.hz;
        EXPECT_FLOAT_EQ (frames.front(), FramePacer::firstFrameMs) << c.hz;

        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_NEAR (frames[i], c.expectedInterval, 1e-3f) << c.hz << " Hz, frame " << i;
    }
}

TEST (FramePacer, DropsEarlyBlanksAndClampsStalls)
{
    FramePacer pacer;
    EXPECT_EQ (pacer.lastVBlankTime, -1.0);

    struct Step
    {
        double t;
        std::optional<float> expected;
    };
    const Step steps[] = {
        { 5.0, 16.666666f },      // first accepted blank: nominal interval
        { 5.0124, std::nullopt }, // under 12.5 ms: dropped
        { 5.0125, 12.5f },        // exactly 12.5 ms: accepted
        { 7.0125, 100.0f },       // after a 2 s stall: clamped
        { 7.0292, 16.7f },
    };

    for (const auto& s : steps)
    {
        const auto dt = pacer.acceptBlank (s.t);
        ASSERT_EQ (dt.has_value(), s.expected.has_value()) << s.t;

        if (dt)
        {
            EXPECT_NEAR (*dt, *s.expected, 1e-3f) << s.t;
        }
    }

    EXPECT_DOUBLE_EQ (pacer.lastVBlankTime, 7.0292);
}

TEST (FramePacer, ABackwardStampIsDroppedWithoutFreezingTheClock)
{
    FramePacer pacer;
    ASSERT_TRUE (pacer.acceptBlank (100.0));
    ASSERT_TRUE (pacer.acceptBlank (100.0167));

    // The clock steps back by ten seconds: that blank is dropped...
    EXPECT_FALSE (pacer.acceptBlank (90.0));

    // ...and the blanks after it drive frames again at once instead of waiting ten seconds.
    const auto frames = framesOf (pacer, blanksAt (60.0, 10, 90.0 + 1.0 / 60.0));
    ASSERT_EQ (frames.size(), 10u);

    for (const auto dt : frames)
        EXPECT_NEAR (dt, 16.6667f, 1e-3f);
}
