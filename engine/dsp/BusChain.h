#pragma once

#include "SaturationStage.h"
#include "SpaceVariance.h"

#include <vector>

namespace onyx::dsp
{

/** What the master instance does to the summed signal.

    Its modules come in stages; until they are in place the chain passes audio through unchanged
    while keeping the meters and the Space character its frame expects.
*/
class BusChain
{
public:
    /** The targets of one block, as plain numbers read from the parameters. */
    struct Targets
    {
        float allSaturation = 1.0f;                 // "allsat" / 100
        float eqGainDb[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        float push = 0.0f;                          // "push" / 100
        bool flood = false;
        float width = 0.0f;                         // "width" / 100
        float space = 0.0f;                         // "space" / 100
        float mix = 1.0f;                           // "mix" / 100
        float outputDb = 0.0f;                      // "busout"
        bool eqOn = true, pushOn = true, spaceOn = true, widthOn = true;
    };

    /** Sizes every buffer; the only place that allocates. */
    void prepare (double sampleRate, int numChannels, int maxBlock);

    /** Processes n samples in place. Audio thread. */
    void process (float* const* channelData, int numChannels, int n, const Targets& targets) noexcept;

    void setSpaceVariance (const SpaceVariance& v) noexcept { spaceVariance = v; }
    const SpaceVariance& getSpaceVariance() const noexcept { return spaceVariance; }

    float getInputPeak() const noexcept { return inputPeak; }
    float getGainReductionMeter() const noexcept { return gainReductionMeter; }
    float getCorrelation() const noexcept { return correlation; }

    SaturationStage saturation;

private:
    int channels = 2;
    SpaceVariance spaceVariance;
    std::vector<float> dryLeft, dryRight;
    float inputPeak = 0.0f;
    float gainReductionMeter = 0.0f;
    float correlation = 1.0f;
};

} // namespace onyx::dsp
