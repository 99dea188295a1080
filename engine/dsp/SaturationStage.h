#pragma once

#include "Primitives.h"

#include <array>

namespace onyx::dsp
{

/** The character of one console lane's transformer. */
struct LaneVariant
{
    float cornerHz;    // corner of the low pass feeding the saturator
    float driveFactor; // the stage's drive scale is 3 x this
    float evenBalance; // share of even against odd harmonics
    float tilt;        // tilt of the generated harmonics around 700 Hz
};

/** 32 lane characters; a Channel takes the one its registry slot names. */
extern const std::array<LaneVariant, 32> kLaneVariants;

/** The fixed character of the Bus's own saturation. */
inline constexpr LaneVariant kBusVariant { 55.0f, 1.0f, 0.62f, 0.0f };

/** Splits the harmonics at 700 Hz and weights the two sides. */
struct TiltSection
{
    OnePole lowPass;
    float highGain = 1.0f;
    float lowMinusHigh = 0.0f;
};

/** Transformer saturation: returns the harmonics that the caller adds to the dry sample.

    The generated harmonics come from a low-passed copy of the input, are tilted around 700 Hz and
    band-limited between 10 Hz and 12 kHz. Every filter advances on every sample it is given, also
    at zero drive, so a drive returning to zero lets the stage decay to an exact pass-through. The
    chains stop calling it once it rests there (see isSilentAtZeroDrive).
*/
class SaturationStage
{
public:
    SaturationStage() noexcept;

    /** Takes the sample rate, re-derives the coefficients of the current variant and clears the
        filter states. A rate <= 0 keeps the last valid one. */
    void prepare (double newSampleRate) noexcept;

    /** Clears every filter state. */
    void reset() noexcept;

    /** Copies the variant and recomputes the coefficients; filter states are left alone. */
    void setVariant (const LaneVariant& newVariant) noexcept;

    const LaneVariant& getVariant() const noexcept { return variant; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The harmonics of one input sample of a channel (0 or 1) at a drive of 0..2. Audio thread. */
    float process (int channel, float input, float drive) noexcept
    {
        const auto c = (size_t) channel;
        const auto fed = corner[c].process (input);
        const auto active = drive > kActiveThreshold;
        auto harmonics = 0.0f;

        if (active)
        {
            const auto driven = drive * driveScale * fed;
            const auto clipped = softClip (driven);
            harmonics = ((clipped - driven) * oddWeight + clipped * driven * evenWeight) / drive;
        }

        auto& tiltFilter = tiltSection[c];
        const auto lows = tiltFilter.lowPass.process (harmonics);
        const auto tilted = harmonics * tiltFilter.highGain + lows * tiltFilter.lowMinusHigh;
        const auto banded = air[c].process (tilted);
        const auto dc = dcBlock[c].process (banded);

        if (drive <= kActiveThreshold)
            clearTinyStates (channel);

        return banded - dc;
    }

    /** Adds the harmonics of both channels to n stereo samples in place, at the drive of each
        sample: per lane exactly the arithmetic of process(), with a harmonic of zero leaving its
        sample as it is (adding it would turn -0.0 into +0.0). Audio thread. */
    void addHarmonics (float* left, float* right, int n, const float* drives) noexcept;

    /** The harmonics of n stereo samples held as pairs (left, right, left, right, ...), into
        `harmonics` in the same layout, at the drive of each sample: per lane exactly the
        arithmetic of process(). One pair loads and stores as one piece. Audio thread. */
    void pairHarmonics (const float* pairs, float* harmonics, int n, const float* drives) noexcept;

    /** True when a channel's harmonics path holds exactly zero: at a drive of zero the stage then
        returns zero harmonics on every sample, whatever comes in, and only the low pass feeding
        the saturator moves. */
    bool isSilentAtZeroDrive (int channel) const noexcept
    {
        const auto c = (size_t) channel;
        return tiltSection[c].lowPass.state == 0.0f && air[c].state == 0.0f && dcBlock[c].state == 0.0f;
    }

    /** Clears the low pass feeding the saturator, the one state a stage skipped at zero drive
        leaves stale. */
    void clearInputFilters() noexcept
    {
        for (auto& c : corner)
            c.reset();
    }

private:
    void clearTinyStates (int c) noexcept;

    /** Both channels in lanes over n samples: `in` gives sample i's pair, `out` takes its pair
        of harmonics. */
    template <typename In, typename Out>
    void runLanes (int n, const float* drives, In&& in, Out&& out) noexcept;

    double sampleRate = 48000.0;
    float driveScale = 3.0f;
    float evenWeight = 0.0086f;
    float oddWeight = 0.17f;
    LaneVariant variant { 55.0f, 1.0f, 0.65f, 0.0f };
    std::array<OnePole, 2> corner {};
    std::array<TiltSection, 2> tiltSection {};
    std::array<OnePole, 2> air {};
    std::array<OnePole, 2> dcBlock {};
};

} // namespace onyx::dsp
