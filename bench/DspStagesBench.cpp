#include "engine/dsp/SpaceStage.h"
#include "engine/dsp/WidthStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// The Bus's WIDTH and SPACE stages alone, per stereo sample at 48 kHz over blocks of 512, in the
// audio thread's flush-to-zero mode. "silence" feeds zeros after a second of loud noise: decaying
// states must not fall onto a slow path.
namespace
{
constexpr double kFs = 48000.0;
constexpr int kBlock = 512;

enum class Input
{
    noise,
    silenceAfterLoud
};

struct Block
{
    std::vector<float> left, right;
};

Block noiseBlock (int n, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    Block b { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };

    for (int i = 0; i < n; ++i)
    {
        b.left[(size_t) i] = dist (rng);
        b.right[(size_t) i] = 0.6f * b.left[(size_t) i] + dist (rng) * 0.4f;
    }

    return b;
}

void setRate (benchmark::State& state)
{
    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) state.iterations() * kBlock,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Width amount in percent (0 = switched out: filters and followers still run), and the input.
void widthStage (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto width = (float) state.range (0) / 100.0f;
    const auto input = (Input) state.range (1);

    onyx::dsp::WidthStage stage;
    stage.prepare (kFs);
    const auto loud = noiseBlock (kBlock, 1.0f, 1);

    for (int i = 0; i < (int) kFs / kBlock; ++i)
    {
        auto b = loud;
        for (int s = 0; s < kBlock; ++s)
            stage.process (b.left[(size_t) s], b.right[(size_t) s], width, width > 0.0f);
    }

    const auto source = input == Input::noise ? noiseBlock (kBlock, 0.5f, 2) : Block { std::vector<float> (kBlock), std::vector<float> (kBlock) };
    auto block = source;

    for (auto _ : state)
    {
        block = source;

        for (size_t s = 0; s < (size_t) kBlock; ++s)
            stage.process (block.left[s], block.right[s], width, width > 0.0f);

        benchmark::DoNotOptimize (block.left.data());
        benchmark::DoNotOptimize (block.right.data());
    }

    setRate (state);
}

// Space amount in percent (0 = switched out: the band filters still run), and the input.
void spaceStage (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto amount = (float) state.range (0) / 100.0f;
    const auto input = (Input) state.range (1);

    onyx::dsp::SpaceStage stage;
    stage.prepare (kFs);
    stage.setVariance (onyx::dsp::deriveSpaceVariance (42));
    const auto loud = noiseBlock (kBlock, 1.0f, 1);

    for (int i = 0; i < (int) kFs / kBlock; ++i)
        for (size_t s = 0; s < (size_t) kBlock; ++s)
        {
            benchmark::DoNotOptimize (stage.process (0, loud.left[s], amount));
            benchmark::DoNotOptimize (stage.process (1, loud.right[s], amount));
        }

    const auto source = input == Input::noise ? noiseBlock (kBlock, 0.5f, 2) : Block { std::vector<float> (kBlock), std::vector<float> (kBlock) };
    auto block = source;

    for (auto _ : state)
    {
        block = source;

        for (size_t s = 0; s < (size_t) kBlock; ++s)
        {
            block.left[s] = stage.process (0, block.left[s], amount);
            block.right[s] = stage.process (1, block.right[s], amount);
        }

        benchmark::DoNotOptimize (block.left.data());
        benchmark::DoNotOptimize (block.right.data());
    }

    setRate (state);
}
} // namespace

BENCHMARK (widthStage)
    ->ArgsProduct ({ { 0, 50, 100 }, { (int) Input::noise, (int) Input::silenceAfterLoud } })
    ->ArgNames ({ "width%", "input(0 noise,1 silence after loud)" });
BENCHMARK (spaceStage)
    ->ArgsProduct ({ { 0, 50, 100 }, { (int) Input::noise, (int) Input::silenceAfterLoud } })
    ->ArgNames ({ "space%", "input(0 noise,1 silence after loud)" });
