#include "BusChain.h"

namespace onyx::dsp
{

namespace
{
    constexpr float kMaxBusDrive = 0.6f; // drive per unit of ALL SATURATION; 1.2 at 200 %
    constexpr double kCorrelationSeconds = 0.3;
}

void BusChain::prepare (double sampleRate, int maxBlockSize, int numChannels)
{
    channels = std::clamp (numChannels, 1, 2);
    saturation.prepare (sampleRate);
    saturation.setVariant (kBusVariant);
    const auto fs = saturation.getSampleRate(); // the last valid rate

    eq.prepare (fs);
    push.prepare (fs);
    width.prepare (fs);
    space.prepare (fs);

    const auto size = (size_t) std::max (maxBlockSize, 16);

    if (dryLeft.capacity() < size)
        dryLeft.reserve (size);

    if (dryRight.capacity() < size)
        dryRight.reserve (size);

    dryLeft.assign (size, 0.0f);
    dryRight.assign (size, 0.0f);

    drive.setGlide (kDriveGlideSeconds, fs);
    widthAmount.setGlide (kWidthGlideSeconds, fs);
    spaceAmount.setGlide (kSpaceGlideSeconds, fs);
    mix.setGlide (kMixGlideSeconds, fs);
    outputGain.setGlide (kTrimGlideSeconds, fs);
    correlationCoefficient = blockTimeCoefficient (kCorrelationSeconds, fs);
    reset();
}

void BusChain::reset() noexcept
{
    saturation.reset();
    eq.reset();
    push.reset();
    width.reset();
    space.reset();

    drive.unset();
    widthAmount.unset();
    spaceAmount.unset();
    mix.unset();
    outputGain.unset();
    pushAmount = kUnset;

    std::fill (dryLeft.begin(), dryLeft.end(), 0.0f);
    std::fill (dryRight.begin(), dryRight.end(), 0.0f);
    inputPeak = 0.0f;
    gainReductionMeter = 0.0f;
    correlation = 1.0f;
}

void BusChain::setSpaceVariance (const SpaceVariance& v) noexcept
{
    space.setVariance (v);
}

BusChain::SubChunkTargets BusChain::clampTargets (const Targets& t) noexcept
{
    SubChunkTargets s;
    s.drive = kMaxBusDrive * std::clamp (t.allSaturation, 0.0f, kMaxSaturationDrive);
    s.push = t.pushOn ? std::clamp (t.push, 0.0f, 1.0f) : 0.0f;
    s.width = t.widthOn ? std::clamp (t.width, 0.0f, 1.0f) : 0.0f;
    s.space = t.spaceOn ? std::clamp (t.space, 0.0f, 1.0f) : 0.0f;
    s.mix = std::clamp (t.mix, 0.0f, 1.0f);
    s.outputGain = dbToGain (std::clamp (t.outputDb, -kTrimRangeDb, kTrimRangeDb)); // exactly 1 at 0 dB
    return s;
}

void BusChain::process (float* const* channelData, int numChannels, int n, const Targets& targets) noexcept
{
    const auto capacity = (int) dryLeft.size();

    if (capacity < 1 || n < 1 || numChannels < 1)
        return;

    auto* left = channelData[0];
    auto* right = (numChannels > 1 && channels > 1) ? channelData[1] : nullptr;
    auto peak = 0.0f;

    for (int offset = 0; offset < n;)
    {
        const auto m = std::min (n - offset, capacity);
        peak = std::max (peak, processSubChunk (left + offset, right != nullptr ? right + offset : nullptr, m, targets));
        offset += m;
    }

    inputPeak = peak;
}

float BusChain::processSubChunk (float* left, float* right, int m, const Targets& targets) noexcept
{
    const auto t = clampTargets (targets);

    if (isUnset (drive.value))
    {
        drive.value = t.drive;
        widthAmount.value = t.width;
        spaceAmount.value = t.space;
        mix.value = t.mix;
        outputGain.value = t.outputGain;
        pushAmount = t.push;
    }

    eq.setTargets (targets.eqGainDb, targets.eqOn);

    smoothPerBlock (pushAmount, t.push, m);
    push.setTargets (pushAmount, targets.flood);

    const auto peak = cleanAndKeepDry (left, right, m);
    saturateAndEqualise (left, right, m, t.drive);
    push.process (left, right, m);
    widenMixAndTrim (left, right, m, t);

    gainReductionMeter = push.getGainReductionMeter();
    return peak;
}

float BusChain::cleanAndKeepDry (float* left, float* right, int m) noexcept
{
    auto peak = 0.0f;

    for (int i = 0; i < m; ++i)
    {
        const auto x = sanitised (left[i], kSampleLimit);
        left[i] = x;
        dryLeft[(size_t) i] = x;
        peak = std::max (peak, std::abs (x));
    }

    if (right != nullptr)
    {
        for (int i = 0; i < m; ++i)
        {
            const auto x = sanitised (right[i], kSampleLimit);
            right[i] = x;
            dryRight[(size_t) i] = x;
            peak = std::max (peak, std::abs (x));
        }
    }

    return peak;
}

void BusChain::saturateAndEqualise (float* left, float* right, int m, float driveTarget) noexcept
{
    // Adding a zero would turn -0.0 into +0.0: the neutral path must stay bit-exact.
    for (int i = 0; i < m; ++i)
    {
        const auto driveNow = drive.advance (driveTarget);

        const auto hl = saturation.process (0, left[i], driveNow);
        left[i] = hl != 0.0f ? left[i] + hl : left[i];

        if (right != nullptr)
        {
            const auto hr = saturation.process (1, right[i], driveNow);
            right[i] = hr != 0.0f ? right[i] + hr : right[i];
        }
    }

    // The equaliser runs in its own loop: each stage is causal per sample and per channel, so
    // this equals running it inside the loop above.
    eq.process (left, right, m);
}

void BusChain::widenMixAndTrim (float* left, float* right, int m, const SubChunkTargets& t) noexcept
{
    const auto widthEngaged = t.width > 0.0f;
    double sumLL = 0.0, sumRR = 0.0, sumLR = 0.0;

    for (int i = 0; i < m; ++i)
    {
        const auto widthNow = widthAmount.advance (t.width);
        const auto spaceNow = spaceAmount.advance (t.space);
        const auto mixNow = mix.advance (t.mix);
        const auto gain = outputGain.advance (t.outputGain);

        auto l = left[i];

        if (right != nullptr)
        {
            auto r = right[i];
            width.process (l, r, widthNow, widthEngaged);
            l = space.process (0, l, spaceNow);
            r = space.process (1, r, spaceNow);

            // MIX 100 % is the chain's own output and MIX 0 % the cleaned input, bit for bit.
            const auto outL = crossfade (dryLeft[(size_t) i], l, mixNow) * gain;
            const auto outR = crossfade (dryRight[(size_t) i], r, mixNow) * gain;
            left[i] = outL;
            right[i] = outR;
            sumLL += (double) outL * outL;
            sumRR += (double) outR * outR;
            sumLR += (double) outL * outR;
        }
        else
        {
            l = space.process (0, l, spaceNow);
            left[i] = crossfade (dryLeft[(size_t) i], l, mixNow) * gain;
        }
    }

    // A mono sub-chunk, or one too quiet to measure, reads as fully correlated.
    const auto root = std::sqrt (sumLL * sumRR);
    const auto c = (right != nullptr && root > 1.0e-12) ? static_cast<float> (sumLR / root) : 1.0f;
    correlation += (c - correlation) * blockStep (correlationCoefficient, m);
}

} // namespace onyx::dsp
