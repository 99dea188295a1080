#pragma once

#include <cstdint>

namespace onyx::dsp
{

/** The per-instance character of the Space harmonics, a pure function of the instance's seed, so
    a restored seed restores the same sound. */
struct SpaceVariance
{
    float evenLevel = 1.0f;
    float oddLevel = 1.0f;
    float evenShape = 0.5f;
    float oddBlend = 0.5f;
};

/** Four xorshift64* draws from the seed; seed 0 gives the neutral {1, 1, 0.5, 0.5}. */
inline SpaceVariance deriveSpaceVariance (std::uint64_t seed) noexcept
{
    if (seed == 0)
        return {};

    auto x = seed;
    const auto draw = [&x] {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        return static_cast<double> ((x * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
    };

    SpaceVariance v;
    v.evenLevel = static_cast<float> (0.75 + 0.5 * draw());
    v.oddLevel = static_cast<float> (0.75 + 0.5 * draw());
    v.evenShape = static_cast<float> (draw());
    v.oddBlend = static_cast<float> (draw());
    return v;
}

} // namespace onyx::dsp
