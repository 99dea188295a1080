#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrel7::ui
{

/** Makes an editor host-resizable within limits and gives it a size. The framework's default
    constrainer keeps minimum = max(0, given minimum) and maximum = max(minimum, given maximum);
    equal minimum and maximum leave the editor fixed-size for the host. Message thread.
*/
void setEditorSize (juce::AudioProcessorEditor& editor, int width, int height,
                    int minWidth, int minHeight, int maxWidth, int maxHeight);

/** Sets a component's accessible title, and its description unless the description is empty
    (an empty one keeps the old description). Message thread.
*/
void setAccessibleText (juce::Component& component, const juce::String& title, const juce::String& description);

} // namespace kestrel7::ui
