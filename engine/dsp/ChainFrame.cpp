#include "ChainFrame.h"

namespace onyx::dsp
{

void ChainFrame::prepare (double newSampleRate, int newMaxBlockSize, int numChannels)
{
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    channels = std::clamp (numChannels, 1, 2);
    maxBlockSize = std::max (newMaxBlockSize, 16);

    for (auto& d : dry)
        d.assign ((size_t) maxBlockSize, 0.0f);

    bypassGlide.setGlide (kBypassGlideSeconds, sampleRate);
    reset();
}

void ChainFrame::reset() noexcept
{
    bypassGlide.unset();
    peaks = {};
}

void ChainFrame::keepDry (float* const* chunk, int numChannels, int n) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = chunk[c];
        auto* d = dry[(size_t) c].data();

        for (int i = 0; i < n; ++i)
        {
            data[i] = sanitised (data[i]);
            d[i] = data[i];
        }
    }
}

void ChainFrame::mixAndMeasure (float* const* chunk, int numChannels, int n, float bypassTarget) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // The glide is held as the weight of the dry signal, so its own value decides the ends.
        const auto w = bypassGlide.advance (bypassTarget);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto out = sanitised (crossfade (dry[(size_t) c][(size_t) i], chunk[c][i], 1.0f - w, w >= 1.0f, w <= 0.0f));
            chunk[c][i] = out;
            peaks[(size_t) c] = std::max (peaks[(size_t) c], std::abs (out));
        }
    }
}

} // namespace onyx::dsp
