/*
 * Rejects a scale that is not whole, then walks from the component up through every parent and
 * rejects any transform.
 */
#include "PixelGrid.h"

#include <cmath>

namespace onyx
{

bool liesOnWholePixels (const juce::Component& component, float scale)
{
    if (! juce::approximatelyEqual (scale, std::round (scale)))
        return false;

    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
            return false;

    return true;
}

} // namespace onyx
