/*
 * Makes an editor host-resizable, sets its limits, then gives it a size; gives a component an
 * accessible title, plus a description only when the description is not empty.
 */
#include "kestrel7/ui/EditorServices.h"

namespace kestrel7::ui
{

void setEditorSize (juce::AudioProcessorEditor& editor, int width, int height,
                    int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    editor.setResizable (true, true);
    editor.setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    editor.setSize (width, height);
}

void setAccessibleText (juce::Component& component, const juce::String& title, const juce::String& description)
{
    component.setTitle (title);

    if (description.isNotEmpty())
        component.setDescription (description);
}

} // namespace kestrel7::ui
