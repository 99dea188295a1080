#pragma once

namespace onyx::dsp
{

/** The largest magnitude of n samples, none of them NaN, and at least `peak` (>= 0). Without a
    NaN the order in which a maximum is taken does not change it, so the vector form gives the
    sample-by-sample result exactly. */
float peakOf (const float* x, int n, float peak) noexcept;

/** peakOf, when every sample's magnitude lies strictly below `limit`; otherwise -1 (a NaN never
    lies below anything). One pass that only reads, so a block that needs no change is not
    written back. An infinite limit asks only whether every sample is finite. */
float peakIfBelow (const float* x, int n, float limit, float peak) noexcept;

} // namespace onyx::dsp
