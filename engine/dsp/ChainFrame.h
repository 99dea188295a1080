#pragma once

#include "Primitives.h"

#include <array>
#include <type_traits>
#include <vector>

namespace onyx::dsp
{

/** What every host block passes through around a chain: non-finite input samples become 0, the
    cleaned input is kept dry, the chain runs in chunks of at most the prepared size, the bypass
    glides between the chain's output and the dry input over 12 ms (fully bypassed is the dry
    signal itself), any non-finite output becomes 0, and the output peak of each channel is
    measured over the whole block.
*/
class ChainFrame
{
public:
    /** Takes the rate (<= 0 keeps the last valid one), the largest chunk (at least 16) and 1 or 2
        channels; sizes the dry buffers, the only place that allocates. Not on the audio thread. */
    void prepare (double sampleRate, int maxBlockSize, int numChannels);

    /** Clears the peaks and unsets the bypass glide, so the next block starts at its target. */
    void reset() noexcept;

    /** Runs numSamples samples of numChannels host channels in place around a chain: for each
        chunk of at most the prepared size, processChunk (float* const* chunk, int n) runs the
        chain on the chunk's first min (numChannels, prepared channels) channels. It may return
        a bool: true promises that it left every sample exactly as it came in. Channels beyond
        the prepared ones are left alone; nothing happens before preparation. Audio thread. */
    template <typename ProcessChunk>
    void process (float* const* channelData, int numChannels, int numSamples, bool bypassed,
                  ProcessChunk&& processChunk) noexcept
    {
        const auto cc = std::min (numChannels, channels);

        if (numSamples < 1 || cc < 1 || maxBlockSize < 1)
            return;

        const auto bypassTarget = bypassed ? 1.0f : 0.0f;
        bypassGlide.settleIfUnset (bypassTarget);
        peaks = {};
        lastChannels = cc;
        float* chunk[2] = { nullptr, nullptr };

        for (int offset = 0; offset < numSamples;)
        {
            const auto n = std::min (numSamples - offset, maxBlockSize);

            for (int c = 0; c < cc; ++c)
                chunk[c] = channelData[c] + offset;

            // A settled glide stays where it is for the whole chunk: at 0 the output is the
            // chain's own and needs no dry copy.
            const auto settled = bypassGlide.value == bypassTarget;
            const auto keepDry = ! (settled && ! bypassed);
            cleanInput (chunk, cc, n, keepDry);
            auto untouched = false;

            if constexpr (std::is_same_v<decltype (processChunk (static_cast<float* const*> (chunk), n)), bool>)
                untouched = processChunk (static_cast<float* const*> (chunk), n);
            else
                processChunk (static_cast<float* const*> (chunk), n);

            // A chain that left the cleaned input as it was has the input's peaks: no second pass.
            if (untouched && ! keepDry)
                for (int c = 0; c < cc; ++c)
                    peaks[(size_t) c] = std::max (peaks[(size_t) c], inputPeaks[(size_t) c]);
            else if (settled)
                passSettled (chunk, cc, n, bypassed);
            else
                mixAndMeasure (chunk, cc, n, bypassTarget);

            offset += n;
        }
    }

    /** The output peak of a channel (0 or 1) over the last block, linear; a mono block reports
        its one channel for both. */
    float getPeak (int channel) const noexcept { return peaks[(size_t) (channel > 0 && lastChannels > 1 ? 1 : 0)]; }

    /** The prepared channel count, 0 before preparation. */
    int getNumChannels() const noexcept { return channels; }

private:
    /** Non-finite samples become 0, in place; the cleaned chunk is kept dry when asked, and
        otherwise its peaks are kept in inputPeaks. */
    void cleanInput (float* const* chunk, int numChannels, int n, bool keepDry) noexcept;

    /** The glide at its target: every sample is the chain's output, or the dry input, itself. */
    void passSettled (float* const* chunk, int numChannels, int n, bool bypassed) noexcept;

    /** The glide moving: each sample crossfades between the two. */
    void mixAndMeasure (float* const* chunk, int numChannels, int n, float bypassTarget) noexcept;

    double sampleRate = 48000.0;
    int channels = 0;
    int maxBlockSize = 0;
    int lastChannels = 0;
    std::array<std::vector<float>, 2> dry;
    LinearRamp bypassGlide;
    std::array<float, 2> peaks {};
    std::array<float, 2> inputPeaks {}; // of the current chunk, when it is not kept dry
};

} // namespace onyx::dsp
