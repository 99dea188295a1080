#pragma once

#include "engine/PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace onyx::test
{

/** Sets a parameter from its plain value, as a host would (snapped, notifying). */
inline void setParam (juce::AudioProcessor& p, const juce::String& id, float plainValue)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() == id)
        {
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
            return;
        }

    throw std::runtime_error ("no parameter " + id.toStdString());
}

/** Deterministic white noise in [-amplitude, amplitude]. */
inline std::vector<float> noise (int n, float amplitude, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v ((size_t) n);

    for (auto& s : v)
        s = dist (rng);

    return v;
}

inline std::vector<float> sine (int n, double hz, double sampleRate, float amplitude, double phase = 0.0)
{
    std::vector<float> v ((size_t) n);

    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (phase + 2.0 * 3.14159265358979323846 * hz * i / sampleRate);

    return v;
}

/** Runs a stereo (or mono) signal through the processor in blocks; returns the output, interleaved per channel. */
inline std::vector<std::vector<float>> run (juce::AudioProcessor& p, const std::vector<std::vector<float>>& input, int blockSize)
{
    const auto channels = (int) input.size();
    const auto total = (int) input[0].size();
    std::vector<std::vector<float>> out (input);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int offset = 0; offset < total; offset += blockSize)
    {
        const auto n = std::min (blockSize, total - offset);
        buffer.setSize (channels, n, false, false, true);

        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + offset, n);

        p.processBlock (buffer, midi);

        for (int c = 0; c < channels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, out[(size_t) c].begin() + offset);
    }

    return out;
}

/** The largest step between consecutive samples in [from, to). */
inline float maxJump (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;

    for (auto i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        m = std::max (m, std::abs (x[i] - x[i - 1]));

    return m;
}

inline float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0.0f;

    for (auto i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::abs (x[i]));

    return m;
}

/** True when n floats hold the same bits: -0.0 differs from +0.0, and a NaN matches its own bits. */
inline bool sameBits (const float* a, const float* b, size_t n)
{
    return std::memcmp (a, b, sizeof (float) * n) == 0;
}

/** sameBits over [from, to) of two signals, as far as both reach; to the end, only when both
    are as long (an output never written is no match). */
inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0, size_t to = SIZE_MAX)
{
    if (to == SIZE_MAX && a.size() != b.size())
        return false;

    to = std::min ({ to, a.size(), b.size() });
    return from >= to || sameBits (a.data() + from, b.data() + from, to - from);
}

inline double rms (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    double sum = 0.0;
    const auto end = std::min (to, x.size());

    for (auto i = from; i < end; ++i)
        sum += (double) x[i] * x[i];

    return end > from ? std::sqrt (sum / (double) (end - from)) : 0.0;
}

/** Runs a signal straight through a Bus chain in blocks, under the audio thread's flush-to-zero
    mode as the processor's frame runs it; returns the output. */
inline std::vector<std::vector<float>> runChain (onyx::dsp::BusChain& chain, const std::vector<std::vector<float>>& input,
                                                 int blockSize, const onyx::dsp::BusChain::Targets& targets)
{
    const juce::ScopedNoDenormals noDenormals;
    auto out = input;
    const auto channels = (int) out.size();
    const auto total = (int) out[0].size();

    for (int offset = 0; offset < total; offset += blockSize)
    {
        float* data[2] = { out[0].data() + offset, channels > 1 ? out[1].data() + offset : nullptr };
        chain.process (data, channels, std::min (blockSize, total - offset), targets);
    }

    return out;
}

/** A processor on its own registry, prepared for the given rate and block size. */
struct PreparedProcessor
{
    explicit PreparedProcessor (double sampleRate = 48000.0, int maxBlock = 512, int channels = 2)
        : processor (std::make_unique<OnyxSummingAudioProcessor> (registry))
    {
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor->setBusesLayout (mono);
        }

        processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor->prepareToPlay (sampleRate, maxBlock);
    }

    onyx::group::Registry registry;
    std::unique_ptr<OnyxSummingAudioProcessor> processor;
};

} // namespace onyx::test
