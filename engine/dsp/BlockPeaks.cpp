/*
 * Finds the largest sample magnitude of a block, with an SSE2 path keeping two vector maxima and a
 * scalar loop for the samples left over. peakIfBelow also collects a mask of lanes at or above the
 * limit and gives -1 if any sample was outside. Both start from the caller's peak, so calls over
 * successive blocks chain.
 */
#include "BlockPeaks.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace onyx::dsp
{

namespace
{
#if defined(__SSE2__)
    float largestLane (__m128 a, __m128 b) noexcept
    {
        // _mm_store_ps needs 16-byte aligned memory.
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, _mm_max_ps (a, b));
        return std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    }
#endif
} // namespace

float peakOf (const float* x, int n, float peak) noexcept
{
    int i = 0;

#if defined(__SSE2__)
    // Two vectors a step, so that the maxima do not wait on each other.
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto a = _mm_set1_ps (peak);
    auto b = a;

    for (; i + 8 <= n; i += 8)
    {
        // Clearing the sign bit gives the magnitude: -0.5 becomes 0.5.
        a = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitude), a);
        b = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i + 4), magnitude), b);
    }

    peak = largestLane (a, b);
#endif

    // Takes the last n mod 8 samples: for n = 13, the vector loop covers 8 and this loop 5.
    for (; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));

    return peak;
}

float peakIfBelow (const float* x, int n, float limit, float peak) noexcept
{
    int i = 0;

#if defined(__SSE2__)
    // "Not less than" holds for a NaN too, so it counts as outside.
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto bound = _mm_set1_ps (limit);
    auto a = _mm_set1_ps (peak);
    auto b = a;
    auto outside = _mm_setzero_ps();

    for (; i + 8 <= n; i += 8)
    {
        const auto u = _mm_and_ps (_mm_loadu_ps (x + i), magnitude);
        const auto v = _mm_and_ps (_mm_loadu_ps (x + i + 4), magnitude);
        outside = _mm_or_ps (outside, _mm_or_ps (_mm_cmpnlt_ps (u, bound), _mm_cmpnlt_ps (v, bound)));
        a = _mm_max_ps (a, u);
        b = _mm_max_ps (b, v);
    }

    // Returns before the tail, since one lane outside already decides the answer.
    if (_mm_movemask_ps (outside) != 0)
        return -1.0f;

    peak = largestLane (a, b);
#endif

    auto isOutside = false;

    for (; i < n; ++i)
    {
        const auto u = std::abs (x[i]);
        // Written as not-less-than so that a NaN, which compares false, counts as outside.
        isOutside = isOutside || ! (u < limit);
        peak = std::max (peak, u);
    }

    return isOutside ? -1.0f : peak;
}

} // namespace onyx::dsp
