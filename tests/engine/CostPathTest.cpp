// The cheaper paths of the Channel chain and the frame against their plain forms: bit for bit
// where the plain form is followed exactly, within a float's resolution where a skipped stage is
// rebuilt, and without a click where a skipped stage comes back.

#include "engine/dsp/ChainFrame.h"
#include "engine/dsp/ChannelChain.h"
#include "helpers/AudioHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using onyx::dsp::ChainFrame;
using onyx::dsp::ChannelChain;
using Signal = std::vector<std::vector<float>>;

/** Noise with exact and negative zeros, and a few samples at or beyond the sample limit. */
Signal testSignal (int channels, int n, float amplitude, unsigned seed)
{
    Signal s;

    for (int c = 0; c < channels; ++c)
    {
        auto x = onyx::test::noise (n, amplitude, seed + (unsigned) c * 100);

        for (size_t i = 0; i < x.size(); i += 7)
            x[i] = (i % 2 == 0) ? 0.0f : -0.0f;

        for (size_t i = 333; i < x.size(); i += 4001)
            x[i] = (i % 2 == 0) ? 2.0e6f : -1.0e6f;

        s.push_back (std::move (x));
    }

    return s;
}

struct Segment
{
    int samples;
    ChannelChain::Targets targets;
    int variant = 0;
};

/** Runs the segments through a chain in chunks; returns the output. */
Signal runChain (ChannelChain& chain, const Signal& input, const std::vector<Segment>& segments, int chunk)
{
    auto out = input;
    const auto channels = (int) out.size();
    size_t at = 0;

    for (const auto& seg : segments)
    {
        for (int done = 0; done < seg.samples;)
        {
            const auto n = std::min (chunk, seg.samples - done);
            float* data[2] = { out[0].data() + at, out[(size_t) (channels - 1)].data() + at };
            chain.applyVariant (seg.variant);
            chain.process (data, channels, n, seg.targets);
            done += n;
            at += (size_t) n;
        }
    }

    return out;
}

int totalSamples (const std::vector<Segment>& segments)
{
    auto n = 0;

    for (const auto& s : segments)
        n += s.samples;

    return n;
}

ChannelChain::Targets channelTargets (float tone, float comp = 0.0f, float trimDb = 0.0f, bool mute = false, float busSaturation = 1.0f)
{
    ChannelChain::Targets t;
    t.toneFraction = tone;
    t.compFraction = comp;
    t.trimDb = trimDb;
    t.mute = mute;
    t.busSaturation = busSaturation;
    return t;
}

/** The index of the first sample whose bits differ, or -1. */
long firstDifference (const Signal& a, const Signal& b, size_t from = 0, size_t to = SIZE_MAX)
{
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = from; i < std::min (to, a[c].size()); ++i)
            if (std::memcmp (&a[c][i], &b[c][i], sizeof (float)) != 0)
                return (long) i;

    return -1;
}

float largestDifference (const Signal& a, const Signal& b, size_t from)
{
    auto most = 0.0f;

    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = from; i < a[c].size(); ++i)
            most = std::max (most, std::abs (a[c][i] - b[c][i]));

    return most;
}

// Every path that follows the plain form exactly gives its output bit for bit: settled and
// gliding levels with the saturation at rest and skipped, the saturation and the compressor
// busy, at several chunk sizes, mono and stereo.
TEST (CostPaths, ChannelChainMatchesItsPlainFormBitForBit)
{
    const std::vector<Segment> segments {
        { 30000, channelTargets (0.0f) },                           // neutral from the start
        { 20000, channelTargets (0.0f, 0.0f, 6.0f) },               // a trim glide while skipped
        { 20000, channelTargets (0.0f, 0.0f, 6.0f, true) },         // muted while skipped
        { 20000, channelTargets (0.0f, 0.5f, -3.0f) },              // compressing while skipped
        { 30000, channelTargets (0.25f, 0.0f, 0.0f, false, 1.5f) }, // defaults, Bus-scaled
        { 30000, channelTargets (0.25f, 0.5f) },                    // COMP 50 % with the saturation
        { 48000 * 4, channelTargets (0.0f) },                       // back to neutral: skipped after a rest
        { 2000, channelTargets (0.0f), 5 },                         // a lane change while skipped
        { 30000, channelTargets (0.6f), 5 },                        // short skip: rebuilt exactly
    };

    for (int channels : { 1, 2 })
        for (int chunk : { 32, 512, 2048 })
        {
            const auto input = testSignal (channels, totalSamples (segments), 0.5f, 3);
            ChannelChain fast, plain;
            fast.prepare (48000.0, channels);
            plain.prepare (48000.0, channels);
            plain.setPlainPath (true);

            const auto a = runChain (fast, input, segments, chunk);
            const auto b = runChain (plain, input, segments, chunk);
            EXPECT_EQ (firstDifference (a, b), -1) << channels << " channels, chunk " << chunk;
        }
}

// At rest from preparation a Channel skips its saturation at once and passes its input as it
// is, zeros of either sign included.
TEST (CostPaths, NeutralChannelSkipsItsSaturationAndIsExact)
{
    ChannelChain chain;
    chain.prepare (48000.0, 2);
    const auto input = testSignal (2, 4096, 0.5f, 11);
    const auto out = runChain (chain, input, { { 4096, channelTargets (0.0f) } }, 512);

    EXPECT_TRUE (chain.isSkippingSaturation());

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
        {
            const auto expected = std::abs (input[c][i]) < onyx::dsp::kSampleLimit ? input[c][i] : 0.0f;
            ASSERT_EQ (std::memcmp (&out[c][i], &expected, sizeof (float)), 0) << c << " " << i;
        }
}

// After the loudest history the stage can hold, at every rate the saturation is skipped only
// once its harmonics are exactly zero (the output stays bit for bit), and after skipping for
// longer than it keeps, it comes back within a float's resolution of the plain form.
TEST (CostPaths, LongSkipAfterLoudHistoryIsExactAndComesBackClose)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto second = (int) rate;
        const std::vector<Segment> segments {
            { second / 2, channelTargets (1.0f, 0.0f, 0.0f, false, 2.0f) }, // the largest drive
            { second * 5, channelTargets (0.0f) },                          // rest: skipped after the hold-off
            { second, channelTargets (1.0f) },                              // back
        };

        Signal input;

        for (unsigned c = 0; c < 2; ++c)
        {
            auto x = onyx::test::noise (totalSamples (segments), 0.5f, 21 + c);

            for (size_t i = 0; i < (size_t) second / 2; ++i)
                x[i] *= 1.9e6f; // just under the sample limit

            input.push_back (std::move (x));
        }

        ChannelChain fast, plain;
        fast.prepare (rate, 2);
        plain.prepare (rate, 2);
        plain.setPlainPath (true);

        const auto back = (size_t) (second / 2 + second * 5);
        const auto a = runChain (fast, input, segments, 512);
        const auto b = runChain (plain, input, segments, 512);

        EXPECT_EQ (firstDifference (a, b, 0, back), -1) << rate;
        EXPECT_LE (largestDifference (a, b, back), 1.0e-6f) << rate;
    }
}

// A skipped saturation coming back, or going, does not click: the largest step of the output
// stays within that of the settled signal, at blocks 64 and 512.
TEST (CostPaths, SaturationReturningAfterALongSkipDoesNotClick)
{
    for (int block : { 64, 512 })
        for (float tone : { 0.4f, 1.0f })
        {
            ChannelChain chain;
            chain.prepare (48000.0, 2);
            const auto settle = onyx::test::sine (48000, 220.0, 48000.0, 0.5f);
            const Signal sineIn { settle, settle };
            auto run = [&] (float t) { return runChain (chain, sineIn, { { 48000, channelTargets (t) } }, block); };

            for (int i = 0; i < 5; ++i)
                run (0.0f);

            ASSERT_TRUE (chain.isSkippingSaturation());
            const auto settledOff = onyx::test::maxJump (run (0.0f)[0], 24000, 48000);
            const auto on = run (tone);
            const auto settledOn = onyx::test::maxJump (run (tone)[0], 24000, 48000);
            const auto bound = 1.25f * std::max (settledOff, settledOn) + 1.0e-4f;

            EXPECT_FALSE (chain.isSkippingSaturation());
            EXPECT_LE (onyx::test::maxJump (on[0], 1, 14400), bound) << "block " << block << " tone " << tone;
        }
}

/** The frame's settled output as it is defined: every sample sanitised, the peaks of the result. */
std::vector<float> plainSettled (const std::vector<float>& in, float& peak)
{
    std::vector<float> out (in.size());
    peak = 0.0f;

    for (size_t i = 0; i < in.size(); ++i)
    {
        out[i] = onyx::dsp::sanitised (in[i]);
        peak = std::max (peak, std::abs (out[i]));
    }

    return out;
}

// With the bypass settled on or off, the frame's vector loops give the sample-by-sample result
// bit for bit, on lengths that leave every kind of tail: finite blocks, and blocks with NaNs,
// infinities or both anywhere.
TEST (CostPaths, SettledFrameMatchesThePlainFormBitForBit)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> specialSets {
        {},
        { nan },
        { inf, -inf },
        { nan, inf, -inf, -0.0f, 0.0f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::denorm_min(), 3.0f },
    };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-2.0f, 2.0f);

    for (bool bypassed : { false, true })
        for (const auto& specials : specialSets)
            for (int n : { 1, 7, 8, 9, 63, 64, 65, 200 })
            {
                std::vector<float> left ((size_t) n), right ((size_t) n);

                for (int i = 0; i < n; ++i)
                {
                    left[(size_t) i] = dist (rng);
                    right[(size_t) i] = dist (rng);
                }

                for (size_t k = 0; k < specials.size(); ++k)
                {
                    left[(k * 5 + 2) % (size_t) n] = specials[k];
                    right[(k * 3 + 1) % (size_t) n] = specials[k];
                }

                float peakLeft = 0.0f, peakRight = 0.0f;
                auto expectedLeft = plainSettled (left, peakLeft);
                const auto expectedRight = plainSettled (right, peakRight);

                // The chain passes what it gets on the right; on the left it puts a NaN of its
                // own at the start of each chunk, which leaves as +0 unless bypassed.
                ChainFrame frame;
                frame.prepare (48000.0, 64, 2);
                float* channels[] = { left.data(), right.data() };
                frame.process (channels, 2, n, bypassed, [&] (float* const* chunk, int) { chunk[0][0] = nan; });

                if (! bypassed)
                {
                    for (int i = 0; i < n; i += 64)
                        expectedLeft[(size_t) i] = 0.0f;

                    plainSettled (expectedLeft, peakLeft);
                }

                const auto what = std::to_string (n) + (bypassed ? " bypassed, " : " processed, ") + std::to_string (specials.size()) + " specials";
                EXPECT_EQ (std::memcmp (left.data(), expectedLeft.data(), sizeof (float) * (size_t) n), 0) << what;
                EXPECT_EQ (std::memcmp (right.data(), expectedRight.data(), sizeof (float) * (size_t) n), 0) << what;
                EXPECT_EQ (frame.getPeak (0), peakLeft) << what;
                EXPECT_EQ (frame.getPeak (1), peakRight) << what;
            }
}

// A chain may promise that it left its chunk as it came; the frame then takes the output peaks
// from the input it measured. Against a chain that promises nothing, the output and the peaks
// are the same bits, with the bypass settled either way and while it glides, on blocks with and
// without NaNs and infinities.
TEST (CostPaths, AnUntouchedChunkGivesTheSameOutputAndPeaks)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> dist (-2.0f, 2.0f);

    // Bypass per block: settled off, gliding on, settled on, gliding off, settled off.
    const std::vector<bool> bypassSequence { false, false, true, true, true, false, false, false };

    for (bool withSpecials : { false, true })
        for (int n : { 1, 9, 64, 200, 1000 })
        {
            ChainFrame promising, silent;
            promising.prepare (48000.0, 64, 2);
            silent.prepare (48000.0, 64, 2);

            for (size_t block = 0; block < bypassSequence.size(); ++block)
            {
                std::vector<float> left ((size_t) n), right ((size_t) n);

                for (int i = 0; i < n; ++i)
                {
                    left[(size_t) i] = dist (rng);
                    right[(size_t) i] = dist (rng);
                }

                if (withSpecials)
                {
                    left[(size_t) n / 2] = nan;
                    right[(size_t) n - 1] = block % 2 == 0 ? inf : -inf;
                }

                auto left2 = left, right2 = right;
                float* a[] = { left.data(), right.data() };
                float* b[] = { left2.data(), right2.data() };
                const auto bypassed = bypassSequence[block];
                promising.process (a, 2, n, bypassed, [] (float* const*, int) { return true; });
                silent.process (b, 2, n, bypassed, [] (float* const*, int) { return false; });

                const auto what = std::to_string (n) + " samples, block " + std::to_string (block) + (withSpecials ? " with specials" : "");
                EXPECT_EQ (std::memcmp (left.data(), left2.data(), sizeof (float) * (size_t) n), 0) << what;
                EXPECT_EQ (std::memcmp (right.data(), right2.data(), sizeof (float) * (size_t) n), 0) << what;
                EXPECT_EQ (promising.getPeak (0), silent.getPeak (0)) << what;
                EXPECT_EQ (promising.getPeak (1), silent.getPeak (1)) << what;
            }
        }
}

// The Channel promises an untouched chunk only when every sample is as it came, and does so for
// a neutral Channel at rest: not while a sample lies beyond the limit, nor with a trim, a mute,
// the compressor or the reference path.
TEST (CostPaths, ChannelPromisesAnUntouchedChunkOnlyWhenItIsOne)
{
    struct Case
    {
        const char* what;
        ChannelChain::Targets targets;
        bool beyondLimit, plain, expectUntouched;
    };

    const Case cases[] {
        { "neutral", channelTargets (0.0f), false, false, true },
        { "neutral, a sample beyond the limit", channelTargets (0.0f), true, false, false },
        { "trim +6 dB", channelTargets (0.0f, 0.0f, 6.0f), false, false, false },
        { "muted", channelTargets (0.0f, 0.0f, 0.0f, true), false, false, false },
        { "COMP 50 %", channelTargets (0.0f, 0.5f), false, false, false },
        { "defaults", channelTargets (0.25f), false, false, false },
        { "neutral, reference path", channelTargets (0.0f), false, true, false },
    };

    for (const auto& k : cases)
        for (int channels : { 1, 2 })
        {
            ChannelChain chain;
            chain.prepare (48000.0, channels);
            chain.setPlainPath (k.plain);
            const auto settle = testSignal (channels, 48000 * 4, 0.25f, 17);
            runChain (chain, settle, { { 48000 * 4, k.targets } }, 512);

            auto input = onyx::test::noise (4096, 0.5f, 23);

            if (k.beyondLimit)
                input[1234] = 3.0e6f;

            Signal block (2, input);
            float* data[] = { block[0].data(), block[1].data() };
            const auto untouched = chain.process (data, channels, 4096, k.targets);
            const auto same = std::memcmp (block[0].data(), input.data(), sizeof (float) * input.size()) == 0
                              && std::memcmp (block[1].data(), input.data(), sizeof (float) * input.size()) == 0;

            EXPECT_EQ (untouched, k.expectUntouched) << k.what << ", " << channels << " channels";
            EXPECT_TRUE (! untouched || same) << k.what << ", " << channels << " channels";
        }
}
} // namespace
