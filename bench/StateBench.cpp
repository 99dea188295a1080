#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "files/XmlGate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace
{
// A distinct attribute or element name for each number: letters only, never "base64:".
std::string nameFor (int number)
{
    std::string name = "n";

    for (auto k = number; k > 0 || name.size() == 1; k /= 52)
        name += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[k % 52];

    return name;
}

std::string stateStart()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OnyxSummingState mode=\"bus\" group=\"3\" label=\"Mix Bus\""
                       " varSlot=\"4\" spaceSeed=\"abcdef01\" laneOrder=\"7\" program=\"2\" settingsName=\"Glue\"><PARAMETERS>";

    for (const auto& spec : onyx::kParameterTable)
        text += "<PARAM id=\"" + std::string (spec.id) + "\" value=\"" + std::to_string (spec.defaultValue) + "\"/>";

    return text + "</PARAMETERS><AB_OTHER usingB=\"0\"><PARAMETERS>";
}

const std::string stateEnd = "</PARAMETERS></AB_OTHER></OnyxSummingState>";

// The value the framework's reader takes longest over: as long as the gate allows, with the
// most references it allows, all at its end, where each copies the whole value read before it.
std::string costliestValue()
{
    const auto references = (std::size_t) tessel::files::kMaxXmlValueReferences;
    std::string value (tessel::files::kMaxXmlValueBytes - references * 4, 'x');

    for (std::size_t i = 0; i < references; ++i)
        value += "&lt;";

    return value;
}

// The state's A/B slot filled with every attribute the gate leaves, each with a distinct name,
// as many to an element as it allows, their values long enough to reach its size bound; with
// `costliest` of them the costliest value instead.
std::string largestStateByAttributes (int costliest = 0)
{
    auto text = stateStart();

    if (costliest > 0)
    {
        text += "<PARAM";

        for (int i = 0; i < costliest; ++i)
            text += " r" + std::to_string (i) + "=\"" + costliestValue() + "\"";

        text += "/>";
    }

    const int attributesLeft = tessel::files::kMaxXmlAttributes - (8 + 2 * onyx::kNumParameters + 1) - costliest;
    const auto room = tessel::files::kMaxXmlDocumentBytes - text.size() - stateEnd.size() - 64;
    const auto perValue = std::min (room / (size_t) attributesLeft - 24, tessel::files::kMaxXmlValueBytes);

    for (int i = 0; i < attributesLeft; ++i)
    {
        text += i % tessel::files::kMaxXmlAttributesPerElement == 0 ? (i == 0 ? "<PARAM" : "/><PARAM") : "";
        text += " " + nameFor (i) + "=\"" + std::string (perValue, '1') + "\"";
    }

    return text + "/>" + stateEnd;
}

// The state's A/B slot filled with every element the gate leaves, empty, with distinct names
// long enough to reach its size bound.
std::string largestStateByElements()
{
    auto text = stateStart();
    const int elementsLeft = tessel::files::kMaxXmlElements - (4 + onyx::kNumParameters);
    const auto room = tessel::files::kMaxXmlDocumentBytes - text.size() - stateEnd.size() - 64;
    const auto perName = room / (size_t) elementsLeft - 8;

    for (int i = 0; i < elementsLeft; ++i)
    {
        const auto name = nameFor (i);
        text += "<" + name + std::string (perName - name.size(), 'x') + "/>";
    }

    return text + stateEnd;
}

juce::MemoryBlock asBlock (const std::string& text)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size())), block);
    return block;
}

enum class Kind
{
    saved,
    byAttributes,
    byElements,
    byReferences
};

juce::MemoryBlock stateOf (Kind kind, OnyxSummingAudioProcessor& p)
{
    if (kind == Kind::saved)
    {
        p.setUsingB (true); // a real session's state: both A/B slots
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    const auto text = kind == Kind::byAttributes   ? largestStateByAttributes()
                      : kind == Kind::byReferences ? largestStateByAttributes (tessel::files::kMaxXmlReferences / tessel::files::kMaxXmlValueReferences)
                                                   : largestStateByElements();

    if (! tessel::files::isAcceptedXml (text))
        return {};

    return asBlock (text);
}

void loadState (benchmark::State& state, Kind kind)
{
    onyx::group::Registry registry;
    OnyxSummingAudioProcessor p (registry);
    const auto block = stateOf (kind, p);

    if (block.isEmpty())
    {
        state.SkipWithError ("the gate refuses the state");
        return;
    }

    for (auto _ : state)
        p.setStateInformation (block.getData(), (int) block.getSize());

    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) block.getSize());
    state.counters["state_bytes"] = (double) block.getSize();
}

// Every save after such a load: what the session then writes each time the host saves.
void saveAfterLoading (benchmark::State& state, Kind kind)
{
    onyx::group::Registry registry;
    OnyxSummingAudioProcessor p (registry);
    const auto block = stateOf (kind, p);

    if (block.isEmpty())
    {
        state.SkipWithError ("the gate refuses the state");
        return;
    }

    p.setStateInformation (block.getData(), (int) block.getSize());
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        p.getStateInformation (saved);
        benchmark::DoNotOptimize (saved.getData());
    }

    state.counters["saved_bytes"] = (double) saved.getSize();
}
} // namespace

BENCHMARK_CAPTURE (loadState, realSession, Kind::saved)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (loadState, largestAcceptedByAttributes, Kind::byAttributes)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loadState, largestAcceptedByElements, Kind::byElements)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loadState, largestAcceptedByReferences, Kind::byReferences)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (saveAfterLoading, realSession, Kind::saved)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (saveAfterLoading, largestAcceptedByAttributes, Kind::byAttributes)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (saveAfterLoading, largestAcceptedByElements, Kind::byElements)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (saveAfterLoading, largestAcceptedByReferences, Kind::byReferences)->Unit (benchmark::kMicrosecond);
