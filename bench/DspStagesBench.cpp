#include "BusSettings.h"
#include "engine/dsp/BusChain.h"
#include "engine/dsp/PushStage.h"
#include "engine/dsp/SpaceStage.h"
#include "engine/dsp/WidthStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <vector>

// The Bus's WIDTH and SPACE stages alone (per-sample and block paths), per stereo sample at 48 kHz
// over blocks of 512, and the whole Bus chain at each setting, block size and channel count, in
// the audio thread's flush-to-zero mode. "silence" feeds zeros after a second of loud noise:
// decaying states must not fall onto a slow path. The chain figures carry the cost of copying the
// same buffers, measured in the same run (copy_ns), and their ratio to it (x_copy).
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

/** A second of loud noise through `run`, which processes a block in place, then the timed
    runs over noise or over silence. */
template <typename Run>
void measureAfterLoud (benchmark::State& state, Input input, Run&& run)
{
    const auto loud = noiseBlock (kBlock, 1.0f, 1);

    for (int i = 0; i < (int) kFs / kBlock; ++i)
    {
        auto b = loud;
        run (b);
    }

    const auto source = input == Input::noise ? noiseBlock (kBlock, 0.5f, 2) : Block { std::vector<float> (kBlock), std::vector<float> (kBlock) };
    auto block = source;

    for (auto _ : state)
    {
        block = source;
        run (block);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::DoNotOptimize (block.right.data());
    }

    setRate (state);
}

// Width amount in percent (0 = switched out: filters and followers still run), and the input.
void widthStage (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto width = (float) state.range (0) / 100.0f;
    onyx::dsp::WidthStage stage;
    stage.prepare (kFs);

    measureAfterLoud (state, (Input) state.range (1), [&] (Block& b) {
        for (size_t s = 0; s < (size_t) kBlock; ++s)
            stage.process (b.left[s], b.right[s], width, width > 0.0f);
    });
}

// Space amount in percent (0 = switched out: the band filters still run), and the input.
void spaceStage (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto amount = (float) state.range (0) / 100.0f;
    onyx::dsp::SpaceStage stage;
    stage.prepare (kFs);
    stage.setVariance (onyx::dsp::deriveSpaceVariance (42));

    measureAfterLoud (state, (Input) state.range (1), [&] (Block& b) {
        for (size_t s = 0; s < (size_t) kBlock; ++s)
        {
            b.left[s] = stage.process (0, b.left[s], amount);
            b.right[s] = stage.process (1, b.right[s], amount);
        }
    });
}

// The block paths the Bus runs, per stereo sample over blocks of 512.
void widthBlock (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto width = (float) state.range (0) / 100.0f;
    const std::vector<float> amounts (kBlock, width);
    onyx::dsp::WidthStage stage;
    stage.prepare (kFs);

    measureAfterLoud (state, (Input) state.range (1), [&] (Block& b) {
        stage.processBlock (b.left.data(), b.right.data(), kBlock, amounts.data(), width > 0.0f);
    });
}

void spaceBlock (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const std::vector<float> amounts (kBlock, (float) state.range (0) / 100.0f);
    onyx::dsp::SpaceStage stage;
    stage.prepare (kFs);
    stage.setVariance (onyx::dsp::deriveSpaceVariance (42));

    measureAfterLoud (state, (Input) state.range (1),
                      [&] (Block& b) { stage.processBlock (b.left.data(), b.right.data(), kBlock, amounts.data()); });
}

// PUSH at 100 % with FLOOD on, after a second of loud noise.
void pushStage (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    onyx::dsp::PushStage stage;
    stage.prepare (kFs);
    stage.setTargets (1.0f, true);

    measureAfterLoud (state, (Input) state.range (0), [&] (Block& b) { stage.process (b.left.data(), b.right.data(), kBlock); });
}

//==============================================================================
using onyx::bench::BusSetting;

onyx::dsp::BusChain::Targets busTargets (BusSetting setting)
{
    onyx::dsp::BusChain::Targets t; // "Default": ALL SATURATION 100 %, MIX 100 %, the rest at 0

    switch (setting)
    {
        case BusSetting::cleanConsoleOff: t.allSaturation = 0.0f; break;
        case BusSetting::defaults: break;
        case BusSetting::pushFlood:
            t.push = 1.0f;
            t.flood = true;
            break;
        case BusSetting::everyModule:
        case BusSetting::silenceAfterLoud:
            // "Push Forward Rock" with WIDTH and SPACE at 50 % and FLOOD on.
            t.allSaturation = 1.3f;
            t.eqGainDb[0] = 1.0f;
            t.eqGainDb[2] = 1.5f;
            t.push = 1.0f;
            t.flood = true;
            t.width = 0.5f;
            t.space = 0.5f;
            break;
    }

    return t;
}

/** ns per stereo sample of copying a block of this size on both channels, measured once per size
    in this run: the floor every chain figure is read against. */
double copyFloor (int blockSize)
{
    static std::map<int, double> measured;

    if (const auto found = measured.find (blockSize); found != measured.end())
        return found->second;

    const auto source = noiseBlock (blockSize, 0.5f, 3);
    auto target = source;
    const auto rounds = std::max (1, (1 << 22) / blockSize);
    auto best = 1.0e30;

    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto start = std::chrono::steady_clock::now();

        for (int r = 0; r < rounds; ++r)
        {
            std::copy (source.left.begin(), source.left.end(), target.left.begin());
            std::copy (source.right.begin(), source.right.end(), target.right.begin());
            benchmark::DoNotOptimize (target.left.data());
            benchmark::DoNotOptimize (target.right.data());
        }

        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min (best, took.count() / ((double) rounds * blockSize));
    }

    return measured[blockSize] = best;
}

// The Bus chain alone (without the processor's frame) at each setting, block size and channel
// count: ns per stereo sample and the ratio to copying the same buffers.
void busChain (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto blockSize = (int) state.range (0);
    const auto setting = (BusSetting) state.range (1);
    const auto channels = (int) state.range (2);

    onyx::dsp::BusChain chain;
    chain.prepare (kFs, blockSize, channels);
    chain.setSpaceVariance (onyx::dsp::deriveSpaceVariance (42));
    const auto targets = busTargets (setting);
    const auto loud = noiseBlock (blockSize, 0.5f, 1);
    auto block = loud;
    float* data[] = { block.left.data(), block.right.data() };

    // Two seconds to settle the glides (and, for the silence case, fill every state).
    for (int i = 0; i < (int) (2.0 * kFs) / blockSize; ++i)
    {
        block = loud;
        chain.process (data, channels, blockSize, targets);
    }

    const auto source = setting == BusSetting::silenceAfterLoud ? Block { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) } : loud;
    copyFloor (blockSize);
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        std::copy (source.left.begin(), source.left.end(), block.left.begin());
        std::copy (source.right.begin(), source.right.end(), block.right.begin());
        chain.process (data, channels, blockSize, targets);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::DoNotOptimize (block.right.data());
    }

    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    const auto floor = copyFloor (blockSize);
    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["copy_ns"] = floor;
    state.counters["x_copy"] = took.count() / ((double) std::max<benchmark::IterationCount> (state.iterations(), 1) * blockSize) / floor;
}
} // namespace

BENCHMARK (widthStage)
    ->ArgsProduct ({ { 0, 50, 100 }, { (int) Input::noise, (int) Input::silenceAfterLoud } })
    ->ArgNames ({ "width%", "input(0 noise,1 silence after loud)" });
BENCHMARK (spaceStage)
    ->ArgsProduct ({ { 0, 50, 100 }, { (int) Input::noise, (int) Input::silenceAfterLoud } })
    ->ArgNames ({ "space%", "input(0 noise,1 silence after loud)" });
BENCHMARK (widthBlock)
    ->ArgsProduct ({ { 0, 50, 100 }, { (int) Input::noise, (int) Input::silenceAfterLoud } })
    ->ArgNames ({ "width%", "input(0 noise,1 silence after loud)" });
BENCHMARK (spaceBlock)
    ->ArgsProduct ({ { 0, 50, 100 }, { (int) Input::noise, (int) Input::silenceAfterLoud } })
    ->ArgNames ({ "space%", "input(0 noise,1 silence after loud)" });
BENCHMARK (pushStage)->Arg ((int) Input::noise)->Arg ((int) Input::silenceAfterLoud)->ArgName ("input(0 noise,1 silence after loud)");
BENCHMARK (busChain)
    ->ArgsProduct ({ { 32, 512, 2048 }, onyx::bench::allBusSettings, { 2, 1 } })
    ->ArgNames ({ "block", onyx::bench::busSettingArgName, "channels" });
