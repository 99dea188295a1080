// An instance's place in the console: mode, group, solo, the name its lane shows, and the hooks
// through which a Bus's lane rack drives it.

#include "PluginProcessor.h"
#include "UnicodeText.h"
#include "engine/dsp/Constants.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
}

//==============================================================================
void OnyxSummingAudioProcessor::setMode (int newMode)
{
    bool changed = false;

    {
        const juce::ScopedLock change (changeLock);
        changed = applyMode (newMode);
    }

    if (changed)
        notifyHostOfNonParameterChange();
}

bool OnyxSummingAudioProcessor::applyMode (int newMode)
{
    newMode = newMode == 1 ? 1 : 0;

    if (newMode == getMode())
        return false;

    mode.store (newMode, relaxed);

    if (isRegistered())
        registry->setSlotMode (slotIndex, newMode == 1);
    else
        localSlot.isBus.store (newMode, relaxed);

    stateChangeCounter.fetch_add (1);
    return true;
}

void OnyxSummingAudioProcessor::setGroup (int groupNumber)
{
    {
        const juce::ScopedLock change (changeLock);
        applyGroup (groupNumber);
    }

    notifyHostOfNonParameterChange();
}

void OnyxSummingAudioProcessor::applyGroup (int groupNumber)
{
    const auto groupIndex = std::clamp (groupNumber, 1, onyx::group::kNumGroups) - 1;

    if (isRegistered())
        registry->setSlotGroup (slotIndex, groupIndex);
    else
        localSlot.group.store (groupIndex, relaxed);

    stateChangeCounter.fetch_add (1);
}

void OnyxSummingAudioProcessor::setSoloed (bool shouldBeSoloed)
{
    if (isRegistered())
        registry->setSlotSoloed (slotIndex, shouldBeSoloed);
    else
        localSlot.soloed.store (shouldBeSoloed ? 1 : 0, relaxed);
}

bool OnyxSummingAudioProcessor::isSoloed() const noexcept
{
    return instanceSlot().soloed.load (relaxed) != 0;
}

int OnyxSummingAudioProcessor::getGroup() const noexcept
{
    return std::clamp (instanceSlot().group.load (relaxed), 0, onyx::group::kNumGroups - 1) + 1;
}

//==============================================================================
juce::String OnyxSummingAudioProcessor::getLabel() const
{
    const juce::ScopedLock lock (labelLock);
    return userLabel;
}

juce::String OnyxSummingAudioProcessor::getHostTrackName() const
{
    const juce::ScopedLock lock (labelLock);
    return hostTrackName;
}

juce::String OnyxSummingAudioProcessor::effectiveLabelLocked() const
{
    return userLabel.isNotEmpty() ? userLabel : hostTrackName;
}

void OnyxSummingAudioProcessor::publishLabel()
{
    const juce::ScopedLock change (changeLock);
    juce::String label;

    {
        const juce::ScopedLock labelGuard (labelLock);
        label = effectiveLabelLocked();
    }

    // The label lock is released first: the registry mutex is never taken while holding it.
    if (isRegistered())
        registry->setSlotName (slotIndex, label.toRawUTF8());
    else
        onyx::group::Registry::writeSlotName (localSlot, label.toRawUTF8());

    stateChangeCounter.fetch_add (1);
}

void OnyxSummingAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    const juce::ScopedLock change (changeLock);

    // JUCE reports an unknown name as empty and an unknown colour as transparent black.
    if (properties.name.isNotEmpty())
    {
        const juce::ScopedLock labelGuard (labelLock);
        hostTrackName = onyx::withScalarValuesOnly (properties.name, onyx::kMaxLabelBytes);
    }

    if (properties.colour != juce::Colours::transparentBlack)
    {
        const auto argb = properties.colour.getARGB();

        if (isRegistered())
            registry->setSlotTrackColour (slotIndex, argb);
        else
            localSlot.trackColour.store (argb, relaxed);
    }

    publishLabel();
}

//==============================================================================
void OnyxSummingAudioProcessor::notifyHostOfNonParameterChange()
{
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void OnyxSummingAudioProcessor::handleAsyncUpdate()
{
    notifyHostOfNonParameterChange();
}

//==============================================================================
// The hooks run on the thread of the peer that drives them, with the registry mutex released
// (trim) or held (label, getTrimDb); none of them takes the state lock or waits on another thread.

void OnyxSummingAudioProcessor::beginTrimGesture()
{
    // The editor drops its own edit of the trim before the host hears of the peer's gesture.
    if (onRemoteGestureBegin)
        onRemoteGestureBegin();

    if (trimParam != nullptr)
        trimParam->beginChangeGesture();
}

void OnyxSummingAudioProcessor::setTrimDb (float db)
{
    if (trimParam == nullptr)
        return;

    trimParam->setValueNotifyingHost (trimParam->convertTo0to1 (juce::jlimit (-onyx::dsp::kTrimRangeDb, onyx::dsp::kTrimRangeDb, db)));
}

void OnyxSummingAudioProcessor::endTrimGesture()
{
    if (trimParam != nullptr)
        trimParam->endChangeGesture();
}

float OnyxSummingAudioProcessor::getTrimDb()
{
    return cached.trim.raw != nullptr ? cached.trim.raw->load (relaxed) : 0.0f;
}

void OnyxSummingAudioProcessor::setLabel (const char* utf8, char* out64)
{
    {
        const juce::ScopedLock lock (labelLock);
        userLabel = onyx::withScalarValuesOnly (onyx::withScalarValuesOnly (utf8), onyx::kMaxLabelBytes);

        const auto shown = effectiveLabelLocked();
        const auto* bytes = shown.toRawUTF8();
        const auto n = onyx::group::Registry::utf8PrefixLength (bytes, onyx::group::kNameBytes - 1);
        std::memcpy (out64, bytes, n);
        out64[n] = 0;
    }

    stateChangeCounter.fetch_add (1);

    // A rename from a peer's rack is a user's change of saved state; the host hears of it later,
    // on the message thread, since the registry mutex is held here.
    triggerAsyncUpdate();
}
