// The ThreadSanitizer build exists for the engine's concurrent tests, which never open a window:
// it links the engine without the editor, so it compiles neither the editor nor the UI kit. Every
// other build links the real editor.

#include "engine/PluginProcessor.h"
#include "engine/WindowSystemErrors.h"

juce::AudioProcessorEditor* OnyxSummingAudioProcessor::createEditor()
{
    return nullptr;
}

// No editor, no window-system code: the framework's connection is left as it is.
void onyx::keepWindowSystemErrorsFromHost()
{
}
