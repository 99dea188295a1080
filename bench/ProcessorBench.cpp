#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
void setParam (juce::AudioProcessor& p, const char* id, float plain)
{
    auto* param = static_cast<OnyxSummingAudioProcessor&> (p).parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

juce::AudioBuffer<float> noiseBuffer (int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, dist (rng));

    return buffer;
}

void countPerStereoSample (benchmark::State& state, int blockSize)
{
    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every measured loop, the floor included, copies the same source first, so they stay comparable.
void measureBlocks (benchmark::State& state, juce::AudioProcessor& p, const juce::AudioBuffer<float>& source, int blockSize)
{
    auto buffer = source;
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    countPerStereoSample (state, blockSize);
}

enum class ChannelSetting
{
    neutral,
    defaults,
    comp50
};

// Cost of one stereo sample of a Channel, at 48 kHz.
void channelProcessBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto setting = (ChannelSetting) state.range (1);

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor p (registry);
    p.setRateAndBufferSizeDetails (48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);

    if (setting == ChannelSetting::neutral)
        setParam (p, "tone", 0.0f);
    else if (setting == ChannelSetting::comp50)
        setParam (p, "comp", 50.0f);

    measureBlocks (state, p, noiseBuffer (blockSize), blockSize);
}

enum class BusSetting
{
    cleanConsoleOff,
    defaults,
    pushFlood,
    everyModule,
    silenceAfterLoud
};

// Cost of one stereo sample of the Bus, at 48 kHz.
void busProcessBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto setting = (BusSetting) state.range (1);

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor p (registry);
    p.setMode (1);
    p.setRateAndBufferSizeDetails (48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);

    const auto programNamed = [&p] (const char* name) {
        for (int i = 0; i < p.getNumPrograms(); ++i)
            if (p.getProgramName (i) == name)
                p.setCurrentProgram (i);
    };

    switch (setting)
    {
        case BusSetting::cleanConsoleOff: programNamed ("Clean Console Off"); break;
        case BusSetting::defaults: programNamed ("Default"); break;
        case BusSetting::pushFlood:
            programNamed ("Default");
            setParam (p, "push", 100.0f);
            setParam (p, "flood", 1.0f);
            break;
        case BusSetting::everyModule:
        case BusSetting::silenceAfterLoud:
            programNamed ("Push Forward Rock");
            setParam (p, "width", 50.0f);
            setParam (p, "space", 50.0f);
            setParam (p, "flood", 1.0f);
            break;
    }

    const auto loud = noiseBuffer (blockSize);
    auto source = loud;
    auto buffer = source;
    juce::MidiBuffer midi;

    // Settle the glides (and, for the silence case, leave every state full of a loud signal).
    for (int i = 0; i < (48000 * 2) / blockSize; ++i)
    {
        buffer.makeCopyOf (loud, true);
        p.processBlock (buffer, midi);
    }

    if (setting == BusSetting::silenceAfterLoud)
        source.clear();

    measureBlocks (state, p, source, blockSize);
}

// The floor: a plain gain over the same buffer.
void plainGainLoop (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto source = noiseBuffer (blockSize);
    auto buffer = source;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);

        for (int c = 0; c < 2; ++c)
        {
            auto* d = buffer.getWritePointer (c);

            for (int i = 0; i < blockSize; ++i)
                d[i] *= 0.7f;
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    countPerStereoSample (state, blockSize);
}
} // namespace

BENCHMARK (channelProcessBlock)
    ->ArgsProduct ({ { 32, 512, 2048 }, { (int) ChannelSetting::neutral, (int) ChannelSetting::defaults, (int) ChannelSetting::comp50 } })
    ->ArgNames ({ "block", "setting(0 neutral,1 defaults,2 comp50)" });
BENCHMARK (busProcessBlock)
    ->ArgsProduct ({ { 32, 512, 2048 }, { (int) BusSetting::cleanConsoleOff, (int) BusSetting::defaults, (int) BusSetting::pushFlood, (int) BusSetting::everyModule, (int) BusSetting::silenceAfterLoud } })
    ->ArgNames ({ "block", "setting(0 clean,1 default,2 push+flood,3 every module,4 silence after loud)" });
BENCHMARK (plainGainLoop)->Arg (32)->Arg (512)->Arg (2048)->ArgName ("block");

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
