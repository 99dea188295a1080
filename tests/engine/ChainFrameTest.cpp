#include "engine/dsp/ChainFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using onyx::dsp::ChainFrame;

// What the frame promises the chain inside it, for host blocks smaller than, equal to and larger
// than the prepared size: chunks of at most that size that cover the block in order, no
// non-finite sample, and output peaks over the whole block.
TEST (ChainFrame, ChainSeesCleanChunksAndPeaksCoverTheWholeBlock)
{
    struct Case
    {
        int maxBlock, hostBlock;
    };
    const Case cases[] = { { 64, 40 }, { 64, 64 }, { 64, 200 }, { 4, 100 } };

    for (const auto& c : cases)
    {
        ChainFrame frame;
        frame.prepare (48000.0, c.maxBlock, 2);
        const auto capacity = std::max (c.maxBlock, 16);

        std::vector<float> left ((size_t) c.hostBlock, 0.1f), right ((size_t) c.hostBlock, -0.1f);
        left[3] = std::numeric_limits<float>::quiet_NaN();
        right[5] = -0.7f; // in the first chunk
        left.back() = std::numeric_limits<float>::infinity();
        float* channels[] = { left.data(), right.data() };

        auto covered = 0;
        auto allFinite = true;

        frame.process (channels, 2, c.hostBlock, false, [&] (float* const* chunk, int n) {
            EXPECT_LE (n, capacity) << c.maxBlock << " " << c.hostBlock;
            EXPECT_EQ (chunk[0], left.data() + covered);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    allFinite = allFinite && std::isfinite (chunk[ch][i]);

            for (int i = 0; i < n; ++i)
                chunk[0][i] *= 2.0f; // the chain: a gain on the left only

            covered += n;
        });

        EXPECT_EQ (covered, c.hostBlock);
        EXPECT_TRUE (allFinite);
        EXPECT_EQ (left[3], 0.0f);
        EXPECT_EQ (left.back(), 0.0f);
        EXPECT_EQ (frame.getPeak (0), 0.2f) << c.maxBlock << " " << c.hostBlock;
        EXPECT_EQ (frame.getPeak (1), 0.7f) << c.maxBlock << " " << c.hostBlock;
    }
}

TEST (ChainFrame, BypassedIsTheCleanedInputItselfWhileTheChainStillRuns)
{
    ChainFrame frame;
    frame.prepare (48000.0, 64, 1);
    std::vector<float> mono { 0.25f, -0.0f, std::numeric_limits<float>::quiet_NaN(), -0.5f };
    float* channels[] = { mono.data() };
    auto chainRan = false;

    // The first block after preparation starts at its target: no glide from the chain's output.
    frame.process (channels, 1, (int) mono.size(), true, [&] (float* const* chunk, int n) {
        chainRan = true;

        for (int i = 0; i < n; ++i)
            chunk[0][i] = 1.0f;
    });

    EXPECT_TRUE (chainRan);
    EXPECT_EQ (mono[0], 0.25f);
    EXPECT_TRUE (std::signbit (mono[1]));
    EXPECT_EQ (mono[2], 0.0f);
    EXPECT_EQ (mono[3], -0.5f);
    EXPECT_EQ (frame.getPeak (0), 0.5f);
    EXPECT_EQ (frame.getPeak (1), 0.5f); // a mono block reports its one channel for both
}

TEST (ChainFrame, NothingHappensBeforePreparation)
{
    ChainFrame frame;
    std::vector<float> mono { std::numeric_limits<float>::quiet_NaN() };
    float* channels[] = { mono.data() };
    auto chainRan = false;
    frame.process (channels, 1, 1, false, [&] (float* const*, int) { chainRan = true; });

    EXPECT_FALSE (chainRan);
    EXPECT_TRUE (std::isnan (mono[0]));
    EXPECT_EQ (frame.getNumChannels(), 0);
}

} // namespace
