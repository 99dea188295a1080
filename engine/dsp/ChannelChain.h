#pragma once

#include "SaturationStage.h"

#include <array>
#include <vector>

namespace onyx::dsp
{

/** The gentle compressor of a Channel: 1.5:1 with a 6 dB soft knee, at most 6 dB of reduction. */
struct ChannelCompressor
{
    float amount = 0.0f; // 0..1; moves the threshold from -8 dB toward -32 dB
    float thresholdDb = -8.0f;
    float detectorCoefficient = 0.01f;
    float attackCoefficient = 0.01f;
    float releaseCoefficient = 0.001f;
    float power = 1.0e-12f;       // mean-square detector
    float envelope = 0.0f;        // dB of wanted reduction before the cap
    float gainReductionDb = 0.0f; // the capped reduction at the end of the last chunk

    /** Coefficients for the rate; clears the detector, envelope and reduction. */
    void prepare (double sampleRate) noexcept;

    /** Clears the detector, envelope and reduction. */
    void reset() noexcept;

    /** Advances the detector and the envelope by one sample; returns the envelope in dB. */
    float trackEnvelope (float detectorInput) noexcept;

    /** trackEnvelope for m samples, the envelopes into `envelopes`, bit for bit the same: the
        level arithmetic between the two serial followers runs over whole pieces, where it
        vectorises, and each follower runs alongside the other's next piece. `detectorInputs`
        is used as scratch. */
    void trackEnvelopes (float* detectorInputs, float* envelopes, int m) noexcept;

    /** The reduction wanted for a detector power, dB: 1.5:1 above a 6 dB soft knee. */
    static float wantedReduction (float detectorPower, float thresholdDb) noexcept;

    /** Advances the envelope by one sample toward a wanted reduction; returns it. */
    float followEnvelope (float wanted) noexcept
    {
        // Attack when the wanted reduction grows, release when it falls.
        const auto diff = wanted - envelope;
        envelope += std::max (diff, 0.0f) * attackCoefficient + std::min (diff, 0.0f) * releaseCoefficient;
        return envelope;
    }

    /** While switched off: the envelope only releases toward 0 dB, so a reduction still in force
        when the amount reaches zero fades out instead of stepping; it is cleared once inaudible. */
    float releaseEnvelope() noexcept;

    /** The reduction applied for an envelope of wanted reduction, dB: capped softly at 6 dB. */
    static float cappedReduction (float envelopeDb) noexcept
    {
        return kMaxReductionDb * tanhPositive (envelopeDb / kMaxReductionDb);
    }

    /** The gain of an envelope, its capped reduction as a factor. */
    static float gainForEnvelope (float envelopeDb) noexcept
    {
        return dbToGain (-cappedReduction (envelopeDb));
    }

    /** True while the envelope still holds a reduction that must fade out. */
    bool isReleasing() const noexcept { return envelope > kReleasedDb; }

    /** The ceiling the reduction approaches, dB. */
    static constexpr float kMaxReductionDb = 6.0f;
};

/** What a Channel does to its track: compressor, lane saturation, trim, mute and solo. */
class ChannelChain
{
public:
    /** The targets of one block, as plain numbers read from the parameters and the registry. */
    struct Targets
    {
        float toneFraction = 0.25f; // "tone" / 100
        float busSaturation = 1.0f; // the group Bus's "allsat" / 100 (1 with no Bus)
        bool mute = false;
        bool soloExcluded = false; // another Channel of the group is soloed
        float trimDb = 0.0f;
        float compFraction = 0.0f; // "comp" / 100
    };

    /** Prepares for a rate (<= 0 keeps the last valid one) and 1 or 2 channels; runs on chunks of
        any length, so it needs no block size. Sizes the saturation's input history, the only
        place that allocates. Not on the audio thread. */
    void prepare (double sampleRate, int numChannels);

    /** Clears every filter state and the compressor, and unsets the glides, so the next chunk
        starts at its targets. The applied lane variant stays. */
    void reset() noexcept;

    /** Applies a lane variant when its index changed; -1 applies nothing. */
    void applyVariant (int index) noexcept;

    /** Processes n samples in place on `numChannels` host channels; channels beyond the prepared
        count are left alone. True when it is known that every sample is exactly as it came in
        (false says nothing). Audio thread. */
    bool process (float* const* channelData, int numChannels, int n, const Targets& targets) noexcept;

    /** The lane variant in use, -1 before the first. */
    int getAppliedVariant() const noexcept { return appliedVariant; }

    /** The compressor's reduction at the end of the last chunk, dB. */
    float getGainReductionMeter() const noexcept { return gainReductionMeter; }

    /** True while the saturation is switched out at rest and skipped (see process). */
    bool isSkippingSaturation() const noexcept { return skipping; }

    /** With true, every stage runs on every sample as it always did: the reference that the
        cheaper paths are compared against in the tests. */
    void setPlainPath (bool shouldUsePlainPath) noexcept { plainPath = shouldUsePlainPath; }

    SaturationStage saturation;
    ChannelCompressor compressor;

private:
    void processPlain (float* left, float* right, int cc, int n, float driveTarget, float gainTarget, float trimTarget,
                       bool compActive, bool compReleasing) noexcept;

    /** The compressor's gains for m samples (at most 512), into gains; false when it is out. */
    bool compressorGains (const float* left, const float* right, int m, bool compActive, bool compReleasing, float* gains) noexcept;

    /** Brings the skipped saturation up to date with the samples it missed, as if it had run. */
    void catchUpSaturation() noexcept;

    void recordSkipped (const float* const* x, int m) noexcept;
    void advanceHistory (int m) noexcept;

    /** The skipped saturation's share of a run of one channel: limit (and compress) the input,
        keep it in the history, scale it by the level. False when every sample is as it came. */
    bool skipRun (float* data, int channel, int m, const float* gains, float level) noexcept;

    int channels = 2;
    int appliedVariant = -1;
    LinearRamp drive { kUnset, 0.001f };    // the lane saturation's drive
    LinearRamp gain { kUnset, 0.002f };     // mute and solo: 0 or 1
    LinearRamp trimGain { kUnset, 0.001f }; // the trim as a factor
    float compAmount = kUnset;              // smoothed once per chunk
    float gainReductionMeter = 0.0f;

    // While the drive rests at zero the saturation's harmonics are exactly zero: once its filters
    // have also decayed to exactly zero it only tracks its input in a low pass that nothing
    // hears. It is then skipped and its input kept here, to be played into it before it is
    // heard again.
    bool plainPath = false;
    bool skipping = false;
    int skippedChannels = 0;
    int restSamples = 0;            // samples in a row at drive zero, saturating
    int harmonicsSettleSamples = 0; // after this many the harmonics' filters hold exact zeros
    int historyCapacity = 0;
    int historyWrite = 0;
    std::int64_t skippedSamples = 0;
    std::array<std::vector<float>, 2> history;
};

} // namespace onyx::dsp
