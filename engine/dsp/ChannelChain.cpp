#include "ChannelChain.h"

namespace onyx::dsp
{

//==============================================================================
void ChannelCompressor::prepare (double sampleRate) noexcept
{
    detectorCoefficient = timeCoefficient (0.03, sampleRate);
    attackCoefficient = timeCoefficient (0.03, sampleRate);
    releaseCoefficient = timeCoefficient (0.12, sampleRate);
    reset();
}

void ChannelCompressor::reset() noexcept
{
    power = 1.0e-12f;
    envelope = 0.0f;
    gainReductionDb = 0.0f;
}

float ChannelCompressor::trackEnvelope (float detectorInput) noexcept
{
    power += (detectorInput - power) * detectorCoefficient;
    const auto over = powerToDb (power) - thresholdDb;

    // 1.5:1 above a 6 dB soft knee centred on the threshold: 0 below the knee, (over + 3)^2 / 36
    // inside it, over / 3 above it. Written without branches: on a noisy detector a mispredicted
    // branch here waits for the logarithm and costs more than the arithmetic.
    const auto inKnee = std::clamp (over + 3.0f, 0.0f, 6.0f);
    const auto wanted = inKnee * inKnee * (1.0f / 36.0f) + std::max (over - 3.0f, 0.0f) * (1.0f / 3.0f);

    // Attack when the wanted reduction grows, release when it falls.
    const auto diff = wanted - envelope;
    envelope += std::max (diff, 0.0f) * attackCoefficient + std::min (diff, 0.0f) * releaseCoefficient;
    return envelope;
}

float ChannelCompressor::releaseEnvelope() noexcept
{
    envelope -= envelope * releaseCoefficient;

    if (! isReleasing())
        envelope = 0.0f;

    return envelope;
}

//==============================================================================
void ChannelChain::prepare (double sampleRate, int numChannels) noexcept
{
    saturation.prepare (sampleRate);
    const auto fs = saturation.getSampleRate(); // the last valid rate
    compressor.prepare (fs);
    channels = std::clamp (numChannels, 1, 2);
    drive.setGlide (kDriveGlideSeconds, fs);
    gain.setGlide (kMuteGlideSeconds, fs);
    trimGain.setGlide (kTrimGlideSeconds, fs);
    reset();
}

void ChannelChain::reset() noexcept
{
    saturation.reset();
    compressor.reset();
    drive.unset();
    gain.unset();
    trimGain.unset();
    compAmount = kUnset;
    gainReductionMeter = 0.0f;
}

void ChannelChain::applyVariant (int index) noexcept
{
    if (index == appliedVariant || index < 0)
        return;

    appliedVariant = index;
    saturation.setVariant (kLaneVariants[(size_t) std::clamp (index, 0, (int) kLaneVariants.size() - 1)]);
}

void ChannelChain::process (float* const* channelData, int numChannels, int n, const Targets& targets) noexcept
{
    const auto cc = std::min (numChannels, channels);

    if (cc < 1 || n < 1)
        return;

    const auto driveTarget = std::clamp (targets.toneFraction * targets.busSaturation, 0.0f, kMaxSaturationDrive);
    const auto gainTarget = (targets.mute || targets.soloExcluded) ? 0.0f : 1.0f;
    const auto trimTarget = dbToGain (std::clamp (targets.trimDb, -kTrimRangeDb, kTrimRangeDb)); // exactly 1 at 0 dB
    const auto compTarget = std::clamp (targets.compFraction, 0.0f, 1.0f);

    drive.settleIfUnset (driveTarget);
    gain.settleIfUnset (gainTarget);
    trimGain.settleIfUnset (trimTarget);
    settleIfUnset (compAmount, compTarget);

    smoothPerBlock (compAmount, compTarget, n);
    compressor.amount = std::clamp (compAmount, 0.0f, 1.0f);
    compressor.thresholdDb = -8.0f - 24.0f * compressor.amount;
    const auto compActive = compressor.amount > kActiveThreshold;
    const auto compReleasing = ! compActive && compressor.isReleasing();

    auto* left = channelData[0];
    auto* right = channelData[cc > 1 ? 1 : 0];

    // The compressor runs in runs of samples: first its envelope, a short serial chain, then
    // the gains of the whole run, which have no dependency between samples and vectorise.
    constexpr int kRun = 64;
    float gains[kRun];

    for (int start = 0; start < n; start += kRun)
    {
        const auto m = std::min (kRun, n - start);

        if (compActive)
        {
            for (int j = 0; j < m; ++j)
            {
                const auto xl = sanitised (left[start + j], kSampleLimit);
                const auto xr = sanitised (right[start + j], kSampleLimit);
                gains[j] = compressor.trackEnvelope (0.5f * (xl * xl + xr * xr));
            }
        }
        else if (compReleasing)
        {
            for (int j = 0; j < m; ++j)
                gains[j] = compressor.releaseEnvelope();
        }

        if (compActive || compReleasing)
            for (int j = 0; j < m; ++j)
                gains[j] = ChannelCompressor::gainForEnvelope (gains[j]);

        for (int j = 0; j < m; ++j)
        {
            const auto i = start + j;
            const auto driveNow = drive.advance (driveTarget);
            const auto g = trimGain.advance (trimTarget) * gain.advance (gainTarget);

            auto xl = sanitised (left[i], kSampleLimit);
            auto xr = sanitised (right[i], kSampleLimit);

            if (compActive || compReleasing)
            {
                xl *= gains[j];
                xr *= gains[j];
            }

            // Adding a zero would turn -0.0 into +0.0: the neutral path must stay bit-exact.
            const auto hl = saturation.process (0, xl, driveNow);
            left[i] = (hl != 0.0f ? xl + hl : xl) * g;

            if (cc > 1)
            {
                const auto hr = saturation.process (1, xr, driveNow);
                right[i] = (hr != 0.0f ? xr + hr : xr) * g;
            }
        }
    }

    compressor.gainReductionDb = (compActive || compReleasing) ? ChannelCompressor::cappedReduction (compressor.envelope) : 0.0f;
    gainReductionMeter = compressor.gainReductionDb;
}

} // namespace onyx::dsp
