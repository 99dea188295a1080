#include "editor/views/OnyxPresetConfig.h"

#include "engine/PluginProcessor.h"
#include "engine/Product.h"

namespace onyx
{

tessel::presets::PresetConfig makePresetConfig (OnyxSummingAudioProcessor& processor)
{
    tessel::presets::PresetConfig config;
    config.processor = &processor;
    config.productCode = onyx::kProductCode;
    config.productName = onyx::kProductName;

    for (const auto* id : kChannelAndBypassIds)
        config.excludedParameterIds.emplace_back (id);

    // The views poll this counter as a version stamp; a load is one state change, counted after
    // every value is in place.
    config.afterApply = [&processor] { processor.stateChangeCounter.fetch_add (1, std::memory_order_acq_rel); };

    // The processor keeps the loaded preset's name with its state, as a label it does not read,
    // and forgets it when a program replaces the settings: a view built again and a session
    // reopened name the same preset, and never one that a program or another state replaced.
    config.storeCurrentName = [&processor] (const std::optional<std::string>& name) {
        processor.setSettingsName (name.has_value() ? std::optional<juce::String> (juce::String::fromUTF8 (name->data(), (int) name->size()))
                                                    : std::nullopt);
    };
    config.recallCurrentName = [&processor]() -> std::optional<std::string> {
        if (const auto name = processor.getSettingsName())
            return name->toStdString();

        return std::nullopt;
    };
    return config;
}

} // namespace onyx
