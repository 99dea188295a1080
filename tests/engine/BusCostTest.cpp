// The Bus chain's cheaper paths against their plain forms, bit for bit: resting glides and stages
// that are not called, the read-only check of a clean input, and PUSH below its knee. Also what
// the chain tells its caller about a chunk it left exactly as it came in.

#include "engine/dsp/BusChain.h"
#include "helpers/AudioHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using onyx::dsp::BusChain;
using onyx::dsp::PushStage;
using onyx::test::noise;
using onyx::test::sameBits;
using Signal = std::vector<std::vector<float>>;

constexpr double kFs = 48000.0;

BusChain::Targets cleanConsoleOff()
{
    BusChain::Targets t;
    t.allSaturation = 0.0f;
    t.eqOn = t.pushOn = t.widthOn = t.spaceOn = false;
    return t;
}

BusChain::Targets everyModule()
{
    BusChain::Targets t;
    t.allSaturation = 1.4f;
    t.eqGainDb[0] = 3.0f;
    t.eqGainDb[2] = -2.0f;
    t.push = 0.8f;
    t.flood = true;
    t.width = 0.5f;
    t.space = 0.6f;
    t.mix = 0.7f;
    t.outputDb = -3.0f;
    return t;
}

template <typename Change>
BusChain::Targets cleanWith (Change change)
{
    auto t = cleanConsoleOff();
    change (t);
    return t;
}

struct Segment
{
    double seconds;
    BusChain::Targets targets;
    float level = 0.5f; // of the noise fed in; 0 is silence
};

/** Noise at each segment's level, with exact and negative zeros throughout and, in the second
    segment, samples the input cleaning must replace (NaN, infinities, beyond the limit). */
Signal inputFor (const std::vector<Segment>& segments, int channels)
{
    Signal s ((size_t) channels);

    for (size_t k = 0; k < segments.size(); ++k)
    {
        const auto n = (int) (segments[k].seconds * kFs);

        for (int c = 0; c < channels; ++c)
        {
            auto x = noise (n, segments[k].level, (unsigned) (7 + 13 * k + (size_t) c));

            for (size_t i = 5; i < x.size(); i += 97)
                x[i] = (i % 2 == 0) ? 0.0f : -0.0f;

            if (k == 1)
                for (size_t i = 1000; i < x.size(); i += 9001)
                    x[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                        : ((i % 3 == 1) ? -std::numeric_limits<float>::infinity() : 3.0e6f);

            auto& out = s[(size_t) c];
            out.insert (out.end(), x.begin(), x.end());
        }
    }

    return s;
}

struct ChainRun
{
    Signal out;
    std::vector<float> meters; // input peak, gain reduction and correlation after every chunk
    int untouchedChunks = 0;
    bool untouchedButChanged = false;
};

ChainRun runChain (const std::vector<Segment>& segments, int channels, int chunk, bool plain)
{
    const juce::ScopedNoDenormals noDenormals;
    BusChain chain;
    chain.prepare (kFs, 512, channels);
    chain.setPlainPath (plain);

    ChainRun r;
    r.out = inputFor (segments, channels);
    size_t at = 0;

    for (const auto& seg : segments)
    {
        const auto end = at + (size_t) (seg.seconds * kFs);

        while (at < end)
        {
            const auto n = (int) std::min ((size_t) chunk, end - at);
            float* data[2] = { r.out[0].data() + at, r.out[(size_t) channels - 1].data() + at };
            std::vector<float> before[2] = { { data[0], data[0] + n }, { data[1], data[1] + n } };

            if (chain.process (data, channels, n, seg.targets))
            {
                ++r.untouchedChunks;
                r.untouchedButChanged = r.untouchedButChanged || ! sameBits (before[0].data(), data[0], (size_t) n)
                                        || ! sameBits (before[1].data(), data[1], (size_t) n);
            }

            r.meters.insert (r.meters.end(), { chain.getInputPeak(), chain.getGainReductionMeter(), chain.getCorrelation() });
            at += (size_t) n;
        }
    }

    return r;
}

// Every module switched in and out, one at a time and all together, through glides, rests and a
// stretch of input that must be cleaned: the cheaper paths give every output sample and every
// meter reading of the plain form, mono and stereo, in chunks below, at and above the prepared
// size. A chunk reported as untouched is bit for bit what came in.
TEST (BusCostPaths, ChainMatchesItsPlainFormBitForBit)
{
    const std::vector<Segment> segments {
        { 0.3, cleanConsoleOff() },
        { 0.4, cleanConsoleOff() },
        { 0.5, everyModule() },
        { 0.6, cleanConsoleOff() },
        { 0.3, cleanWith ([] (auto& t) { t.space = 0.5f, t.spaceOn = true; }) },
        { 0.4, cleanConsoleOff() },
        { 0.3, cleanWith ([] (auto& t) { t.width = 0.8f, t.widthOn = true; }) },
        { 0.4, cleanConsoleOff() },
        { 0.3, cleanWith ([] (auto& t) { t.mix = 0.5f; }) },
        { 0.2, cleanWith ([] (auto& t) { t.outputDb = 2.0f; }) },
        { 0.4, cleanWith ([] (auto& t) { t.push = 1.0f, t.pushOn = true; }) },
        { 0.6, cleanConsoleOff() },
        { 0.3, cleanWith ([] (auto& t) { t.allSaturation = 1.0f; }) },
        { 0.5, cleanConsoleOff(), 0.0f },
        { 0.3, everyModule(), 0.0f },
    };

    for (int channels : { 1, 2 })
        for (int chunk : { 37, 512, 700 })
        {
            SCOPED_TRACE ("channels " + std::to_string (channels) + ", chunk " + std::to_string (chunk));
            const auto fast = runChain (segments, channels, chunk, false);
            const auto plain = runChain (segments, channels, chunk, true);

            for (int c = 0; c < channels; ++c)
                EXPECT_TRUE (sameBits (fast.out[(size_t) c].data(), plain.out[(size_t) c].data(), plain.out[0].size()))
                    << "channel " << c;

            ASSERT_EQ (fast.meters.size(), plain.meters.size());
            EXPECT_TRUE (sameBits (fast.meters.data(), plain.meters.data(), plain.meters.size()));

            // The settled clean stretches are reported, and nothing reported was changed.
            EXPECT_GT (fast.untouchedChunks, 0);
            EXPECT_FALSE (fast.untouchedButChanged);
        }
}

// What process reports about the last chunk of a history: untouched only when the input was clean
// and every module rested throughout; anything still moving, or any sample to clean, says no.
// WIDTH has nothing to do on a mono Bus.
TEST (BusCostPaths, ReportsAnUntouchedChunkOnlyWhenEveryModuleRests)
{
    struct Case
    {
        const char* name;
        BusChain::Targets before; // one second of it first
        BusChain::Targets last;
        float badSample;  // written into the last chunk unless 0
        bool expected[2]; // mono, stereo
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "clean console off, settled", cleanConsoleOff(), cleanConsoleOff(), 0.0f, { true, true } },
        { "settled after every module", everyModule(), cleanConsoleOff(), 0.0f, { false, false } }, // PUSH still releasing
        { "a NaN to clean", cleanConsoleOff(), cleanConsoleOff(), nan, { false, false } },
        { "a sample beyond the limit", cleanConsoleOff(), cleanConsoleOff(), 2.0e6f, { false, false } },
        { "saturation", cleanConsoleOff(), cleanWith ([] (auto& t) { t.allSaturation = 1.0f; }), 0.0f, { false, false } },
        { "equaliser", cleanConsoleOff(), cleanWith ([] (auto& t) { t.eqOn = true, t.eqGainDb[1] = 1.0f; }), 0.0f, { false, false } },
        { "PUSH", cleanConsoleOff(), cleanWith ([] (auto& t) { t.pushOn = true, t.push = 0.5f; }), 0.0f, { false, false } },
        { "WIDTH", cleanConsoleOff(), cleanWith ([] (auto& t) { t.widthOn = true, t.width = 0.5f; }), 0.0f, { true, false } },
        { "SPACE", cleanConsoleOff(), cleanWith ([] (auto& t) { t.spaceOn = true, t.space = 0.5f; }), 0.0f, { false, false } },
        { "MIX", cleanConsoleOff(), cleanWith ([] (auto& t) { t.mix = 0.99f; }), 0.0f, { false, false } },
        { "OUTPUT", cleanConsoleOff(), cleanWith ([] (auto& t) { t.outputDb = -0.1f; }), 0.0f, { false, false } },
        { "SPACE gliding out", cleanWith ([] (auto& t) { t.spaceOn = true, t.space = 0.5f; }), cleanConsoleOff(), 0.0f, { false, false } },
        { "WIDTH gliding out", cleanWith ([] (auto& t) { t.widthOn = true, t.width = 0.5f; }), cleanConsoleOff(), 0.0f, { true, false } },
    };

    for (const auto& c : cases)
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (std::string (c.name) + ", channels " + std::to_string (channels));
            const juce::ScopedNoDenormals noDenormals;
            BusChain chain;
            chain.prepare (kFs, 512, channels);
            const Signal in { noise ((int) kFs + 512, 0.5f, 3), noise ((int) kFs + 512, 0.5f, 4) };
            auto out = in;

            for (int at = 0; at < (int) kFs; at += 512)
            {
                float* data[2] = { out[0].data() + at, out[1].data() + at };
                chain.process (data, channels, 512, c.before);
            }

            auto* last = out[0].data() + (int) kFs;

            if (c.badSample != 0.0f)
                last[100] = c.badSample;

            const std::vector<float> lastIn (last, last + 512);
            float* data[2] = { last, out[1].data() + (int) kFs };
            const auto expected = c.expected[channels - 1];
            EXPECT_EQ (chain.process (data, channels, 512, c.last), expected);

            if (expected)
            {
                EXPECT_TRUE (sameBits (last, lastIn.data(), 512));
            }
        }
}

// A mono block must leave the right channel's SPACE filters as they were, so that stereo blocks
// after mono ones still match the per-sample form bit for bit (a guard for any path that runs the
// left channel in the stereo lanes).
TEST (BusCostPaths, SpaceMonoBlocksLeaveTheRightChannelAsThePerSampleFormDoes)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto n = (int) kFs;
    const Signal in { noise (n, 0.7f, 31), noise (n, 0.7f, 32) };
    const std::vector<float> amounts ((size_t) n, 0.5f);
    auto blocks = in, perSample = in;
    onyx::dsp::SpaceStage a, b;
    a.prepare (kFs);
    b.prepare (kFs);

    for (int start = 0, k = 0; start < n; start += 300, ++k)
    {
        const auto m = std::min (300, n - start);
        const auto stereo = (k / 10) % 2 == 0; // ten stereo blocks, ten mono ones, ...
        a.processBlock (blocks[0].data() + start, stereo ? blocks[1].data() + start : nullptr, m, amounts.data() + start);

        for (int i = start; i < start + m; ++i)
        {
            perSample[0][(size_t) i] = b.process (0, perSample[0][(size_t) i], 0.5f);

            if (stereo)
                perSample[1][(size_t) i] = b.process (1, perSample[1][(size_t) i], 0.5f);
        }
    }

    for (size_t c = 0; c < 2; ++c)
        EXPECT_TRUE (sameBits (blocks[c].data(), perSample[c].data(), n)) << "channel " << c;
}

//==============================================================================
struct PushRun
{
    Signal out;
    std::vector<float> meters; // after every chunk
    int heldChunks = 0;        // chunks whose last run took the cheaper path
};

/** PUSH alone over a signal, in chunks of 512, the amount stepping per chunk toward `amount`
    from `startAmount` as the chain's per-chunk smoothing would. */
PushRun runPush (const Signal& in, float startAmount, float amount, bool flood, bool plain)
{
    const juce::ScopedNoDenormals noDenormals;
    PushStage push;
    push.prepare (kFs);
    push.setPlainPath (plain);

    PushRun r;
    r.out = in;
    const auto channels = in.size();
    auto now = startAmount;

    for (size_t at = 0; at < in[0].size(); at += 512)
    {
        const auto n = (int) std::min ((size_t) 512, in[0].size() - at);
        now += (amount - now) * 0.02f;
        push.setTargets (now, flood);
        push.process (r.out[0].data() + at, channels > 1 ? r.out[1].data() + at : nullptr, n);
        r.meters.push_back (push.getGainReductionMeter());
        r.heldChunks += push.envelopeHeldInLastRun() ? 1 : 0;
    }

    return r;
}

Signal concatenated (int channels, std::initializer_list<std::vector<float>> parts, unsigned seed)
{
    Signal s ((size_t) channels);

    for (int c = 0; c < channels; ++c)
        for (const auto& p : parts)
        {
            auto x = p;

            // The right channel differs a little, so the detector sees both.
            if (c == 1)
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] *= 0.9f + 0.1f * (float) ((i + seed) % 3);

            s[(size_t) c].insert (s[(size_t) c].end(), x.begin(), x.end());
        }

    return s;
}

// PUSH below its knee follows only what moves, with the arithmetic of the full loop: the output
// and the meter of every chunk are the full loop's, bit for bit, over long runs of silence after
// loud material (the envelope decays to an exact zero), quiet noise, a level crossing the knee in
// the middle of a run and back, FLOOD on and off, and the amount gliding.
TEST (BusCostPaths, PushBelowItsKneeMatchesTheFullLoopBitForBit)
{
    const auto second = (int) kFs;
    const auto loud = noise (2 * second, 0.9f, 21);
    const auto quiet = noise (3 * second, 0.003f, 22);
    const auto silence = std::vector<float> ((size_t) (25 * second), 0.0f);

    // Quiet, then a level crossing the knee in the middle of a run for a moment, then quiet again.
    auto crossing = noise (2 * second, 0.003f, 23);

    for (int i = second + 100; i < second + 100 + 2000; ++i)
        crossing[(size_t) i] *= 300.0f;

    struct Case
    {
        const char* name;
        std::initializer_list<std::vector<float>> parts;
        float startAmount, amount;
    };

    const Case cases[] = {
        { "silence after loud", { loud, silence }, 1.0f, 1.0f },
        { "quiet noise", { quiet }, 0.6f, 0.6f },
        { "crossing the knee", { crossing, quiet }, 1.0f, 1.0f },
        { "amount gliding up over quiet and loud", { quiet, loud, silence }, 0.05f, 1.0f },
        { "amount gliding down", { loud, quiet, silence }, 1.0f, 0.2f },
    };

    for (const auto& c : cases)
        for (int channels : { 1, 2 })
            for (bool flood : { false, true })
            {
                SCOPED_TRACE (std::string (c.name) + ", channels " + std::to_string (channels) + (flood ? ", FLOOD" : ", PUSH"));
                const auto in = concatenated (channels, c.parts, 5);
                const auto fast = runPush (in, c.startAmount, c.amount, flood, false);
                const auto plain = runPush (in, c.startAmount, c.amount, flood, true);

                for (size_t ch = 0; ch < in.size(); ++ch)
                    EXPECT_TRUE (sameBits (fast.out[ch].data(), plain.out[ch].data(), in[ch].size())) << "channel " << ch;

                ASSERT_EQ (fast.meters.size(), plain.meters.size());
                EXPECT_TRUE (sameBits (fast.meters.data(), plain.meters.data(), fast.meters.size()));

                // The stretches the cheaper path takes were reached.
                EXPECT_GT (fast.heldChunks, 20);
            }
}

} // namespace
