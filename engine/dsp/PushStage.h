#pragma once

#include "Primitives.h"

namespace onyx::dsp
{

/** PUSH, the Bus's opto-style glue, and FLOOD, the upward expander it turns into.

    A mean-square detector feeds a 2:1 gain computer with a 6 dB soft knee whose threshold falls
    with the amount (-30 dB at 100 %). The wanted reduction is smoothed with a programme-dependent
    attack (60 ms, down to 30 ms for deep reduction) and release (80 ms, up to 350 ms after
    sustained reduction) and capped softly at 3 dB. A fast and a slow level follower add a small
    lift on transient edges (at most 1.2 dB at 100 %). FLOOD applies the same reduction as gain
    instead, gliding between the two over 120 ms. Both channels share one gain.
*/
class PushStage
{
public:
    /** Coefficients for the rate, then reset(). */
    void prepare (double sampleRate) noexcept;

    /** Clears the detector, envelopes, followers, lift and meter. The amount and the FLOOD sign
        carry over; the next active run starts the sign at its target. */
    void reset() noexcept;

    /** The amount (clamped to 0..1) and the FLOOD switch for the coming sub-chunk. Audio thread. */
    void setTargets (float newAmount, bool flood) noexcept;

    /** Runs n samples in place; right is null on a mono Bus, which detects the left channel alone.
        Audio thread. */
    void process (float* left, float* right, int n) noexcept;

    /** Gain reduction at the end of the last run, dB: positive reduces, negative expands. */
    float getGainReductionMeter() const noexcept { return gainReductionMeter; }

    /** True while a reduction or lift from before the amount reached zero is still fading out. */
    bool isReleasing() const noexcept { return envelope > kReleasedDb || liftDb > kReleasedDb; }

    /** True when the last run of the last call wanted no reduction and the envelope held exactly
        through it, so only the followers behind the release and the lift moved. */
    bool envelopeHeldInLastRun() const noexcept { return heldInLastRun; }

    /** True when process would neither read nor write a sample: off, with nothing to release. */
    bool passesUntouched() const noexcept { return amount <= kActiveThreshold && ! isReleasing(); }

    /** The amount of the coming sub-chunk, 0..1. */
    float getAmount() const noexcept { return amount; }

    /** The longest run of samples whose gains are computed together. */
    static constexpr int kRun = 64;

    /** With true, every run takes the full serial loop: the reference that the cheaper path for
        runs below the knee is compared against in the tests. */
    void setPlainPath (bool shouldUsePlainPath) noexcept { plainPath = shouldUsePlainPath; }

private:
    /** What each sample of a run leaves for its gain, computed for the whole run at once. */
    struct RunGains
    {
        float envelopes[kRun], lifts[kRun], signs[kRun];
    };

    void processActive (float* left, float* right, int n) noexcept;
    void processRelease (float* left, float* right, int n) noexcept;

    /** Advances the sustained-reduction average; returns the release coefficient it sets. */
    float nextReleaseCoefficient() noexcept;

    /** The end of every sample: FLOOD's sign glides, and the sample's gain terms are kept. */
    void endSample (RunGains& run, int j) noexcept;

    /** The serial part of a run: the envelope, the followers and the lift of every sample. */
    void followRun (const float* levels, const float* wanted, int m, float liftPerEdgeDb, RunGains& run) noexcept;

    /** True when a run that wants no reduction anywhere leaves the envelope exactly as it is. */
    bool envelopeHolds() const noexcept;

    /** followRun for such a run: only what feeds the release coefficient and the lift moves. */
    void followRunHeld (const float* levels, int m, float liftPerEdgeDb, RunGains& run) noexcept;

    /** The lift's follower for one sample. */
    void followLift (float level, float liftPerEdgeDb) noexcept;

    void applyGains (float* left, float* right, int n, const RunGains& run) noexcept;

    /** applyGains for a run whose envelope held. */
    void applyHeldGains (float* left, float* right, int n, const RunGains& run) noexcept;

    static void multiply (float* left, float* right, int n, const float* gains) noexcept;

    float amount = 0.0f;
    float offsetDb = -18.0f;
    float detectorCoefficient = 0.01f;
    float attackSlowCoefficient = 0.01f;
    float attackFastCoefficient = 0.01f;
    float releaseFastCoefficient = 0.001f;
    float releaseSlowCoefficient = 0.0001f;
    float averageCoefficient = 0.00001f;
    float levelFastCoefficient = 0.01f;
    float levelSlowCoefficient = 0.001f;
    float liftRiseCoefficient = 0.01f;
    float liftFallCoefficient = 0.001f;
    float power = 1.0e-12f;
    float envelope = 0.0f;
    float envelopeAverage = 0.0f;
    float gainReductionMeter = 0.0f;
    float levelFastDb = -80.0f;
    float levelSlowDb = -80.0f;
    float liftDb = 0.0f;
    LinearRamp floodSign { -1.0f, 0.0001f }; // -1 reduces (PUSH) .. +1 lifts (FLOOD)
    float floodTarget = -1.0f;
    bool needsSignInit = true;
    bool plainPath = false;
    bool heldInLastRun = false;
};

} // namespace onyx::dsp
