#include "BusSettings.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>

namespace
{
void setParam (juce::AudioProcessor& p, const char* id, float plain)
{
    auto* param = static_cast<OnyxSummingAudioProcessor&> (p).parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

juce::AudioBuffer<float> noiseBuffer (int numChannels, int blockSize)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, dist (rng));

    return buffer;
}

/** A processor with one or two channels in and out, prepared at 48 kHz. */
void prepare (OnyxSummingAudioProcessor& p, int numChannels, int blockSize)
{
    if (numChannels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        p.setBusesLayout (mono);
    }

    p.setRateAndBufferSizeDetails (48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);
}

// "Stereo sample" is one sample frame: both channels of a stereo block, the one of a mono block.
void countPerStereoSample (benchmark::State& state, int blockSize)
{
    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every measured loop, the copy floor included, copies the same source first, so they stay
// comparable.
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

const char* const channelSettingNames[] = { "Channel neutral", "Channel defaults", "Channel COMP 50 %" };

// Cost of one stereo sample of a Channel, at 48 kHz.
void channelProcessBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto setting = (ChannelSetting) state.range (1);
    const auto numChannels = (int) state.range (2);

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor p (registry);
    prepare (p, numChannels, blockSize);

    if (setting == ChannelSetting::neutral)
        setParam (p, "tone", 0.0f);
    else if (setting == ChannelSetting::comp50)
        setParam (p, "comp", 50.0f);

    state.SetLabel (channelSettingNames[(int) setting]);
    measureBlocks (state, p, noiseBuffer (numChannels, blockSize), blockSize);
}

using onyx::bench::BusSetting;

const char* const busSettingNames[] = { "Bus Clean Console Off", "Bus Default", "Bus PUSH 100 % + FLOOD", "Bus every module", "Bus silence after loud" };

// Cost of one stereo sample of the Bus, at 48 kHz.
void busProcessBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto setting = (BusSetting) state.range (1);
    const auto numChannels = (int) state.range (2);

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor p (registry);
    p.setMode (1);
    prepare (p, numChannels, blockSize);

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

    const auto loud = noiseBuffer (numChannels, blockSize);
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

    state.SetLabel (busSettingNames[(int) setting]);
    measureBlocks (state, p, source, blockSize);
}

// The unit of the summary: copying the same buffers, as every measured loop does first.
void bufferCopy (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto source = noiseBuffer ((int) state.range (1), blockSize);
    auto buffer = source;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel ("buffer copy");
    countPerStereoSample (state, blockSize);
}

// The floor of the first measurements: a plain gain over the same buffer.
void plainGainLoop (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto source = noiseBuffer (2, blockSize);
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

/** The console output as usual, then a summary: for every labelled setting, block size and
    channel count, ns per stereo sample and its ratio to the buffer copy of the same size measured
    in this run, so that figures from different machines compare. With repetitions the medians
    are used. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns (reports);

        for (const auto& run : reports)
        {
            const auto counter = run.counters.find ("ns_per_stereo_sample");

            if (run.error_occurred || run.report_label.empty() || counter == run.counters.end())
                continue;

            const auto isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";

            if (run.run_type == Run::RT_Aggregate && ! isMedian)
                continue;

            const auto name = run.run_name.str();
            const Key key { run.report_label, argument (name, "block:"), channelsOf (name) };
            auto& entry = figures[key];

            // A median replaces single runs; single runs are kept only without one.
            if (isMedian || ! entry.fromMedian)
                entry = { counter->second.value * 1.0e9, isMedian };
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();

        if (figures.empty())
            return;

        std::printf ("\n%-26s %6s %7s %14s %9s\n", "setting", "block", "chans", "ns/st.sample", "x copy");

        for (const auto& [key, entry] : figures)
        {
            const auto& [label, block, chans] = key;

            if (label == "buffer copy")
                continue;

            const auto copy = figures.find ({ "buffer copy", block, chans });
            const auto ratio = copy != figures.end() && copy->second.ns > 0.0 ? entry.ns / copy->second.ns : 0.0;
            std::printf ("%-26s %6d %7s %14.3f %9.2f\n", label.c_str(), block, chans == 1 ? "mono" : "stereo", entry.ns, ratio);
        }

        for (const auto& [key, entry] : figures)
            if (std::get<0> (key) == "buffer copy")
                std::printf ("%-26s %6d %7s %14.3f %9.2f\n", "buffer copy", std::get<1> (key), std::get<2> (key) == 1 ? "mono" : "stereo", entry.ns, 1.0);

        std::fflush (stdout);
    }

private:
    using Key = std::tuple<std::string, int, int>;

    struct Entry
    {
        double ns = 0.0;
        bool fromMedian = false;
    };

    static int argument (const std::string& name, const std::string& what)
    {
        const auto at = name.find (what);
        return at == std::string::npos ? 0 : std::atoi (name.c_str() + at + what.size());
    }

    static int channelsOf (const std::string& name)
    {
        const auto chans = argument (name, "channels:");
        return chans == 0 ? 2 : chans;
    }

    std::map<Key, Entry> figures;
};
} // namespace

// The copy floor, which the summary reads every setting against.
BENCHMARK (bufferCopy)
    ->ArgsProduct ({ { 32, 512, 2048 }, { 1, 2 } })
    ->ArgNames ({ "block", "channels" });
BENCHMARK (channelProcessBlock)
    ->ArgsProduct ({ { 32, 512, 2048 }, { (int) ChannelSetting::neutral, (int) ChannelSetting::defaults, (int) ChannelSetting::comp50 }, { 2, 1 } })
    ->ArgNames ({ "block", "setting(0 neutral,1 defaults,2 comp50)", "channels" });
BENCHMARK (busProcessBlock)
    ->ArgsProduct ({ { 32, 512, 2048 }, onyx::bench::allBusSettings, { 2, 1 } })
    ->ArgNames ({ "block", onyx::bench::busSettingArgName, "channels" });
BENCHMARK (plainGainLoop)->Arg (32)->Arg (512)->Arg (2048)->ArgName ("block");

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
