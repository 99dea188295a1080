#include "engine/dsp/SpaceStage.h"
#include "engine/dsp/WidthStage.h"
#include "helpers/AudioHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
using namespace onyx::dsp;
using onyx::test::maxJump;
using onyx::test::noise;
using onyx::test::peak;
using onyx::test::rms;
using onyx::test::sameBits;
using onyx::test::sine;

constexpr double kFs = 48000.0;

/** The chain's per-sample linear ramp of an amount, 20 ms per unit. */
struct AmountRamp
{
    explicit AmountRamp (float start, double fs = kFs) : value (start), step ((float) (1.0 / (0.02 * fs))) {}

    float next (float target) noexcept
    {
        rampToward (value, target, step);
        return value;
    }

    float value, step;
};

struct Stereo
{
    std::vector<float> left, right;
};

/** WIDTH over a stereo signal with a width target per sample, ramped and engaged as the Bus does. */
Stereo runWidth (WidthStage& stage, Stereo in, float startAmount, const std::vector<float>& targets, double fs = kFs)
{
    AmountRamp amount (startAmount, fs);

    for (size_t i = 0; i < in.left.size(); ++i)
    {
        const auto target = targets[std::min (i, targets.size() - 1)];
        stage.process (in.left[i], in.right[i], amount.next (target), target > 0.0f);
    }

    return in;
}

Stereo sideOnly (const std::vector<float>& s)
{
    Stereo x { s, s };

    for (auto& r : x.right)
        r = -r;

    return x;
}

//==============================================================================
// The widening exactly as first designed, with the library's log10 and pow: the stage's cheaper
// level arithmetic must agree with it.
struct PlainWidth
{
    explicit PlainWidth (double fs)
    {
        for (auto& s : low)
            s = makeLowPass (130.0, fs, kButterworth2);
        for (auto& s : high)
            s = makeHighPass (130.0, fs, kButterworth2);
        const double splitHz[] = { 550.0, 2000.0, 8000.0 };
        const double attack[] = { 0.06, 0.03, 0.012, 0.012 }, release[] = { 0.15, 0.15, 0.3, 0.15 };

        for (int i = 0; i < 3; ++i)
            splits[i].setCorner (splitHz[i], fs);

        for (int k = 0; k < 4; ++k)
        {
            attackC[k] = timeCoefficient (attack[k], fs);
            releaseC[k] = timeCoefficient (release[k], fs);
        }

        fastC = timeCoefficient (0.03, fs);
        slowC = timeCoefficient (2.5, fs);
    }

    void process (float& left, float& right, float w)
    {
        const auto mid = (left + right) / 2.0f, side = (left - right) / 2.0f;
        const auto lo = low[1].process (low[0].process (side));
        const auto hi = high[1].process (high[0].process (side));
        float b[4];
        b[0] = splits[0].process (hi);
        const auto r1 = hi - b[0];
        b[1] = splits[1].process (r1);
        const auto r2 = r1 - b[1];
        b[2] = splits[2].process (r2);
        b[3] = r2 - b[2];
        auto sum = 0.0f;

        for (int k = 0; k < 4; ++k)
        {
            const auto e = b[k] * b[k];
            fast[k] += (e - fast[k]) * fastC;
            slow[k] += (e - slow[k]) * slowC;
            const auto fastDb = 10.0f * std::log10 (fast[k] + 1.0e-20f);
            auto t = 0.0f;

            if (fastDb > -60.0f)
            {
                const auto over = fastDb - (10.0f * std::log10 (slow[k] + 1.0e-20f) + 3.0f);
                const auto kneed = over <= -3.0f ? 0.0f : over >= 3.0f ? over
                                                                       : (over + 3.0f) * (over + 3.0f) / 12.0f;
                t = 2.0f * softClip (0.5f * kneed);
            }

            boost[k] += (t - boost[k]) * (t > boost[k] ? attackC[k] : releaseC[k]);
            largestBoost = std::max (largestBoost, boost[k]);
            sum += b[k] * std::pow (10.0f, w * boost[k] / 20.0f);
        }

        if (w > 1.0e-6f)
        {
            const auto widened = sum * (1.0f + 0.3f * w) + lo;
            left = mid + widened;
            right = mid - widened;
        }
    }

    Biquad low[2], high[2];
    OnePole splits[3];
    float fast[4] = { 1e-12f, 1e-12f, 1e-12f, 1e-12f }, slow[4] = { 1e-12f, 1e-12f, 1e-12f, 1e-12f };
    float boost[4] = {}, attackC[4] = {}, releaseC[4] = {}, fastC = 0, slowC = 0;
    float largestBoost = 0.0f;
};

//==============================================================================
TEST (WidthStage, SettledSideGainFollowsTheCrossover)
{
    // With the followers settled no band is boosted: the side becomes 1.3 x high + low. The
    // Linkwitz-Riley parts are in phase with magnitudes 1/(1 + r^4) and r^4/(1 + r^4), r = f/130 Hz.
    struct Case
    {
        double hz, figureDb;
    };
    const Case cases[] = { { 1000.0, 2.279 }, { 5000.0, 2.279 }, { 130.0, 1.214 }, { 60.0, 0.112 } };
    const auto settle = (size_t) (20.0 * kFs); // eight time constants of the slow follower
    const auto total = settle + (size_t) kFs;

    for (const auto& c : cases)
    {
        const auto r4 = std::pow (c.hz / 130.0, 4.0);
        const auto expectedDb = 20.0 * std::log10 ((1.0 + 1.3 * r4) / (1.0 + r4));
        ASSERT_NEAR (expectedDb, c.figureDb, 1.0e-3) << c.hz;

        WidthStage stage;
        stage.prepare (kFs);
        const auto in = sideOnly (sine ((int) total, c.hz, kFs, 0.25f));
        const auto out = runWidth (stage, in, 1.0f, { 1.0f });

        const auto gainDb = 20.0 * std::log10 (rms (out.left, settle, total) / rms (in.left, settle, total));
        EXPECT_NEAR (gainDb, expectedDb, 0.005) << c.hz;

        for (auto i = settle; i < total; ++i)
            ASSERT_EQ (out.left[i], -out.right[i]) << "the mid stays 0 at " << c.hz; // nothing leaks into the mid
    }
}

TEST (WidthStage, EqualChannelsPassBitExactAtAnyWidth)
{
    const auto n = (int) kFs;
    const auto x = noise (n, 0.8f, 3);

    for (float width : { 0.0f, 0.001f, 0.5f, 1.0f })
    {
        WidthStage stage;
        stage.prepare (kFs);
        const auto out = runWidth (stage, { x, x }, width, { width });
        EXPECT_TRUE (sameBits (out.left, x)) << width;
        EXPECT_TRUE (sameBits (out.right, x)) << width;
    }
}

TEST (WidthStage, DisengagedIsBitExactOnceTheGlideEnds)
{
    const auto n = (size_t) kFs;
    const Stereo in { noise ((int) n, 0.5f, 4), noise ((int) n, 0.5f, 5) };
    const auto glide = (size_t) (0.02 * kFs);

    // Never engaged: exact from the first sample, the engage weight starting at its target.
    {
        WidthStage stage;
        stage.prepare (kFs);
        const auto out = runWidth (stage, in, 0.0f, { 0.0f });
        EXPECT_TRUE (sameBits (out.left, in.left));
        EXPECT_TRUE (sameBits (out.right, in.right));
    }

    // Switched out after half a second at 100 %: exact once the 20 ms glide is over.
    {
        WidthStage stage;
        stage.prepare (kFs);
        std::vector<float> targets (n, 0.0f);
        std::fill (targets.begin(), targets.begin() + (long) n / 2, 1.0f);
        const auto out = runWidth (stage, in, 1.0f, targets);

        EXPECT_FALSE (sameBits (out.left, in.left, n / 2 - 10)); // it was widening
        EXPECT_TRUE (sameBits (out.left, in.left, n / 2 + glide));
        EXPECT_TRUE (sameBits (out.right, in.right, n / 2 + glide));
    }
}

TEST (WidthStage, SwitchingInAndOutDoesNotClick)
{
    // The crossover's parts sum to an allpass of the side (180 degrees at 130 Hz), so a width that
    // switched straight from the side to the widened side would step by far more than a sample of
    // the signal moves; the engage weight must glide between them.
    struct Case
    {
        float from, to;
    };
    const Case cases[] = { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.0f, 0.3f }, { 0.3f, 0.0f } };
    const auto change = (size_t) (20.0 * kFs);
    const auto window = (size_t) (0.3 * kFs);
    const auto total = change + 3 * window;

    for (const auto& c : cases)
    {
        WidthStage stage;
        stage.prepare (kFs);
        std::vector<float> targets (total, c.to);
        std::fill (targets.begin(), targets.begin() + (long) change, c.from);
        const auto in = sideOnly (sine ((int) total, 200.0, kFs, 0.5f));
        const auto out = runWidth (stage, in, c.from, targets);

        const auto settled = std::max (maxJump (out.left, change - window, change),
                                       maxJump (out.left, change + 2 * window, total));
        const auto during = maxJump (out.left, change, change + window);
        EXPECT_LE (during, 1.25f * settled + 1.0e-4f) << c.from << " -> " << c.to;
        EXPECT_GT (settled, 0.01f);
    }
}

TEST (WidthStage, CheapLevelArithmeticMatchesTheLibraryForms)
{
    // Noise whose level jumps up and down, so the band boosts rise and fall.
    const auto n = (size_t) (3.0 * kFs);
    Stereo in { noise ((int) n, 1.0f, 6), noise ((int) n, 1.0f, 7) };
    const float levels[] = { 0.05f, 0.6f, 0.02f, 0.3f, 0.001f, 0.4f };

    for (size_t i = 0; i < n; ++i)
    {
        const auto level = levels[i * std::size (levels) / n];
        in.left[i] *= level;
        in.right[i] = 0.4f * in.left[i] + 0.6f * in.right[i] * level;
    }

    for (float width : { 0.35f, 1.0f })
    {
        WidthStage stage;
        stage.prepare (kFs);
        PlainWidth plain (kFs);

        // Measured against the level of each stretch: single samples near a zero crossing carry
        // only the rounding of the sums that cancel there.
        double peaks[std::size (levels)] = {}, errors[std::size (levels)] = {};

        for (size_t i = 0; i < n; ++i)
        {
            auto l = in.left[i], r = in.right[i];
            auto pl = l, pr = r;
            stage.process (l, r, width, true);
            plain.process (pl, pr, width);
            const auto segment = i * std::size (levels) / n;
            peaks[segment] = std::max ({ peaks[segment], (double) std::abs (pl), (double) std::abs (pr) });
            errors[segment] = std::max ({ errors[segment], std::abs ((double) l - pl), std::abs ((double) r - pr) });
        }

        for (size_t s = 0; s < std::size (levels); ++s)
            EXPECT_LE (errors[s], 1.0e-6 * peaks[s]) << width << " at level " << levels[s];

        EXPECT_GT (plain.largestBoost, 1.0f) << "the signal must drive the boosts";
    }
}

//==============================================================================
/** SPACE as first designed, without the limit on the even shaper's input. */
struct PlainSpace
{
    PlainSpace (double fs, const SpaceVariance& v) : variance (v)
    {
        for (int i = 0; i < 3; ++i)
        {
            low[i] = makeLowPass (300.0, fs, kButterworth6[i]);
            bandHigh[i] = makeHighPass (1350.0, fs, kButterworth6[i]);
        }

        for (int i = 0; i < 2; ++i)
            bandLow[i] = makeLowPass (5500.0, fs, kButterworth4[i]);

        dc.setCorner (10.0, fs);
    }

    float process (float x, float a)
    {
        auto lo = x, band = x;
        for (auto& s : low)
            lo = s.process (lo);
        for (auto& s : bandHigh)
            band = s.process (band);
        for (auto& s : bandLow)
            band = s.process (band);

        const auto u = 2.2f * lo;
        const auto e = u * softClip (u);
        const auto k = 0.35f * variance.evenShape;
        const auto z = k * (e * e) + (1.0f - k) * e;
        const auto even = z - dc.process (z);
        const auto f = 2.6f * band;
        const auto h = variance.oddBlend / 2.0f;
        const auto odd = 0.35f * h * (softClip (1.7f * f) - 1.7f * f) + (1.0f - h) * (softClip (f) - f);
        return x + a * (0.03f * variance.oddLevel * odd + 0.02f * variance.evenLevel * even);
    }

    SpaceVariance variance;
    Biquad low[3], bandHigh[3], bandLow[2];
    OnePole dc;
};

Stereo runSpace (SpaceStage& stage, Stereo in, const std::vector<float>& amounts)
{
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        const auto a = amounts[std::min (i, amounts.size() - 1)];
        in.left[i] = stage.process (0, in.left[i], a);
        in.right[i] = stage.process (1, in.right[i], a);
    }

    return in;
}

TEST (SpaceStage, OutputIsAPureFunctionOfSeedAndInput)
{
    const auto n = (size_t) kFs;
    const Stereo in { noise ((int) n, 0.5f, 8), noise ((int) n, 0.5f, 9) };
    const std::vector<float> amounts { 0.7f };

    const auto render = [&] (std::uint64_t seed) {
        SpaceStage stage;
        stage.prepare (kFs);
        stage.setVariance (deriveSpaceVariance (seed));
        return runSpace (stage, in, amounts);
    };

    // Same seed, two instances: identical. A re-prepared instance repeats itself too.
    const auto a = render (42), b = render (42);
    EXPECT_TRUE (sameBits (a.left, b.left) && sameBits (a.right, b.right));

    SpaceStage reused;
    reused.prepare (kFs);
    reused.setVariance (deriveSpaceVariance (42));
    runSpace (reused, in, amounts);
    reused.prepare (kFs);
    const auto again = runSpace (reused, in, amounts);
    EXPECT_TRUE (sameBits (again.left, a.left) && sameBits (again.right, a.right));

    // Different seeds colour differently: the added parts differ by a good share of themselves.
    for (std::uint64_t other : { 0ull, 1ull })
    {
        const auto o = render (other);
        std::vector<float> addedA (n), diff (n);

        for (size_t i = 0; i < n; ++i)
        {
            addedA[i] = a.left[i] - in.left[i];
            diff[i] = a.left[i] - o.left[i];
        }

        EXPECT_GT (rms (diff, 0, n), 0.05 * rms (addedA, 0, n)) << other;
    }
}

TEST (SpaceStage, ZeroAmountIsExact)
{
    const auto n = (size_t) kFs;
    const Stereo in { noise ((int) n, 0.9f, 10), noise ((int) n, 0.9f, 11) };

    // From the start, and after a switch-off whose 20 ms ramp has ended.
    std::vector<float> off (n), switchedOff (n);
    AmountRamp ramp (1.0f);

    for (size_t i = 0; i < n; ++i)
        switchedOff[i] = ramp.next (i < n / 2 ? 1.0f : 0.0f);

    for (const auto* amounts : { &off, &switchedOff })
    {
        SpaceStage stage;
        stage.prepare (kFs);
        stage.setVariance (deriveSpaceVariance (42));
        const auto out = runSpace (stage, in, *amounts);
        const auto exactFrom = amounts == &off ? size_t { 0 } : n / 2 + (size_t) (0.02 * kFs);
        EXPECT_TRUE (sameBits (out.left, in.left, exactFrom));
        EXPECT_TRUE (sameBits (out.right, in.right, exactFrom));

        if (amounts == &switchedOff)
        {
            EXPECT_FALSE (sameBits (out.left, in.left, n / 2 - 100)); // it was adding harmonics
        }
    }
}

TEST (SpaceStage, EvenHarmonicsStayBoundedAtAnyLevel)
{
    // A 100 Hz sine sits in the warmth band only. The even shaper's input is limited where the
    // soft clip saturates: below that (+6 dBFS here) nothing changes; above it the added part stays
    // under 0.02 x 1.25 x (0.35 x 4.97^2 + 0.65 x 4.97) = 0.297, where the unlimited square grew
    // to several units at +20 dBFS.
    const SpaceVariance loudest { 1.25f, 1.25f, 1.0f, 1.0f };
    const auto n = (size_t) kFs;
    const auto from = n / 2;

    struct Case
    {
        float amplitude;
        bool limited;
    };
    const Case cases[] = { { 0.5f, false }, { 2.0f, false }, { 10.0f, true }, { 1000.0f, true }, { 1.0e5f, true } };

    for (const auto& c : cases)
    {
        SpaceStage stage;
        stage.prepare (kFs);
        stage.setVariance (loudest);
        PlainSpace plain (kFs, loudest);
        const auto x = sine ((int) n, 100.0, kFs, c.amplitude);
        auto added = 0.0f, plainAdded = 0.0f, worstDifference = 0.0f;

        for (size_t i = 0; i < n; ++i)
        {
            const auto y = stage.process (0, x[i], 1.0f);
            const auto p = plain.process (x[i], 1.0f);

            if (i >= from)
            {
                added = std::max (added, std::abs (y - x[i]));
                plainAdded = std::max (plainAdded, std::abs (p - x[i]));
                worstDifference = std::max (worstDifference, std::abs (y - p));
            }
        }

        EXPECT_LE (added, 0.297f) << c.amplitude;

        if (c.limited)
            EXPECT_GT (plainAdded, 2.0f) << c.amplitude; // unlimited, the square ran away
        else
            EXPECT_LE (worstDifference, 1.0e-6f * c.amplitude) << c.amplitude;
    }
}

//==============================================================================
TEST (WidthSpace, EveryRateGivesFiniteBoundedNormalOutput)
{
    // The audio thread runs with flush-to-zero and denormals-are-zero; so does this test.
    const juce::ScopedNoDenormals noDenormals;
    const double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                             88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
    constexpr float amplitude = 4.0f; // +12 dBFS

    for (const auto fs : rates)
    {
        const auto loud = (size_t) (2.0 * fs);
        const auto n = loud + (size_t) fs; // then a second of silence
        Stereo in { noise ((int) loud, amplitude, 12), noise ((int) loud, amplitude, 13) };
        in.left.resize (n, 0.0f);
        in.right.resize (n, 0.0f);

        WidthStage width;
        width.prepare (fs);
        SpaceStage space;
        space.prepare (fs);
        space.setVariance (deriveSpaceVariance (42));

        auto widened = runWidth (width, in, 1.0f, { 1.0f }, fs);
        const auto out = runSpace (space, in, { 1.0f });
        const Stereo* results[] = { &widened, &out };
        const float bounds[] = { 6.0f * amplitude, 2.0f * amplitude };

        for (int s = 0; s < 2; ++s)
            for (const auto* channel : { &results[s]->left, &results[s]->right })
            {
                auto finite = true, normal = true;

                for (const auto v : *channel)
                {
                    finite = finite && std::isfinite (v);
                    normal = normal && std::fpclassify (v) != FP_SUBNORMAL;
                }

                EXPECT_TRUE (finite) << fs << " stage " << s;
                EXPECT_TRUE (normal) << fs << " stage " << s;
                EXPECT_LE (peak (*channel), bounds[s]) << fs << " stage " << s;
                EXPECT_GT (peak (*channel, loud - (size_t) fs / 10, loud), 0.5f * amplitude) << fs << " stage " << s;
            }
    }
}

} // namespace
