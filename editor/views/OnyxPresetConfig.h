#pragma once

#include "tessel/presets/PresetConfig.h"

class OnyxSummingAudioProcessor;

namespace onyx
{

/** The preset configuration of this product: its product code, its name as the folder, the
    Bus parameters only (the Channel parameters and bypass are never stored or set), and a state
    change counted once after every completed load. Message thread. */
tessel::presets::PresetConfig makePresetConfig (OnyxSummingAudioProcessor& processor);

} // namespace onyx
