/*
 * Applies the pacing rule to blank time stamps. lastVBlankTime is the only state it keeps between
 * calls.
 */
#include "editor/FramePacer.h"

#include <algorithm>

namespace onyx
{

std::optional<float> FramePacer::acceptBlank (double t) noexcept
{
    if (lastVBlankTime < 0.0)
    {
        lastVBlankTime = t;
        return firstFrameMs;
    }

    const auto sinceLast = t - lastVBlankTime;

    if (sinceLast < 0.0)
    {
        lastVBlankTime = t;
        return std::nullopt;
    }

    if (sinceLast < minFrameInterval)
        return std::nullopt;

    lastVBlankTime = t;
    // Blanks at 2.000 s and 2.0167 s hand on 16.7 ms. A one-second stall hands on 100 ms.
    return std::clamp ((float) (sinceLast * 1000.0), 0.0f, maxFrameMs);
}

} // namespace onyx
