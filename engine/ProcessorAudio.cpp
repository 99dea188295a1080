// The audio-thread side of the processor: preparation, reading the parameters once per block,
// running the chain inside its frame, and the meters it publishes into its registry slot.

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

    // Every stage keeps the last valid rate when the host sends a rate <= 0.
    channelChain.prepare (sampleRate, channels);
    busChain.prepare (sampleRate, size, channels);
    frame.prepare (sampleRate, size, channels);
    spaceVarianceDue.store (true, std::memory_order_release);
    hostProcessing.store (false, relaxed);
    ownSlot().prepared.store (1, relaxed);
}

void OnyxSummingAudioProcessor::releaseResources()
{
    hostProcessing.store (false, relaxed);
    ownSlot().prepared.store (0, relaxed);
}

void OnyxSummingAudioProcessor::reset()
{
    hostProcessing.store (false, relaxed);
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

    // A plain load first: a store on every block would keep the line bouncing between threads.
    if (! hostProcessing.load (relaxed))
        hostProcessing.store (true, relaxed);

    // A program chosen off the message thread lands here, in the host's order of parameter
    // changes: after those the host handed over with this block (an edit among them is kept),
    // and reported back to the host with this block. Setting a parameter with host notification
    // runs the framework's listeners here, as the host's automation does on every block.
    landWaitingProgram();

    const auto numSamples = buffer.getNumSamples();

    // Not prepared yet, or nothing to do. Channels beyond the prepared ones stay as they are.
    const auto numChannels = std::min (buffer.getNumChannels(), frame.getNumChannels());

    if (numSamples < 1 || numChannels < 1)
        return;

    auto& slot = ownSlot();
    auto& group = ownGroup();
    const auto isBus = getMode() == 1;
    const auto bypass = isOn (cached.bypass, false);

    // A plain load first: the exchange is a locked instruction, and the flag is rarely set.
    const auto varianceDue = spaceVarianceDue.load (std::memory_order_relaxed) && spaceVarianceDue.exchange (false, std::memory_order_acquire);

    if (const auto seed = spaceSeed.load (relaxed); varianceDue || seed != appliedSeed)
    {
        busChain.setSpaceVariance (onyx::dsp::deriveSpaceVariance (seed));
        appliedSeed = seed;
    }

    // Built in place: copying them out of a temporary costs a stalled load on every block.
    const auto channelTargets = isBus ? onyx::dsp::ChannelChain::Targets {} : readChannelTargets (slot, group);
    const auto busTargets = isBus ? readBusTargets() : onyx::dsp::BusChain::Targets {};

    if (isBus)
        group.busSaturation.store (std::clamp (busTargets.allSaturation, 0.0f, onyx::dsp::kMaxSaturationDrive), relaxed);
    else
        channelChain.applyVariant (std::clamp (slot.varSlot.load (relaxed), 0, onyx::group::kNumLaneVariants - 1));

    // The chain sees the block in chunks of at most the prepared size; the input peak is the
    // whole block's.
    auto inputPeak = 0.0f;

    frame.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, bypass,
                   [&] (float* const* chunk, int n) noexcept {
                       if (isBus)
                       {
                           const auto untouched = busChain.process (chunk, numChannels, n, busTargets);
                           inputPeak = std::max (inputPeak, busChain.getInputPeak());
                           return untouched;
                       }

                       return channelChain.process (chunk, numChannels, n, channelTargets);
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
