// The audio-thread frame of the processor: preparation, chunking, sanitising, the bypass glide
// and the meters it publishes into its registry slot.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;
    constexpr auto isOn = onyx::CachedParameters::isOn;
}

void OnyxSummingAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto channels = std::clamp (getTotalNumOutputChannels(), 1, 2);
    const auto size = std::max (maximumExpectedSamplesPerBlock, 16);

    channelChain.prepare (sampleRate, channels);
    busChain.prepare (sampleRate, channels, size);

    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != size)
        dryBuffer.setSize (channels, size);

    // The stages keep the last valid rate when the host sends a rate <= 0.
    bypassStep = static_cast<float> (1.0 / (0.012 * channelChain.saturation.getSampleRate()));
    bypassMix = onyx::dsp::kUnset;
    spaceVarianceDue.store (true, std::memory_order_release);
    ownSlot().prepared.store (1, relaxed);
}

void OnyxSummingAudioProcessor::releaseResources()
{
    ownSlot().prepared.store (0, relaxed);
}

onyx::dsp::ChannelChain::Targets OnyxSummingAudioProcessor::readChannelTargets (const onyx::group::SlotRecord& slot,
                                                                                 onyx::group::GroupRecord& group) const noexcept
{
    onyx::dsp::ChannelChain::Targets t;
    t.toneFraction = cached.tone.read() / 100.0f;

    // A Bus that has just left the group may still write its amount once: only a group that has
    // a Bus scales its Channels.
    t.busSaturation = group.busCount.load (relaxed) >= 1 ? group.busSaturation.load (relaxed) : 1.0f;
    t.mute = isOn (cached.mute, false);
    t.soloExcluded = group.soloCount.load (relaxed) >= 1 && slot.soloed.load (relaxed) == 0;
    t.trimDb = cached.trim.read();
    t.compFraction = cached.comp.read() / 100.0f;
    return t;
}

onyx::dsp::BusChain::Targets OnyxSummingAudioProcessor::readBusTargets() const noexcept
{
    onyx::dsp::BusChain::Targets t;
    t.allSaturation = cached.allsat.read() / 100.0f;

    const auto eqGains = cached.eqGains();

    for (size_t b = 0; b < eqGains.size(); ++b)
        t.eqGainDb[b] = eqGains[b]->read();

    t.push = cached.push.read() / 100.0f;
    t.flood = isOn (cached.flood, false);
    t.width = cached.width.read() / 100.0f;
    t.space = cached.space.read() / 100.0f;
    t.mix = cached.mix.read() / 100.0f;
    t.outputDb = cached.busout.read();
    t.eqOn = isOn (cached.eqOn, true);
    t.pushOn = isOn (cached.pushOn, true);
    t.spaceOn = isOn (cached.spaceOn, true);
    t.widthOn = isOn (cached.widthOn, true);
    return t;
}

void OnyxSummingAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals; // restores the caller's mode on every path

    const auto numSamples = buffer.getNumSamples();
    const auto chunkCapacity = dryBuffer.getNumSamples();

    // Not prepared yet, or nothing to do. Channels beyond the prepared ones stay as they are.
    const auto numChannels = std::min ({ buffer.getNumChannels(), 2, dryBuffer.getNumChannels() });

    if (numSamples < 1 || numChannels < 1 || chunkCapacity < 1)
        return;

    auto& slot = ownSlot();
    auto& group = ownGroup();
    const auto isBus = getMode() == 1;
    const auto bypass = isOn (cached.bypass, false);

    const auto varianceDue = spaceVarianceDue.exchange (false, std::memory_order_acquire);

    if (const auto seed = spaceSeed.load (relaxed); varianceDue || seed != appliedSeed)
    {
        busChain.setSpaceVariance (onyx::dsp::deriveSpaceVariance (seed));
        appliedSeed = seed;
    }

    onyx::dsp::ChannelChain::Targets channelTargets;
    onyx::dsp::BusChain::Targets busTargets;

    if (isBus)
    {
        busTargets = readBusTargets();
        group.busSaturation.store (std::clamp (busTargets.allSaturation, 0.0f, 2.0f), relaxed);
    }
    else
    {
        channelTargets = readChannelTargets (slot, group);
        channelChain.applyVariant (std::clamp (slot.varSlot.load (relaxed), 0, onyx::group::kNumLaneVariants - 1));
    }

    const auto bypassTarget = bypass ? 1.0f : 0.0f;
    onyx::dsp::settleIfUnset (bypassMix, bypassTarget);

    float peaks[2] = { 0.0f, 0.0f };
    float* chunk[2] = { nullptr, nullptr };

    for (int offset = 0; offset < numSamples;)
    {
        const auto n = std::min (numSamples - offset, chunkCapacity);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* data = buffer.getWritePointer (c, offset);

            for (int i = 0; i < n; ++i)
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;

            dryBuffer.copyFrom (c, 0, data, n);
            chunk[c] = data;
        }

        if (isBus)
            busChain.process (chunk, numChannels, n, busTargets);
        else
            channelChain.process (chunk, numChannels, n, channelTargets);

        for (int i = 0; i < n; ++i)
        {
            onyx::dsp::rampToward (bypassMix, bypassTarget, bypassStep);
            const auto w = bypassMix;

            for (int c = 0; c < numChannels; ++c)
            {
                const auto dry = dryBuffer.getSample (c, i);
                const auto processed = chunk[c][i];

                // The ends of the glide are exact: fully bypassed is the dry signal itself.
                auto out = w >= 1.0f ? dry : (w <= 0.0f ? processed : dry + (1.0f - w) * (processed - dry));

                if (! std::isfinite (out))
                    out = 0.0f;

                chunk[c][i] = out;
                peaks[c] = std::max (peaks[c], std::abs (out));
            }
        }

        offset += n;
    }

    slot.peakLeft.store (peaks[0], relaxed);
    slot.peakRight.store (numChannels > 1 ? peaks[1] : peaks[0], relaxed);
    slot.bypassed.store (bypass ? 1 : 0, relaxed);

    if (isBus)
    {
        slot.muted.store (0, relaxed);
        slot.trimDb.store (busTargets.outputDb, relaxed);
        slot.tone.store (busTargets.allSaturation / 2.0f, relaxed);
        slot.gainReductionDb.store (busChain.getGainReductionMeter(), relaxed);
        busCorrelation.store (busChain.getCorrelation(), relaxed);
        busInputPeak.store (busChain.getInputPeak(), relaxed);
    }
    else
    {
        slot.muted.store (channelTargets.mute ? 1 : 0, relaxed);
        slot.trimDb.store (channelTargets.trimDb, relaxed);
        slot.tone.store (channelTargets.toneFraction, relaxed);
        slot.gainReductionDb.store (channelChain.getGainReductionMeter(), relaxed);
    }
}
