#include "BusChain.h"

namespace onyx::dsp
{

void BusChain::prepare (double sampleRate, int numChannels, int maxBlock)
{
    channels = std::clamp (numChannels, 1, 2);
    saturation.prepare (sampleRate);
    saturation.setVariant (kBusVariant);

    const auto size = (size_t) std::max (maxBlock, 16);

    if (dryLeft.capacity() < size)
        dryLeft.reserve (size);

    if (dryRight.capacity() < size)
        dryRight.reserve (size);

    dryLeft.assign (size, 0.0f);
    dryRight.assign (size, 0.0f);
    inputPeak = 0.0f;
    gainReductionMeter = 0.0f;
    correlation = 1.0f;
}

void BusChain::process (float* const* channelData, int numChannels, int n, const Targets&) noexcept
{
    const auto cc = std::min (numChannels, channels);
    auto peak = 0.0f;

    for (int c = 0; c < cc; ++c)
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (channelData[c][i]));

    inputPeak = peak;
}

} // namespace onyx::dsp
