#include "kestrel7/ui/Feel.h"

#include <algorithm>
#include <cmath>

namespace kestrel7::ui
{

namespace
{
    // A position this close to a grid point counts as on it, so rounding noise in a value that
    // was set by an earlier step does not make the next step land on the same point.
    constexpr double onGridTolerance = 0.001;

    // The logarithmic grid cannot reach zero; values at or below it step from here.
    constexpr double logarithmicFloor = 1.0e-6;
}

double applySnap (double value, const Feel& feel)
{
    if (! (feel.snapInterval > 0.0))
        return value;

    if (feel.detentRadius > 0.0 && std::abs (value - feel.detentValue) <= feel.detentRadius)
        return feel.detentValue;

    // std::round takes halves away from zero.
    const auto snapped = std::round (value / feel.snapInterval) * feel.snapInterval;
    return std::abs (value - snapped) <= feel.snapThreshold ? snapped : value;
}

double nextGridIndex (double position, int direction)
{
    const auto nearest = std::round (position);

    if (std::abs (position - nearest) < onGridTolerance)
        return nearest + direction;

    return direction > 0 ? std::ceil (position) : std::floor (position);
}

double stepOnGrid (double value, int direction, const Feel& feel, bool fine, double rangeA, double rangeB)
{
    const auto lo = std::min (rangeA, rangeB);
    const auto hi = std::max (rangeA, rangeB);
    const auto s = fine ? feel.fineStep : feel.step;

    switch (feel.gridKind)
    {
        case Feel::proportional:
            if (s > 0.0 && hi > lo)
            {
                const auto position = ((value - lo) / (hi - lo)) / s;
                const auto q = std::clamp (nextGridIndex (position, direction) * s, 0.0, 1.0);
                value = lo + (hi - lo) * q;
            }
            break;

        case Feel::linear:
            if (s > 0.0)
                value = nextGridIndex ((value - feel.origin) / s, direction) * s + feel.origin;
            break;

        case Feel::logarithmic:
            if (s > 1.0)
            {
                const auto reference = feel.origin > 0.0 ? feel.origin : 1.0;
                const auto k = std::log (std::max (logarithmicFloor, value) / reference) / std::log (s);
                value = reference * std::pow (s, nextGridIndex (k, direction));
            }
            break;

        default:
            break;
    }

    return std::clamp (value, lo, hi);
}

} // namespace kestrel7::ui
