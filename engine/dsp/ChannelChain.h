#pragma once

#include "SaturationStage.h"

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
        any length, so it needs no block size. */
    void prepare (double sampleRate, int numChannels) noexcept;

    /** Clears every filter state and the compressor, and unsets the glides, so the next chunk
        starts at its targets. The applied lane variant stays. */
    void reset() noexcept;

    /** Applies a lane variant when its index changed; -1 applies nothing. */
    void applyVariant (int index) noexcept;

    /** Processes n samples in place on `numChannels` host channels; channels beyond the prepared
        count are left alone. Audio thread. */
    void process (float* const* channelData, int numChannels, int n, const Targets& targets) noexcept;

    /** The lane variant in use, -1 before the first. */
    int getAppliedVariant() const noexcept { return appliedVariant; }

    /** The compressor's reduction at the end of the last chunk, dB. */
    float getGainReductionMeter() const noexcept { return gainReductionMeter; }

    SaturationStage saturation;
    ChannelCompressor compressor;

private:
    int channels = 2;
    int appliedVariant = -1;
    LinearRamp drive { kUnset, 0.001f };    // the lane saturation's drive
    LinearRamp gain { kUnset, 0.002f };     // mute and solo: 0 or 1
    LinearRamp trimGain { kUnset, 0.001f }; // the trim as a factor
    float compAmount = kUnset;              // smoothed once per chunk
    float gainReductionMeter = 0.0f;
};

} // namespace onyx::dsp
