#include "Parameters.h"

#include "BoolParam.h"

namespace onyx
{

namespace
{
    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                          float min, float max, float step,
                                                          float defaultValue, const juce::String& label)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kParameterVersionHint },
                                                            name,
                                                            juce::NormalisableRange<float> (min, max, step),
                                                            defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
    }

    std::unique_ptr<tessel::BoolParam> makeSwitch (const juce::String& id, const juce::String& name, bool defaultState)
    {
        return std::make_unique<tessel::BoolParam> (juce::ParameterID { id, kParameterVersionHint }, name, defaultState);
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Channel
    layout.add (makeFloat ("tone", "Tone", 0.0f, 100.0f, 0.1f, 25.0f, "%"));
    layout.add (makeSwitch ("mute", "Mute", false));
    layout.add (makeFloat ("trim", "Output Trim", -12.0f, 12.0f, 0.1f, 0.0f, "dB"));
    layout.add (makeFloat ("comp", "Comp", 0.0f, 100.0f, 0.1f, 0.0f, "%"));

    // Bus
    layout.add (makeFloat ("allsat", "All Saturation", 0.0f, 200.0f, 1.0f, 100.0f, "%"));
    layout.add (makeFloat ("mix", "Mix", 0.0f, 100.0f, 0.1f, 100.0f, "%"));

    for (int b = 0; b < (int) kEqBands.size(); ++b)
        layout.add (makeFloat (eqBandParameterId (b), kEqBands[(size_t) b].displayName, -6.0f, 6.0f, 0.05f, 0.0f, "dB"));

    layout.add (makeFloat ("push", "Push", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
    layout.add (makeSwitch ("flood", "Flood", false));
    layout.add (makeFloat ("space", "Space", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
    layout.add (makeFloat ("width", "Width", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
    layout.add (makeFloat ("busout", "Bus Output", -12.0f, 12.0f, 0.1f, 0.0f, "dB"));

    for (int s = 0; s < (int) kModuleSwitches.size(); ++s)
        layout.add (makeSwitch (moduleSwitchParameterId (s), kModuleSwitches[(size_t) s].displayName, true));

    // Both modes
    layout.add (makeSwitch ("bypass", "Bypass", false));

    return layout;
}

juce::String eqBandParameterId (int bandIndex)
{
    return juce::String ("eq_") + kEqBands[(size_t) juce::jlimit (0, (int) kEqBands.size() - 1, bandIndex)].id;
}

juce::String moduleSwitchParameterId (int switchIndex)
{
    return juce::String (kModuleSwitches[(size_t) juce::jlimit (0, (int) kModuleSwitches.size() - 1, switchIndex)].idStem) + "_on";
}

} // namespace onyx
