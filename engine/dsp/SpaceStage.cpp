#include "SpaceStage.h"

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
            bandLowSections[c][i] = makeLowPass (kPresenceHighHz, sampleRate, kButterworth4[i]);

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

void SpaceStage::processBlock (float* left, float* right, int n, const float* amounts) noexcept
{
    for (int start = 0; start < n; start += kRun)
    {
        const auto m = std::min (kRun, n - start);
        auto anyActive = false;

        for (int i = 0; i < m; ++i)
            anyActive = anyActive || amounts[start + i] > kActiveThreshold;

        // Off with the DC blockers at rest, the per-sample call returns every sample as it is and
        // leaves the DC blockers as they are; only the band filters would move.
        if (! anyActive && restsOnZero (dcBlock[0]) && (right == nullptr || restsOnZero (dcBlock[1])))
        {
            resting = true;
            continue;
        }

        if (resting && anyActive)
            clearBandFilters();

        processRun (0, left + start, m, amounts + start, anyActive);

        if (right != nullptr)
            processRun (1, right + start, m, amounts + start, anyActive);
    }
}

void SpaceStage::processRun (size_t c, float* x, int m, const float* amounts, bool anyActive) noexcept
{
    auto& dc = dcBlock[c];

    if (! anyActive)
    {
        // The DC blocker decays toward zero; the band filters only matter once an amount returns,
        // and then start cleared.
        for (int i = 0; i < m; ++i)
            dc.process (0.0f);

        resting = true;
        return;
    }

    float lows[kRun], bandsAt[kRun], evens[kRun];

    {
        auto lo = lowSections[c];
        auto bh = bandHighSections[c];
        auto bl = bandLowSections[c];

        for (int i = 0; i < m; ++i)
        {
            lows[i] = cascade (lo, x[i]);
            bandsAt[i] = cascade (bl, cascade (bh, x[i]));
        }

        lowSections[c] = lo;
        bandHighSections[c] = bh;
        bandLowSections[c] = bl;
    }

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
