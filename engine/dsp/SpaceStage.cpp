#include "SpaceStage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace onyx::dsp
{

namespace
{
    constexpr double kWarmthHz = 300.0;
    constexpr double kPresenceLowHz = 1350.0;
    constexpr double kPresenceHighHz = 5500.0;
    constexpr double kDcBlockHz = 10.0;

    constexpr float kEvenDrive = 2.2f;
    constexpr float kOddDrive = 2.6f;
    constexpr float kHardOddDrive = 1.7f;
    constexpr float kHardOddScale = 0.35f;

    /** The even shaper squares its input; beyond the soft clip's own clamp it would keep growing
        with the square of the level. Held here it adds at most about 0.3 whatever comes in, and
        nothing changes while the low band stays below about +7 dBFS (4.97 / 2.2). */
    constexpr float kEvenInputLimit = 4.97f;

    template <size_t N>
    float cascade (std::array<Biquad, N>& sections, float x) noexcept
    {
        for (auto& s : sections)
            x = s.process (x);

        return x;
    }

    /** True when feeding the filter a zero leaves its state exactly as it is: a decayed state
        stalls like this (at zero, or under flush-to-zero just above the smallest normal float),
        and from then on every zero it is fed changes nothing. */
    bool restsOnZero (const OnePole& filter) noexcept
    {
        auto next = filter;
        next.process (0.0f);
        return bitCast<std::uint32_t> (next.state) == bitCast<std::uint32_t> (filter.state);
    }
}

SpaceStage::SpaceStage() noexcept
{
    prepare (sampleRate);
    setVariance ({});
}

void SpaceStage::prepare (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    for (size_t c = 0; c < 2; ++c)
    {
        for (size_t i = 0; i < 3; ++i)
        {
            lowSections[c][i] = makeLowPass (kWarmthHz, sampleRate, kButterworth6[i]);
            bandHighSections[c][i] = makeHighPass (kPresenceLowHz, sampleRate, kButterworth6[i]);
        }

        for (size_t i = 0; i < 2; ++i)
            bandLowSections[c][i] = spareSections[c][i] = makeLowPass (kPresenceHighHz, sampleRate, kButterworth4[i]);

        dcBlock[c].setCorner (kDcBlockHz, sampleRate);
    }

    reset();
}

void SpaceStage::reset() noexcept
{
    clearBandFilters();

    for (auto& d : dcBlock)
        d.reset();
}

void SpaceStage::clearBandFilters() noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        for (auto& s : lowSections[c])
            s.reset();

        for (auto& s : bandHighSections[c])
            s.reset();

        for (auto& s : bandLowSections[c])
            s.reset();

        for (auto& s : spareSections[c])
            s.reset();
    }

    resting = false;
}

void SpaceStage::setVariance (const SpaceVariance& variance) noexcept
{
    evenLevel = variance.evenLevel;
    oddLevel = variance.oddLevel;
    evenShape = variance.evenShape;
    oddBlend = variance.oddBlend;

    squareShare = 0.35f * evenShape;
    hardOddShare = oddBlend / 2.0f;
    evenWeight = 0.02f * evenLevel;
    oddWeight = 0.03f * oddLevel;
}

float SpaceStage::process (int channel, float x, float amount) noexcept
{
    const auto c = channel > 0 ? size_t { 1 } : size_t { 0 };
    const auto lo = cascade (lowSections[c], x);
    const auto band = cascade (bandLowSections[c], cascade (bandHighSections[c], x));

    if (amount <= kActiveThreshold)
    {
        // The DC blocker decays toward zero so that switching in starts from rest.
        dcBlock[c].process (0.0f);
        return x;
    }

    const auto u = std::clamp (kEvenDrive * lo, -kEvenInputLimit, kEvenInputLimit);
    const auto e = u * softClip (u);
    const auto z = squareShare * (e * e) + (1.0f - squareShare) * e;
    const auto even = z - dcBlock[c].process (z);

    const auto f = kOddDrive * band;
    const auto hard = kHardOddDrive * f;
    const auto odd = kHardOddScale * hardOddShare * (softClip (hard) - hard) + (1.0f - hardOddShare) * (softClip (f) - f);

    return x + amount * (oddWeight * odd + evenWeight * even);
}

bool SpaceStage::staysAtRest (float amount, bool stereo) const noexcept
{
    return resting && amount <= kActiveThreshold && restsOnZero (dcBlock[0]) && (! stereo || restsOnZero (dcBlock[1]));
}

void SpaceStage::processBlock (float* left, float* right, int n, const float* amounts) noexcept
{
    for (int start = 0; start < n; start += kRun)
    {
        const auto m = std::min (kRun, n - start);
        auto anyActive = false;

        for (int i = 0; i < m; ++i)
            anyActive |= amounts[start + i] > kActiveThreshold; // no early exit: the loop vectorises

        // Off with the DC blockers at rest, the per-sample call returns every sample as it is and
        // leaves the DC blockers as they are; only the band filters would move. They stop, and
        // start cleared when an amount returns.
        if (! anyActive && restsOnZero (dcBlock[0]) && (right == nullptr || restsOnZero (dcBlock[1])))
        {
            resting = true;
            continue;
        }

        auto* l = left + start;
        auto* r = right != nullptr ? right + start : nullptr;
        const auto* a = amounts + start;

        // Until then the filters run as the per-sample call runs them, amounts at zero included.
        if (resting)
            clearBandFilters();

        float lows[2][kRun], bands[2][kRun];

#if defined(__SSE2__)
        if (r != nullptr)
        {
            float lanes[kRun][4];
            runBandFiltersInLanes (l, r, m, lanes);

            for (int i = 0; i < m; ++i)
            {
                lows[0][i] = lanes[i][0];
                lows[1][i] = lanes[i][1];
                bands[0][i] = lanes[i][2];
                bands[1][i] = lanes[i][3];
            }
        }
        else
#endif
        {
            runBandFilters (0, l, m, lows[0], bands[0]);

            if (r != nullptr)
                runBandFilters (1, r, m, lows[1], bands[1]);
        }

        shapeRun (0, l, m, a, lows[0], bands[0]);

        if (r != nullptr)
            shapeRun (1, r, m, a, lows[1], bands[1]);
    }
}

void SpaceStage::runBandFilters (size_t c, const float* x, int m, float* lows, float* bands) noexcept
{
    auto lo = lowSections[c];
    auto bh = bandHighSections[c];
    auto bl = bandLowSections[c];

    for (int i = 0; i < m; ++i)
    {
        lows[i] = cascade (lo, x[i]);
        bands[i] = cascade (bl, cascade (bh, x[i]));
    }

    lowSections[c] = lo;
    bandHighSections[c] = bh;
    bandLowSections[c] = bl;
}

#if defined(__SSE2__)
void SpaceStage::runBandFiltersInLanes (const float* left, const float* right, int m, float (*out)[4]) noexcept
{
    // Four lanes: the warmth cascade of each channel and the presence cascade of each channel.
    // The presence cascade has two sections more; the warmth lanes run the same coefficients
    // there on their own states and are not read. Each lane does exactly the per-sample
    // arithmetic, so the results are the same bits.
    struct Lanes
    {
        __m128 b0, b1, b2, a1, a2, z1, z2;
    };

    const auto gather = [] (const Biquad& w, const Biquad& x, const Biquad& y, const Biquad& z) {
        return Lanes { _mm_setr_ps (w.b0, x.b0, y.b0, z.b0), _mm_setr_ps (w.b1, x.b1, y.b1, z.b1),
                       _mm_setr_ps (w.b2, x.b2, y.b2, z.b2), _mm_setr_ps (w.a1, x.a1, y.a1, z.a1),
                       _mm_setr_ps (w.a2, x.a2, y.a2, z.a2), _mm_setr_ps (w.z1, x.z1, y.z1, z.z1),
                       _mm_setr_ps (w.z2, x.z2, y.z2, z.z2) };
    };

    Lanes stages[5];

    for (size_t k = 0; k < 3; ++k)
        stages[k] = gather (lowSections[0][k], lowSections[1][k], bandHighSections[0][k], bandHighSections[1][k]);

    for (size_t k = 0; k < 2; ++k)
        stages[3 + k] = gather (spareSections[0][k], spareSections[1][k], bandLowSections[0][k], bandLowSections[1][k]);

    for (int i = 0; i < m; ++i)
    {
        const auto l = left[i], r = right[i];
        auto v = _mm_setr_ps (l, r, l, r);
        __m128 lowsOut = v;

        for (int k = 0; k < 5; ++k)
        {
            auto& s = stages[k];
            const auto y = _mm_add_ps (_mm_mul_ps (s.b0, v), s.z1);
            s.z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (s.b1, v), _mm_mul_ps (s.a1, y)), s.z2);
            s.z2 = _mm_sub_ps (_mm_mul_ps (s.b2, v), _mm_mul_ps (s.a2, y));
            v = y;

            if (k == 2)
                lowsOut = y;
        }

        _mm_storeu_ps (out[i], _mm_shuffle_ps (lowsOut, v, _MM_SHUFFLE (3, 2, 1, 0)));
    }

    const auto scatter = [] (const Lanes& s, Biquad& w, Biquad& x, Biquad& y, Biquad& z) {
        float z1[4], z2[4];
        _mm_storeu_ps (z1, s.z1);
        _mm_storeu_ps (z2, s.z2);
        w.z1 = z1[0], x.z1 = z1[1], y.z1 = z1[2], z.z1 = z1[3];
        w.z2 = z2[0], x.z2 = z2[1], y.z2 = z2[2], z.z2 = z2[3];
    };

    for (size_t k = 0; k < 3; ++k)
        scatter (stages[k], lowSections[0][k], lowSections[1][k], bandHighSections[0][k], bandHighSections[1][k]);

    for (size_t k = 0; k < 2; ++k)
        scatter (stages[3 + k], spareSections[0][k], spareSections[1][k], bandLowSections[0][k], bandLowSections[1][k]);
}
#endif

void SpaceStage::shapeRun (size_t c, float* x, int m, const float* amounts, const float* lows, const float* bandsAt) noexcept
{
    auto& dc = dcBlock[c];
    float evens[kRun];

    // The even shaper's input to the DC blocker, independent per sample.
    for (int i = 0; i < m; ++i)
    {
        const auto u = std::clamp (kEvenDrive * lows[i], -kEvenInputLimit, kEvenInputLimit);
        const auto e = u * softClip (u);
        evens[i] = squareShare * (e * e) + (1.0f - squareShare) * e;
    }

    // The DC blocker runs on the shaped signal while the amount is on, and on zero while it is off.
    for (int i = 0; i < m; ++i)
    {
        const auto active = amounts[i] > kActiveThreshold;
        const auto z = evens[i];
        evens[i] = active ? z - dc.process (z) : (dc.process (0.0f), 0.0f);
    }

    for (int i = 0; i < m; ++i)
    {
        const auto f = kOddDrive * bandsAt[i];
        const auto hard = kHardOddDrive * f;
        const auto odd = kHardOddScale * hardOddShare * (softClip (hard) - hard) + (1.0f - hardOddShare) * (softClip (f) - f);
        const auto amount = amounts[i];
        const auto out = x[i] + amount * (oddWeight * odd + evenWeight * evens[i]);
        x[i] = amount <= kActiveThreshold ? x[i] : out;
    }
}

} // namespace onyx::dsp
