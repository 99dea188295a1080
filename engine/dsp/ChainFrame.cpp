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

void ChainFrame::cleanInput (float* const* chunk, int numChannels, int n, bool keepDry) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = chunk[c];

        for (int i = 0; i < n; ++i)
            data[i] = sanitised (data[i]);

        if (keepDry)
            std::copy (data, data + n, dry[(size_t) c].begin());
    }
}

void ChainFrame::passSettled (float* const* chunk, int numChannels, int n, bool bypassed) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = chunk[c];
        const auto* source = bypassed ? dry[(size_t) c].data() : data;
        auto peak = peaks[(size_t) c];

        for (int i = 0; i < n; ++i)
        {
            const auto out = sanitised (source[i]);
            data[i] = out;
            peak = std::max (peak, std::abs (out));
        }

        peaks[(size_t) c] = peak;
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
