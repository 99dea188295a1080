#pragma once

#include "Primitives.h"
#include "SpaceVariance.h"

#include <array>

namespace onyx::dsp
{

/** Split-band harmonics: even harmonics from the lows below 300 Hz and odd harmonics from a
    1350-5500 Hz presence band, each weighted by the instance's Space variance.

    In process() every band-splitting section runs on every sample whatever the amount, so
    switching the stage in finds its filters settled; at amount 0 the sample is returned unchanged.
    processBlock() stops them while the amount rests off (see there).
*/
class SpaceStage
{
public:
    SpaceStage() noexcept;

    /** Designs the sections for the rate and clears every state; the variance is kept. A rate
        <= 0 keeps the last valid one. Not on the audio thread while it processes. */
    void prepare (double newSampleRate) noexcept;

    /** Clears every filter state. */
    void reset() noexcept;

    /** Takes the instance's variance (drawn from its seed); filter states are left alone. Audio
        thread, between samples. */
    void setVariance (const SpaceVariance& variance) noexcept;

    /** Sample x of channel 0 or 1 with the harmonics added at amount 0..1. Audio thread. */
    float process (int channel, float x, float amount) noexcept;

    /** n samples of one or two channels (right null on a mono Bus) in place, with the amount of
        each sample: the per-sample arithmetic in passes over runs of samples, the same bits. While
        every amount of a run is off and the DC blockers have come to rest, the run passes
        untouched and the band filters stop; the next run with an amount clears them first, and
        the rising amount keeps their settling out of the output. Audio thread. */
    void processBlock (float* left, float* right, int n, const float* amounts) noexcept;

    /** True while the band filters are stopped. */
    bool isResting() const noexcept { return resting; }

    /** True when processBlock, with every amount at `amount`, would rest on every run and leave
        every sample and state as it is; stereo says whether the right channel takes part. */
    bool staysAtRest (float amount, bool stereo) const noexcept;

    static constexpr int kRun = 64;

private:
    void runBandFilters (size_t channel, const float* x, int n, float* lows, float* bands) noexcept;
    void runBandFiltersInLanes (const float* left, const float* right, int n, float (*lanes)[4]) noexcept;
    void shapeRun (size_t channel, float* x, int n, const float* amounts, const float* lows, const float* bands) noexcept;
    void clearBandFilters() noexcept;

    double sampleRate = 48000.0;
    float evenLevel = 1.0f; // 0.75..1.25, scales the even term
    float oddLevel = 1.0f;  // 0.75..1.25, scales the odd term
    float evenShape = 0.5f; // 0..1, share of the squared term in the even shaper
    float oddBlend = 0.5f;  // 0..1, blend between the two odd shapers
    std::array<std::array<Biquad, 3>, 2> lowSections {};
    std::array<std::array<Biquad, 3>, 2> bandHighSections {};
    std::array<std::array<Biquad, 2>, 2> bandLowSections {};
    std::array<OnePole, 2> dcBlock {};
    std::array<std::array<Biquad, 2>, 2> spareSections {}; // keep the warmth lanes busy; never read
    bool resting = false;

    // Derived from the variance by setVariance.
    float squareShare = 0.175f; // 0.35 x evenShape
    float hardOddShare = 0.25f; // oddBlend / 2
    float evenWeight = 0.02f;   // 0.02 x evenLevel
    float oddWeight = 0.03f;    // 0.03 x oddLevel
};

} // namespace onyx::dsp
