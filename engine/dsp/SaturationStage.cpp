/*
 * Adds drive-dependent harmonics to a stereo signal, shaped by one lane character from
 * kLaneVariants. Each channel passes a one-pole low pass at the character's corner and is driven
 * into the soft-clip curve. Its odd part (clipped minus driven) and even part (clipped times
 * driven) are weighted and divided by the drive. The result is then tilted around 700 Hz,
 * low-passed at 12 kHz and stripped of DC. setVariant and prepare redesign every filter, and reset
 * clears only their states. With SSE2 both channels run together in vector lanes, sharing filter
 * state with the scalar OnePole members.
 */
#include "SaturationStage.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace onyx::dsp
{

// Measured lane characters; each figure reads back as exactly this float.
const std::array<LaneVariant, 32> kLaneVariants { {
    { 46.48686f, 1.0413123f, 0.6952212f, -0.72607833f },
    { 56.455757f, 1.0928483f, 0.72668236f, 0.21683553f },
    { 49.71232f, 0.98267f, 0.6785549f, -0.43298265f },
    { 68.50349f, 1.0689229f, 0.6654717f, 0.28782704f },
    { 48.657665f, 1.050733f, 0.64809453f, 0.8888946f },
    { 46.112816f, 0.9169663f, 0.6634512f, 0.83588266f },
    { 61.754997f, 0.9750191f, 0.6130856f, -0.18614917f },
    { 52.300385f, 1.0287832f, 0.6932495f, 0.16769359f },
    { 61.766476f, 1.0275483f, 0.7588717f, 0.74558747f },
    { 65.57625f, 1.049706f, 0.7552839f, 0.05318524f },
    { 48.39183f, 1.055344f, 0.57005596f, 0.105278686f },
    { 46.295074f, 1.0830089f, 0.7522867f, 0.5996575f },
    { 49.950817f, 0.99790263f, 0.70972264f, 0.7916616f },
    { 57.197407f, 1.005914f, 0.7886312f, 0.46316868f },
    { 52.7827f, 0.9741944f, 0.65949905f, 0.39258656f },
    { 57.45709f, 0.93507457f, 0.5889446f, -0.37894112f },
    { 58.309864f, 0.9537795f, 0.73903924f, -0.24507384f },
    { 49.53266f, 0.97364503f, 0.6832146f, -0.040361214f },
    { 49.59131f, 0.9299485f, 0.75609505f, -0.7294926f },
    { 67.94763f, 0.91313744f, 0.7823512f, -0.11436872f },
    { 51.011047f, 1.0726756f, 0.6292296f, -0.35488173f },
    { 66.62719f, 0.9783159f, 0.758933f, -0.9976618f },
    { 49.37529f, 1.0797321f, 0.56458235f, 0.096128434f },
    { 47.907135f, 1.0937847f, 0.65197515f, -0.11417456f },
    { 53.493763f, 1.042865f, 0.5579967f, -0.63420045f },
    { 49.28915f, 1.0215863f, 0.5932158f, 0.08799677f },
    { 62.39449f, 1.0963773f, 0.7858566f, 0.28318512f },
    { 53.08609f, 0.9423323f, 0.7942498f, 0.3242857f },
    { 46.00482f, 1.0442307f, 0.7163555f, 0.83975244f },
    { 52.430748f, 1.0368147f, 0.79237264f, 0.6499853f },
    { 51.89472f, 1.0262005f, 0.7233363f, -0.68955725f },
    { 58.650112f, 1.0404587f, 0.6162337f, 0.24212414f },
} };

namespace
{
    // Each corner is limited by limitCorner when it is designed, so at 22050 Hz the 12 kHz air
    // corner becomes 0.45 x 22050 = 9922.5 Hz.
    constexpr double kTiltHz = 700.0;
    constexpr double kAirHz = 12000.0;
    constexpr double kDcBlockHz = 10.0;
}

SaturationStage::SaturationStage() noexcept
{
    // Designs the filters for the default variant at whatever sampleRate holds before prepare.
    setVariant (variant);
}

void SaturationStage::prepare (double newSampleRate) noexcept
{
    // A non-positive or non-finite rate keeps the previous one; the filters are still redesigned
    // and cleared.
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    setVariant (variant);
    reset();
}

void SaturationStage::reset() noexcept
{
    // Only states are cleared; coefficients and the variant stay.
    for (int c = 0; c < 2; ++c)
    {
        corner[(size_t) c].reset();
        tiltSection[(size_t) c].lowPass.reset();
        air[(size_t) c].reset();
        dcBlock[(size_t) c].reset();
    }
}

void SaturationStage::setVariant (const LaneVariant& newVariant) noexcept
{
    variant = newVariant;

    // The two gains are reciprocal: a tilt of 8 gives +1 dB (1.122) above the 700 Hz split and -1
    // dB (0.891) below it.
    const auto highGain = std::pow (10.0f, 0.125f * variant.tilt / 20.0f);
    const auto lowGain = std::pow (10.0f, -0.125f * variant.tilt / 20.0f);

    for (int c = 0; c < 2; ++c)
    {
        corner[(size_t) c].setCorner (variant.cornerHz, sampleRate);
        auto& t = tiltSection[(size_t) c];
        t.lowPass.setCorner (kTiltHz, sampleRate);
        t.highGain = highGain;
        // Kept as a difference so the tilt is one multiply-add: x high + lows (low - high) equals
        // highs x high + lows x low.
        t.lowMinusHigh = lowGain - highGain;
        air[(size_t) c].setCorner (kAirHz, sampleRate);
        dcBlock[(size_t) c].setCorner (kDcBlockHz, sampleRate);
    }

    driveScale = 3.0f * variant.driveFactor;
    evenWeight = 0.0086f * variant.evenBalance;
    oddWeight = 0.17f * (1.0f - variant.evenBalance);
}

void SaturationStage::clearTinyStates (int c) noexcept
{
    // Scalar counterpart of clearTiny in runLanes, for one channel's four filters.
    corner[(size_t) c].clearTinyState();
    tiltSection[(size_t) c].lowPass.clearTinyState();
    air[(size_t) c].clearTinyState();
    dcBlock[(size_t) c].clearTinyState();
}

#if defined(__SSE2__)
// in (i) supplies sample i of both channels in lanes 0 and 1, and out (i, h) receives their
// harmonics. Filter states are loaded from the OnePole members first and written back at the end,
// so this path and the scalar one continue each other's state.
template <typename In, typename Out>
void SaturationStage::runLanes (int n, const float* drives, In&& in, Out&& out) noexcept
{
    // Both channels in two lanes of one register; the other two lanes carry zeros and are not read.
    struct Lane
    {
        __m128 coefficient, state;
    };

    const auto load = [] (const OnePole& l, const OnePole& r) {
        return Lane { _mm_setr_ps (l.coefficient, r.coefficient, 0.0f, 0.0f), _mm_setr_ps (l.state, r.state, 0.0f, 0.0f) };
    };

    const auto step = [] (Lane& p, __m128 x) {
        const auto v = _mm_mul_ps (_mm_sub_ps (x, p.state), p.coefficient);
        const auto y = _mm_add_ps (v, p.state);
        p.state = _mm_add_ps (y, v);
        return y;
    };

    // OnePole::clearTinyState on every lane.
    const auto clearTiny = [] (Lane& p) {
        // Clearing the sign bit gives |state|; the compare mask then zeroes, through andnot, only
        // the lanes below 1e-20.
        const auto magnitude = _mm_and_ps (p.state, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        p.state = _mm_andnot_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (1.0e-20f)), p.state);
    };

    auto fedFilter = load (corner[0], corner[1]);
    auto tiltFilter = load (tiltSection[0].lowPass, tiltSection[1].lowPass);
    auto airFilter = load (air[0], air[1]);
    auto dcFilter = load (dcBlock[0], dcBlock[1]);
    const auto highGain = _mm_set1_ps (tiltSection[0].highGain);
    const auto lowMinusHigh = _mm_set1_ps (tiltSection[0].lowMinusHigh);
    const auto odd = _mm_set1_ps (oddWeight), even = _mm_set1_ps (evenWeight);
    const auto clipLimit = _mm_set1_ps (4.97f), one = _mm_set1_ps (1.0f);
    const auto c27 = _mm_set1_ps (27.0f), c9 = _mm_set1_ps (9.0f);

    for (int i = 0; i < n; ++i)
    {
        const auto drive = drives[i];
        const auto fed = step (fedFilter, in (i));
        auto harmonics = _mm_setzero_ps();

        // Both channels share the drive, so one scalar test decides; below kActiveThreshold the
        // harmonics stay zero, but every filter still steps and its state decays.
        if (drive > kActiveThreshold)
        {
            const auto driven = _mm_mul_ps (_mm_set1_ps (drive * driveScale), fed);

            // softClip: the input held to +-4.97, the rational curve held to +-1.
            const auto x = _mm_min_ps (_mm_max_ps (driven, _mm_sub_ps (_mm_setzero_ps(), clipLimit)), clipLimit);
            const auto x2 = _mm_mul_ps (x, x);
            const auto curve = _mm_div_ps (_mm_mul_ps (x, _mm_add_ps (c27, x2)), _mm_add_ps (c27, _mm_mul_ps (c9, x2)));
            const auto clipped = _mm_min_ps (_mm_max_ps (curve, _mm_sub_ps (_mm_setzero_ps(), one)), one);

            // For small x the curve is about x (1 - 8x^2/27): at x = 0.3 it gives 0.2922, so
            // clipped - driven is -0.0078, a cubic term, while clipped x driven is about x^2, an
            // even one.
            const auto sum = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (clipped, driven), odd), _mm_mul_ps (_mm_mul_ps (clipped, driven), even));
            harmonics = _mm_div_ps (sum, _mm_set1_ps (drive));
        }

        const auto lows = step (tiltFilter, harmonics);
        const auto tilted = _mm_add_ps (_mm_mul_ps (harmonics, highGain), _mm_mul_ps (lows, lowMinusHigh));
        const auto banded = step (airFilter, tilted);
        const auto dc = step (dcFilter, banded);

        // Only idle samples flush tiny states, so a stopped chain settles on exactly zero.
        if (drive <= kActiveThreshold)
        {
            clearTiny (fedFilter);
            clearTiny (tiltFilter);
            clearTiny (airFilter);
            clearTiny (dcFilter);
        }

        // Subtracting the 10 Hz low pass from its own input leaves a high pass, which removes the
        // DC that the even term creates.
        out (i, _mm_sub_ps (banded, dc));
    }

    const auto store = [] (const Lane& p, OnePole& l, OnePole& r) {
        float s[4];
        _mm_storeu_ps (s, p.state);
        l.state = s[0];
        r.state = s[1];
    };

    store (fedFilter, corner[0], corner[1]);
    store (tiltFilter, tiltSection[0].lowPass, tiltSection[1].lowPass);
    store (airFilter, air[0], air[1]);
    store (dcFilter, dcBlock[0], dcBlock[1]);
}
#endif

void SaturationStage::addHarmonics (float* left, float* right, int n, const float* drives) noexcept
{
#if defined(__SSE2__)
    runLanes (
        n,
        drives,
        [left, right] (int i) { return _mm_setr_ps (left[i], right[i], 0.0f, 0.0f); },
        [left, right] (int i, __m128 harmonics) {
            float h[4];
            _mm_storeu_ps (h, harmonics);
            // Only non-zero harmonics are added, so an untouched sample stays the same bit for
            // bit, including -0, which adding +0 would turn into +0.
            left[i] = h[0] != 0.0f ? left[i] + h[0] : left[i];
            right[i] = h[1] != 0.0f ? right[i] + h[1] : right[i];
        });
#else
    // Both paths read right[i], so this entry point needs two channels.
    for (int i = 0; i < n; ++i)
    {
        const auto hl = process (0, left[i], drives[i]);
        left[i] = hl != 0.0f ? left[i] + hl : left[i];
        const auto hr = process (1, right[i], drives[i]);
        right[i] = hr != 0.0f ? right[i] + hr : right[i];
    }
#endif
}

void SaturationStage::pairHarmonics (const float* pairs, float* harmonics, int n, const float* drives) noexcept
{
#if defined(__SSE2__)
    // Writes the harmonics alone, interleaved like pairs, rather than adding them to the input.
    runLanes (
        n,
        drives,
        [pairs] (int i) {
            double pair;
            std::memcpy (&pair, pairs + 2 * i, sizeof (pair));
            // The two floats of pair i load as one double into lanes 0 and 1, with lanes 2 and 3
            // left at zero.
            return _mm_castpd_ps (_mm_set_sd (pair));
        },
        [harmonics] (int i, __m128 h) { _mm_storel_pi (reinterpret_cast<__m64*> (harmonics + 2 * i), h); });
#else
    for (int i = 0; i < n; ++i)
    {
        harmonics[2 * i] = process (0, pairs[2 * i], drives[i]);
        harmonics[2 * i + 1] = process (1, pairs[2 * i + 1], drives[i]);
    }
#endif
}

} // namespace onyx::dsp
