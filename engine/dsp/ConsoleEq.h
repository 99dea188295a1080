#pragma once

#include "Primitives.h"

#include <array>

namespace onyx::dsp
{

/** The Bus's four-band console equaliser: a wide low shelf at 45 Hz, bells at 550 Hz and 3 kHz
    that narrow as their gain grows, and an air shelf voiced at 22 kHz.

    Band gains glide toward their targets with a 30 ms time constant. While a band moves, the
    sections are redesigned every kGlideGrid samples on the stage's own clock, so the glide has
    the same shape and the same small coefficient steps whatever the host's block size. A band at
    exactly 0 dB leaves the signal path with its states cleared (so it comes back without a tick),
    and with every band at 0 dB the stage is an exact pass-through. Sections are designed and run
    in double precision.
*/
class ConsoleEq
{
public:
    static constexpr int kNumBands = 4;

    /** Samples between two redesigns while a band glides. */
    static constexpr int kGlideGrid = 32;

    /** Takes the rate (a rate <= 0 keeps the last valid one); every band restarts at 0 dB with
        cleared states and glides to its target from there. */
    void prepare (double newSampleRate) noexcept;

    /** Clears every section's state. */
    void reset() noexcept;

    /** The band targets in dB, low to air: clamped to +-6 dB, all 0 dB when switched off, and a
        target within 0.01 dB of 0 counts as 0. Audio thread, once per sub-chunk. */
    void setTargets (const float (&gainsDb)[kNumBands], bool on) noexcept;

    /** Runs n samples in place; right is null on a mono Bus. Audio thread. */
    void process (float* left, float* right, int n) noexcept;

    /** True while at least one band is not at exactly 0 dB. */
    bool isActive() const noexcept { return numActiveBands > 0; }

    /** True while a band has not reached its target. */
    bool isGliding() const noexcept { return bandGainDb != targetDb; }

    /** The current (glided) gain of a band in dB. */
    float getBandGainDb (int band) const noexcept { return bandGainDb[(size_t) band]; }

    /** Centre or corner frequency of a band in Hz at a rate: the air shelf sits at
        min(22 kHz, 0.45 fs). */
    static double bandFrequency (int band, double sampleRate) noexcept;

    /** The Q of a bell band (1 or 2) at a gain in dB; the bells widen toward 0 dB. */
    static double bellQ (int band, double gainDb) noexcept;

private:
    void advanceGlide() noexcept;
    void design (int band) noexcept;
    void updateActiveBands() noexcept;
    void runSections (float* left, float* right, int n) noexcept;

    double sampleRate = 48000.0;
    std::array<float, kNumBands> bandGainDb {};
    std::array<float, kNumBands> targetDb {};
    float smoothingCoefficient = 0.1f; // per 512 samples: a 30 ms glide
    float gridCoefficient = 0.1f;      // the same glide per kGlideGrid samples
    int samplesToStep = 0;             // until the next redesign while gliding
    std::array<int, kNumBands> activeBands {};
    int numActiveBands = 0;
    std::array<std::array<PreciseBiquad, 2>, kNumBands> sections {}; // band-major, per channel
};

} // namespace onyx::dsp
