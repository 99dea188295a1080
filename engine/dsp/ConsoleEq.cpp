#include "ConsoleEq.h"

namespace onyx::dsp
{

namespace
{
    constexpr double kLowShelfHz = 45.0;
    constexpr double kLowMidHz = 550.0;
    constexpr double kHighMidHz = 3000.0;
    constexpr double kAirHz = 22000.0;
    constexpr float kAirRatio = 0.45f; // of the sample rate, where 22 kHz would crowd Nyquist
    constexpr float kMaxGainDb = 6.0f;
    constexpr float kZeroTargetDb = 0.01f; // a target closer to 0 dB than this is 0 dB
    constexpr float kSnapDb = 0.005f;      // a gliding band this close to its target takes it
    constexpr double kGlideSeconds = 0.03;
}

double ConsoleEq::bandFrequency (int band, double sampleRate) noexcept
{
    switch (band)
    {
        case 0: return kLowShelfHz;
        case 1: return kLowMidHz;
        case 2: return kHighMidHz;
        default: return std::min (kAirHz, static_cast<double> (kAirRatio) * sampleRate);
    }
}

double ConsoleEq::bellQ (int band, double gainDb) noexcept
{
    const auto widest = band == 1 ? 0.55 : 0.6;
    return widest * (0.55 + 0.45 * std::abs (gainDb) / 6.0);
}

void ConsoleEq::prepare (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    smoothingCoefficient = blockTimeCoefficient (kGlideSeconds, sampleRate);
    gridCoefficient = blockStep (smoothingCoefficient, kGlideGrid);
    bandGainDb = {};
    targetDb = {};
    samplesToStep = 0;

    for (auto& band : sections)
        for (auto& s : band)
            s = PreciseBiquad {};

    updateActiveBands();
}

void ConsoleEq::reset() noexcept
{
    for (auto& band : sections)
        for (auto& s : band)
            s.reset();
}

void ConsoleEq::setTargets (const float (&gainsDb)[kNumBands], bool on) noexcept
{
    const auto wasGliding = isGliding();

    for (size_t b = 0; b < (size_t) kNumBands; ++b)
    {
        auto t = on ? std::clamp (gainsDb[b], -kMaxGainDb, kMaxGainDb) : 0.0f;

        if (! (std::abs (t) >= kZeroTargetDb)) // also catches NaN
            t = 0.0f;

        targetDb[b] = t;
    }

    // A glide that starts from rest takes its first step at once; later target changes keep
    // the running grid.
    if (! wasGliding && isGliding())
        samplesToStep = 0;
}

void ConsoleEq::advanceGlide() noexcept
{
    for (int b = 0; b < kNumBands; ++b)
    {
        auto& gain = bandGainDb[(size_t) b];
        const auto target = targetDb[(size_t) b];

        if (gain == target)
            continue;

        gain += (target - gain) * gridCoefficient;

        if (std::abs (gain - target) <= kSnapDb)
            gain = target;

        design (b);
    }

    updateActiveBands();
}

void ConsoleEq::design (int band) noexcept
{
    const auto gain = static_cast<double> (bandGainDb[(size_t) band]);
    auto& channelSections = sections[(size_t) band];

    if (gain == 0.0)
    {
        // The band leaves the signal path; clearing its states now keeps a stale state from
        // ticking when it comes back.
        for (auto& s : channelSections)
            s = PreciseBiquad {};

        return;
    }

    const auto hz = bandFrequency (band, sampleRate);
    PreciseBiquad d;

    switch (band)
    {
        case 0: d = makeLowShelf (hz, gain, sampleRate); break;
        case 3: d = makeHighShelf (hz, gain, sampleRate); break;
        default: d = makePeakingEq (hz, bellQ (band, gain), gain, sampleRate); break;
    }

    for (auto& s : channelSections)
        s.copyCoefficients (d);
}

void ConsoleEq::updateActiveBands() noexcept
{
    numActiveBands = 0;

    for (int b = 0; b < kNumBands; ++b)
        if (bandGainDb[(size_t) b] != 0.0f)
            activeBands[(size_t) numActiveBands++] = b;
}

void ConsoleEq::process (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        if (! isGliding())
        {
            runSections (left + i, right != nullptr ? right + i : nullptr, n - i);
            return;
        }

        if (samplesToStep <= 0)
        {
            advanceGlide();
            samplesToStep = kGlideGrid;
        }

        const auto run = std::min (n - i, samplesToStep);
        runSections (left + i, right != nullptr ? right + i : nullptr, run);
        samplesToStep -= run;
        i += run;
    }
}

void ConsoleEq::runSections (float* left, float* right, int n) noexcept
{
    if (numActiveBands == 0)
        return;

    // Sample by sample through every active band: the signal stays in double precision between
    // sections, and the out-of-order core overlaps the bands of neighbouring samples.
    if (right == nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            auto x = static_cast<double> (left[i]);

            for (int k = 0; k < numActiveBands; ++k)
                x = sections[(size_t) activeBands[(size_t) k]][0].process (x);

            left[i] = static_cast<float> (x);
        }

        return;
    }

    for (int i = 0; i < n; ++i)
    {
        auto l = static_cast<double> (left[i]);
        auto r = static_cast<double> (right[i]);

        for (int k = 0; k < numActiveBands; ++k)
        {
            auto& band = sections[(size_t) activeBands[(size_t) k]];
            l = band[0].process (l);
            r = band[1].process (r);
        }

        left[i] = static_cast<float> (l);
        right[i] = static_cast<float> (r);
    }
}

} // namespace onyx::dsp
