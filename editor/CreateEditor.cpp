// The processor's editor is the product window. This definition lives with the editor, so the
// engine library never depends on it; onyx::engine_with_editor links it into every program that
// makes processors.

#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

juce::AudioProcessorEditor* OnyxSummingAudioProcessor::createEditor()
{
    return new OnyxSummingAudioProcessorEditor (*this);
}
