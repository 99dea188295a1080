#pragma once

#include "Primitives.h"

#include <array>

namespace onyx::dsp
{

/** Side-only stereo widening above a 130 Hz mono floor.

    The side signal is split by a Linkwitz-Riley crossover at 130 Hz; the high part is cut into four
    bands by three one-poles (about 130-550 Hz, 550 Hz-2 kHz, 2-8 kHz and above), each band gets a
    small boost while its short-term level stands above its long-term level, and the result is
    scaled by up to 1.3 and added back to the untouched low part.

    The low and high parts of the crossover sum to an allpass of the side, not to the side itself,
    so the stage cannot simply switch its formula in: an engage weight glides over 20 ms between the
    plain side and the widened one, and at weight 0 the samples pass through bit-exactly. In
    process() every filter, follower and boost advances on every sample whatever the amount, so
    engaging finds them settled; processBlock() stops them once the weight rests at 0 (see there).
*/
class WidthStage
{
public:
    WidthStage() noexcept;

    /** Designs the filters for the rate and clears every state. A rate <= 0 keeps the last valid
        one. Not on the audio thread while it processes. */
    void prepare (double newSampleRate) noexcept;

    /** Clears filters and followers; the engage weight becomes unset, so the next sample takes
        its target at once. */
    void reset() noexcept;

    /** One stereo sample pair in place. widthAmount is the chain's ramped amount (0..1); engage
        is whether the width target of the current sub-chunk is above 0. Audio thread. */
    void process (float& left, float& right, float widthAmount, bool engage) noexcept;

    /** n stereo samples in place, with the ramped amount of each sample: the same arithmetic as
        the per-sample call, in passes over runs of samples so that the independent parts
        vectorise. While the engage weight rests at 0 and engage is false the block passes
        untouched and nothing advances; the next engaged block starts from cleared filters, with
        the long-term levels following the short-term ones for a moment instead of climbing from
        silence, which would boost every band for seconds. Audio thread. */
    void processBlock (float* left, float* right, int n, const float* widthAmounts, bool engage) noexcept;

    /** True while the stage rests (disengaged and skipping its work). */
    bool isResting() const noexcept { return resting; }

    /** True when processBlock with this engage would rest, reading neither samples nor amounts. */
    bool restsWhen (bool engage) const noexcept { return ! engage && engageWeight.value <= 0.0f; }

    /** The longest run of samples processed together by processBlock. */
    static constexpr int kRun = 64;

private:
    static constexpr int kBands = 4;

    void processRun (float* left, float* right, int n, const float* widthAmounts, float engageTarget) noexcept;
    void restartAfterRest() noexcept;

    double sampleRate = 48000.0;
    std::array<Biquad, 2> lowSections {};
    std::array<Biquad, 2> highSections {};
    std::array<OnePole, 3> splits {};
    std::array<float, kBands> fastPower {}; // per band, mean square
    std::array<float, kBands> slowPower {};
    std::array<float, kBands> boostDb {}; // per band, current boost in dB
    std::array<float, kBands> attackCoefficients {};
    std::array<float, kBands> releaseCoefficients {};
    float fastCoefficient = 0.01f;
    float slowCoefficient = 0.0001f;
    LinearRamp engageWeight; // 0 = plain side, 1 = widened side
    bool resting = false;
    int warmSamplesLeft = 0; // the long-term levels follow the short-term ones while above 0
    int warmSamples = 4800;
};

} // namespace onyx::dsp
