#include "helpers/AudioHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstring>

// The Bus stages' block paths against their per-sample forms: the same bits while a stage works,
// and while it rests at zero the samples pass untouched; a stage coming back from rest sounds as
// the per-sample form does, within a small, stated difference.
namespace
{
using namespace onyx::dsp;
using onyx::test::noise;
using onyx::test::rms;
using onyx::test::runChain;
using onyx::test::sameBits;
using Signal = std::vector<std::vector<float>>;

constexpr double kFs = 48000.0;

double largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    auto d = 0.0;

    for (auto i = from; i < to; ++i)
        d = std::max (d, std::abs ((double) a[i] - b[i]));

    return d;
}

/** A target per sample: `value` from each listed start on. */
std::vector<float> targetsOf (size_t n, std::initializer_list<std::pair<double, float>> steps)
{
    std::vector<float> t (n, 0.0f);

    for (const auto& [seconds, value] : steps)
        std::fill (t.begin() + (long) std::min (n, (size_t) (seconds * kFs)), t.end(), value);

    return t;
}

/** The chain's glide of an amount: 20 ms from one end to the other. */
std::vector<float> glided (const std::vector<float>& targets)
{
    LinearRamp ramp;
    ramp.setGlide (kWidthGlideSeconds, kFs);
    ramp.value = targets.front();
    std::vector<float> out (targets.size());

    for (size_t i = 0; i < targets.size(); ++i)
        out[i] = ramp.advance (targets[i]);

    return out;
}

struct WidthRun
{
    Signal out;
    bool restedOnce = false;
};

/** WIDTH over a stereo signal in blocks as the Bus runs it, or per sample (perSample) with the
    same engage decision per block. */
WidthRun runWidth (const Signal& in, const std::vector<float>& targets, int blockSize, bool perSample = false)
{
    const juce::ScopedNoDenormals noDenormals;
    WidthStage stage;
    stage.prepare (kFs);
    WidthRun r { in };
    const auto amounts = glided (targets);
    auto& l = r.out[0];
    auto& rt = r.out[1];

    for (size_t start = 0; start < l.size(); start += (size_t) blockSize)
    {
        const auto n = std::min (l.size() - start, (size_t) blockSize);

        if (perSample)
        {
            for (auto i = start; i < start + n; ++i)
                stage.process (l[i], rt[i], amounts[i], targets[start] > 0.0f);

            continue;
        }

        stage.processBlock (l.data() + start, rt.data() + start, (int) n, amounts.data() + start, targets[start] > 0.0f);
        r.restedOnce = r.restedOnce || stage.isResting();
    }

    return r;
}

TEST (BusStageBlocks, WidthBlocksMatchThePerSampleFormWhileWorking)
{
    // Neither target pattern lets the engage weight settle at zero, so the stage never rests.
    const auto n = (size_t) kFs;
    const Signal in { noise ((int) n, 0.6f, 41), noise ((int) n, 0.6f, 42) };
    const std::vector<float> patterns[] = {
        targetsOf (n, { { 0.0, 0.7f } }),
        targetsOf (n, { { 0.0, 0.3f }, { 0.25, 1.0f }, { 0.5, 0.0f }, { 0.505, 0.6f } }),
    };

    for (const auto& targets : patterns)
    {
        for (int blockSize : { 1, 17, 64, 100, 512, 2048 })
        {
            const auto plain = runWidth (in, targets, blockSize, true);
            const auto blocks = runWidth (in, targets, blockSize);
            EXPECT_FALSE (blocks.restedOnce) << blockSize;
            EXPECT_TRUE (sameBits (blocks.out[0], plain.out[0]) && sameBits (blocks.out[1], plain.out[1])) << blockSize;
        }
    }
}

TEST (BusStageBlocks, WidthRestsWhileOffAndComesBackCloseToThePerSampleForm)
{
    // Widening for a second, off for two (resting), then on again.
    const auto n = (size_t) (5.0 * kFs);
    const Signal in { noise ((int) n, 0.5f, 43), noise ((int) n, 0.5f, 44) };
    const auto targets = targetsOf (n, { { 0.0, 0.8f }, { 1.0, 0.0f }, { 3.0, 0.8f } });
    const auto back = (size_t) (3.0 * kFs);

    const auto plain = runWidth (in, targets, 512, true);
    const auto blocks = runWidth (in, targets, 512);

    EXPECT_TRUE (blocks.restedOnce);
    EXPECT_TRUE (sameBits (blocks.out[0], plain.out[0], 0, back) && sameBits (blocks.out[1], plain.out[1], 0, back))
        << "identical up to the return, the rest included";

    // Back from rest the filters start cleared and the long-term levels warm up from the
    // short-term ones; the per-sample form kept everything running. Measured against the side
    // signal's level they differ by under 10 % while the engage weight glides in, and by under
    // 3 % (0.25 dB) once it is in, shrinking with the 2.5 s long-term follower.
    std::vector<float> side (n);

    for (size_t i = 0; i < n; ++i)
        side[i] = (in[0][i] - in[1][i]) / 2.0f;

    const auto sideLevel = rms (side, back, n);
    const auto early = std::max (largestDifference (blocks.out[0], plain.out[0], back, back + 4800),
                                 largestDifference (blocks.out[1], plain.out[1], back, back + 4800));
    const auto later = std::max (largestDifference (blocks.out[0], plain.out[0], n - 24000, n),
                                 largestDifference (blocks.out[1], plain.out[1], n - 24000, n));
    EXPECT_LT (early, 0.1 * sideLevel);
    EXPECT_LT (later, 0.03 * sideLevel);
}

//==============================================================================
struct SpaceRun
{
    Signal out;
    bool restedOnce = false;
};

SpaceRun runSpace (const Signal& in, const std::vector<float>& targets, int blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    SpaceStage stage;
    stage.prepare (kFs);
    stage.setVariance (deriveSpaceVariance (42));
    SpaceRun r { in };
    const auto amounts = glided (targets);
    const auto total = r.out[0].size();

    if (blockSize == 0)
    {
        for (size_t i = 0; i < total; ++i)
            for (size_t c = 0; c < r.out.size(); ++c)
                r.out[c][i] = stage.process ((int) c, r.out[c][i], amounts[i]);

        return r;
    }

    for (size_t start = 0; start < total; start += (size_t) blockSize)
    {
        const auto n = (int) std::min (total - start, (size_t) blockSize);
        stage.processBlock (r.out[0].data() + start, r.out.size() > 1 ? r.out[1].data() + start : nullptr, n, amounts.data() + start);
        r.restedOnce = r.restedOnce || stage.isResting();
    }

    return r;
}

TEST (BusStageBlocks, SpaceBlocksMatchThePerSampleFormWhileWorking)
{
    // The second pattern glides through zero and straight back: the runs around it hold zero and
    // non-zero amounts, and the stage keeps working.
    const auto n = (size_t) kFs;
    const Signal stereo { noise ((int) n, 0.9f, 45), noise ((int) n, 0.9f, 46) };
    const Signal mono { stereo[0] };
    const std::vector<float> patterns[] = {
        targetsOf (n, { { 0.0, 0.5f } }),
        targetsOf (n, { { 0.0, 1.0f }, { 0.3, 0.0f }, { 0.3201, 0.4f } }),
    };

    for (const auto* in : { &stereo, &mono })
        for (const auto& targets : patterns)
        {
            const auto plain = runSpace (*in, targets, 0);

            for (int blockSize : { 1, 17, 64, 512, 2048 })
            {
                const auto blocks = runSpace (*in, targets, blockSize);
                EXPECT_FALSE (blocks.restedOnce) << blockSize;

                for (size_t c = 0; c < in->size(); ++c)
                    EXPECT_TRUE (sameBits (blocks.out[c], plain.out[c])) << blockSize << " channel " << c << " of " << in->size();
            }
        }
}

TEST (BusStageBlocks, SpaceRestsWhileOffAndComesBackCloseToThePerSampleForm)
{
    const auto n = (size_t) (6.0 * kFs);
    const Signal in { noise ((int) n, 0.8f, 47), noise ((int) n, 0.8f, 48) };
    // On, then off for three seconds: the DC blockers come to rest and so does the stage.
    const auto targets = targetsOf (n, { { 0.0, 1.0f }, { 1.0, 0.0f }, { 4.0, 1.0f } });
    const auto back = (size_t) (4.0 * kFs);

    const auto plain = runSpace (in, targets, 0);
    const auto blocks = runSpace (in, targets, 512);

    EXPECT_TRUE (blocks.restedOnce);

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (sameBits (blocks.out[c], plain.out[c], 0, back)) << c;

        // The band filters start cleared while the amount glides up from zero: the added
        // harmonics differ briefly by a small share of themselves, then not measurably.
        std::vector<float> added (n);

        for (size_t i = 0; i < n; ++i)
            added[i] = plain.out[c][i] - in[c][i];

        const auto addedLevel = rms (added, back, n);
        EXPECT_LT (largestDifference (blocks.out[c], plain.out[c], back, back + 4800), 0.5 * addedLevel) << c;
        EXPECT_LT (largestDifference (blocks.out[c], plain.out[c], back + 4800, n), 1.0e-6) << c;
    }
}

//==============================================================================
TEST (BusStageBlocks, SaturationComesBackFromRestCloseToThePerSampleStage)
{
    // ALL SATURATION on, off long enough for the harmonics path to come to rest, on again; every
    // other module neutral, so the chain's output is the input plus the harmonics.
    const auto n = (size_t) (4.0 * kFs);
    const Signal in { noise ((int) n, 0.8f, 49), noise ((int) n, 0.8f, 50) };
    const auto back = (size_t) (3.0 * kFs);
    BusChain chain;
    chain.prepare (kFs, 512, 2);
    BusChain::Targets on, off;
    on.allSaturation = 2.0f;
    off.allSaturation = 0.0f;

    Signal out { in[0], in[1] };
    auto restedOnce = false;

    for (size_t start = 0; start < n; start += 512)
    {
        const auto& t = (start < (size_t) kFs || start >= back) ? on : off;
        const Signal part { { in[0].begin() + (long) start, in[0].begin() + (long) (start + 512) },
                            { in[1].begin() + (long) start, in[1].begin() + (long) (start + 512) } };
        const auto processed = runChain (chain, part, 512, t);
        restedOnce = restedOnce || chain.isSaturationResting();

        for (size_t c = 0; c < 2; ++c)
            std::copy (processed[c].begin(), processed[c].end(), out[c].begin() + (long) start);
    }

    EXPECT_TRUE (restedOnce);

    // The per-sample stage with the chain's drive glide, never resting.
    const juce::ScopedNoDenormals noDenormals;
    SaturationStage reference;
    reference.prepare (kFs);
    reference.setVariant (kBusVariant);
    LinearRamp drive;
    drive.setGlide (kDriveGlideSeconds, kFs);
    drive.value = 1.2f;
    Signal expected { in[0], in[1] };

    for (size_t i = 0; i < n; ++i)
    {
        const auto blockStart = i / 512 * 512; // the chain takes its targets per block
        const auto d = drive.advance ((blockStart < (size_t) kFs || blockStart >= back) ? 1.2f : 0.0f);

        for (size_t c = 0; c < 2; ++c)
        {
            const auto h = reference.process ((int) c, in[c][i], d);
            expected[c][i] = h != 0.0f ? in[c][i] + h : in[c][i];
        }
    }

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (sameBits (out[c], expected[c], 0, back)) << c;
        // Only the low pass feeding the saturator restarts from zero, while the drive glides up.
        EXPECT_LT (largestDifference (out[c], expected[c], back, n), 1.0e-3) << c;
        EXPECT_LT (largestDifference (out[c], expected[c], back + 4800, n), 1.0e-6) << c;
    }
}

TEST (BusStageBlocks, MonoSaturationMatchesThePerSampleStage)
{
    // The lanes of a mono Bus carry the left channel alone; its bits are the per-sample stage's.
    const auto input = noise (9600, 0.8f, 56);
    BusChain chain;
    chain.prepare (kFs, 512, 1);
    BusChain::Targets t;
    t.allSaturation = 1.5f;
    const auto out = runChain (chain, { input }, 512, t);

    const juce::ScopedNoDenormals noDenormals;
    SaturationStage reference;
    reference.prepare (kFs);
    reference.setVariant (kBusVariant);
    std::vector<float> expected (input.size());

    for (size_t i = 0; i < input.size(); ++i)
    {
        const auto h = reference.process (0, input[i], 0.6f * 1.5f);
        expected[i] = h != 0.0f ? input[i] + h : input[i];
    }

    EXPECT_TRUE (sameBits (out[0], expected));
}

TEST (BusStageBlocks, CleanConsoleOffRestsAndPassesEveryBlockSizeBitExactly)
{
    // After a second of every module working, Clean Console Off: once the glides and tails are
    // over every stage rests and every sample, signed zeros included, comes out as it went in.
    BusChain::Targets busy;
    busy.allSaturation = 2.0f;
    std::fill (std::begin (busy.eqGainDb), std::end (busy.eqGainDb), 4.0f);
    busy.width = 1.0f;
    busy.space = 1.0f;
    BusChain::Targets clean;
    clean.allSaturation = 0.0f;

    for (int channels : { 2, 1 })
        for (int blockSize : { 32, 512, 2048 })
        {
            BusChain chain;
            chain.prepare (kFs, blockSize, channels);
            Signal loud { noise (48000, 0.7f, 51), noise (48000, 0.7f, 52) };
            loud.resize ((size_t) channels);
            runChain (chain, loud, blockSize, busy);
            runChain (chain, Signal ((size_t) channels, noise (3 * 48000, 0.5f, 53)), blockSize, clean);

            auto input = Signal { noise (24000, 0.7f, 54), noise (24000, 0.7f, 55) };
            input.resize ((size_t) channels);

            for (auto& ch : input)
                for (size_t i = 0; i < ch.size(); i += 7)
                    ch[i] = (i % 2 == 0) ? 0.0f : -0.0f;

            const auto out = runChain (chain, input, blockSize, clean);

            for (size_t c = 0; c < input.size(); ++c)
                EXPECT_TRUE (sameBits (out[c], input[c])) << channels << " channels, block " << blockSize;

            EXPECT_TRUE (chain.isSaturationResting()) << channels << " channels, block " << blockSize;
            EXPECT_TRUE (chain.space.isResting()) << channels << " channels, block " << blockSize;
            EXPECT_TRUE (channels == 1 || chain.width.isResting()) << channels << " channels, block " << blockSize;
        }
}
} // namespace
