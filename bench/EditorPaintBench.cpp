#include "editor/PluginEditor.h"
#include "editor/views/ChannelView.h"

#include "engine/PluginProcessor.h"

#include "bench/SoftwarePaint.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Cost of one frame of the whole editor on the software renderer: the per-frame update, then
// the window painted into an image at the display scale, as the framework does on a repaint.
// One iteration is one frame, so the reported times are milliseconds per frame.
void editorFrame (benchmark::State& state)
{
    const auto mode = (int) state.range (0);
    const auto scale = (float) state.range (1);

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor p (registry);
    p.setMode (mode);

    OnyxSummingAudioProcessorEditor editor (p);
    editor.advanceFrame (16.7f); // off screen the entrance is skipped: the view as it settles

    auto image = onyx::bench::windowImageFor (editor, scale);

    const auto paint = [&] { onyx::bench::paintAtScale (editor, image, scale); };

    paint(); // the backdrop is rendered for this scale once, outside the measurement

    for (auto _ : state)
    {
        editor.advanceFrame (16.7f);
        paint();
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}

// One frame of the Channel view alone at its default size and scale 1 on the software renderer:
// its tick with a level that moves every frame (so the meter panel changes), then a repaint of
// the whole view. One iteration is one frame, in milliseconds.
void channelViewFrame (benchmark::State& state)
{
    onyx::group::Registry registry;
    OnyxSummingAudioProcessor p (registry);
    OnyxSummingAudioProcessor peer (registry);
    p.updateTrackProperties ({ "Lead Vox", juce::Colours::orange });

    OnyxSummingAudioProcessorEditor editor (p);
    auto* view = dynamic_cast<ChannelView*> (editor.getView());

    if (view == nullptr || view->getWidth() != 540 || view->getHeight() != 430)
    {
        state.SkipWithError ("the Channel view is not 540 x 430");
        return;
    }

    view->tick (16.7f); // off screen the entrance is skipped: the view as it settles
    auto image = onyx::bench::windowImageFor (*view, 1.0f);
    const auto paint = [&] { onyx::bench::paintAtScale (*view, image, 1.0f); };

    paint(); // the backdrop already exists; this warms the glyph and knob caches

    auto& slot = registry.slotRecord (p.getSlotIndex());
    auto& peerSlot = registry.slotRecord (peer.getSlotIndex());
    int frame = 0;
    const auto buildsBefore = view->getBackdropBuildCount();

    for (auto _ : state)
    {
        const auto level = (frame++ % 2 == 0) ? 0.7f : 0.2f;
        slot.peakLeft.store (level);
        peerSlot.peakLeft.store (0.9f - level);
        view->tick (16.7f);
        paint();
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }

    // Frames never rebuild the backdrop; this stays 0.
    state.counters["backdropRebuilds"] = (double) (view->getBackdropBuildCount() - buildsBefore);
}
} // namespace

BENCHMARK (channelViewFrame)->Unit (benchmark::kMillisecond);

BENCHMARK (editorFrame)
    ->ArgsProduct ({ { 0, 1 }, { 1, 2 } })
    ->ArgNames ({ "mode(0 channel,1 bus)", "scale" })
    ->Unit (benchmark::kMillisecond);

namespace
{
// One block of a tone of the given peak through an instance, so its meters have something to show.
void playBlock (OnyxSummingAudioProcessor& p, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (0.05 * i + c));

    p.processBlock (buffer, midi);
}

// One frame of the Bus view at 940 x 700 with a full rack of 16 lanes while audio runs: the
// instances play a block between frames (outside the measurement), so meters, lanes and the
// PUSH glow move as they do in a session.
void busFrameWithSixteenLanes (benchmark::State& state)
{
    const auto scale = (float) state.range (0);

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor bus (registry);
    bus.setMode (1);
    bus.setCurrentProgram (1); // PUSH at work, so its glow moves
    bus.prepareToPlay (48000.0, 64);
    std::vector<std::unique_ptr<OnyxSummingAudioProcessor>> channels;

    for (int i = 0; i < 16; ++i)
    {
        channels.push_back (std::make_unique<OnyxSummingAudioProcessor> (registry));
        channels.back()->prepareToPlay (48000.0, 64);
    }

    OnyxSummingAudioProcessorEditor editor (bus);
    editor.setSize (940, 700);
    editor.advanceFrame (16.7f);

    auto image = onyx::bench::windowImageFor (editor, scale);

    const auto paint = [&] { onyx::bench::paintAtScale (editor, image, scale); };

    paint();
    int frame = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        ++frame;

        for (size_t i = 0; i < channels.size(); ++i)
            playBlock (*channels[i], 0.2f + 0.6f * (float) std::abs (std::sin (0.2 * frame + (double) i)));

        playBlock (bus, 0.5f + 0.4f * (float) std::abs (std::sin (0.1 * frame)));
        state.ResumeTiming();

        editor.advanceFrame (16.7f);
        paint();
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
} // namespace

BENCHMARK (busFrameWithSixteenLanes)->Arg (1)->Arg (2)->ArgName ("scale")->Unit (benchmark::kMillisecond);
