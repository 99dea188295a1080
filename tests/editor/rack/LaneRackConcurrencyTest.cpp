// The Bus lane rack syncing, painting and riding trims on the message thread while the Channels
// it shows play on their own audio threads, as in a host. Built into the editor tests and, alone
// with the few sources the rack needs, into a ThreadSanitizer binary that checks every access.

#include "editor/Display.h"

#include "editor/rack/LaneGeometry.h"
#include "editor/rack/LaneRack.h"

#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "engine/group/Registry.h"
#include "helpers/AudioHelpers.h"
#include "kestrel7/ParameterFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct GestureCounter final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    std::atomic<int> begins { 0 }, ends { 0 };
};
} // namespace

TEST (LaneRackConcurrency, ChannelsPlayWhileTheRackSyncsAndRidesTheirTrims)
{
    constexpr int blockSize = 256;
    onyx::group::Registry registry;
    OnyxSummingAudioProcessor bus (registry);
    bus.setMode (1);

    std::vector<std::unique_ptr<OnyxSummingAudioProcessor>> channels;
    std::vector<std::unique_ptr<GestureCounter>> counters;

    for (int i = 0; i < 3; ++i)
    {
        channels.push_back (std::make_unique<OnyxSummingAudioProcessor> (registry));
        counters.push_back (std::make_unique<GestureCounter>());
        channels.back()->addListener (counters.back().get());
        channels.back()->setRateAndBufferSizeDetails (48000.0, blockSize);
        channels.back()->prepareToPlay (48000.0, blockSize);
    }

    std::atomic<bool> stop { false };
    std::array<std::atomic<int>, 3> blocks {};
    std::vector<std::thread> audio;

    for (size_t i = 0; i < channels.size(); ++i)
    {
        audio.emplace_back ([&, p = channels[i].get(), &played = blocks[i]] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto input = onyx::test::noise (blockSize, 0.5f);

            while (! stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input.data(), blockSize);

                p->processBlock (buffer, midi);
                ++played;
            }
        });
    }

    // Every Channel plays a few blocks before the frames start. The wait is bounded: a thread that
    // never runs fails the test here instead of hanging it, and the threads are still joined below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    const auto allPlayed = [&blocks] {
        return std::all_of (blocks.begin(), blocks.end(), [] (const std::atomic<int>& b) { return b.load() >= 10; });
    };

    while (! allPlayed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    EXPECT_TRUE (allPlayed()) << "every Channel played before the frames";

    {
        LaneRack rack (bus, true);
        rack.setSize (470, 200);
        juce::uint32 now = 5000;
        rack.getTrimGesture().setClock ([&now] { return now; });
        juce::Image frame (juce::Image::ARGB, 470, 200, true, juce::SoftwareImageType());

        for (int i = 0; i < 60; ++i)
        {
            rack.syncFromRegistry();
            {
                juce::Graphics g (frame);
                rack.paintEntireComponent (g, false);
            }

            now += 16;
            rack.getTrimGesture().checkIdle();

            // Arrow steps on one lane, then a drag on another, then an exact entry.
            if (i % 20 == 1)
                rack.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            else if (i % 20 < 8)
                rack.keyPressed (juce::KeyPress (i % 2 == 0 ? juce::KeyPress::rightKey : juce::KeyPress::leftKey));
            else if (i % 20 == 10 && onyx::test::haveDisplay())
            {
                const auto bar = onyx::BusLaneParts::of (rack.laneBounds (2)).trim.getCentre();
                const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
                rack.mouseDown (kestrel7::test::mouseEventAt (rack, bar, left));
                for (int x = 1; x <= 4; ++x)
                    rack.mouseDrag (kestrel7::test::mouseEventAt (rack, bar.translated (3.0f * (float) x, 0.0f), left));
                rack.mouseUp (kestrel7::test::mouseEventAt (rack, bar.translated (12.0f, 0.0f), {}));
            }
            else if (i % 20 == 15)
            {
                rack.beginTrimEntry (0);
                rack.getTrimEditor().setText ("-3.5", false);
                rack.commitTrimEntry();
            }
        }

        EXPECT_EQ (rack.laneCount(), 3); // not ASSERT: the audio threads must still be joined
    }

    stop.store (true);
    for (auto& t : audio)
        t.join();

    for (size_t i = 0; i < channels.size(); ++i)
    {
        SCOPED_TRACE ((int) i);
        EXPECT_EQ (counters[i]->begins.load(), counters[i]->ends.load()) << "every ride ended";
        channels[i]->removeListener (counters[i].get());
    }

    EXPECT_GT (counters[0]->begins.load() + counters[1]->begins.load(), 1);
    EXPECT_NEAR (channels[0]->parameters.getRawParameterValue (onyx::ids::trim)->load(), -3.5f, 1.0e-4f);
}
