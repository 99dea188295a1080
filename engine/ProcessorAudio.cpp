// The audio-thread side of the processor: preparation, reading the parameters once per block,
// running the chain inside its frame, and the meters it publishes into its registry slot.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // A parameter can hold NaN (parsed from a stored "nan", or sent by automation); one NaN in a
    // smoother would silence the instance until the next preparation.
    float readFinite (const std::atomic<float>* raw, float fallback) noexcept
    {
        const auto v = raw != nullptr ? raw->load (relaxed) : fallback;
        return std::isfinite (v) ? v : fallback;
    }

    bool switchOn (const tessel::BoolParam* p, bool whenMissing) noexcept
    {
        return p != nullptr ? p->get() : whenMissing;
    }
}

void OnyxSummingAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto channels = std::clamp (getTotalNumOutputChannels(), 1, 2);
    const auto size = std::max (maximumExpectedSamplesPerBlock, 16);

    // Every stage keeps the last valid rate when the host sends a rate <= 0.
    channelChain.prepare (sampleRate, channels);
    busChain.prepare (sampleRate, size, channels);
    frame.prepare (sampleRate, size, channels);
    appliedSeed = 0;
    instanceSlot().prepared.store (1, relaxed);
}

void OnyxSummingAudioProcessor::releaseResources()
{
    instanceSlot().prepared.store (0, relaxed);
}

onyx::dsp::ChannelChain::Targets OnyxSummingAudioProcessor::readChannelTargets (const onyx::group::SlotRecord& slot,
                                                                                 onyx::group::GroupRecord& group) const noexcept
{
    onyx::dsp::ChannelChain::Targets t;
    t.toneFraction = readFinite (rawTone, rawDefaults.tone) / 100.0f;

    // A Bus that has just left the group may still write its amount once: only a group that has
    // a Bus scales its Channels.
    t.busSaturation = group.busCount.load (relaxed) >= 1 ? group.busSaturation.load (relaxed) : 1.0f;
    t.mute = switchOn (muteParam, false);
    t.soloExcluded = group.soloCount.load (relaxed) >= 1 && slot.soloed.load (relaxed) == 0;
    t.trimDb = readFinite (rawTrim, rawDefaults.trim);
    t.compFraction = readFinite (rawComp, rawDefaults.comp) / 100.0f;
    return t;
}

onyx::dsp::BusChain::Targets OnyxSummingAudioProcessor::readBusTargets() const noexcept
{
    onyx::dsp::BusChain::Targets t;
    t.allSaturation = readFinite (rawAllsat, rawDefaults.allsat) / 100.0f;

    for (size_t b = 0; b < rawEqGain.size(); ++b)
        t.eqGainDb[b] = readFinite (rawEqGain[b], rawDefaults.eqGain[b]);

    t.push = readFinite (rawPush, rawDefaults.push) / 100.0f;
    t.flood = switchOn (floodParam, false);
    t.width = readFinite (rawWidth, rawDefaults.width) / 100.0f;
    t.space = readFinite (rawSpace, rawDefaults.space) / 100.0f;
    t.mix = readFinite (rawMix, rawDefaults.mix) / 100.0f;
    t.outputDb = readFinite (rawBusout, rawDefaults.busout);
    t.eqOn = switchOn (moduleOnParams[0], true);
    t.pushOn = switchOn (moduleOnParams[1], true);
    t.spaceOn = switchOn (moduleOnParams[2], true);
    t.widthOn = switchOn (moduleOnParams[3], true);
    return t;
}

void OnyxSummingAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals; // restores the caller's mode on every path

    const auto numSamples = buffer.getNumSamples();

    // Not prepared yet, or nothing to do. Channels beyond the prepared ones stay as they are.
    const auto numChannels = std::min (buffer.getNumChannels(), frame.getNumChannels());

    if (numSamples < 1 || numChannels < 1)
        return;

    auto& slot = instanceSlot();
    auto& group = instanceGroup();
    const auto isBus = getMode() == 1;
    const auto bypass = switchOn (bypassParam, false);

    if (const auto seed = spaceSeed.load (relaxed); seed != appliedSeed)
    {
        busChain.setSpaceVariance (onyx::dsp::deriveSpaceVariance (seed));
        appliedSeed = seed;
    }

    onyx::dsp::ChannelChain::Targets channelTargets;
    onyx::dsp::BusChain::Targets busTargets;

    if (isBus)
    {
        busTargets = readBusTargets();
        group.busSaturation.store (std::clamp (busTargets.allSaturation, 0.0f, onyx::dsp::kMaxSaturationDrive), relaxed);
    }
    else
    {
        channelTargets = readChannelTargets (slot, group);
        channelChain.applyVariant (std::clamp (slot.varSlot.load (relaxed), 0, onyx::group::kNumLaneVariants - 1));
    }

    // The chain sees the block in chunks of at most the prepared size; the input peak is the
    // whole block's.
    auto inputPeak = 0.0f;

    frame.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, bypass,
                   [&] (float* const* chunk, int n) noexcept
                   {
                       if (isBus)
                       {
                           busChain.process (chunk, numChannels, n, busTargets);
                           inputPeak = std::max (inputPeak, busChain.getInputPeak());
                       }
                       else
                       {
                           channelChain.process (chunk, numChannels, n, channelTargets);
                       }
                   });

    slot.peakLeft.store (frame.getPeak (0), relaxed);
    slot.peakRight.store (frame.getPeak (1), relaxed);
    slot.bypassed.store (bypass ? 1 : 0, relaxed);

    if (isBus)
    {
        slot.muted.store (0, relaxed);
        slot.trimDb.store (busTargets.outputDb, relaxed);
        slot.tone.store (busTargets.allSaturation / onyx::dsp::kMaxSaturationDrive, relaxed);
        slot.gainReductionDb.store (busChain.getGainReductionMeter(), relaxed);
        busCorrelation.store (busChain.getCorrelation(), relaxed);
        busInputPeak.store (inputPeak, relaxed);
    }
    else
    {
        slot.muted.store (channelTargets.mute ? 1 : 0, relaxed);
        slot.trimDb.store (channelTargets.trimDb, relaxed);
        slot.tone.store (channelTargets.toneFraction, relaxed);
        slot.gainReductionDb.store (channelChain.getGainReductionMeter(), relaxed);
    }
}
