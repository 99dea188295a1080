#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace onyx
{

/** One band of the console equaliser: its parameter id is "eq_" + id. */
struct EqBand
{
    const char* id;
    const char* displayName;
};

/** One module switch of the Bus: its parameter id is stem + "_on". */
struct ModuleSwitch
{
    const char* idStem;
    const char* displayName;
};

inline constexpr std::array<EqBand, 4> kEqBands { {
    { "low", "EQ Low 45 Hz" },
    { "lowmid", "EQ Low Mids 550 Hz" },
    { "highmid", "EQ High Mids 3 kHz" },
    { "air", "EQ Air 22 kHz" },
} };

inline constexpr std::array<ModuleSwitch, 4> kModuleSwitches { {
    { "eq", "EQ On" },
    { "push", "Push On" },
    { "space", "Space On" },
    { "width", "Width On" },
} };

/** Every parameter this product declares. Parameters are created with this version hint. */
constexpr int kParameterVersionHint = 1;
constexpr int kNumParameters = 20;

/** The twenty parameters in the order the host sees them (also the order presets list them). */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** "eq_" + the id of the band at `bandIndex` clamped to 0..3. */
juce::String eqBandParameterId (int bandIndex);

/** stem + "_on" for the module switch at `switchIndex` clamped to 0..3. */
juce::String moduleSwitchParameterId (int switchIndex);

} // namespace onyx
