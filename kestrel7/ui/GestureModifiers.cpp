#include "kestrel7/ui/GestureModifiers.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrel7::ui
{

GestureModifiers makeGestureModifiers (bool hostIsProTools) noexcept
{
    if (hostIsProTools)
        return { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier };

    return { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::commandModifier };
}

GestureModifiers getGestureModifiers()
{
    static const GestureModifiers modifiers = makeGestureModifiers (juce::PluginHostType().isProTools());
    return modifiers;
}

} // namespace kestrel7::ui
