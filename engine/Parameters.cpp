/*
 * Turns the parameter table into the host's parameter layout and into the processor's cached read
 * handles. Both loops walk the same table, so a new row gets a parameter and, through its member
 * pointer, a cache entry.
 */
#include "Parameters.h"

namespace onyx
{

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : kParameterTable)
    {
        const juce::ParameterID id { spec.id, kParameterVersionHint };

        // A row without a unit becomes a BoolParam that is on by default when its defaultValue is
        // at least 0.5. Every other row becomes a float parameter over minimum..maximum in steps
        // of step.
        if (spec.isSwitch())
            layout.add (std::make_unique<tessel::BoolParam> (id, spec.name, spec.defaultValue >= 0.5f));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (id,
                                                                     spec.name,
                                                                     juce::NormalisableRange<float> (spec.minimum, spec.maximum, spec.step),
                                                                     spec.defaultValue,
                                                                     juce::AudioParameterFloatAttributes().withLabel (spec.unit)));
    }

    return layout;
}

void CachedParameters::bind (juce::AudioProcessorValueTreeState& state)
{
    for (const auto& spec : kParameterTable)
    {
        // If the id is missing from the tree, getRawParameterValue yields null, so Value::read
        // falls back to the table default.
        if (spec.cachedValue != nullptr)
            this->*spec.cachedValue = { state.getRawParameterValue (spec.id), spec.defaultValue };

        if (spec.cachedSwitch != nullptr)
            this->*spec.cachedSwitch = dynamic_cast<tessel::BoolParam*> (state.getParameter (spec.id));
    }
}

juce::String eqBandParameterId (int bandIndex)
{
    // An out-of-range index clamps to the nearest band: -1 gives "eq_low" and 9 gives "eq_air".
    return juce::String ("eq_") + kEqBands[(size_t) juce::jlimit (0, (int) kEqBands.size() - 1, bandIndex)].id;
}

juce::String moduleSwitchParameterId (int switchIndex)
{
    return juce::String (kModuleSwitches[(size_t) juce::jlimit (0, (int) kModuleSwitches.size() - 1, switchIndex)].idStem) + "_on";
}

} // namespace onyx
