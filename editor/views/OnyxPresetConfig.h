#pragma once

#include "tessel/presets/PresetConfig.h"

class OnyxSummingAudioProcessor;

namespace onyx
{

/** The preset configuration of this product: its product code, its name as the folder, the
    Bus parameters only (the Channel parameters and bypass are never stored or set), a state
    change counted once after every completed load, and the current preset's name kept by the
    processor as its settings name. Message thread. */
tessel::presets::PresetConfig makePresetConfig (OnyxSummingAudioProcessor& processor);

} // namespace onyx
