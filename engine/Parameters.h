#pragma once

#include "BoolParam.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

namespace onyx
{

/** The parameter ids: the system's vocabulary. State, preset files, the views and the programs
    address parameters by these names; nothing else spells an id. */
namespace ids
{
    inline constexpr const char* tone = "tone";
    inline constexpr const char* mute = "mute";
    inline constexpr const char* trim = "trim";
    inline constexpr const char* comp = "comp";
    inline constexpr const char* allsat = "allsat";
    inline constexpr const char* mix = "mix";
    inline constexpr const char* eqLow = "eq_low";
    inline constexpr const char* eqLowMid = "eq_lowmid";
    inline constexpr const char* eqHighMid = "eq_highmid";
    inline constexpr const char* eqAir = "eq_air";
    inline constexpr const char* push = "push";
    inline constexpr const char* flood = "flood";
    inline constexpr const char* space = "space";
    inline constexpr const char* width = "width";
    inline constexpr const char* busout = "busout";
    inline constexpr const char* eqOn = "eq_on";
    inline constexpr const char* pushOn = "push_on";
    inline constexpr const char* spaceOn = "space_on";
    inline constexpr const char* widthOn = "width_on";
    inline constexpr const char* bypass = "bypass";
} // namespace ids

//==============================================================================
/** What the audio thread reads of the parameters, cached once per processor.

    A continuous value whose parameter reads as NaN or infinity (parsed from a stored "nan", or
    sent by automation) counts as its default: one NaN in a smoother would silence the instance
    until the next preparation. A missing switch counts as `whenMissing`.
*/
struct CachedParameters
{
    struct Value
    {
        const std::atomic<float>* raw = nullptr;
        float fallback = 0.0f;

        /** The raw value, or the fallback when it is not finite. Any thread, lock-free. */
        float read() const noexcept
        {
            const auto v = raw != nullptr ? raw->load (std::memory_order_relaxed) : fallback;
            return std::isfinite (v) ? v : fallback;
        }
    };

    Value tone, trim, comp;
    Value allsat, mix, eqLow, eqLowMid, eqHighMid, eqAir, push, space, width, busout;

    tessel::BoolParam* mute = nullptr;
    tessel::BoolParam* flood = nullptr;
    tessel::BoolParam* eqOn = nullptr;
    tessel::BoolParam* pushOn = nullptr;
    tessel::BoolParam* spaceOn = nullptr;
    tessel::BoolParam* widthOn = nullptr;
    tessel::BoolParam* bypass = nullptr;

    /** The four EQ gains in band order. */
    std::array<const Value*, 4> eqGains() const noexcept { return { &eqLow, &eqLowMid, &eqHighMid, &eqAir }; }

    /** Fills every pointer from the parameter tree through the table below. Message thread. */
    void bind (juce::AudioProcessorValueTreeState& state);

    static bool isOn (const tessel::BoolParam* p, bool whenMissing) noexcept { return p != nullptr ? p->get() : whenMissing; }
};

//==============================================================================
/** One row of the parameter table: everything the layout, the cache, the programs and the
    presets need to know of a parameter. */
struct ParameterSpec
{
    const char* id;
    const char* name;
    float minimum, maximum, step, defaultValue; // a switch: 0, 1, 1 and its default state
    const char* unit;                           // nullptr marks a switch
    CachedParameters::Value CachedParameters::*cachedValue;
    tessel::BoolParam* CachedParameters::*cachedSwitch;

    constexpr bool isSwitch() const noexcept { return unit == nullptr; }
};

namespace detail
{
    constexpr ParameterSpec continuous (const char* id, const char* name, float minimum, float maximum, float step,
                                        float defaultValue, const char* unit, CachedParameters::Value CachedParameters::*cached)
    {
        return { id, name, minimum, maximum, step, defaultValue, unit, cached, nullptr };
    }

    constexpr ParameterSpec toggle (const char* id, const char* name, bool defaultOn, tessel::BoolParam* CachedParameters::*cached)
    {
        return { id, name, 0.0f, 1.0f, 1.0f, defaultOn ? 1.0f : 0.0f, nullptr, nullptr, cached };
    }
} // namespace detail

/** Parameters are created with this version hint. */
constexpr int kParameterVersionHint = 1;

/** The twenty parameters in the order the host sees them (also the order presets list them):
    four Channel controls, fifteen Bus controls, and the bypass both modes share. */
inline constexpr std::array<ParameterSpec, 20> kParameterTable { {
    detail::continuous (ids::tone, "Tone", 0.0f, 100.0f, 0.1f, 25.0f, "%", &CachedParameters::tone),
    detail::toggle (ids::mute, "Mute", false, &CachedParameters::mute),
    detail::continuous (ids::trim, "Output Trim", -12.0f, 12.0f, 0.1f, 0.0f, "dB", &CachedParameters::trim),
    detail::continuous (ids::comp, "Comp", 0.0f, 100.0f, 0.1f, 0.0f, "%", &CachedParameters::comp),
    detail::continuous (ids::allsat, "All Saturation", 0.0f, 200.0f, 1.0f, 100.0f, "%", &CachedParameters::allsat),
    detail::continuous (ids::mix, "Mix", 0.0f, 100.0f, 0.1f, 100.0f, "%", &CachedParameters::mix),
    detail::continuous (ids::eqLow, "EQ Low 45 Hz", -6.0f, 6.0f, 0.05f, 0.0f, "dB", &CachedParameters::eqLow),
    detail::continuous (ids::eqLowMid, "EQ Low Mids 550 Hz", -6.0f, 6.0f, 0.05f, 0.0f, "dB", &CachedParameters::eqLowMid),
    detail::continuous (ids::eqHighMid, "EQ High Mids 3 kHz", -6.0f, 6.0f, 0.05f, 0.0f, "dB", &CachedParameters::eqHighMid),
    detail::continuous (ids::eqAir, "EQ Air 22 kHz", -6.0f, 6.0f, 0.05f, 0.0f, "dB", &CachedParameters::eqAir),
    detail::continuous (ids::push, "Push", 0.0f, 100.0f, 0.1f, 0.0f, "%", &CachedParameters::push),
    detail::toggle (ids::flood, "Flood", false, &CachedParameters::flood),
    detail::continuous (ids::space, "Space", 0.0f, 100.0f, 0.1f, 0.0f, "%", &CachedParameters::space),
    detail::continuous (ids::width, "Width", 0.0f, 100.0f, 0.1f, 0.0f, "%", &CachedParameters::width),
    detail::continuous (ids::busout, "Bus Output", -12.0f, 12.0f, 0.1f, 0.0f, "dB", &CachedParameters::busout),
    detail::toggle (ids::eqOn, "EQ On", true, &CachedParameters::eqOn),
    detail::toggle (ids::pushOn, "Push On", true, &CachedParameters::pushOn),
    detail::toggle (ids::spaceOn, "Space On", true, &CachedParameters::spaceOn),
    detail::toggle (ids::widthOn, "Width On", true, &CachedParameters::widthOn),
    detail::toggle (ids::bypass, "Bypass", false, &CachedParameters::bypass),
} };

constexpr int kNumParameters = (int) kParameterTable.size();

/** The parameters that belong to a Channel and the bypass of both modes: Bus presets and
    factory programs leave them alone. */
inline constexpr std::array<const char*, 5> kChannelAndBypassIds { ids::tone, ids::mute, ids::trim, ids::comp, ids::bypass };

//==============================================================================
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

/** The parameter layout built from the table. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** "eq_" + the id of the band at `bandIndex` clamped to 0..3. */
juce::String eqBandParameterId (int bandIndex);

/** stem + "_on" for the module switch at `switchIndex` clamped to 0..3. */
juce::String moduleSwitchParameterId (int switchIndex);

} // namespace onyx
