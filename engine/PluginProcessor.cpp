#include "PluginProcessor.h"

#include "FactoryPrograms.h"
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

juce::AudioProcessorEditor* OnyxSummingAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool OnyxSummingAudioProcessor::hasEditor() const { return true; }

bool OnyxSummingAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

//==============================================================================
int OnyxSummingAudioProcessor::getNumPrograms() { return (int) onyx::kFactoryPrograms.size(); }
int OnyxSummingAudioProcessor::getCurrentProgram() { return currentProgram; }

const juce::String OnyxSummingAudioProcessor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};

    return onyx::kFactoryPrograms[(size_t) index].name;
}

void OnyxSummingAudioProcessor::changeProgramName (int, const juce::String&) {}

void OnyxSummingAudioProcessor::setParameterValue (const juce::String& id, float value)
{
    if (auto* p = parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void OnyxSummingAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    currentProgram = index;
    const auto& program = onyx::kFactoryPrograms[(size_t) index];

    for (size_t c = 0; c < onyx::kFactoryProgramIds.size(); ++c)
        setParameterValue (onyx::kFactoryProgramIds[c], program.values[c]);

    for (int s = 0; s < (int) onyx::kModuleSwitches.size(); ++s)
        setParameterValue (onyx::moduleSwitchParameterId (s), 1.0f);

    setParameterValue ("flood", 0.0f);
    stateChangeCounter.fetch_add (1);
}

//==============================================================================
void OnyxSummingAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto& slot = instanceSlot();

    juce::ValueTree state ("OnyxSummingState");
    state.setProperty ("mode", getMode() == 1 ? "bus" : "channel", nullptr);
    state.setProperty ("group", slot.group.load (relaxed) + 1, nullptr);
    state.setProperty ("label", getLabel(), nullptr);
    state.setProperty ("varSlot", slot.varSlot.load (relaxed), nullptr);
    state.setProperty ("spaceSeed", juce::String::toHexString ((juce::int64) spaceSeed.load (relaxed)), nullptr);
    state.setProperty ("laneOrder", juce::String (slot.laneOrder.load (relaxed)), nullptr);
    state.appendChild (parameters.copyState(), nullptr);

    if (abOtherState.isValid())
    {
        juce::ValueTree other ("AB_OTHER");
        other.setProperty ("usingB", usingB ? "1" : "0", nullptr);
        other.appendChild (abOtherState.createCopy(), nullptr);
        state.appendChild (other, nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OnyxSummingAudioProcessor::setStateInformation (const void*, int)
{
    // Restoring state comes with the state and A/B work; until then a stored block is ignored.
}

//==============================================================================
void OnyxSummingAudioProcessor::setMode (int newMode)
{
    newMode = newMode == 1 ? 1 : 0;

    if (newMode == getMode())
        return;

    mode.store (newMode, relaxed);

    if (isRegistered())
        registry->setSlotMode (slotIndex, newMode == 1);
    else
        localSlot.isBus.store (newMode, relaxed);

    stateChangeCounter.fetch_add (1);
}

void OnyxSummingAudioProcessor::setGroup (int groupNumber)
{
    const auto groupIndex = std::clamp (groupNumber, 1, onyx::group::kNumGroups) - 1;

    if (isRegistered())
        registry->setSlotGroup (slotIndex, groupIndex);
    else
        localSlot.group.store (groupIndex, relaxed);

    stateChangeCounter.fetch_add (1);
}

void OnyxSummingAudioProcessor::setSoloed (bool shouldBeSoloed)
{
    if (isRegistered())
        registry->setSlotSoloed (slotIndex, shouldBeSoloed);
    else
        localSlot.soloed.store (shouldBeSoloed ? 1 : 0, relaxed);
}

bool OnyxSummingAudioProcessor::isSoloed() const noexcept
{
    return instanceSlot().soloed.load (relaxed) != 0;
}

int OnyxSummingAudioProcessor::getGroup() const noexcept
{
    return std::clamp (instanceSlot().group.load (relaxed), 0, onyx::group::kNumGroups - 1) + 1;
}

juce::String OnyxSummingAudioProcessor::getLabel() const
{
    const juce::ScopedLock lock (labelLock);
    return userLabel;
}

juce::String OnyxSummingAudioProcessor::effectiveLabelLocked() const
{
    return userLabel.isNotEmpty() ? userLabel : hostTrackName;
}

void OnyxSummingAudioProcessor::publishLabel()
{
    juce::String label;

    {
        const juce::ScopedLock lock (labelLock);
        label = effectiveLabelLocked();
    }

    // The label lock is released first: the registry mutex is never taken while holding it.
    if (isRegistered())
        registry->setSlotName (slotIndex, label.toRawUTF8());
    else
        onyx::group::Registry::writeSlotName (localSlot, label.toRawUTF8());

    stateChangeCounter.fetch_add (1);
}

void OnyxSummingAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // JUCE reports an unknown name as empty and an unknown colour as transparent black.
    if (properties.name.isNotEmpty())
    {
        const juce::ScopedLock lock (labelLock);
        hostTrackName = properties.name;
    }

    if (properties.colour != juce::Colours::transparentBlack)
    {
        const auto argb = properties.colour.getARGB();

        if (isRegistered())
            registry->setSlotTrackColour (slotIndex, argb);
        else
            localSlot.trackColour.store (argb, relaxed);
    }

    publishLabel();
}

//==============================================================================
void OnyxSummingAudioProcessor::beginTrimGesture()
{
    if (onRemoteGestureBegin)
        onRemoteGestureBegin();

    if (trimParam != nullptr)
        trimParam->beginChangeGesture();
}

void OnyxSummingAudioProcessor::setTrimDb (float db)
{
    if (trimParam == nullptr)
        return;

    trimParam->setValueNotifyingHost (trimParam->convertTo0to1 (juce::jlimit (-12.0f, 12.0f, db)));
}

void OnyxSummingAudioProcessor::endTrimGesture()
{
    if (trimParam != nullptr)
        trimParam->endChangeGesture();
}

float OnyxSummingAudioProcessor::getTrimDb()
{
    return rawTrim != nullptr ? rawTrim->load (relaxed) : 0.0f;
}

void OnyxSummingAudioProcessor::setLabel (const char* utf8, char* out64)
{
    {
        const juce::ScopedLock lock (labelLock);
        userLabel = juce::String::fromUTF8 (utf8 != nullptr ? utf8 : "");

        const auto shown = effectiveLabelLocked();
        const auto* bytes = shown.toRawUTF8();
        const auto n = onyx::group::Registry::utf8PrefixLength (bytes, onyx::group::kNameBytes - 1);
        std::memcpy (out64, bytes, n);
        out64[n] = 0;
    }

    stateChangeCounter.fetch_add (1);
}

//==============================================================================
// The plug-in entry point the wrappers call, once per insert.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OnyxSummingAudioProcessor();
}
