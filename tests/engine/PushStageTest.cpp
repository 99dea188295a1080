#include "helpers/AudioHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace onyx::test;
using onyx::dsp::BusChain;
using Signal = std::vector<std::vector<float>>;

/** Only PUSH acts: no saturation, every other module neutral. */
BusChain::Targets pushOnly (float amount, bool flood)
{
    BusChain::Targets t;
    t.allSaturation = 0.0f;
    t.push = amount;
    t.flood = flood;
    return t;
}

/** Noise whose level jumps between quiet and loud every `period` samples: sudden onsets. */
std::vector<float> bursts (int n, int period, float quiet, float loud, unsigned seed)
{
    auto x = noise (n, 1.0f, seed);

    for (int i = 0; i < n; ++i)
        x[(size_t) i] *= ((i / period) % 2 == 0) ? quiet : loud;

    return x;
}

TEST (PushStage, ReductionOfASteadyMinus10dBSignalAndItsFloodMirror)
{
    constexpr double fs = 48000.0;
    // 20 dB over the knee at 2:1 wants 10 dB, which the soft cap turns into 3 tanh (10 / 3) = 2.992 dB.
    constexpr double expected = 2.992;

    for (bool flood : { false, true })
    {
        BusChain chain;
        chain.prepare (fs, 512, 2);
        const auto s = sine ((int) (4 * fs), 1000.0, fs, std::sqrt (0.2f)); // mean square 0.1: -10 dBFS
        const auto out = runChain (chain, { s, s }, 512, pushOnly (1.0f, flood));

        const auto from = (size_t) (3 * fs);
        const auto gainDb = 20.0 * std::log10 (rms (out[0], from) / rms (s, from));
        EXPECT_NEAR (gainDb, flood ? expected : -expected, 0.01) << (flood ? "flood" : "push");
        EXPECT_NEAR (chain.getGainReductionMeter(), flood ? -expected : expected, 0.01);
        EXPECT_EQ (out[0], out[1]);
    }
}

TEST (PushStage, ReductionAndLiftStayWithinTheirCaps)
{
    constexpr double fs = 48000.0;

    for (float amount : { 0.5f, 1.0f })
        for (bool flood : { false, true })
        {
            BusChain chain;
            chain.prepare (fs, 512, 2);
            // Up to +20 dBFS after near silence: deep wanted reduction and sharp onsets.
            const auto l = bursts ((int) (3 * fs), 6000, 0.001f, 10.0f, 1);
            const auto r = bursts ((int) (3 * fs), 6000, 0.001f, 10.0f, 2);
            const auto out = runChain (chain, { l, r }, 512, pushOnly (amount, flood));

            auto lowest = 10.0, highest = -10.0;

            for (size_t i = 0; i < l.size(); ++i)
                if (std::abs (l[i]) > 1.0e-3f)
                {
                    const auto db = 20.0 * std::log10 ((double) out[0][i] / l[i]);
                    lowest = std::min (lowest, db), highest = std::max (highest, db);
                }

            const auto maxLift = 1.2 * amount;
            const auto tolerance = 1.0e-4;

            if (flood)
            {
                EXPECT_GE (lowest, -tolerance) << amount;
                EXPECT_LE (highest, 3.0 + maxLift + tolerance) << amount;
                EXPECT_GT (highest, 2.9) << amount; // it does expand
            }
            else
            {
                EXPECT_GE (lowest, -3.0 - tolerance) << amount;
                EXPECT_LE (highest, maxLift + tolerance) << amount;
                EXPECT_LT (lowest, -2.9) << amount; // it does reduce, close to the cap
            }
        }
}

TEST (PushStage, OnsetsGetALiftSteadyMaterialDoesNot)
{
    constexpr double fs = 48000.0;
    BusChain chain;
    chain.prepare (fs, 512, 2);

    // Near silence, then a sudden -31 dBFS: inside the knee at 100 %, so little reduction.
    auto x = noise ((int) (3 * fs), 0.05f, 4);

    for (size_t i = 0; i < (size_t) fs; ++i)
        x[i] *= 0.002f;

    const auto out = runChain (chain, { x, x }, 512, pushOnly (1.0f, false));
    const auto gainDb = [&] (size_t from, size_t to) {
        return 20.0 * std::log10 (rms (out[0], from, to) / rms (x, from, to));
    };

    // The lift rises within a few ms of the onset, up to 1.2 dB less the knee's small reduction.
    EXPECT_GT (gainDb ((size_t) fs + 240, (size_t) fs + 720), 0.5);
    EXPECT_LT (gainDb ((size_t) fs + 240, (size_t) fs + 720), 1.2);

    // Steady material: the reduction alone.
    const auto steady = gainDb ((size_t) (2.5 * fs), x.size());
    EXPECT_LT (steady, 0.0);
    EXPECT_NEAR (steady, -chain.getGainReductionMeter(), 0.02);
}

TEST (PushStage, ZeroAmountAndSwitchedOffAreExact)
{
    constexpr double fs = 48000.0;
    const Signal input { noise (48000, 0.9f, 3), noise (48000, 0.9f, 4) };

    BusChain zero;
    zero.prepare (fs, 512, 2);
    EXPECT_EQ (runChain (zero, input, 512, pushOnly (0.0f, true)), input);
    EXPECT_EQ (zero.getGainReductionMeter(), 0.0f);

    // Switched off while working on a hot signal: the amount glides down, the reduction still in
    // force fades out, and then the samples pass untouched.
    BusChain off;
    off.prepare (fs, 512, 2);
    const Signal hot { noise (48000, 3.0f, 5), noise (48000, 3.0f, 6) };
    runChain (off, hot, 512, pushOnly (1.0f, false));
    ASSERT_GT (off.getGainReductionMeter(), 1.0f);

    auto targets = pushOnly (1.0f, false);
    targets.pushOn = false;

    for (int second = 0; second < 8; ++second)
        runChain (off, hot, 512, targets);

    EXPECT_EQ (off.getGainReductionMeter(), 0.0f);
    EXPECT_EQ (runChain (off, input, 512, targets), input);
}

// On a hot signal PUSH still reduces at a tiny amount (the knee sits near 0 dBFS); when the amount
// finally reaches zero that reduction fades out instead of stepping.
TEST (PushStage, SwitchingOffOnAHotSignalNeverSteps)
{
    constexpr double fs = 48000.0;
    const auto s = sine ((int) fs, 110.0, fs, 2.0f); // +3 dBFS mean square
    BusChain chain;
    chain.prepare (fs, 512, 2);
    auto targets = pushOnly (1.0f, false);
    runChain (chain, { s, s }, 512, targets);

    targets.pushOn = false;
    auto worst = 0.0f;

    for (int second = 0; second < 8; ++second)
        worst = std::max (worst, maxJump (runChain (chain, { s, s }, 512, targets)[0], 1, s.size()));

    ASSERT_EQ (chain.push.getAmount(), 0.0f);
    EXPECT_LE (worst, 1.25f * maxJump (s, 1, s.size()) + 1.0e-4f);
}

TEST (PushStage, MonoDetectsTheLeftChannelAlone)
{
    constexpr double fs = 48000.0;
    const auto x = noise (48000, 0.6f, 9);

    BusChain mono, stereo;
    mono.prepare (fs, 512, 1);
    stereo.prepare (fs, 512, 2);
    const auto monoOut = runChain (mono, { x }, 512, pushOnly (1.0f, false));
    const auto stereoOut = runChain (stereo, { x, x }, 512, pushOnly (1.0f, false)); // detects 0.5 (L^2 + R^2) = L^2
    EXPECT_EQ (monoOut[0], stereoOut[0]);
    EXPECT_GT (mono.getGainReductionMeter(), 1.0f);
}

//==============================================================================
// The stage computes its levels, tanh and gains in fast inline forms; this is the same gain
// computer written with the library's log10, tanh and pow, sample by sample.
struct PlainPush
{
    explicit PlainPush (double fs)
    {
        const auto c = [fs] (double t) { return 1.0f - std::exp (-1.0f / ((float) t * (float) fs)); };
        detector = c (0.03), attackSlow = c (0.06), attackFast = c (0.03), releaseFast = c (0.08);
        releaseSlow = c (0.35), average = c (1.5), levelFast = c (0.005), levelSlow = c (0.05);
        liftRise = c (0.002), liftFall = c (0.06);
        floodStep = (float) (2.0 / (0.12 * fs));
    }

    float gain (float l, float r, float amount, float floodTarget)
    {
        const auto offsetDb = 30.0f * amount - 18.0f;
        power += (0.5f * (l * l + r * r) - power) * detector;
        const auto level = 10.0f * std::log10 (power + 1.0e-20f) + offsetDb;
        const auto over = level + 18.0f;
        const auto want = over <= -3.0f ? 0.0f : (over >= 3.0f ? over / 2.0f : (over + 3.0f) * (over + 3.0f) / 24.0f);
        const auto attack = attackSlow + std::min (want / 6.0f, 1.0f) * (attackFast - attackSlow);
        envelopeAverage += (envelope - envelopeAverage) * average;
        const auto a = envelopeAverage > 2.0f ? 1.0f : envelopeAverage / 2.0f;
        const auto release = releaseFast + a * (releaseSlow - releaseFast);
        envelope += (want - envelope) * (want > envelope ? attack : release);
        const auto reduction = 3.0f * std::tanh (envelope / 3.0f);
        fastDb += (level - fastDb) * levelFast;
        slowDb += (level - slowDb) * levelSlow;
        const auto target = amount * 1.2f * std::clamp (fastDb - slowDb, 0.0f, 12.0f) / 12.0f;
        lift += (target - lift) * (target > lift ? liftRise : liftFall);
        sign = floodTarget > sign ? std::min (floodTarget, sign + floodStep) : std::max (floodTarget, sign - floodStep);
        return std::pow (10.0f, (reduction * sign + lift) / 20.0f);
    }

    float detector, attackSlow, attackFast, releaseFast, releaseSlow, average, levelFast, levelSlow, liftRise, liftFall, floodStep;
    float power = 1.0e-12f, envelope = 0, envelopeAverage = 0, fastDb = -80, slowDb = -80, lift = 0, sign = -1;
};

TEST (PushStage, MatchesThePlainFormulas)
{
    constexpr double fs = 48000.0;
    const auto l = bursts ((int) fs * 2, 4800, 0.02f, 1.5f, 1);
    const auto r = bursts ((int) fs * 2, 4800, 0.02f, 1.5f, 2);

    BusChain chain;
    chain.prepare (fs, 512, 2);
    auto targets = pushOnly (0.8f, false);
    auto first = runChain (chain, { { l.begin(), l.begin() + 48000 }, { r.begin(), r.begin() + 48000 } }, 512, targets);
    targets.flood = true; // the sign glides from -1 to +1 in the second half
    const auto second = runChain (chain, { { l.begin() + 48000, l.end() }, { r.begin() + 48000, r.end() } }, 512, targets);
    first[0].insert (first[0].end(), second[0].begin(), second[0].end());

    PlainPush plain (fs);
    auto worst = 0.0;

    for (size_t i = 0; i < l.size(); ++i)
    {
        const auto g = plain.gain (l[i], r[i], 0.8f, i < 48000 ? -1.0f : 1.0f);

        if (l[i] != 0.0f)
            worst = std::max (worst, std::abs ((double) first[0][i] / l[i] - g) / g);
    }

    // Each fast form is within 1e-6 of the library; through the recursions the gain stays within
    // a few times that.
    EXPECT_LT (worst, 1.0e-5);
}
} // namespace
