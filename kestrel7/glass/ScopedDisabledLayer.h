#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrel7::glass
{

/** Dims everything drawn during its lifetime when the component is disabled, by itself or
    through any parent: the drawing goes into a transparency layer composited at 0.38 opacity.
    An enabled component draws unchanged. Message thread (paint).
*/
class ScopedDisabledLayer
{
public:
    /** The opacity a disabled control is drawn at. */
    static constexpr float disabledOpacity = 0.38f;

    ScopedDisabledLayer (juce::Graphics& g, const juce::Component& component);
    ~ScopedDisabledLayer();

    /** True when this guard opened a layer (the component was disabled). */
    bool isActive() const noexcept { return active; }

private:
    juce::Graphics& graphics;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedDisabledLayer)
};

} // namespace kestrel7::glass
