#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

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

    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale),
                       juce::roundToInt ((float) editor.getHeight() * scale), true, juce::SoftwareImageType());

    const auto paint = [&] {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paintEntireComponent (g, false);
    };

    paint(); // the backdrop is rendered for this scale once, outside the measurement

    for (auto _ : state)
    {
        editor.advanceFrame (16.7f);
        paint();
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
} // namespace

BENCHMARK (editorFrame)
    ->ArgsProduct ({ { 0, 1 }, { 1, 2 } })
    ->ArgNames ({ "mode(0 channel,1 bus)", "scale" })
    ->Unit (benchmark::kMillisecond);
