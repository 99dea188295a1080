/*
 * Picks the modifier flags that mean fine and reset for the running host, keeps that pair for the
 * process, and turns arrow keys into a step of +1, -1 or 0.
 */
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
    // A function-local static: the host is queried on the first call only, and every later call
    // returns that same pair.
    static const GestureModifiers modifiers = makeGestureModifiers (juce::PluginHostType().isProTools());
    return modifiers;
}

int arrowKeyDirection (const juce::KeyPress& key) noexcept
{
    if (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::rightKey))
        return 1;

    if (key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::leftKey))
        return -1;

    return 0;
}

} // namespace kestrel7::ui
