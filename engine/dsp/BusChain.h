#pragma once

#include "ConsoleEq.h"
#include "PushStage.h"
#include "SaturationStage.h"
#include "SpaceStage.h"
#include "SpaceVariance.h"
#include "WidthStage.h"

#include <vector>

namespace onyx::dsp
{

/** What the master instance does to the summed signal, in this order: bus saturation scaled by
    ALL SATURATION, the console equaliser, PUSH/FLOOD, WIDTH, SPACE, the parallel MIX against the
    chain's own input, and the OUTPUT trim. It also measures the input peak, the stereo
    correlation of its output and PUSH's gain reduction.

    A chunk is cut into sub-chunks of at most the prepared size; each runs its passes over all of
    its samples in turn (cleaning the input, saturation and EQ, PUSH, then width, space, mix and
    output), which equals a sample-by-sample
    chain except for what moves once per sub-chunk (the EQ targets, the PUSH amount). Every module
    is an exact pass-through at its neutral setting.

    A stage whose amount (or drive, or engage weight) rests at zero, with nothing of its own left
    to fade out, skips its work: its samples pass exactly as they would through the working stage.
    Its band filters go stale meanwhile; it clears them when it comes back, and its glide in from
    zero keeps that inaudible (the stages describe what differs from running all along).
*/
class BusChain
{
public:
    /** The targets of one block, as plain numbers read from the parameters. */
    struct Targets
    {
        float allSaturation = 1.0f; // "allsat" / 100
        float eqGainDb[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        float push = 0.0f; // "push" / 100
        bool flood = false;
        float width = 0.0f;    // "width" / 100
        float space = 0.0f;    // "space" / 100
        float mix = 1.0f;      // "mix" / 100
        float outputDb = 0.0f; // "busout"
        bool eqOn = true, pushOn = true, spaceOn = true, widthOn = true;
    };

    /** Prepares for a rate (<= 0 keeps the last valid one), the largest chunk and 1 or 2 channels;
        sizes the dry buffers (the only place that allocates). Not on the audio thread. */
    void prepare (double sampleRate, int maxBlockSize, int numChannels);

    /** Clears every stage's state and the meters, and unsets the glides, so the next chunk starts
        at its targets. The Space variance stays. */
    void reset() noexcept;

    /** Processes n samples in place on `numChannels` host channels (the right channel takes part
        only when there are two and the chain was prepared for two). Audio thread.

        Returns true when every sample was left exactly as it came in: the input was already clean
        and every module rested throughout. False means some sample may have been written (it may
        still hold its old value); the answer errs that way whenever the chain cannot be sure. */
    bool process (float* const* channelData, int numChannels, int n, const Targets& targets) noexcept;

    /** The instance's Space character; passed on to the Space stage. Audio thread, between chunks. */
    void setSpaceVariance (const SpaceVariance& v) noexcept;

    /** Peak of the cleaned input over the last call to process (linear). */
    float getInputPeak() const noexcept { return inputPeak; }

    /** PUSH's gain reduction at the end of the last sub-chunk, dB (negative while FLOOD lifts). */
    float getGainReductionMeter() const noexcept { return gainReductionMeter; }

    /** Smoothed stereo correlation of the output, -1..1; 1 for silence and mono. */
    float getCorrelation() const noexcept { return correlation; }

    /** The current bus saturation drive (0..1.2); -1 before the first chunk after preparation. */
    float getDrive() const noexcept { return drive.value; }

    /** True while the bus saturation rests at zero drive and skips its work. */
    bool isSaturationResting() const noexcept { return saturationResting; }

    /** With true, every glide is written out and every stage called on every run, and the input is
        cleaned by writing every sample: the reference that the cheaper paths are compared against
        in the tests. */
    void setPlainPath (bool shouldUsePlainPath) noexcept { plainPath = shouldUsePlainPath; }

    SaturationStage saturation;
    ConsoleEq eq;
    PushStage push;
    WidthStage width;
    SpaceStage space;

private:
    struct SubChunkTargets
    {
        float drive, push, width, space, mix, outputGain;
    };

    static SubChunkTargets clampTargets (const Targets& targets) noexcept;
    /** Each pass below returns true when it left every sample as it was. */
    bool processSubChunk (float* left, float* right, int m, const Targets& targets, float& peak) noexcept;

    /** Cleans the input in place and keeps it as the dry signal of MIX; sets its peak. */
    bool cleanAndKeepDry (float* left, float* right, int m, float mixTarget, float& peak) noexcept;

    /** The bus saturation, then the console equaliser. */
    bool saturateAndEqualise (float* left, float* right, int m, float driveTarget) noexcept;

    /** WIDTH, SPACE, the parallel MIX and the OUTPUT trim; measures the output's correlation. */
    bool widenMixAndTrim (float* left, float* right, int m, const SubChunkTargets& t) noexcept;

    /** The longest run of samples whose glides are computed together. */
    static constexpr int kRun = 64;

    int channels = 2;
    bool saturationResting = false;
    bool plainPath = false;
    std::vector<float> dryLeft, dryRight;
    LinearRamp drive;
    LinearRamp widthAmount;
    LinearRamp spaceAmount;
    LinearRamp mix;
    LinearRamp outputGain;
    float pushAmount = kUnset; // smoothed once per sub-chunk
    float inputPeak = 0.0f;
    float gainReductionMeter = 0.0f;
    float correlation = 1.0f;
    float correlationCoefficient = 0.05f; // per 512 samples: a 300 ms follower
};

} // namespace onyx::dsp
