/*
 * Checks the DSP building blocks one by one against independent forms written out in each test.
 * The exp-based level and exp/log forms are compared with the standard library over wide
 * log-spaced ranges. The soft clip's bounds and symmetry are checked, and the one-pole and biquad
 * designs must stay stable near and past Nyquist. Ramp and block-smoother steps, and the
 * compressor's steady reduction through a ChannelChain, are traced. The space variance drawn from
 * a seed is rebuilt from a xorshift64* written here.
 */
#include "engine/dsp/ChannelChain.h"
#include "engine/dsp/Primitives.h"
#include "engine/dsp/SpaceVariance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
using namespace onyx::dsp;

// Falls back to the absolute error when the wanted value is zero, so tanh(0) and similar points do
// not divide by zero.
double relativeError (double got, double want)
{
    return want == 0.0 ? std::abs (got) : std::abs (got - want) / std::abs (want);
}

TEST (DspLevels, ExpBasedFormsMatchTheLibrary)
{
    double worstTanh = 0, worstGain = 0, worstDb = 0;

    for (int i = 0; i <= 20000; ++i)
    {
        // 1.0015^20000 is about e^30, so x runs from 1e-7 to about 1e6; tanh is compared only
        // below 30, past which it is 1 to within about 2e-26.
        const auto x = 1.0e-7f * std::pow (1.0015f, (float) i); // 1e-7 .. ~1e6, log-spaced
        if (x < 30.0f)
            worstTanh = std::max (worstTanh, relativeError (tanhPositive (x), std::tanh ((double) x)));

        // Sweeps -120 dB to +120 dB in 0.012 dB steps (20000 × 0.012 = 240).
        const auto db = -120.0f + 0.012f * (float) i;
        worstGain = std::max (worstGain, relativeError (dbToGain (db), std::pow (10.0, db / 20.0)));

        // p runs from 1e-14 to about 2e3; the error is divided by max(1, |dB|), so it is relative
        // for large levels and absolute near 0 dB.
        const auto p = 1.0e-14f * std::pow (1.002f, (float) i);
        const auto wantDb = 10.0 * std::log10 ((double) p + 1.0e-20);
        worstDb = std::max (worstDb, std::abs (powerToDb (p) - wantDb) / std::max (1.0, std::abs (wantDb)));
    }

    EXPECT_LE (worstTanh, 1.0e-6);
    EXPECT_LE (worstGain, 1.0e-6);
    EXPECT_LE (worstDb, 1.0e-6);       // relative, absolute near 0 dB
    EXPECT_EQ (dbToGain (0.0f), 1.0f); // unity must stay exact for the neutral paths
    EXPECT_EQ (fastExp (0.0f), 1.0f);
    EXPECT_LE (fastExp (-100.0f), 2.0e-38f); // flushed to zero by the audio thread's FTZ mode
    EXPECT_TRUE (std::isfinite (fastExp (1000.0f)));

    double worstExp = 0, worstLog = 0;

    // The span -87..88 keeps e^x within float's normal range, from about 1.6e-38 to 1.7e38.
    for (float x = -87.0f; x <= 88.0f; x += 0.0137f)
        worstExp = std::max (worstExp, relativeError (fastExp (x), std::exp ((double) x)));

    // Steps by a factor of 1.0173 from 1e-20 to 1e20, measuring the error relative to |ln x| with
    // a floor of 1.
    for (float x = 1.0e-20f; x < 1.0e20f; x *= 1.0173f)
        worstLog = std::max (worstLog, std::abs (fastLog (x) - std::log ((double) x)) / std::max (1.0, std::abs (std::log ((double) x))));

    EXPECT_LE (worstExp, 1.0e-6);
    EXPECT_LE (worstLog, 1.0e-6);
    EXPECT_EQ (tanhPositive (0.0f), 0.0f);
}

TEST (DspSoftClip, IsBoundedOddAndGentleNearZero)
{
    struct Case
    {
        float x, y;
    };
    // Full scale is reached by x = 3 and held beyond it; at x = 1 the output is 28/36, about
    // 0.778.
    const Case cases[] = { { 0.0f, 0.0f }, { 1.0f, 28.0f / 36.0f }, { 3.0f, 1.0f }, { 4.97f, 1.0f }, { 100.0f, 1.0f }, { -100.0f, -1.0f } };

    for (const auto& c : cases)
        EXPECT_NEAR (softClip (c.x), std::clamp (c.y, -1.0f, 1.0f), 1.0e-6f) << c.x;

    for (float x = -10.0f; x <= 10.0f; x += 0.01f)
    {
        EXPECT_LE (std::abs (softClip (x)), 1.0f);
        // EXPECT_EQ demands odd symmetry to the bit, not merely within a tolerance.
        EXPECT_EQ (softClip (-x), -softClip (x));
    }

    // The slope near zero is 1, so quiet signals pass almost unchanged.
    EXPECT_NEAR (softClip (0.01f), 0.01f, 1.0e-6f);
}

TEST (DspOnePole, CornersAboveNyquistAreLimitedAndStayStable)
{
    // A 12 kHz corner at 16 kHz would design tan(0.75 pi) = -1 without the limit.
    for (double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 384000.0 })
    {
        OnePole p;
        // At 8, 11.025 and 16 kHz the 12 kHz corner lies above Nyquist, so the design must be
        // limited to keep the coefficient inside (0, 1).
        p.setCorner (12000.0, fs);
        EXPECT_GT (p.coefficient, 0.0f) << fs;
        EXPECT_LT (p.coefficient, 1.0f) << fs;

        float y = 0.0f;
        // Alternating ±1 is a tone at Nyquist, where an unstable design would grow without bound.
        for (int i = 0; i < 10000; ++i)
            y = p.process (i % 2 == 0 ? 1.0f : -1.0f);

        EXPECT_TRUE (std::isfinite (y)) << fs;
        EXPECT_LE (std::abs (y), 1.0f) << fs;
    }

    // Below 0.45 fs nothing changes: the corner is the tangent-prewarped one.
    OnePole p;
    p.setCorner (1000.0, 48000.0);
    // tan(π·1000/48000) ≈ 0.0655, giving a coefficient of about 0.0615.
    const auto g = std::tan ((float) (3.14159265358979323846 * 1000.0 / 48000.0));
    EXPECT_FLOAT_EQ (p.coefficient, g / (1.0f + g));
}

TEST (DspSections, LowAndHighPassHaveUnityPassbandAndCutTheirStopband)
{
    // Evaluates |H(e^jw)| with a0 taken as 1, in double precision.
    const auto gainAt = [] (const Biquad& s, double hz, double fs) {
        const auto w = 2.0 * 3.14159265358979323846 * hz / fs;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        return std::abs (((double) s.b0 + (double) s.b1 * z1 + (double) s.b2 * z2) / (1.0 + (double) s.a1 * z1 + (double) s.a2 * z2));
    };

    const auto lp = makeLowPass (130.0, 48000.0, kButterworth2);
    const auto hp = makeHighPass (130.0, 48000.0, kButterworth2);
    EXPECT_NEAR (gainAt (lp, 10.0, 48000.0), 1.0, 1.0e-3);
    // A Butterworth section is 3 dB down (√0.5 ≈ 0.707) at its corner.
    EXPECT_NEAR (gainAt (lp, 130.0, 48000.0), std::sqrt (0.5), 1.0e-3);
    EXPECT_NEAR (gainAt (hp, 130.0, 48000.0), std::sqrt (0.5), 1.0e-3);
    EXPECT_NEAR (gainAt (hp, 10000.0, 48000.0), 1.0, 1.0e-3);

    // Limited at low rates instead of folding past Nyquist.
    const auto high = makeLowPass (12000.0, 16000.0, kButterworth2);
    EXPECT_TRUE (std::isfinite (high.a1) && std::isfinite (high.a2));
    // |a2| < 1 is one of the conditions for the poles to lie inside the unit circle.
    EXPECT_LT (std::abs (high.a2), 1.0f);
}

TEST (DspRamps, LinearRampStopsExactlyOnTheTarget)
{
    float v = kUnset;
    settleIfUnset (v, 0.3f);
    EXPECT_EQ (v, 0.3f);

    // The 0.7 distance needs 10 steps of 0.07, so the remaining 90 check that the ramp stops on 1
    // without overshoot.
    for (int i = 0; i < 100; ++i)
        rampToward (v, 1.0f, 0.07f);
    EXPECT_EQ (v, 1.0f);

    // A distance of 1.25 at 0.3 per step ends with a partial step that must land exactly on -0.25.
    for (int i = 0; i < 100; ++i)
        rampToward (v, -0.25f, 0.3f);
    EXPECT_EQ (v, -0.25f);
}

TEST (DspRamps, BlockSmootherSpeedFollowsTheChunkLengthAndSnaps)
{
    struct Case
    {
        int n;
        float k;
    };
    // The step is 0.00003 per sample clamped to [0.01, 0.2]: 16 samples give 0.00048, raised to
    // 0.01; 8192 give 0.246, capped at 0.2.
    const Case cases[] = { { 16, 0.01f }, { 512, 512 * 0.00003f }, { 8192, 0.2f } };

    for (const auto& c : cases)
    {
        float v = 0.0f;
        smoothPerBlock (v, 1.0f, c.n);
        EXPECT_FLOAT_EQ (v, c.k) << c.n;
    }

    // Within 0.0005 of the target the smoother snaps onto it exactly.
    float v = 0.9995f;
    smoothPerBlock (v, 1.0f, 64);
    EXPECT_EQ (v, 1.0f);
}

TEST (DspCompressor, ReductionOfASteadyLoudSignalIsCappedSoftly)
{
    // Full COMP puts the threshold at -32 dB; no tone, so the compressor's gain is all there is.
    ChannelChain chain;
    chain.prepare (48000.0, 2);
    ChannelChain::Targets targets;
    targets.toneFraction = 0.0f;
    targets.compFraction = 1.0f;
    std::vector<float> left, right;

    // 500 blocks of 480 samples make 5 seconds, long enough to settle.
    for (int block = 0; block < 48000 * 5 / 480; ++block)
    {
        left.assign (480, 1.0f); // mean square of 0 dBFS
        right.assign (480, 1.0f);
        float* channels[] = { left.data(), right.data() };
        chain.process (channels, 2, 480, targets);
    }

    // 0 dBFS is 32 dB over the threshold; a third of that, 10.67 dB, passes through 6·tanh(x/6) to
    // give about 5.667 dB.
    const auto wanted = 32.0 / 3.0;
    const auto expected = 6.0 * std::tanh (wanted / 6.0);
    EXPECT_NEAR (chain.getGainReductionMeter(), expected, 2.0e-3);
    EXPECT_NEAR (chain.getGainReductionMeter(), 5.667, 2.0e-3);
    // 10^(-5.667/20) ≈ 0.521 is the settled output of a unit input.
    EXPECT_NEAR (left.back(), std::pow (10.0, -expected / 20.0), 1.0e-4);
    EXPECT_EQ (right.back(), left.back());
}

TEST (DspSpaceVariance, SeedZeroIsNeutralAndOthersFollowXorshift64Star)
{
    const auto v0 = deriveSpaceVariance (0);
    EXPECT_EQ (v0.evenLevel, 1.0f);
    EXPECT_EQ (v0.oddLevel, 1.0f);
    EXPECT_EQ (v0.evenShape, 0.5f);
    EXPECT_EQ (v0.oddBlend, 0.5f);

    // An independent xorshift64* written out here.
    for (std::uint64_t seed : { 1ull, 42ull, 0x9E3779B97F4A7C15ull })
    {
        std::uint64_t s = seed;
        double u[4];

        for (auto& draw : u)
        {
            s ^= s >> 12;
            s ^= s << 25;
            s ^= s >> 27;
            const auto r = s * 2685821657736338717ull;
            // The top 53 bits scaled by 2^-53 give a draw in [0, 1).
            draw = std::ldexp ((double) (r >> 11), -53);
        }

        const auto v = deriveSpaceVariance (seed);
        // Levels map each draw into 0.75..1.25; shape and blend use the draw as it is.
        EXPECT_EQ (v.evenLevel, (float) (0.75 + 0.5 * u[0])) << seed;
        EXPECT_EQ (v.oddLevel, (float) (0.75 + 0.5 * u[1])) << seed;
        EXPECT_EQ (v.evenShape, (float) u[2]) << seed;
        EXPECT_EQ (v.oddBlend, (float) u[3]) << seed;
        EXPECT_GE (v.evenLevel, 0.75f);
        EXPECT_LE (v.evenLevel, 1.25f);
    }

    EXPECT_NE (deriveSpaceVariance (1).evenLevel, deriveSpaceVariance (42).evenLevel);
}
} // namespace
