// What the host saves and restores, the factory programs and the A/B compare.

#include "FactoryPrograms.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
const juce::Identifier stateType ("OnyxSummingState");
const juce::Identifier abOtherType ("AB_OTHER");
}

//==============================================================================
int OnyxSummingAudioProcessor::getNumPrograms() { return (int) onyx::kFactoryPrograms.size(); }
int OnyxSummingAudioProcessor::getCurrentProgram() { return currentProgram.load (relaxed); }

const juce::String OnyxSummingAudioProcessor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};

    return onyx::kFactoryPrograms[(size_t) index].name;
}

void OnyxSummingAudioProcessor::changeProgramName (int, const juce::String&) {}

void OnyxSummingAudioProcessor::setParameterValue (const char* id, float value)
{
    if (auto* p = parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void OnyxSummingAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    programsChosen.fetch_add (1, std::memory_order_acq_rel); // the settings' name goes with them
    currentProgram.store (index, relaxed);

    // A host may choose a program from its audio callback, where setting the parameters with host
    // notification could wait on the message thread; and what the VST3 wrapper is told off its
    // message thread it reports back through the next blocks, so a host's UI thread would later
    // hear the program's values again, after an edit it made meanwhile. So only the choice is
    // recorded; the message thread's timer applies it, and leaves alone what was set since.
    // The latest choice wins.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        const auto number = (std::uint64_t) programChoices.fetch_add (1, relaxed) + 1;
        editedSinceProgramChoice.store (0, relaxed); // only edits from now on count against it
        pendingProgram.store ((number << 32) | (std::uint64_t) (index + 1), std::memory_order_release);
        return;
    }

    const juce::ScopedLock change (changeLock);
    pendingProgram.store (0, relaxed); // chosen here and now: an older waiting choice is stale
    applyProgram (index, false);
}

void OnyxSummingAudioProcessor::parameterValueChanged (int parameterIndex, float)
{
    if (pendingProgram.load (std::memory_order_acquire) == 0
        || juce::Thread::getCurrentThreadId() == programLandingThread.load (relaxed)
        || parameterIndex < 0 || parameterIndex >= onyx::kNumParameters)
        return;

    editedSinceProgramChoice.fetch_or (1u << parameterIndex, std::memory_order_acq_rel);
}

void OnyxSummingAudioProcessor::timerCallback()
{
    if (pendingProgram.load (relaxed) == 0)
        return;

    // Under the change lock, so a state load cannot come between reading the choice and applying
    // it: a load clears the choice.
    const juce::ScopedLock change (changeLock);
    auto choice = pendingProgram.load (std::memory_order_acquire);

    if (choice == 0)
        return;

    programLandingThread.store (juce::Thread::getCurrentThreadId(), relaxed);
    applyProgram ((int) (choice & 0xffffffffu) - 1, true);
    programLandingThread.store (nullptr, relaxed);

    // A choice made while this one landed, even of the same program, waits for the next tick.
    pendingProgram.compare_exchange_strong (choice, 0, std::memory_order_acq_rel);
}

void OnyxSummingAudioProcessor::applyProgram (int index, bool keepLaterEdits)
{
    const auto& program = onyx::kFactoryPrograms[(size_t) index];

    // Looked at just before each parameter is set, so an edit that arrives while the program
    // lands is kept as well.
    const auto editedSinceChoice = [this] (const char* id) {
        const auto* p = parameters.getParameter (id);
        const auto bit = p != nullptr ? p->getParameterIndex() : -1;
        return bit >= 0 && (editedSinceProgramChoice.load (std::memory_order_acquire) & (1u << bit)) != 0;
    };

    const auto set = [&] (const char* id, float value) {
        if (! (keepLaterEdits && editedSinceChoice (id)))
            setParameterValue (id, value);
    };

    for (size_t c = 0; c < onyx::kFactoryProgramIds.size(); ++c)
        set (onyx::kFactoryProgramIds[c], program.values[c]);

    for (const auto* id : { onyx::ids::eqOn, onyx::ids::pushOn, onyx::ids::spaceOn, onyx::ids::widthOn })
        set (id, 1.0f);

    set (onyx::ids::flood, 0.0f);
    stateChangeCounter.fetch_add (1);
}

//==============================================================================
juce::ValueTree OnyxSummingAudioProcessor::withValuesInRange (const juce::ValueTree& savedParameters) const
{
    // JUCE reads "nan" and "inf" from XML as numbers, and a damaged or hand-edited state can hold
    // anything: a parameter must never show the host a value outside its range. A stored value
    // that is not finite loads as the default, one out of range as the nearer end.
    auto copy = savedParameters.createCopy();

    for (auto child : copy)
    {
        auto* p = parameters.getParameter (child.getProperty ("id").toString());

        if (p == nullptr || ! child.hasProperty ("value"))
            continue;

        const auto& range = p->getNormalisableRange();
        const auto value = (double) child.getProperty ("value");
        const auto usable = std::isfinite (value) ? juce::jlimit ((double) range.start, (double) range.end, value)
                                                  : (double) p->convertFrom0to1 (p->getDefaultValue());

        if (usable != value)
            child.setProperty ("value", usable, nullptr);
    }

    return copy;
}

void OnyxSummingAudioProcessor::setParametersFrom (const juce::ValueTree& savedParameters)
{
    // Not the value tree state's replaceState: that notifies the host with the tree state's own
    // lock held, and a host saving on another thread meanwhile would wait on it. A parameter the
    // tree does not hold returns to its default, as replaceState would do.
    for (const auto& spec : onyx::kParameterTable)
    {
        auto* p = parameters.getParameter (spec.id);

        if (p == nullptr)
            continue;

        const auto saved = savedParameters.getChildWithProperty ("id", spec.id);
        const auto value = saved.hasProperty ("value") ? (float) (double) saved.getProperty ("value") : spec.defaultValue;
        const auto normalised = p->convertTo0to1 (value);

        if (normalised != p->getValue())
            p->setValueNotifyingHost (normalised);
    }
}

//==============================================================================
void OnyxSummingAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    const auto& slot = instanceSlot();

    juce::ValueTree state (stateType);
    state.setProperty ("mode", getMode() == 1 ? "bus" : "channel", nullptr);
    state.setProperty ("group", slot.group.load (relaxed) + 1, nullptr);
    state.setProperty ("label", getLabel(), nullptr);
    state.setProperty ("varSlot", slot.varSlot.load (relaxed), nullptr);
    state.setProperty ("spaceSeed", juce::String::toHexString ((juce::int64) spaceSeed.load (relaxed)), nullptr);
    state.setProperty ("laneOrder", juce::String (slot.laneOrder.load (relaxed)), nullptr);
    state.setProperty ("program", getCurrentProgram(), nullptr);
    writeSettingsName (state);
    state.appendChild (parameters.copyState(), nullptr);

    if (abOtherState.isValid())
    {
        juce::ValueTree other (abOtherType);
        other.setProperty ("usingB", usingB ? "1" : "0", nullptr);
        other.appendChild (abOtherState.createCopy(), nullptr);
        state.appendChild (other, nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OnyxSummingAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Too short, another magic, a length of 0 or with its top bit set, or XML that does not
    // parse: the whole block is ignored.
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    const auto state = juce::ValueTree::fromXml (*xml);

    if (! state.hasType (stateType))
        return;

    const juce::ScopedLock change (changeLock);

    // A program the host chose before this load must not land on top of it.
    pendingProgram.store (0, relaxed);

    // The mode before the group, so the slot joins its group with the right Bus count; the group
    // before the variant, so a re-pick on regrouping is overridden by the saved variant.
    applyMode (state.getProperty ("mode", "channel").toString() == "bus" ? 1 : 0);
    applyGroup (state.getProperty ("group", 1).toString().getIntValue());

    {
        const juce::ScopedLock labelGuard (labelLock);
        userLabel = state.getProperty ("label", juce::String()).toString();
    }

    publishLabel();

    if (const auto variantText = state.getProperty ("varSlot", -1).toString(); variantText.getIntValue() >= 0)
    {
        const auto variant = std::min (variantText.getIntValue(), onyx::group::kNumLaneVariants - 1);

        if (isRegistered())
            registry->pinSlotVariant (slotIndex, variant);
        else
            localSlot.varSlot.store (variant, relaxed);
    }

    if (const auto seedText = state.getProperty ("spaceSeed", juce::String()).toString(); seedText.isNotEmpty())
        spaceSeed.store ((std::uint64_t) seedText.getHexValue64(), relaxed);

    spaceVarianceDue.store (true, std::memory_order_release);

    if (const auto orderText = state.getProperty ("laneOrder", juce::String()).toString(); orderText.isNotEmpty())
    {
        const auto key = (std::uint64_t) orderText.getLargeIntValue();

        if (isRegistered())
            registry->restoreSlotLaneOrder (slotIndex, key); // 0 keeps the claimed key
        else
            localSlot.laneOrder.store (key, relaxed);
    }

    // The program is only remembered, never applied: the parameters below already hold what the
    // user made of it, and a host that re-selects the program it saw finds it current.
    if (const auto programText = state.getProperty ("program", juce::String()).toString();
        programText.isNotEmpty() && programText.length() <= 3 && programText.containsOnly ("0123456789"))
    {
        if (const auto program = programText.getIntValue(); program < getNumPrograms())
            currentProgram.store (program, relaxed);
    }

    readSettingsName (state);

    juce::ValueTree liveParameters;

    if (const auto savedParameters = state.getChildWithName (parameters.state.getType()); savedParameters.isValid())
        liveParameters = withValuesInRange (savedParameters);

    {
        const juce::ScopedLock lock (stateLock);

        // Only a parameter tree can be the other slot: anything else would later replace the live
        // parameters through an A/B switch, and the next save would hold no parameters at all.
        const auto other = state.getChildWithName (abOtherType);
        const auto otherTree = other.getNumChildren() > 0 ? other.getChild (0) : juce::ValueTree();

        if (otherTree.hasType (parameters.state.getType()))
        {
            abOtherState = withValuesInRange (otherTree);
            usingB = (bool) other.getProperty ("usingB", false);
        }
        else
        {
            abOtherState = {};
            usingB = false;
        }
    }

    // Setting the parameters tells the host of each one: never with a lock held.
    if (liveParameters.isValid())
        setParametersFrom (liveParameters);

    stateChangeCounter.fetch_add (1);
}

//==============================================================================
void OnyxSummingAudioProcessor::copyCurrentToOther()
{
    {
        const juce::ScopedLock lock (stateLock);
        abOtherState = parameters.copyState();
    }

    notifyHostOfNonParameterChange();
}

bool OnyxSummingAudioProcessor::hasOtherSlot() const
{
    const juce::ScopedLock lock (stateLock);
    return abOtherState.isValid();
}

void OnyxSummingAudioProcessor::setUsingB (bool shouldUseB)
{
    const juce::ScopedLock change (changeLock);
    juce::ValueTree next;

    {
        const juce::ScopedLock lock (stateLock);

        if (shouldUseB == usingB)
            return;

        auto live = parameters.copyState();

        // On the first switch there is no other slot yet: the live settings stay and become the
        // other slot too, so A and B start equal.
        if (abOtherState.isValid())
            next = abOtherState.createCopy();

        abOtherState = live;
        usingB = shouldUseB;
        stateChangeCounter.fetch_add (1);
    }

    // The host hears of each parameter and of the switch itself after the state lock is released.
    if (next.isValid())
        setParametersFrom (next);

    notifyHostOfNonParameterChange();
}
