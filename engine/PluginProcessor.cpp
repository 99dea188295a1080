/*
 * Builds the processor: a mono or stereo bus layout, the parameter tree from the shared table, and
 * membership in a group registry. Construction binds the cached and program parameters, takes a
 * per-instance Space seed, claims a registry slot or falls back to local records, then listens to
 * every parameter and starts the timer. The destructor stops the timer and async update before it
 * removes listeners and releases the slot.
 */
#include "PluginProcessor.h"

#include "Product.h"
#include "WindowSystemErrors.h"

#include <algorithm>
#include <cstring>

namespace onyx
{
// Shared by every instance in the loaded module. fetch_add gives each construction its own count,
// even when instances are built on several threads.
std::atomic<std::uint64_t> instanceSeedCounter { 0 };
}

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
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

    // The framework opened its connection to the display before it made this instance; a host
    // may never open the product's window, and that connection's errors are ours all the same.
    onyx::keepWindowSystemErrorsFromHost();
}

OnyxSummingAudioProcessor::~OnyxSummingAudioProcessor()
{
    // Stopped first, so neither the timer nor a pending async update can fire into an instance
    // that is being torn down.
    stopTimer();
    cancelPendingUpdate();

    for (auto* parameter : getParameters())
        parameter->removeListener (this);

    if (isRegistered())
        registry->releaseSlot (slotIndex, *this);
}

void OnyxSummingAudioProcessor::bindParametersAndRegister()
{
    cached.bind (parameters);
    bindProgramParameters();
    trimParam = parameters.getParameter (onyx::ids::trim);

    const auto n = onyx::instanceSeedCounter.fetch_add (1, relaxed);
    // The first instance gets kSeedIncrement, the second twice that, and so on, so every instance
    // in a session gets its own reproducible seed.
    spaceSeed.store ((n + 1) * onyx::kSeedIncrement, relaxed); // wraps modulo 2^64 by design

    slotIndex = registry->claimSlot (*this);

    if (! isRegistered())
    {
        // Registry full: run on our own records, seen by no peer.
        localSlot.inUse.store (1, relaxed);
        localSlot.isBus.store (0, relaxed);
        localSlot.group.store (0, relaxed);
    }

    static_assert (onyx::kNumParameters <= 32, "one bit per parameter in editedSinceProgramChoice");

    for (auto* parameter : getParameters())
        parameter->addListener (this);

    // Started last, once the cache, the program parameters and the slot it may touch are all set.
    startTimer (kPendingProgramIntervalMs);
}

//==============================================================================
onyx::group::SlotRecord& OnyxSummingAudioProcessor::ownSlot() noexcept
{
    // While slotIndex is -1, every slot access goes to localSlot instead of indexing the registry.
    return isRegistered() ? registry->slotRecord (slotIndex) : localSlot;
}

onyx::group::GroupRecord& OnyxSummingAudioProcessor::ownGroup() noexcept
{
    // The group record is looked up by the group number currently stored in the slot, so a group
    // change takes effect on the next call.
    return isRegistered() ? registry->groupRecord (ownSlot().group.load (relaxed)) : localGroup;
}

const onyx::group::SlotRecord& OnyxSummingAudioProcessor::instanceSlot() const noexcept
{
    // The const readers reuse ownSlot's choice of record through a const_cast and hand back only
    // const references.
    return const_cast<OnyxSummingAudioProcessor&> (*this).ownSlot();
}

const onyx::group::GroupRecord& OnyxSummingAudioProcessor::instanceGroup() const noexcept
{
    return const_cast<OnyxSummingAudioProcessor&> (*this).ownGroup();
}

//==============================================================================
const juce::String OnyxSummingAudioProcessor::getName() const { return onyx::kProductName; }

double OnyxSummingAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OnyxSummingAudioProcessor::acceptsMidi() const { return false; }
bool OnyxSummingAudioProcessor::producesMidi() const { return false; }
// The cached Bypass switch doubles as the host's bypass parameter.
juce::AudioProcessorParameter* OnyxSummingAudioProcessor::getBypassParameter() const { return cached.bypass; }

// createEditor is defined with the editor (editor/CreateEditor.cpp): the engine never depends on it.
bool OnyxSummingAudioProcessor::hasEditor() const { return true; }

bool OnyxSummingAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Only mono-to-mono or stereo-to-stereo layouts pass; stereo in with mono out, for example, is
    // refused.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

//==============================================================================
// The plug-in entry point the wrappers call, once per insert.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OnyxSummingAudioProcessor();
}
