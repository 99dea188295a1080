#pragma once

#include "engine/PluginProcessor.h"

#include <vector>

namespace onyx::test
{

/** The tests' one window on the processor's private state: what a host could only observe
    through sound or a saved block, read or set directly where a test needs it. */
struct ProcessorProbe
{
    using Processor = OnyxSummingAudioProcessor;

    static void setSpaceSeed (Processor& p, std::uint64_t seed) noexcept { p.spaceSeed.store (seed); }
    static const CachedParameters& cachedParameters (const Processor& p) noexcept { return p.cached; }
    static const dsp::ChannelChain& channelChain (const Processor& p) noexcept { return p.channelChain; }
    static group::SlotRecord& localSlot (Processor& p) noexcept { return p.localSlot; }
    static group::GroupRecord& localGroup (Processor& p) noexcept { return p.localGroup; }

    /** One tick of the message thread's timer, as if its period had passed. */
    static void runTimer (Processor& p) { p.timerCallback(); }

    static juce::CriticalSection& stateLock (Processor& p) noexcept { return p.stateLock; }
    static juce::CriticalSection& changeLock (Processor& p) noexcept { return p.changeLock; }
    static int timerInterval (const Processor& p) noexcept { return p.getTimerInterval(); }

    /** The timer's ticks a program chosen off the message thread waits on a host that processes
        before the timer lands it. */
    static constexpr int ticksBeforeLandingOnTimer = Processor::kTicksBeforeLandingOnTimer;

    /** The timer's ticks a reopening lasts after a state load. */
    static constexpr int ticksOfReopening = Processor::kTicksOfReopening;

    /** True while a state load's reopening lasts. */
    static bool isReopening (const Processor& p) noexcept { return p.reopeningTicksLeft.load() > 0; }

    /** Runs the timer through the rest of the reopening a state load began, as a second of the
        message thread's time passing: the host's programs count as choices again. */
    static void endReopening (Processor& p)
    {
        for (int tick = 0; tick < ticksOfReopening; ++tick)
            p.timerCallback();
    }
};

/** The programs the host is told of, as the framework's wrapper hears them. Message thread. */
struct ProgramReports final : juce::AudioProcessorListener
{
    explicit ProgramReports (OnyxSummingAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~ProgramReports() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            programs.push_back (processor.getCurrentProgram());
    }

    OnyxSummingAudioProcessor& processor;
    std::vector<int> programs;
};

} // namespace onyx::test
