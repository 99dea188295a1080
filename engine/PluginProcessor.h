#pragma once

#include "FactoryPrograms.h"
#include "Parameters.h"
#include "engine/dsp/BusChain.h"
#include "engine/dsp/ChainFrame.h"
#include "engine/dsp/ChannelChain.h"
#include "engine/group/Registry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace onyx
{
namespace test
{
    struct ProcessorProbe;
}

/** Seeds handed out so far in this loaded module; each instance takes the next golden-ratio
    step, so instances of one session get distinct but reproducible Space characters. */
extern std::atomic<std::uint64_t> instanceSeedCounter;

/** The golden-ratio increment between the seeds of consecutive instances. */
constexpr std::uint64_t kSeedIncrement = 0x9E3779B97F4A7C15ull;
} // namespace onyx

/** The plug-in processor: one per insert, a Channel on a track or the Bus on the master.

    It owns the parameters, the signal-chain state, the labels and its slot in the group registry,
    and implements the hooks through which a Bus's lane rack drives it. The object embeds two
    cache-line-aligned registry records, so it is itself 64-byte aligned; C++17's aligned new and
    the virtual deleting destructor keep that true whichever base it is deleted through.
*/
class OnyxSummingAudioProcessor : public juce::AudioProcessor,
                                  public onyx::group::InstanceHooks,
                                  private juce::AsyncUpdater,
                                  private juce::Timer,
                                  private juce::AudioProcessorParameter::Listener
{
public:
    /** Registers in this module's registry. */
    OnyxSummingAudioProcessor();

    /** Registers in the given registry; a separate registry isolates a set of instances. */
    explicit OnyxSummingAudioProcessor (onyx::group::Registry& registryToUse);

    /** Releases the slot; blocks until no peer call into this instance is in flight. */
    ~OnyxSummingAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Called by the VST3 wrapper when the host stops processing: a program chosen off the
        message thread then lands on the message thread's timer. */
    void reset() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;

    /** Chooses a factory program for the host. One that comes while a reopening lasts (a state
        load, then kTicksOfReopening ticks of the message thread's timer, unless the user chooses
        a program in the product's window first) is taken as part of the reopening: a host sends
        back every parameter value it saved after it sets the state, its Program value included,
        and that value can be stale. The restored settings and their program then stay, and the
        host is told that program on a later tick. */
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Group operations (message thread; take the registry mutex where they change the slot)

    /** 0 Channel, 1 Bus. Counts as a state change only when the mode changes. */
    void setMode (int newMode);

    /** Group number 1..8 (clamped). Always counts as a state change. */
    void setGroup (int groupNumber);

    /** The A/B switch: true makes slot B live. The first switch copies the live settings into the
        other slot, so A and B start equal. A program still waiting to land belongs to the slot it
        was chosen in: that slot keeps it, with the edits made since, and it lands on no other.
        The host is told the program that went live, as after a choice in the window.
        Message thread (or the host's state thread). */
    void setUsingB (bool shouldUseB);

    /** COPY: the live settings, as they will be once a waiting program has landed, become the
        other slot's too; the host is told the live program, which both slots now hold.
        Message thread. */
    void copyCurrentToOther();

    /** A program the user chose in the product's own window: applied at once, and reported to
        the host, whose Program parameter would otherwise keep an older value, save it and send it
        back when the session reopens. The user has acted, so a reopening is over. Message thread. */
    void chooseProgram (int index);

    /** Solo is not saved state: no state change is counted. */
    void setSoloed (bool shouldBeSoloed);

    /** Writes the effective label (the user's, else the host track name) into the slot's name. */
    void publishLabel();

    //==============================================================================
    // Readers for the views and peers

    /** A copy of the user's label. Message thread; takes the label lock. */
    juce::String getLabel() const;

    /** A copy of the host's track name (empty until the host reports one). Takes the label lock. */
    juce::String getHostTrackName() const;

    /** The slot's solo flag. Any thread, no lock. */
    bool isSoloed() const noexcept;

    /** The group number 1..8. Any thread, no lock. */
    int getGroup() const noexcept;

    /** 0 Channel, 1 Bus. Any thread, no lock. */
    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }

    /** True while slot B of the A/B compare is live. Message thread. */
    bool isUsingB() const noexcept { return usingB; }

    /** True once the other A/B slot holds settings (after the first switch, COPY or a load). */
    bool hasOtherSlot() const;

    /** The instance's slot record: its registry slot, or its own record while unregistered.
        Any thread reads it without a lock. */
    const onyx::group::SlotRecord& instanceSlot() const noexcept;

    /** The instance's group record: its group's registry record, or its own while unregistered. */
    const onyx::group::GroupRecord& instanceGroup() const noexcept;

    /** The registry this instance registered in (or tried to, when it was full). */
    onyx::group::Registry& getRegistry() const noexcept { return *registry; }

    /** The claimed registry slot 0..127, or -1 while unregistered; fixed for the object's life. */
    int getSlotIndex() const noexcept { return slotIndex; }

    //==============================================================================
    // The name of the current settings

    /** The longest settings name kept, in bytes of UTF-8. */
    static constexpr int kMaxSettingsNameBytes = 256;

    /** The name the editor gave the current settings (the user preset they came from), which the
        processor keeps and saves with its state without reading it: none in a new instance, after
        any program choice and after a state load that holds none; empty when the editor could
        not name them. Any thread but the audio thread; takes the label lock. */
    std::optional<juce::String> getSettingsName() const;

    /** Names the current settings until the next program choice or state load; each character
        that is not a Unicode scalar value becomes U+FFFD, and a name longer than
        kMaxSettingsNameBytes is kept as empty. Counts as no state change (a preset load counts
        its own). Message thread; takes the label lock. */
    void setSettingsName (const std::optional<juce::String>& name);

    /** The seed of the Space stage's per-instance character. Any thread. */
    std::uint64_t getSpaceSeed() const noexcept { return spaceSeed.load (std::memory_order_relaxed); }

    /** Smoothed stereo correlation of the Bus output, -1..1. Any thread, written by the audio thread. */
    float getBusCorrelation() const noexcept { return busCorrelation.load (std::memory_order_relaxed); }

    /** Peak of the Bus input over the last block, linear. Any thread, written by the audio thread. */
    float getBusInputPeak() const noexcept { return busInputPeak.load (std::memory_order_relaxed); }

    //==============================================================================
    // InstanceHooks: called by the registry on a peer's thread
    void beginTrimGesture() override;
    void setTrimDb (float db) override;
    void endTrimGesture() override;
    float getTrimDb() override;
    void setLabel (const char* utf8, char* out64) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    /** Installed and cleared by the editor on the message thread; called when a peer begins a
        remote trim gesture on this instance. */
    std::function<void()> onRemoteGestureBegin;

    /** Bumped by every operation that changes saved state; the views poll it as a version stamp. */
    std::atomic<std::int32_t> stateChangeCounter { 0 };

private:
    friend struct onyx::test::ProcessorProbe;

    onyx::group::SlotRecord& ownSlot() noexcept;
    onyx::group::GroupRecord& ownGroup() noexcept;

    /** Smoothed stereo correlation of the Bus output (-1..1). Written by the audio thread. */
    std::atomic<float> busCorrelation { 1.0f };

    /** Peak of the Bus input over the last block. Written by the audio thread. */
    std::atomic<float> busInputPeak { 0.0f };

    onyx::group::Registry* registry = nullptr;

    /** The claimed registry slot 0..127, or -1 while unregistered; fixed for the object's life. */
    int slotIndex = -1;

    /** Stand-ins for the registry records while unregistered (registry full). */
    onyx::group::SlotRecord localSlot;
    onyx::group::GroupRecord localGroup;

    /** 0 Channel, 1 Bus. */
    std::atomic<int> mode { 0 };

    /** The seed of the Space stage's per-instance variance (saved as "spaceSeed"). */
    std::atomic<std::uint64_t> spaceSeed { 0 };

    /** The seed whose variance the Space stage holds (audio thread). */
    std::uint64_t appliedSeed = 0;

    /** Set by every preparation and state load: the next block derives the Space variance from
        the seed whatever it is, so a loaded seed equal to the applied one (0 after a
        preparation) cannot leave an earlier character in place. */
    std::atomic<bool> spaceVarianceDue { true };

    // Signal-chain state: written by prepareToPlay and the audio thread only.
    onyx::dsp::ChannelChain channelChain;
    onyx::dsp::BusChain busChain;
    onyx::dsp::ChainFrame frame; // input cleaning, chunking, the bypass glide, peaks

    /** Serialises the operations that change saved state among themselves (load, A/B, programs,
        mode, group, label): on Linux a host may load on its own thread while the editor changes
        the group on the message thread. It may be held while the host is called, so nothing a
        host calls to save state takes it. Lock order: this, then stateLock, then the registry
        mutex, then the label lock. Hooks called by peers never take it; the audio thread never does. */
    juce::CriticalSection changeLock;

    /** Guards the A/B slot and gives a save one consistent snapshot. Held only around the
        processor's own reads and writes, never while the host is called: a host that saves on a
        worker thread while its UI thread waits inside one of our notifications must not stall. */
    juce::CriticalSection stateLock;

    /** Guards userLabel and hostTrackName; never taken on the audio thread, and never held while
        taking the registry mutex. */
    juce::CriticalSection labelLock;
    juce::String userLabel;
    juce::String hostTrackName;

    /** The parameters as the audio thread reads them, cached once at construction. */
    onyx::CachedParameters cached;

    /** "trim", which the hooks set with host notification for a peer's remote gesture. */
    juce::RangedAudioParameter* trimParam = nullptr;

    /** The inactive A/B slot's parameter tree; invalid until first needed. */
    juce::ValueTree abOtherState;
    bool usingB = false;

    /** The name of what the inactive slot holds, as the live slot's is the program and the
        settings name: it goes live with the slot. Guarded by stateLock. */
    int abOtherProgram = 0;
    std::optional<juce::String> abOtherSettingsName;

    /** The last factory program selected; read by hosts from any thread. */
    std::atomic<int> currentProgram { 0 };

    /** A program selected off the message thread (the host's audio or UI thread), waiting to
        land at the start of the next block, or on the message thread's timer when the host is not
        processing: the program's index + 1 in the low 32 bits and the choice's number in the high
        ones, so the same program chosen again while it lands is a choice of its own; 0 when none
        waits. */
    std::atomic<std::uint64_t> pendingProgram { 0 };

    /** Numbers the choices made off the message thread. */
    std::atomic<std::uint32_t> programChoices { 0 };

    /** Every program choice on any thread, the audio thread's included: a settings name given
        before the latest choice no longer names the settings. */
    std::atomic<std::uint32_t> programsChosen { 0 };

    /** The settings' name and the programsChosen count when it was given. Guarded by labelLock. */
    std::optional<juce::String> settingsName;
    std::uint32_t settingsNameChoice = 0;

    /** One bit per parameter index: the parameters set since the waiting program was chosen.
        Its landing leaves them alone, so an edit made after the choice is never undone. */
    std::atomic<std::uint32_t> editedSinceProgramChoice { 0 };

    /** The thread settling a waiting program: landing it, or taking it into an A/B slot, COPY
        or a state load. One at a time; the audio thread only tries, and a landing's own changes
        are no edits. */
    std::atomic<juce::Thread::ThreadID> programSettler { nullptr };

    /** The parameters a program sets, in the order it sets them: its ten values, then the module
        switches and FLOOD. Filled once at construction. */
    std::array<juce::RangedAudioParameter*, onyx::kFactoryProgramIds.size() + 5> programParameters {};

    /** True once the host has processed a block since it last prepared, reset or released the
        processor. Written by the audio thread and the host's set-up calls. */
    std::atomic<bool> hostProcessing { false };

    /** How often the message thread looks for a program selected off it. */
    static constexpr int kPendingProgramIntervalMs = 40;

    /** Ticks a choice waits on a processing host before the timer lands it: a second, longer than
        any host's block, so only a host that has stopped calling meets it. */
    static constexpr int kTicksBeforeLandingOnTimer = 1000 / kPendingProgramIntervalMs;

    /** Ticks of the message thread's timer a reopening lasts after a state load: a second, in
        which a host sends back what it saved and no user can yet have chosen a program. */
    static constexpr int kTicksOfReopening = 1000 / kPendingProgramIntervalMs;

    /** The timer's ticks left of the reopening that the latest state load began; 0 when none
        lasts. Set by a load and by the user's choice, counted down by the timer, read on any
        thread. */
    std::atomic<int> reopeningTicksLeft { 0 };

    /** Set by a program choice taken as part of a reopening: the host's Program value disagrees
        with the restored program until the host is told it. */
    std::atomic<bool> reopeningProgramRefused { false };

    /** The host is told the program on the tick after the one that saw a refusal: the host's
        own parameter takes the refused value only once our call has returned to it. Message
        thread. */
    bool programReportDue = false;

    /** The waiting choice the timer last looked at, and for how many ticks it has waited.
        Message thread, under changeLock. */
    std::uint64_t choiceSeenByTimer = 0;
    int ticksChoiceWaited = 0;

private:
    void bindParametersAndRegister();
    bool applyMode (int newMode);      // caller holds changeLock; true when the mode changed
    void applyGroup (int groupNumber); // caller holds changeLock

    /** Tells the host that saved state other than parameters changed, so it marks the project
        as modified. Only for a user's changes, never for a state load or a host's track name. */
    void notifyHostOfNonParameterChange();
    void handleAsyncUpdate() override;
    void timerCallback() override;

    /** Tells the host the current program, so its Program parameter shows it. Message thread. */
    void reportProgramToHost();

    /** Fills programParameters. */
    void bindProgramParameters();

    /** Sets the parameters of a factory program with host notification. With a choice of 0 all of
        them (message thread, caller holds changeLock); else a landing of that waiting choice,
        which leaves the parameters edited since alone and stops once the choice no longer waits.
        No lock, no allocation of its own. */
    void applyProgram (int index, std::uint64_t choice);

    /** Lands the waiting program, unless none waits or another thread is settling it. The audio
        thread at the start of a block, or the message thread's timer; never waits. */
    void landWaitingProgram();

    /** Lays a waiting choice's values over a copy of the live parameter tree: what the live
        parameters will hold once it lands. */
    void overlayWaitingProgram (juce::ValueTree& liveParameters, std::uint64_t choice) const;

    /** The live parameters as they will be once a waiting program has landed; with takeChoice, the
        choice no longer waits. Caller holds changeLock and is the program settler. */
    juce::ValueTree liveParametersAsTheyWillLand (bool takeChoice);

    /** Notes which parameters change while a program waits. Any thread, the audio thread
        included: no lock, no allocation. */
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    /** A copy of a stored parameter tree whose values are all usable: not finite gives the
        default, out of range the nearer end. */
    juce::ValueTree withValuesInRange (const juce::ValueTree& savedParameters) const;

    /** Sets every parameter from a stored parameter tree (one it lacks to its default), with host
        notification. Takes no lock while the host is called. */
    void setParametersFrom (const juce::ValueTree& savedParameters);
    onyx::dsp::ChannelChain::Targets readChannelTargets (const onyx::group::SlotRecord&, onyx::group::GroupRecord&) const noexcept;
    onyx::dsp::BusChain::Targets readBusTargets() const noexcept;
    bool isRegistered() const noexcept { return slotIndex >= 0; }
    juce::String effectiveLabelLocked() const;

    /** The settings' name into a state being saved, and from a state being loaded (none when it
        holds none). The reader counts no state change: the load counts itself. */
    void writeSettingsName (juce::ValueTree& state) const;
    void readSettingsName (const juce::ValueTree& state);

    /** A settings name into a saved element (none: no attribute), and from one (none when it
        holds none), held to the bounds setSettingsName keeps. */
    static void writeSettingsNameInto (juce::ValueTree& element, const std::optional<juce::String>& name);
    static std::optional<juce::String> settingsNameIn (const juce::ValueTree& element);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnyxSummingAudioProcessor)
};
