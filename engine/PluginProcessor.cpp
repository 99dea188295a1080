#include "PluginProcessor.h"

#include "Parameters.h"

#include <algorithm>
#include <cstring>

namespace onyx
{
std::atomic<std::uint64_t> instanceSeedCounter { 0 };
}

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;
    constexpr auto kPluginName = "Onyx Summing";

    template <typename ParamType>
    ParamType* findParam (juce::AudioProcessorValueTreeState& state, const juce::String& id)
    {
        return dynamic_cast<ParamType*> (state.getParameter (id));
    }
}

//==============================================================================
OnyxSummingAudioProcessor::OnyxSummingAudioProcessor()
    : OnyxSummingAudioProcessor (onyx::group::processRegistry)
{
}

OnyxSummingAudioProcessor::OnyxSummingAudioProcessor (onyx::group::Registry& registryToUse)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", onyx::createParameterLayout()),
      registry (&registryToUse)
{
    bindParametersAndRegister();
}

OnyxSummingAudioProcessor::~OnyxSummingAudioProcessor()
{
    cancelPendingUpdate();

    if (isRegistered())
        registry->releaseSlot (slotIndex, *this);
}

void OnyxSummingAudioProcessor::bindParametersAndRegister()
{
    rawTone = parameters.getRawParameterValue ("tone");
    rawTrim = parameters.getRawParameterValue ("trim");
    rawAllsat = parameters.getRawParameterValue ("allsat");
    rawMix = parameters.getRawParameterValue ("mix");
    rawPush = parameters.getRawParameterValue ("push");
    rawSpace = parameters.getRawParameterValue ("space");
    rawBusout = parameters.getRawParameterValue ("busout");
    rawComp = parameters.getRawParameterValue ("comp");
    rawWidth = parameters.getRawParameterValue ("width");

    for (int b = 0; b < (int) rawEqGain.size(); ++b)
        rawEqGain[(size_t) b] = parameters.getRawParameterValue (onyx::eqBandParameterId (b));

    for (int s = 0; s < (int) moduleOnParams.size(); ++s)
        moduleOnParams[(size_t) s] = findParam<tessel::BoolParam> (parameters, onyx::moduleSwitchParameterId (s));

    floodParam = findParam<tessel::BoolParam> (parameters, "flood");
    muteParam = findParam<tessel::BoolParam> (parameters, "mute");
    bypassParam = findParam<tessel::BoolParam> (parameters, "bypass");
    trimParam = parameters.getParameter ("trim");

    const auto defaultOf = [this] (std::atomic<float>* raw, const juce::String& id)
    {
        auto* p = parameters.getParameter (id);
        return raw != nullptr && p != nullptr ? p->convertFrom0to1 (p->getDefaultValue()) : 0.0f;
    };

    rawDefaults.tone = defaultOf (rawTone, "tone");
    rawDefaults.trim = defaultOf (rawTrim, "trim");
    rawDefaults.allsat = defaultOf (rawAllsat, "allsat");
    rawDefaults.mix = defaultOf (rawMix, "mix");
    rawDefaults.push = defaultOf (rawPush, "push");
    rawDefaults.space = defaultOf (rawSpace, "space");
    rawDefaults.busout = defaultOf (rawBusout, "busout");
    rawDefaults.comp = defaultOf (rawComp, "comp");
    rawDefaults.width = defaultOf (rawWidth, "width");

    for (int b = 0; b < (int) rawEqGain.size(); ++b)
        rawDefaults.eqGain[(size_t) b] = defaultOf (rawEqGain[(size_t) b], onyx::eqBandParameterId (b));

    const auto n = onyx::instanceSeedCounter.fetch_add (1, relaxed);
    spaceSeed.store ((n + 1) * onyx::kSeedIncrement, relaxed); // wraps modulo 2^64 by design

    slotIndex = registry->claimSlot (*this);

    if (! isRegistered())
    {
        // Registry full: run on our own records, seen by no peer.
        localSlot.inUse.store (1, relaxed);
        localSlot.isBus.store (0, relaxed);
        localSlot.group.store (0, relaxed);
    }
}

//==============================================================================
onyx::group::SlotRecord& OnyxSummingAudioProcessor::instanceSlot() noexcept
{
    return isRegistered() ? registry->slotRecord (slotIndex) : localSlot;
}

const onyx::group::SlotRecord& OnyxSummingAudioProcessor::instanceSlot() const noexcept
{
    return isRegistered() ? registry->slotRecord (slotIndex) : localSlot;
}

onyx::group::GroupRecord& OnyxSummingAudioProcessor::instanceGroup() noexcept
{
    return isRegistered() ? registry->groupRecord (instanceSlot().group.load (relaxed)) : localGroup;
}

//==============================================================================
const juce::String OnyxSummingAudioProcessor::getName() const { return kPluginName; }

double OnyxSummingAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OnyxSummingAudioProcessor::acceptsMidi() const { return false; }
bool OnyxSummingAudioProcessor::producesMidi() const { return false; }
juce::AudioProcessorParameter* OnyxSummingAudioProcessor::getBypassParameter() const { return bypassParam; }

// createEditor is defined with the editor (editor/CreateEditor.cpp): the engine never depends on it.
bool OnyxSummingAudioProcessor::hasEditor() const { return true; }

bool OnyxSummingAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

//==============================================================================
// The plug-in entry point the wrappers call, once per insert.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OnyxSummingAudioProcessor();
}
