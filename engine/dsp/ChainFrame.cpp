#include "ChainFrame.h"

#include "BlockPeaks.h"

namespace onyx::dsp
{

namespace
{
    /** Below an infinite limit lies every finite sample: the blocks that need no sanitising. */
    constexpr auto kInfinity = std::numeric_limits<float>::infinity();

    // Plain loops with no dependency between samples, written so that the compiler vectorises
    // them. Each gives exactly what the sample-by-sample forms give.

    /** sanitised (x): a NaN's magnitude compares false as an infinity's does, and a finite x,
        -0.0 included, passes as it is. */
    inline float sanitisedVectorised (float x) noexcept
    {
        return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
    }

    /** out[i] = sanitised (in[i]), and the same into alsoTo when given; in and out may be the same. */
    void sanitiseInto (const float* in, float* out, float* alsoTo, int n) noexcept
    {
        if (alsoTo != nullptr)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto x = sanitisedVectorised (in[i]);
                out[i] = x;
                alsoTo[i] = x;
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
                out[i] = sanitisedVectorised (in[i]);
        }
    }

    /** sanitiseInto (x, x, nullptr, n), then peakOf (x, n, peak): only for the rare chunk that
        holds a NaN or an infinity. */
    float sanitiseAndPeak (float* x, int n, float peak) noexcept
    {
        sanitiseInto (x, x, nullptr, n);
        return peakOf (x, n, peak);
    }
} // namespace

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
        if (keepDry)
        {
            sanitiseInto (chunk[c], chunk[c], dry[(size_t) c].data(), n);
        }
        else
        {
            // Reading is cheaper than writing back the same samples.
            const auto peak = peakIfBelow (chunk[c], n, kInfinity, 0.0f);
            inputPeaks[(size_t) c] = peak >= 0.0f ? peak : sanitiseAndPeak (chunk[c], n, 0.0f);
        }
    }
}

void ChainFrame::passSettled (float* const* chunk, int numChannels, int n, bool bypassed) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = chunk[c];

        // The dry copy was cleaned on the way in, so the bypassed output is that copy as it is.
        if (bypassed)
        {
            std::copy (dry[(size_t) c].data(), dry[(size_t) c].data() + n, data);
            peaks[(size_t) c] = peakOf (data, n, peaks[(size_t) c]);
        }
        else
        {
            // Reading is cheaper than writing back the same samples.
            const auto peak = peakIfBelow (data, n, kInfinity, peaks[(size_t) c]);
            peaks[(size_t) c] = peak >= 0.0f ? peak : sanitiseAndPeak (data, n, peaks[(size_t) c]);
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
