#include "OnyxPresetConfig.h"

#include "engine/PluginProcessor.h"

namespace onyx
{

tessel::presets::PresetConfig makePresetConfig (OnyxSummingAudioProcessor& processor)
{
    tessel::presets::PresetConfig config;
    config.processor = &processor;
    config.productCode = "Onx1";
    config.productName = "Onyx Summing";
    config.excludedParameterIds = { "tone", "mute", "trim", "comp", "bypass" };

    // The views poll this counter as a version stamp; a load is one state change, counted after
    // every value is in place.
    config.afterApply = [&processor] { processor.stateChangeCounter.fetch_add (1, std::memory_order_acq_rel); };
    return config;
}

} // namespace onyx

