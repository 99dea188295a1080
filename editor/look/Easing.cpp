#include "editor/look/Easing.h"

#include <algorithm>

namespace onyx
{

float easeOut (float x) noexcept
{
    // Written so that NaN lands on 0 rather than passing through the clamp.
    x = x > 0.0f ? std::min (x, 1.0f) : 0.0f;

    // Solve X(t) = x for the curve parameter. X' stays above 0.47 on 0..1, so four Newton steps
    // from t = x are accurate to well below a pixel of any animation.
    auto t = x;

    for (int step = 0; step < 4; ++step)
    {
        const auto curveX = ((0.58f * t - 0.06f) * t + 0.48f) * t;
        const auto slope = (1.74f * t - 0.12f) * t + 0.48f;
        t -= (curveX - x) / slope;
    }

    t = std::clamp (t, 0.0f, 1.0f);
    const auto rest = 1.0f - t;
    return 1.0f - rest * rest * rest;
}

} // namespace onyx
