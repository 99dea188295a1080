#pragma once

#include "PresetData.h"
#include "PresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessel::presets
{

/** What a product tells the preset services: which processor, under which code and name, which
    parameters presets leave alone, what to do around a load, and optionally where presets live.
    Movable; owned by one preset controller. Message thread.
*/
struct PresetConfig
{
    /** The processor whose parameters presets capture and set; not owned, outlives this. */
    juce::AudioProcessor* processor = nullptr;

    /** Written into every preset and required of every preset listed or loaded. */
    std::string productCode;

    /** The product's name, also the name of its default preset folder. */
    std::string productName;

    /** Parameter ids (UTF-8) that presets neither store nor set. */
    std::vector<std::string> excludedParameterIds;

    /** Called before a loaded preset's values are set; may be empty. */
    std::function<void()> beforeApply;

    /** Called after a loaded preset's values and extras were applied; may be empty. */
    std::function<void()> afterApply;

    /** True leaves that parameter untouched when a preset is applied; may be empty. */
    std::function<bool (const std::string&)> skipParameter;

    /** Adds extras at the end of a capture; may be empty. */
    std::function<void (PresetData&)> writeExtras;

    /** Receives a loaded preset after its values are set, before afterApply; may be empty. */
    std::function<void (const PresetData&)> readExtras;

    /** Keeps the name of the user preset the processor's settings came from where a controller
        made later finds it (a product saves it with the processor's state): the name after a
        load or a save, the new name after a rename of that preset, an empty name once it is
        deleted, and no name at all (std::nullopt) once the settings come from elsewhere. May be
        empty. */
    std::function<void (const std::optional<std::string>&)> storeCurrentName;

    /** What storeCurrentName kept, or std::nullopt when the settings came from elsewhere since.
        Untrusted: it may have come from a saved state. May be empty. */
    std::function<std::optional<std::string>()> recallCurrentName;

    /** Preset folders as UTF-8 paths; empty means the product's default folder. */
    std::vector<std::string> folders;
};

/** The store of a configuration: its product code, and its folders unchanged when it names any,
    else the default folders of its product name. Made afresh for every operation. */
PresetStore makePresetStore (const PresetConfig& config);

/** The parameters a preset holds, in the processor's order: every parameter with an id except
    the bypass parameter, the excluded ids and ids the file format cannot carry. */
std::vector<juce::AudioProcessorParameterWithID*> collectPresetParameters (const PresetConfig& config);

/** The processor's current normalised values as a preset of the given name (not validated
    here; the writer does that), with the product's extras. */
PresetData capturePreset (const PresetConfig& config, const std::string& name);

/** Sets every preset parameter from `data` with host notification: a parameter the preset does
    not mention returns to its default, stored values are clamped to 0..1, and a value is nudged
    by up to four float steps when that makes the parameter report it back exactly. */
void applyPresetValues (const PresetConfig& config, const PresetData& data);

/** Applies a loaded preset in the order every load follows: beforeApply, the values,
    readExtras, afterApply; then tells the host to show the processor's program again.
    Message thread. */
void applyLoadedPreset (const PresetConfig& config, const PresetData& data);

/** The normalised value after a trip to the parameter's plain range and back (snapped to a
    legal value). */
float roundTripNormalised (const juce::RangedAudioParameter& parameter, float value);

} // namespace tessel::presets
