#include "helpers/AudioHelpers.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
using namespace onyx::test;
using onyx::dsp::BusChain;
using Signal = std::vector<std::vector<float>>;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

//==============================================================================
// An independent double-precision design of the four bands (the Audio EQ Cookbook's shelves
// with slope 1 and its peaking filter), evaluated on the unit circle.
struct Coefficients
{
    double b0, b1, b2, a0, a1, a2;

    double magnitudeDb (double hz, double fs) const
    {
        const auto z1 = std::polar (1.0, -kTwoPi * hz / fs);
        const auto z2 = z1 * z1;
        return 20.0 * std::log10 (std::abs ((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2)));
    }
};

Coefficients referenceBand (int band, double gainDb, double fs)
{
    const auto a = std::pow (10.0, gainDb / 40.0);

    if (band == 1 || band == 2)
    {
        const auto f0 = band == 1 ? 550.0 : 3000.0;
        const auto q = (band == 1 ? 0.55 : 0.6) * (0.55 + 0.45 * std::abs (gainDb) / 6.0);
        const auto w0 = kTwoPi * f0 / fs;
        const auto alpha = std::sin (w0) / (2.0 * q);
        return { 1.0 + alpha * a, -2.0 * std::cos (w0), 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * std::cos (w0), 1.0 - alpha / a };
    }

    const auto f0 = band == 0 ? 45.0 : std::min (22000.0, (double) 0.45f * fs);
    const auto w0 = kTwoPi * f0 / fs;
    const auto c = std::cos (w0);
    const auto k = 2.0 * std::sqrt (a) * std::sin (w0) / 2.0 * std::sqrt (2.0);

    if (band == 0)
        return { a * ((a + 1) - (a - 1) * c + k), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - k),
                 (a + 1) + (a - 1) * c + k, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - k };

    return { a * ((a + 1) + (a - 1) * c + k), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - k),
             (a + 1) - (a - 1) * c + k, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - k };
}

double referenceDb (const float (&gains)[4], double hz, double fs)
{
    auto db = 0.0;

    for (int b = 0; b < 4; ++b)
        if (gains[b] != 0.0f)
            db += referenceBand (b, gains[b], fs).magnitudeDb (hz, fs);

    return db;
}

/** Amplitude of the component at hz in x[from, to), by a least-squares fit of a sine and a cosine:
    exact for a steady sinusoid whatever the window length. */
double fittedAmplitude (const std::vector<float>& x, double hz, double fs, size_t from, size_t to)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;

    for (auto i = from; i < to; ++i)
    {
        const auto s = std::sin (kTwoPi * hz * (double) i / fs), c = std::cos (kTwoPi * hz * (double) i / fs);
        ss += s * s, cc += c * c, sc += s * c, ys += x[i] * s, yc += x[i] * c;
    }

    const auto det = ss * cc - sc * sc;
    const auto a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::hypot (a, b);
}

/** Only the equaliser acts: no saturation, every other module neutral. */
BusChain::Targets eqOnly (const float (&gains)[4])
{
    BusChain::Targets t;
    t.allSaturation = 0.0f;
    std::copy (gains, gains + 4, t.eqGainDb);
    return t;
}

/** The gain at hz in dB, once the band glide from 0 dB has ended: through the whole Bus chain
    with only the equaliser acting, or through the bare equaliser (quicker, for the long sweeps). */
double measuredDb (const float (&gains)[4], double hz, double fs, bool wholeChain)
{
    constexpr float amplitude = 0.25f;
    const auto settle = (size_t) (0.1 * fs), total = settle + (size_t) (0.15 * fs);
    const auto glide = std::vector<float> ((size_t) (0.3 * fs));
    auto s = sine ((int) total, hz, fs, amplitude);

    if (wholeChain)
    {
        BusChain chain;
        chain.prepare (fs, 2048, 2);
        const auto targets = eqOnly (gains);
        runChain (chain, { glide, glide }, 2048, targets);
        EXPECT_FALSE (chain.eq.isGliding());
        s = runChain (chain, { s, s }, 2048, targets)[1];
    }
    else
    {
        const juce::ScopedNoDenormals noDenormals;
        onyx::dsp::ConsoleEq eq;
        eq.prepare (fs);
        eq.setTargets (gains, true);
        auto silence = glide;
        eq.process (silence.data(), nullptr, (int) silence.size());
        EXPECT_FALSE (eq.isGliding());
        eq.process (s.data(), nullptr, (int) s.size());
    }

    return 20.0 * std::log10 (fittedAmplitude (s, hz, fs, settle, total) / amplitude);
}

TEST (ConsoleEq, MagnitudeMatchesADoublePrecisionReference)
{
    struct Setting
    {
        float gains[4];
    };
    const Setting settings[] = {
        { { 6, 0, 0, 0 } },
        { { -6, 0, 0, 0 } },
        { { 0, 6, 0, 0 } },
        { { 0, -6, 0, 0 } },
        { { 0, 0, 6, 0 } },
        { { 0, 0, -6, 0 } },
        { { 0, 0, 0, 6 } },
        { { 0, 0, 0, -6 } },
        { { 6, -6, 6, -6 } },
        { { 2.5f, 4.0f, -3.5f, 1.5f } },
    };
    const double frequencies[] = { 20, 32, 45, 80, 160, 275, 550, 1000, 1500, 3000, 6000, 10000, 15000, 20000 };

    // 384 kHz is where a single-precision 45 Hz shelf used to lose most of its gain.
    for (double fs : { 44100.0, 48000.0, 96000.0, 384000.0 })
        for (const auto& setting : settings)
            for (auto hz : frequencies)
            {
                if (hz > 0.46 * fs)
                    continue;

                // 0.05 dB is what a listener could care about; the double-precision design does far better.
                EXPECT_NEAR (measuredDb (setting.gains, hz, fs, false), referenceDb (setting.gains, hz, fs), 0.01)
                    << fs << " Hz rate, " << hz << " Hz, gains " << setting.gains[0] << " " << setting.gains[1]
                    << " " << setting.gains[2] << " " << setting.gains[3];
            }
}

TEST (ConsoleEq, VoicingAt48kHz)
{
    struct Case
    {
        int band;
        double hz, db;
    };
    const Case cases[] = {
        { 0, 45, 3.00 },
        { 0, 20, 5.76 },
        { 1, 550, 6.00 },
        { 1, 275, 3.55 },
        { 2, 3000, 6.00 },
        { 2, 1500, 3.26 },
        { 3, 20000, 0.69 },
    };

    for (const auto& c : cases)
        for (float sign : { 1.0f, -1.0f }) // -6 dB mirrors +6 dB
        {
            float gains[4] = {};
            gains[c.band] = 6.0f * sign;
            EXPECT_NEAR (measuredDb (gains, c.hz, 48000.0, true), sign * c.db, 0.006) << "band " << c.band << " at " << c.hz << " Hz";
        }

    // The air shelf's corner follows the rate up to 22 kHz.
    EXPECT_DOUBLE_EQ (onyx::dsp::ConsoleEq::bandFrequency (3, 44100.0), (double) 0.45f * 44100.0);
    EXPECT_NEAR (onyx::dsp::ConsoleEq::bandFrequency (3, 44100.0), 19845.0, 0.01);
    EXPECT_EQ (onyx::dsp::ConsoleEq::bandFrequency (3, 96000.0), 22000.0);
}

TEST (ConsoleEq, TargetsAreClampedAndNearZeroCountsAsZero)
{
    onyx::dsp::ConsoleEq eq;
    eq.prepare (48000.0);
    std::vector<float> x (48000, 0.0f);

    eq.setTargets ({ 9.0f, -7.0f, 0.005f, -0.0099f }, true);
    eq.process (x.data(), nullptr, (int) x.size());
    EXPECT_EQ (eq.getBandGainDb (0), 6.0f);
    EXPECT_EQ (eq.getBandGainDb (1), -6.0f);
    EXPECT_EQ (eq.getBandGainDb (2), 0.0f);
    EXPECT_EQ (eq.getBandGainDb (3), 0.0f);

    eq.setTargets ({ 6.0f, 6.0f, 6.0f, 6.0f }, false); // switched off: every band heads for 0 dB
    eq.process (x.data(), nullptr, (int) x.size());
    EXPECT_FALSE (eq.isActive());
}

// The glide and its coefficient steps run on the equaliser's own grid: the output does not
// depend on how the host cuts the audio into blocks, and the gain follows a 30 ms one-pole.
TEST (ConsoleEq, GlideIsTheSameAtEveryBlockSize)
{
    constexpr double fs = 48000.0;
    const auto input = Signal { noise (48000, 0.4f, 3), noise (48000, 0.4f, 4) };
    const float flat[4] = { 0, 0, 0, 0 };
    const float boosted[4] = { 6, -6, 4, 6 };
    constexpr size_t change = 4096; // a multiple of every block size below

    const auto render = [&] (int blockSize, std::vector<float>* lowBandTrajectory) {
        BusChain chain;
        chain.prepare (fs, 4096, 2);
        const Signal head { { input[0].begin(), input[0].begin() + change }, { input[1].begin(), input[1].begin() + change } };
        auto out = runChain (chain, head, blockSize, eqOnly (flat));

        for (size_t at = change; at < input[0].size(); at += (size_t) blockSize)
        {
            const auto end = std::min (input[0].size(), at + (size_t) blockSize);
            const Signal block { { input[0].begin() + (long) at, input[0].begin() + (long) end }, { input[1].begin() + (long) at, input[1].begin() + (long) end } };
            const auto o = runChain (chain, block, blockSize, eqOnly (boosted));

            for (size_t c = 0; c < 2; ++c)
                out[c].insert (out[c].end(), o[c].begin(), o[c].end());

            if (lowBandTrajectory != nullptr)
                lowBandTrajectory->push_back (chain.eq.getBandGainDb (0));
        }

        return out;
    };

    std::vector<float> trajectory;
    const auto reference = render (32, &trajectory);

    for (int blockSize : { 1, 64, 512, 4096 })
        EXPECT_EQ (render (blockSize, nullptr), reference) << "block " << blockSize;

    // After t seconds the band has covered 1 - e^(-t / 30 ms) of its change, give or take the
    // one grid step it may lag.
    for (size_t k = 0; k < trajectory.size(); k += 50)
    {
        const auto t = (double) ((k + 1) * 32) / fs;
        const auto expected = 6.0 * (1.0 - std::exp (-t / 0.03));
        const auto gridStep = 6.0 * (std::exp (-(t - 32.0 / fs) / 0.03) - std::exp (-t / 0.03));
        EXPECT_NEAR (trajectory[k], expected, gridStep + 0.006) << "at " << t << " s";
    }
}

TEST (ConsoleEq, SwitchedOffIsExactOnceTheGlideEnds)
{
    constexpr double fs = 48000.0;
    BusChain chain;
    chain.prepare (fs, 512, 2);
    const float gains[4] = { 6, -6, 6, 6 };
    auto targets = eqOnly (gains);
    runChain (chain, { noise (24000, 0.5f, 1), noise (24000, 0.5f, 2) }, 512, targets);

    // From +-6 dB a band snaps to 0 dB within 0.005 dB after about 0.21 s.
    targets.eqOn = false;
    runChain (chain, { noise (12000, 0.5f, 5), noise (12000, 0.5f, 6) }, 512, targets);
    EXPECT_FALSE (chain.eq.isActive());

    const Signal input { noise (24000, 0.5f, 7), noise (24000, 0.5f, 8) };
    EXPECT_EQ (runChain (chain, input, 512, targets), input);
}

// Coming back after dropping out, the equaliser starts from clean states: exactly as a freshly
// prepared one does.
TEST (ConsoleEq, ReturnsWithoutAStaleState)
{
    constexpr double fs = 48000.0;
    const float gains[4] = { 6, 5, -6, 6 };
    const Signal input { noise (24000, 0.5f, 11), noise (24000, 0.5f, 12) };

    BusChain used;
    used.prepare (fs, 512, 2);
    auto targets = eqOnly (gains);
    runChain (used, { noise (24000, 0.9f, 1), noise (24000, 0.9f, 2) }, 512, targets);
    targets.eqOn = false;
    runChain (used, { noise (24000, 0.9f, 3), noise (24000, 0.9f, 4) }, 512, targets);
    ASSERT_FALSE (used.eq.isActive());

    BusChain fresh;
    fresh.prepare (fs, 512, 2);
    targets.eqOn = true;
    EXPECT_EQ (runChain (used, input, 512, targets), runChain (fresh, input, 512, targets));
}

TEST (ConsoleEq, MonoRunsTheLeftSectionsOnly)
{
    constexpr double fs = 48000.0;
    const float gains[4] = { 3, -2, 5, 1 };
    const auto input = noise (9600, 0.5f, 21);

    BusChain mono, stereo;
    mono.prepare (fs, 256, 1);
    stereo.prepare (fs, 256, 2);
    const auto monoOut = runChain (mono, { input }, 256, eqOnly (gains));
    const auto stereoOut = runChain (stereo, { input, input }, 256, eqOnly (gains));
    EXPECT_EQ (monoOut[0], stereoOut[0]);
    EXPECT_EQ (stereoOut[0], stereoOut[1]);
}
} // namespace
