// Several threads at once against instances of one registry, as a host and a Bus's lane rack
// drive them. Run it under the tsan preset to have ThreadSanitizer check every access; in any
// build it checks that gestures stay balanced and nothing hangs.

#include "helpers/AudioHelpers.h"
#include "helpers/ProcessorProbe.h"
#include "helpers/RegistryProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using onyx::group::Registry;

struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    std::atomic<int> begins { 0 }, ends { 0 };
};

// A host that saves on a worker thread from inside the Bus's notifications and waits for it, as
// a host whose UI thread blocks on its saving thread would.
struct SavingHost : juce::AudioProcessorListener
{
    explicit SavingHost (juce::AudioProcessor& p) : processor (p) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { save(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { save(); }

    void save()
    {
        auto worker = std::async (std::launch::async, [this] {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
        });

        if (worker.wait_for (5s) != std::future_status::ready)
            ++stalls;
    }

    juce::AudioProcessor& processor;
    std::atomic<int> stalls { 0 };
};

TEST (ProcessorStress, AudioControlAndPeersAtOnce)
{
    Registry registry;
    OnyxSummingAudioProcessor bus (registry), channel (registry);
    bus.setMode (1);

    for (auto* p : { &bus, &channel })
    {
        p->setRateAndBufferSizeDetails (48000.0, 256);
        p->prepareToPlay (48000.0, 256);
    }

    juce::MemoryBlock busState, channelState;
    bus.getStateInformation (busState);
    channel.getStateInformation (channelState);

    SavingHost host (bus);
    bus.addListener (&host);

    std::atomic<bool> stop { false };

    auto audio = std::async (std::launch::async, [&] {
        juce::AudioBuffer<float> a (2, 256), b (2, 256);
        juce::MidiBuffer midi;
        const auto input = onyx::test::noise (256, 0.5f);
        int blocks = 0;

        while (! stop.load())
        {
            for (auto* buffer : { &a, &b })
                for (int c = 0; c < 2; ++c)
                    buffer->copyFrom (c, 0, input.data(), 256);

            bus.processBlock (a, midi);
            channel.processBlock (b, midi);
            ++blocks;
        }

        return blocks;
    });

    auto control = std::async (std::launch::async, [&] {
        int rounds = 0;

        while (! stop.load())
        {
            channel.setGroup (1 + rounds % 3);
            channel.setSoloed (rounds % 2 == 0);
            bus.setMode (rounds % 5 == 0 ? 0 : 1);
            channel.publishLabel();
            registry.renameSlot (registry.readHandle (channel.getSlotIndex()), rounds % 2 == 0 ? "Kick" : "Snare");
            bus.setUsingB (rounds % 2 == 0);
            bus.setCurrentProgram (rounds % 9);
            onyx::test::ProcessorProbe::runTimer (bus); // the message thread applies a program chosen off it
            channel.setStateInformation (channelState.getData(), (int) channelState.getSize());
            bus.setStateInformation (busState.getData(), (int) busState.getSize());
            juce::MemoryBlock saved;
            channel.getStateInformation (saved);
            ++rounds;
        }

        return rounds;
    });

    // A rack riding the trim of a Channel that is destroyed while it does so.
    GestureCounter gestures;
    auto victim = std::make_unique<OnyxSummingAudioProcessor> (registry);
    victim->addListener (&gestures);
    const auto victimSlot = victim->getSlotIndex();
    std::atomic<bool> victimGone { false };

    auto rack = std::async (std::launch::async, [&] {
        int rides = 0;

        while (! victimGone.load())
        {
            const auto start = registry.beginGesture (registry.readHandle (victimSlot));

            if (start.ok)
            {
                for (int i = 0; i < 5; ++i)
                    registry.setGestureTrimDb (start.gesture, (float) (i - 2));

                registry.endGesture (start.gesture);
                ++rides;
            }
        }

        return rides;
    });

    std::this_thread::sleep_for (300ms); // let all three run into each other
    victim.reset();
    victimGone.store (true);
    std::this_thread::sleep_for (200ms);
    stop.store (true);

    for (auto* f : { &audio, &control, &rack })
        ASSERT_EQ (f->wait_for (30s), std::future_status::ready) << "a thread did not finish";

    EXPECT_GT (audio.get(), 0);
    EXPECT_GT (control.get(), 0);
    rack.get();
    bus.removeListener (&host);
    EXPECT_EQ (host.stalls.load(), 0) << "a save waited for an operation that was notifying the host";
    EXPECT_EQ (gestures.begins.load(), gestures.ends.load());
    EXPECT_EQ (onyx::test::RegistryProbe::hooks (registry, victimSlot), nullptr);
}
} // namespace
