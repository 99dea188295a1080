// What the host saves and restores, the factory programs and the A/B compare.

#include "FactoryPrograms.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "UnicodeText.h"
#include "files/CheckedXml.h"
#include "files/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
const juce::Identifier stateType ("OnyxSummingState");
const juce::Identifier abOtherType ("AB_OTHER");

constexpr size_t kNumProgramValues = onyx::kFactoryProgramIds.size();

/** The number a state holds in a property: its text as the C library reads it in the "C" locale,
    whatever the process locale. The framework's reader overflows an int on an exponent beyond
    its range and wraps round, so 1e2147483648 read as 0 and 1e4294967297 as 10. A tree built in
    memory may hold the number itself. */
double numberIn (const juce::var& value)
{
    if (! value.isString())
        return (double) value;

    const auto text = value.toString();
    return tessel::files::readDouble ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
}

/** A whole number a state holds in a property, as strtoll reads its text, held to an int's
    range. The framework's reader (atoi, whose result past an int's range is undefined) wrapped
    a larger number round: a group of 4294967298 read as 2, a variant of 2147483648 as none. */
int wholeNumberIn (const juce::var& value)
{
    const auto text = value.toString();
    const auto number = tessel::files::readInteger ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
    return (int) std::clamp<long long> (number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

/** A flag a state holds in a property: set by a whole number other than 0, "true" or "yes", as
    the framework reads one, but with the number read by wholeNumberIn. */
bool flagIn (const juce::var& value)
{
    if (! value.isString())
        return (bool) value;

    const auto text = value.toString().trim();
    return wholeNumberIn (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
}

/** The parameters a program sets: its own values, then the module switches it turns on and FLOOD,
    which it turns off. */
constexpr auto kProgramParameterIds = [] {
    std::array<const char*, kNumProgramValues + 5> ids {};

    for (size_t i = 0; i < kNumProgramValues; ++i)
        ids[i] = onyx::kFactoryProgramIds[i];

    ids[kNumProgramValues] = onyx::ids::eqOn;
    ids[kNumProgramValues + 1] = onyx::ids::pushOn;
    ids[kNumProgramValues + 2] = onyx::ids::spaceOn;
    ids[kNumProgramValues + 3] = onyx::ids::widthOn;
    ids[kNumProgramValues + 4] = onyx::ids::flood;
    return ids;
}();

/** The plain value a program gives the parameter at `position` in kProgramParameterIds. */
float programValue (const onyx::FactoryProgram& program, size_t position) noexcept
{
    if (position < kNumProgramValues)
        return program.values[position];

    return position < kProgramParameterIds.size() - 1 ? 1.0f : 0.0f;
}

/** Our own parameters out of an A/B slot a state holds: for each of them the first entry of
    its id there (as a switch always read it), with its value alone as a number, in the slot's
    order. The slot is saved again at every save, so whatever else a state put in it would
    cost every save of the session. */
juce::ValueTree ownParametersOf (const juce::ValueTree& savedSlot)
{
    static const juce::Identifier parameterType ("PARAM");
    juce::ValueTree kept (savedSlot.getType());
    std::array<bool, onyx::kParameterTable.size()> seen {};

    for (const auto& entry : savedSlot)
    {
        const auto* id = entry.getPropertyPointer ("id");

        if (id == nullptr || ! id->isString())
            continue;

        for (size_t i = 0; i < seen.size(); ++i)
        {
            if (seen[i] || id->toString() != onyx::kParameterTable[i].id)
                continue;

            seen[i] = true;

            if (entry.hasProperty ("value"))
                kept.appendChild (juce::ValueTree (parameterType, { { "id", onyx::kParameterTable[i].id }, { "value", numberIn (entry.getProperty ("value")) } }), nullptr);

            break;
        }
    }

    return kept;
}

bool isEditedSince (std::uint32_t editedMask, const juce::AudioProcessorParameter& p) noexcept
{
    const auto bit = p.getParameterIndex();
    return bit >= 0 && bit < 32 && (editedMask & (1u << bit)) != 0;
}

/** The program a saved element names: at most three digits, below the count of programs. None
    when it names none or one that does not exist. */
std::optional<int> programIn (const juce::ValueTree& element, int numPrograms)
{
    const auto text = element.getProperty ("program", juce::String()).toString();

    if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
        return std::nullopt;

    if (const auto program = text.getIntValue(); program < numPrograms)
        return program;

    return std::nullopt;
}

/** The lane-order key a saved state names: decimal digits of a number no larger than the
    largest signed 64-bit one. None for anything else (a sign, other characters, a larger
    number), which the framework's number reader would wrap or cap: such a key saved again came
    back as another, and a registry counter that took it handed out keys from 1 again, placing
    new lanes first. Real keys count the instances a session ever claimed and stay far below. */
std::optional<std::uint64_t> laneOrderIn (const juce::ValueTree& element)
{
    constexpr auto largest = (std::uint64_t) std::numeric_limits<std::int64_t>::max();
    const auto text = element.getProperty ("laneOrder", juce::String()).toString();

    if (text.isEmpty() || text.length() > 19 || ! text.containsOnly ("0123456789"))
        return std::nullopt;

    std::uint64_t key = 0;

    for (const auto digit : text) // at most 19 digits: never past 2^64
        key = key * 10 + (std::uint64_t) (digit - '0');

    if (key > largest)
        return std::nullopt;

    return key;
}

/** Gives the parameter tree a slot brings in the live value of "bypass": neither A/B slot owns
    it, as no program or preset does, so a switch never silently turns processing back on or off. */
void keepLiveBypass (const juce::ValueTree& live, juce::ValueTree& next)
{
    const auto liveBypass = live.getChildWithProperty ("id", onyx::ids::bypass);

    if (! liveBypass.isValid())
        return;

    if (auto entry = next.getChildWithProperty ("id", onyx::ids::bypass); entry.isValid())
        entry.copyPropertiesFrom (liveBypass, nullptr);
    else
        next.appendChild (liveBypass.createCopy(), nullptr);
}

/** Makes this thread the one settling a waiting program, waiting while another lands it: the
    audio thread, for the few parameters a program sets, or the timer. Re-entrant on the thread
    that already settles, so a host that loads from inside a landing's notification goes on.
    Never taken with the state lock held: a host may save, which takes that lock, from inside a
    landing's notification on the audio thread. */
class ScopedProgramSettler
{
public:
    explicit ScopedProgramSettler (std::atomic<juce::Thread::ThreadID>& settlerToHold) : settler (settlerToHold)
    {
        const auto self = juce::Thread::getCurrentThreadId();

        for (;;)
        {
            juce::Thread::ThreadID none = nullptr;

            if (settler.compare_exchange_weak (none, self, std::memory_order_acquire))
            {
                owns = true;
                return;
            }

            if (none == self)
                return;

            juce::Thread::yield();
        }
    }

    ~ScopedProgramSettler()
    {
        if (owns)
            settler.store (nullptr, std::memory_order_release);
    }

    ScopedProgramSettler (const ScopedProgramSettler&) = delete;
    ScopedProgramSettler& operator= (const ScopedProgramSettler&) = delete;

private:
    std::atomic<juce::Thread::ThreadID>& settler;
    bool owns = false;
};
} // namespace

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

void OnyxSummingAudioProcessor::bindProgramParameters()
{
    static_assert (std::tuple_size_v<decltype (programParameters)> == kProgramParameterIds.size());

    for (size_t i = 0; i < programParameters.size(); ++i)
        programParameters[i] = parameters.getParameter (kProgramParameterIds[i]);
}

void OnyxSummingAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    // Reopening a session, a host sets the state and then sends back every parameter value it
    // saved. Its Program value is whatever it last heard, perhaps rounded, and the framework's
    // VST3 wrapper calls us whenever that differs from the program the state restored: applied,
    // it would replace every restored setting. No user can have chosen a program this soon
    // after a load (the user's choice in our window ends the reopening), so the choice is taken
    // as part of the reopening: nothing changes, and the timer tells the host our program.
    if (reopeningTicksLeft.load (std::memory_order_acquire) > 0)
    {
        reopeningProgramRefused.store (true, std::memory_order_release);
        return;
    }

    programsChosen.fetch_add (1, std::memory_order_acq_rel); // the settings' name goes with them

    // A host may choose a program from its audio callback, where setting the parameters with host
    // notification could wait on the message thread; and what the VST3 wrapper is told off its
    // message thread it reports back through the next blocks, so a host's UI thread would later
    // hear the program's values again, after an edit it made meanwhile. So only the choice is
    // recorded. It lands at the start of the next block, after the changes the host hands over
    // with that block, and leaves alone what was set since. The latest choice wins.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        const auto number = (std::uint64_t) programChoices.fetch_add (1, relaxed) + 1;
        editedSinceProgramChoice.store (0, relaxed); // only edits from now on count against it

        // The choice before its number: a save that sees the new number also sees the choice.
        pendingProgram.store ((number << 32) | (std::uint64_t) (index + 1), std::memory_order_release);
        currentProgram.store (index, std::memory_order_release);
        return;
    }

    const juce::ScopedLock change (changeLock);

    {
        const ScopedProgramSettler settling (programSettler);
        pendingProgram.store (0, relaxed); // chosen here and now: an older waiting choice is stale
    }

    currentProgram.store (index, relaxed);
    applyProgram (index, 0);
}

void OnyxSummingAudioProcessor::chooseProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    reopeningTicksLeft.store (0, std::memory_order_release);
    setCurrentProgram (index);
    reportProgramToHost();
}

void OnyxSummingAudioProcessor::reportProgramToHost()
{
    // The framework's wrapper compares the program with the value its Program parameter holds
    // and, only where they differ, hands the host the program as an edit of that parameter.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void OnyxSummingAudioProcessor::parameterValueChanged (int parameterIndex, float)
{
    if (pendingProgram.load (std::memory_order_acquire) == 0
        || juce::Thread::getCurrentThreadId() == programSettler.load (relaxed)
        || parameterIndex < 0 || parameterIndex >= onyx::kNumParameters)
        return;

    editedSinceProgramChoice.fetch_or (1u << parameterIndex, std::memory_order_acq_rel);
}

void OnyxSummingAudioProcessor::timerCallback()
{
    // A load on another thread may start a new reopening meanwhile: only the count seen is taken.
    if (auto left = reopeningTicksLeft.load (std::memory_order_acquire); left > 0)
        reopeningTicksLeft.compare_exchange_strong (left, left - 1, std::memory_order_acq_rel);

    if (programReportDue)
    {
        programReportDue = false;
        reportProgramToHost();
    }

    if (reopeningProgramRefused.exchange (false, std::memory_order_acq_rel))
        programReportDue = true;

    if (pendingProgram.load (relaxed) == 0)
        return;

    // Under the change lock, so a state load cannot come between reading the choice and applying
    // it: a load clears the choice.
    const juce::ScopedLock change (changeLock);
    const auto choice = pendingProgram.load (std::memory_order_acquire);

    if (choice == 0)
        return;

    if (choice != choiceSeenByTimer)
    {
        choiceSeenByTimer = choice;
        ticksChoiceWaited = 0;
    }

    // A host that processes gets the program in its next block, in its own order of parameter
    // changes; landing here would report the program's values ahead of an edit the host still
    // holds for that block, and the host would keep ours. Only a host that was never started, has
    // stopped, or has not called for a second gets it here.
    if (hostProcessing.load (relaxed) && ++ticksChoiceWaited < kTicksBeforeLandingOnTimer)
        return;

    landWaitingProgram();
}

void OnyxSummingAudioProcessor::landWaitingProgram()
{
    auto choice = pendingProgram.load (std::memory_order_acquire);

    if (choice == 0)
        return;

    // Another thread settling it (a load, A/B, COPY, or the timer while a block starts) makes
    // this block or tick leave it; the next one looks again.
    juce::Thread::ThreadID none = nullptr;

    if (! programSettler.compare_exchange_strong (none, juce::Thread::getCurrentThreadId(), std::memory_order_acquire))
        return;

    choice = pendingProgram.load (std::memory_order_acquire);

    if (choice != 0)
    {
        const auto index = (int) (choice & 0xffffffffu) - 1;
        applyProgram (index, choice);

        // The number before the choice is done with, so that a save never sees the landed values
        // under an older number. A choice made while this one landed, even of the same program,
        // waits for the next block or tick.
        if (pendingProgram.load (std::memory_order_acquire) == choice)
            currentProgram.store (index, std::memory_order_release);

        pendingProgram.compare_exchange_strong (choice, 0, std::memory_order_acq_rel);
    }

    programSettler.store (nullptr, std::memory_order_release);
}

void OnyxSummingAudioProcessor::applyProgram (int index, std::uint64_t choice)
{
    const auto& program = onyx::kFactoryPrograms[(size_t) index];

    for (size_t i = 0; i < programParameters.size(); ++i)
    {
        auto* p = programParameters[i];

        if (p == nullptr)
            continue;

        if (choice != 0)
        {
            // Looked at just before each parameter is set, so an edit that arrives while the
            // program lands is kept as well, and a newer choice takes over at once.
            if (pendingProgram.load (std::memory_order_acquire) != choice)
                break;

            if (isEditedSince (editedSinceProgramChoice.load (std::memory_order_acquire), *p))
                continue;
        }

        p->setValueNotifyingHost (p->convertTo0to1 (programValue (program, i)));
    }

    stateChangeCounter.fetch_add (1);
}

void OnyxSummingAudioProcessor::overlayWaitingProgram (juce::ValueTree& liveParameters, std::uint64_t choice) const
{
    const auto& program = onyx::kFactoryPrograms[(size_t) (choice & 0xffffffffu) - 1];
    const auto edited = editedSinceProgramChoice.load (std::memory_order_acquire);

    for (size_t i = 0; i < programParameters.size(); ++i)
    {
        const auto* p = programParameters[i];

        if (p == nullptr || isEditedSince (edited, *p))
            continue;

        // The value the parameter will hold, snapped to its steps as setting it would.
        const auto value = p->convertFrom0to1 (p->convertTo0to1 (programValue (program, i)));

        if (auto child = liveParameters.getChildWithProperty ("id", p->paramID); child.isValid())
            child.setProperty ("value", value, nullptr);
    }
}

juce::ValueTree OnyxSummingAudioProcessor::liveParametersAsTheyWillLand (bool takeChoice)
{
    // Only a new choice from another thread can change what waits meanwhile: the settler lands
    // nothing and no load can run. One that comes in is taken as well.
    for (;;)
    {
        auto choice = pendingProgram.load (std::memory_order_acquire);
        auto live = parameters.copyState();

        if (choice != 0)
            overlayWaitingProgram (live, choice);

        if (! takeChoice || choice == 0)
            return live;

        if (pendingProgram.compare_exchange_strong (choice, 0, std::memory_order_acq_rel))
            return live;
    }
}

//==============================================================================
juce::ValueTree OnyxSummingAudioProcessor::withValuesInRange (const juce::ValueTree& savedParameters) const
{
    // A value's text may read as "nan" or infinity (as an exponent past a double's range does), and
    // a damaged or hand-edited state can hold anything: a parameter must never show the host a
    // value outside its range. A stored value that is not finite loads as the default, one out of
    // range as the nearer end.
    auto copy = savedParameters.createCopy();

    for (auto child : copy)
    {
        auto* p = parameters.getParameter (child.getProperty ("id").toString());

        if (p == nullptr || ! child.hasProperty ("value"))
            continue;

        const auto& range = p->getNormalisableRange();
        const auto value = numberIn (child.getProperty ("value"));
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
        const auto value = saved.hasProperty ("value") ? (float) numberIn (saved.getProperty ("value")) : spec.defaultValue;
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

    // A program still waiting to land is saved as landed, under its number, so that the state
    // restores to values and a number that agree. Hosts save from any thread, even from inside
    // a landing's notification, so this waits for nothing: it reads the number, the choice and
    // the values again until no landing or choice came between.
    auto program = 0;
    auto choice = (std::uint64_t) 0;
    juce::ValueTree liveParameters;

    for (int attempt = 0; attempt < 4; ++attempt)
    {
        program = currentProgram.load (std::memory_order_acquire);
        choice = pendingProgram.load (std::memory_order_acquire);
        liveParameters = parameters.copyState();

        if (pendingProgram.load (std::memory_order_acquire) == choice && currentProgram.load (std::memory_order_acquire) == program)
            break;
    }

    if (choice != 0)
    {
        overlayWaitingProgram (liveParameters, choice);
        program = (int) (choice & 0xffffffffu) - 1;
    }

    juce::ValueTree state (stateType);
    state.setProperty ("mode", getMode() == 1 ? "bus" : "channel", nullptr);
    state.setProperty ("group", slot.group.load (relaxed) + 1, nullptr);
    state.setProperty ("label", getLabel(), nullptr);
    state.setProperty ("varSlot", slot.varSlot.load (relaxed), nullptr);
    state.setProperty ("spaceSeed", juce::String::toHexString ((juce::int64) spaceSeed.load (relaxed)), nullptr);
    state.setProperty ("laneOrder", juce::String (slot.laneOrder.load (relaxed)), nullptr);
    state.setProperty ("program", program, nullptr);
    writeSettingsName (state);
    state.appendChild (liveParameters, nullptr);

    if (abOtherState.isValid())
    {
        juce::ValueTree other (abOtherType);
        other.setProperty ("usingB", usingB ? "1" : "0", nullptr);
        other.setProperty ("program", abOtherProgram, nullptr);
        writeSettingsNameInto (other, abOtherSettingsName);
        other.appendChild (abOtherState.createCopy(), nullptr);
        state.appendChild (other, nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OnyxSummingAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Too short, another magic, a length of 0 or with its top bit set, or XML that does not
    // parse or is not of the forms we write: the whole block is ignored. The framework's reader
    // never sees anything else, since some damaged or hostile states would freeze the host.
    const auto xml = tessel::files::parseCheckedXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    const auto state = juce::ValueTree::fromXml (*xml);

    if (! state.hasType (stateType))
        return;

    const juce::ScopedLock change (changeLock);

    // The host may send its Program value back from now on, even while this load runs.
    reopeningTicksLeft.store (kTicksOfReopening, std::memory_order_release);

    // A program the host chose before this load must not land on top of it, nor go on landing.
    {
        const ScopedProgramSettler settling (programSettler);
        pendingProgram.store (0, relaxed);
    }

    // The mode before the group, so the slot joins its group with the right Bus count; the group
    // before the variant, so a re-pick on regrouping is overridden by the saved variant.
    applyMode (state.getProperty ("mode", "channel").toString() == "bus" ? 1 : 0);
    applyGroup (wholeNumberIn (state.getProperty ("group", 1)));

    {
        const juce::ScopedLock labelGuard (labelLock);
        userLabel = onyx::withScalarValuesOnly (state.getProperty ("label", juce::String()).toString(), onyx::kMaxLabelBytes);
    }

    publishLabel();

    if (const auto savedVariant = wholeNumberIn (state.getProperty ("varSlot", -1)); savedVariant >= 0)
    {
        const auto variant = std::min (savedVariant, onyx::group::kNumLaneVariants - 1);

        if (isRegistered())
            registry->pinSlotVariant (slotIndex, variant);
        else
            localSlot.varSlot.store (variant, relaxed);
    }

    if (const auto seedText = state.getProperty ("spaceSeed", juce::String()).toString(); seedText.isNotEmpty())
        spaceSeed.store ((std::uint64_t) seedText.getHexValue64(), relaxed);

    spaceVarianceDue.store (true, std::memory_order_release);

    if (const auto key = laneOrderIn (state))
    {
        if (isRegistered())
            registry->restoreSlotLaneOrder (slotIndex, *key); // 0 keeps the claimed key
        else
            localSlot.laneOrder.store (*key, relaxed);
    }

    // The program is only remembered, never applied: the parameters below already hold what the
    // user made of it, and a host that re-selects the program it saw finds it current.
    if (const auto program = programIn (state, getNumPrograms()))
        currentProgram.store (*program, relaxed);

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
            abOtherState = withValuesInRange (ownParametersOf (otherTree));
            usingB = flagIn (other.getProperty ("usingB", false));

            // A state from before the slots were named leaves the other slot's name unknown: it
            // shows no name when it goes live.
            const auto otherProgram = programIn (other, getNumPrograms());
            abOtherProgram = otherProgram.value_or (currentProgram.load (relaxed));
            abOtherSettingsName = otherProgram.has_value() ? settingsNameIn (other) : juce::String();
        }
        else
        {
            abOtherState = {};
            usingB = false;
            abOtherProgram = 0;
            abOtherSettingsName.reset();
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
        const juce::ScopedLock change (changeLock);
        juce::ValueTree live;

        // The program waiting to land belongs to the live slot and goes on waiting for it: the
        // other slot takes what the live one will hold.
        {
            const ScopedProgramSettler settling (programSettler);
            live = liveParametersAsTheyWillLand (false);
        }

        // With the settings, their name: both slots now carry the same one.
        const auto liveName = getSettingsName();
        const juce::ScopedLock lock (stateLock);
        abOtherState = live;
        abOtherProgram = currentProgram.load (std::memory_order_acquire);
        abOtherSettingsName = liveName;
    }

    notifyHostOfNonParameterChange();

    // The live program stays, but whatever the host shows from here on is what both slots hold.
    reportProgramToHost();
}

bool OnyxSummingAudioProcessor::hasOtherSlot() const
{
    const juce::ScopedLock lock (stateLock);
    return abOtherState.isValid();
}

void OnyxSummingAudioProcessor::setUsingB (bool shouldUseB)
{
    const juce::ScopedLock change (changeLock);

    // Written only with the change lock held as well.
    if (shouldUseB == usingB)
        return;

    // A program waiting to land belongs to the slot it was chosen in: that slot keeps it as it
    // will land, with the edits made since, and the choice lands nowhere else.
    juce::ValueTree live;

    {
        const ScopedProgramSettler settling (programSettler);
        live = liveParametersAsTheyWillLand (true);
    }

    // Each slot keeps the name of what it holds, its program and settings name, and takes it
    // along when it goes live. A program taken above is already the current one.
    const auto liveProgram = currentProgram.load (std::memory_order_acquire);
    const auto liveName = getSettingsName();
    juce::ValueTree next;

    {
        const juce::ScopedLock lock (stateLock);

        // On the first switch there is no other slot yet: the live settings (with a waiting
        // program as it will land) stay and become the other slot too, so A and B start equal.
        const auto first = ! abOtherState.isValid();
        next = first ? live.createCopy() : abOtherState.createCopy();
        const auto nextProgram = first ? liveProgram : abOtherProgram;
        const auto nextName = first ? liveName : abOtherSettingsName;

        abOtherState = live;
        abOtherProgram = liveProgram;
        abOtherSettingsName = liveName;
        usingB = shouldUseB;
        currentProgram.store (nextProgram, std::memory_order_release);
        setSettingsName (nextName);
        stateChangeCounter.fetch_add (1);
    }

    keepLiveBypass (live, next);

    // The host hears of each parameter and of the switch itself after the state lock is released,
    // and of the program that came back with the slot: its Program parameter would otherwise
    // keep the other slot's, save it and send it back at the next reopening. A reopening under
    // way goes on: the host may still echo its saved Program value, which must not undo this.
    setParametersFrom (next);
    notifyHostOfNonParameterChange();
    reportProgramToHost();
}
