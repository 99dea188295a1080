#pragma once

#include "Constants.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace onyx::dsp
{

constexpr double kPi = 3.14159265358979323846;

/** Fixed corners are designed at most this fraction of the sample rate: at low rates a corner
    above Nyquist would make the prewarped tangent negative or infinite and the filter blow up. */
constexpr double kMaxCornerRatio = 0.45;

/** A corner in Hz limited to 0.45 fs. */
inline double limitCorner (double hz, double sampleRate) noexcept
{
    return std::min (hz, kMaxCornerRatio * sampleRate);
}

//==============================================================================
/** Topology-preserving one-pole low pass. */
struct OnePole
{
    float coefficient = 0.0f;
    float state = 0.0f;

    /** Designs the corner (limited to 0.45 fs); the state is left alone. */
    void setCorner (double hz, double sampleRate) noexcept
    {
        const auto g = std::tan (static_cast<float> (kPi * (limitCorner (hz, sampleRate) / sampleRate)));
        coefficient = g / (1.0f + g);
    }

    float process (float x) noexcept
    {
        const auto v = (x - state) * coefficient;
        const auto y = v + state;
        state = y + v;
        return y;
    }

    void reset() noexcept { state = 0.0f; }

    /** Under flush-to-zero a decaying state can stall just above the smallest normal float;
        clearing it lets an idle filter return to exactly zero. */
    void clearTinyState() noexcept
    {
        if (std::abs (state) < 1.0e-20f)
            state = 0.0f;
    }
};

//==============================================================================
/** Biquad in transposed direct form II; coefficients normalised by a0. */
template <typename Sample>
struct BiquadT
{
    Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Sample z1 = 0, z2 = 0;

    Sample process (Sample x) noexcept
    {
        const auto y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { z1 = z2 = 0; }

    template <typename Other>
    void copyCoefficients (const BiquadT<Other>& o) noexcept
    {
        b0 = static_cast<Sample> (o.b0), b1 = static_cast<Sample> (o.b1), b2 = static_cast<Sample> (o.b2);
        a1 = static_cast<Sample> (o.a1), a2 = static_cast<Sample> (o.a2);
    }
};

using Biquad = BiquadT<float>;

/** Twice the Q of each section of the cascades in use, in cascade order. */
constexpr float kButterworth2 = 1.4142f;
constexpr float kButterworth6[] = { 1.0352f, 1.4142f, 3.8638f };
constexpr float kButterworth4[] = { 1.0824f, 2.6132f };

/** Low-pass section at `hz` (limited to 0.45 fs). */
Biquad makeLowPass (double hz, double sampleRate, float twiceQ) noexcept;

/** High-pass section at `hz` (limited to 0.45 fs). */
Biquad makeHighPass (double hz, double sampleRate, float twiceQ) noexcept;

// The console equaliser's sections are designed and run in double precision: a 45 Hz shelf at
// high sample rates has its poles so close to 1 that single-precision coefficients lose most of
// its low-frequency gain.
using PreciseBiquad = BiquadT<double>;

/** Low shelf with slope 1 at `hz` (limited to 0.45 fs): half the gain in dB at `hz`. */
PreciseBiquad makeLowShelf (double hz, double gainDb, double sampleRate) noexcept;

/** High shelf with slope 1 at `hz` (limited to 0.45 fs): half the gain in dB at `hz`. */
PreciseBiquad makeHighShelf (double hz, double gainDb, double sampleRate) noexcept;

/** Peaking equaliser section in double precision, centre limited to 0.45 fs. */
PreciseBiquad makePeakingEq (double hz, double q, double gainDb, double sampleRate) noexcept;

//==============================================================================
/** Rational soft clip, odd and bounded to [-1, 1]. */
inline float softClip (float x) noexcept
{
    x = std::clamp (x, -4.97f, 4.97f);
    const auto x2 = x * x;
    return std::clamp (x * (27.0f + x2) / (27.0f + 9.0f * x2), -1.0f, 1.0f);
}

/** Per-sample follower coefficient for a time constant T seconds: s += (in - s) * c. */
inline float timeCoefficient (double seconds, double sampleRate) noexcept
{
    return 1.0f - std::exp (-1.0f / (static_cast<float> (seconds) * static_cast<float> (sampleRate)));
}

/** Follower coefficient per 512 samples; see blockStep for runs of other lengths. */
inline float blockTimeCoefficient (double seconds, double sampleRate) noexcept
{
    return 1.0f - std::exp (-512.0f / (static_cast<float> (seconds) * static_cast<float> (sampleRate)));
}

/** The step of a 512-sample coefficient over a run of m samples. */
inline float blockStep (float c512, int m) noexcept
{
    return 1.0f - std::pow (1.0f - c512, static_cast<float> (m) / 512.0f);
}

//==============================================================================
// Ramps and smoothers. A negative current value means "unset": the first block after
// preparation takes its target at once instead of gliding from a stale value.

constexpr float kUnset = -1.0f;

inline bool isUnset (float value) noexcept { return value < 0.0f; }

/** Takes the target at once when the value is unset. */
inline void settleIfUnset (float& value, float target) noexcept
{
    if (isUnset (value))
        value = target;
}

/** One linear step toward the target, stopping exactly on it. */
inline void rampToward (float& value, float target, float step) noexcept
{
    if (target > value)
        value = std::min (target, value + step);
    else if (value > target)
        value = std::max (target, value - step);
}

/** A value that glides linearly toward its target by a fixed step per sample and stops exactly
    on it. It starts unset, so the first target after preparation is taken at once. */
struct LinearRamp
{
    float value = kUnset;
    float step = 0.001f;

    /** The step that crosses `span` in `seconds` at the rate. */
    void setGlide (double seconds, double sampleRate, double span = 1.0) noexcept
    {
        step = static_cast<float> (span / (seconds * sampleRate));
    }

    /** The next target is taken at once instead of glided to. */
    void unset() noexcept { value = kUnset; }

    /** Takes the target at once when the value is unset. */
    void settleIfUnset (float target) noexcept { onyx::dsp::settleIfUnset (value, target); }

    /** One sample's step toward the target; returns the new value. */
    float advance (float target) noexcept
    {
        rampToward (value, target, step);
        return value;
    }
};

/** The crossfade of every glide between two signals: `from` + share x (`to` - `from`), and at its
    ends the signal itself, bit for bit. The ends are told apart from the share because a glide
    held as the weight of `from` passes 1 - weight as the share, which rounds to 1 while the weight
    is still above 0: such a glide decides its ends on its own value. */
inline float crossfade (float from, float to, float share, bool atFrom, bool atTo) noexcept
{
    return atTo ? to : (atFrom ? from : from + share * (to - from));
}

/** The crossfade of a glide held as the share of `to`: exactly `from` at 0 or less, exactly `to`
    at 1 or more. */
inline float crossfade (float from, float to, float share) noexcept
{
    return crossfade (from, to, share, share <= 0.0f, share >= 1.0f);
}

/** x while it lies strictly within +-limit, else 0. Without a limit it passes every finite value:
    NaN and the infinities become 0. */
inline float sanitised (float x, float limit = std::numeric_limits<float>::infinity()) noexcept
{
    return (x > -limit && x < limit) ? x : 0.0f;
}

/** Once-per-chunk smoothing whose speed grows with the chunk length; snaps when close. */
inline void smoothPerBlock (float& value, float target, int n) noexcept
{
    const auto k = std::clamp (static_cast<float> (n) * 0.00003f, 0.01f, 0.2f);
    value += (target - value) * k;

    if (std::abs (value - target) < 0.001f)
        value = target;
}

//==============================================================================
// exp and log for the per-sample level arithmetic. The C library's versions are calls that cost
// several times these inline forms; both stay within 1e-6 relative error of the library (the
// tests check it) and are exact where the neutral paths need it: fastExp (0) is exactly 1.

template <typename To, typename From>
inline To bitCast (From from) noexcept
{
    static_assert (sizeof (To) == sizeof (From));
    To to;
    std::memcpy (&to, &from, sizeof (To));
    return to;
}

/** e^x, for x clamped to [-87, 88]. Branch-free, so loops over blocks of values vectorise. */
inline float fastExp (float x) noexcept
{
    x = std::max (std::min (x, 88.0f), -87.0f);

    // x = n ln2 + r with |r| <= ln2/2; ln2 split in two so that n ln2 is exact.
    const auto t = x * 1.44269504088896341f;
    const auto n = static_cast<int> (t + std::copysign (0.5f, t));
    const auto fn = static_cast<float> (n);
    const auto r = (x - fn * 0.693145751953125f) - fn * 1.428606765330187e-6f;

    const auto p = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f + r * (1.0f / 120.0f + r * (1.0f / 720.0f))))));
    const auto scale = bitCast<float> (static_cast<std::uint32_t> (n + 127) << 23);
    return p * scale;
}

/** Natural logarithm of a positive normal float. */
inline float fastLog (float x) noexcept
{
    const auto bits = bitCast<std::uint32_t> (x);
    auto e = static_cast<int> ((bits >> 23) & 0xFFu) - 127;
    auto m = bitCast<float> ((bits & 0x7FFFFFu) | 0x3F800000u); // [1, 2)

    if (m > 1.41421356f)
    {
        m *= 0.5f;
        ++e;
    }

    // log m = 2 atanh ((m - 1) / (m + 1)), |s| <= 0.172.
    const auto s = (m - 1.0f) / (m + 1.0f);
    const auto s2 = s * s;
    const auto logM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    return static_cast<float> (e) * 0.693147180559945f + logM;
}

constexpr float kLn10 = 2.302585092994046f;

/** 10^(dB/20); exactly 1 at 0 dB. */
inline float dbToGain (float db) noexcept { return fastExp (db * (kLn10 / 20.0f)); }

/** 10 log10(p + 1e-20) dB of a mean-square power (p >= 0). */
inline float powerToDb (float power) noexcept { return fastLog (power + 1.0e-20f) * (10.0f / kLn10); }

/** tanh for x >= 0. Near zero 1 - e^(-2x) would cancel, so small arguments take the odd series,
    whose first omitted term is below 1e-10 of the result there. Both forms are computed and one
    is selected, so loops over blocks of values vectorise. */
inline float tanhPositive (float x) noexcept
{
    const auto x2 = x * x;
    const auto series = x * (1.0f + x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f)))));
    const auto e = fastExp (-2.0f * x);
    const auto viaExp = (1.0f - e) / (1.0f + e);
    return x < 0.125f ? series : viaExp;
}

} // namespace onyx::dsp
