#include "PresetConfig.h"

#include "PresetText.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tessel::presets
{

namespace
{
    /** How many float steps either way a stored value may move to survive the parameter's own
        snapping unchanged. */
    constexpr int kNeighbourAttempts = 4;

    /** The value to set for a stored normalised value: exactly it when the parameter can hold
        it, else the nearest float within a few steps that the parameter reports back unchanged. */
    float settleValue (const juce::AudioProcessorParameter& parameter, float value)
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter);

        if (ranged == nullptr || roundTripNormalised (*ranged, value) == value)
            return value;

        auto up = value;
        auto down = value;

        for (int attempt = 0; attempt < kNeighbourAttempts; ++attempt)
        {
            up = std::nextafter (up, 1.0f);
            down = std::nextafter (down, 0.0f);

            if (roundTripNormalised (*ranged, up) == value)
                return up;

            if (roundTripNormalised (*ranged, down) == value)
                return down;
        }

        return value;
    }
}

PresetStore makePresetStore (const PresetConfig& config)
{
    PresetStore store;
    store.productCode = config.productCode;
    store.folders = config.folders.empty() ? defaultPresetFolders (config.productName) : config.folders;
    return store;
}

std::vector<juce::AudioProcessorParameterWithID*> collectPresetParameters (const PresetConfig& config)
{
    std::vector<juce::AudioProcessorParameterWithID*> result;

    if (config.processor == nullptr)
        return result;

    const auto* bypass = config.processor->getBypassParameter();

    for (auto* parameter : config.processor->getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

        if (withId == nullptr || parameter == bypass)
            continue;

        const auto id = withId->getParameterID().toStdString();

        if (std::find (config.excludedParameterIds.begin(), config.excludedParameterIds.end(), id)
                != config.excludedParameterIds.end()
            || ! isValidParameterId (id))
            continue;

        result.push_back (withId);
    }

    return result;
}

PresetData capturePreset (const PresetConfig& config, const std::string& name)
{
    PresetData data;
    data.product = config.productCode;
    data.name = name;

    for (auto* parameter : collectPresetParameters (config))
        data.params.push_back ({ parameter->getParameterID().toStdString(), parameter->getValue() });

    if (config.writeExtras)
        config.writeExtras (data);

    return data;
}

void applyPresetValues (const PresetConfig& config, const PresetData& data)
{
    std::unordered_map<std::string, float> stored;
    stored.reserve (data.params.size());

    for (const auto& param : data.params)
        stored.emplace (param.id, param.value); // the first entry for an id counts

    for (auto* parameter : collectPresetParameters (config))
    {
        const auto id = parameter->getParameterID().toStdString();

        if (config.skipParameter && config.skipParameter (id))
            continue;

        auto value = parameter->getDefaultValue();

        // A NaN can only come from a record built in memory (the file format refuses it); it
        // must never reach a parameter, so the default stands in for it.
        if (const auto found = stored.find (id); found != stored.end() && ! std::isnan (found->second))
            value = found->second;

        value = std::clamp (value, 0.0f, 1.0f);
        parameter->setValueNotifyingHost (settleValue (*parameter, value));
    }
}

void applyLoadedPreset (const PresetConfig& config, const PresetData& data)
{
    if (config.beforeApply)
        config.beforeApply();

    applyPresetValues (config, data);

    if (config.readExtras)
        config.readExtras (data);

    if (config.afterApply)
        config.afterApply();

    // The settings a host's program named are replaced: a host that shows the processor's
    // program looks at it again, as after a program the processor chose itself, so what the host
    // shows, automates and saves is the processor's own current program.
    if (config.processor != nullptr)
        config.processor->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

float roundTripNormalised (const juce::RangedAudioParameter& parameter, float value)
{
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (value));
}

} // namespace tessel::presets
