#pragma once

namespace onyx
{

/** The product's one easing curve: a cubic Bezier through (0.16, 1) and (0.3, 1), fast at the
    start and settling softly. x is clamped to 0..1 (NaN counts as 0); the result runs from 0 to 1
    and never falls as x rises. Pure; any thread.
*/
float easeOut (float x) noexcept;

} // namespace onyx
