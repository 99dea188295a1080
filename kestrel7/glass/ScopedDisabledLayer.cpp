#include "kestrel7/glass/ScopedDisabledLayer.h"

namespace kestrel7::glass
{

ScopedDisabledLayer::ScopedDisabledLayer (juce::Graphics& g, const juce::Component& component)
    : graphics (g)
{
    // isEnabled() is false when any parent is disabled, so a disabled panel dims its controls.
    if (! component.isEnabled())
    {
        graphics.beginTransparencyLayer (disabledOpacity);
        active = true;
    }
}

ScopedDisabledLayer::~ScopedDisabledLayer()
{
    if (active)
        graphics.endTransparencyLayer();
}

} // namespace kestrel7::glass
