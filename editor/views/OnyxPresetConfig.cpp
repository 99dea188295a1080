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
    return config;
}

} // namespace onyx
