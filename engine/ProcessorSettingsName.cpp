// The name the editor gives the current settings: kept and saved with the state, never read by
// the processor, and forgotten once a program replaces the settings.

#include "PluginProcessor.h"
#include "UnicodeText.h"

namespace
{
const juce::Identifier settingsNameProperty ("settingsName");

/** The name as it is kept: each character that is not a Unicode scalar value becomes U+FFFD
    (the framework would write it as a reference that well-formed XML may not hold); a name
    longer than the bound is kept as empty (the settings stay named, only the name is unknown).
    A name read from a saved state is anybody's text. */
juce::String keptName (const juce::String& name)
{
    auto kept = onyx::withScalarValuesOnly (name);

    if (kept.getNumBytesAsUTF8() > (size_t) OnyxSummingAudioProcessor::kMaxSettingsNameBytes)
        return {};

    return kept;
}
} // namespace

std::optional<juce::String> OnyxSummingAudioProcessor::getSettingsName() const
{
    const juce::ScopedLock lock (labelLock);

    if (settingsNameChoice != programsChosen.load (std::memory_order_acquire))
        return std::nullopt;

    return settingsName;
}

void OnyxSummingAudioProcessor::setSettingsName (const std::optional<juce::String>& name)
{
    const juce::ScopedLock lock (labelLock);
    settingsName = name.has_value() ? std::optional<juce::String> (keptName (*name)) : std::nullopt;
    settingsNameChoice = programsChosen.load (std::memory_order_acquire);
}

void OnyxSummingAudioProcessor::writeSettingsNameInto (juce::ValueTree& element, const std::optional<juce::String>& name)
{
    if (name.has_value())
        element.setProperty (settingsNameProperty, *name, nullptr);
}

std::optional<juce::String> OnyxSummingAudioProcessor::settingsNameIn (const juce::ValueTree& element)
{
    if (! element.hasProperty (settingsNameProperty))
        return std::nullopt;

    return keptName (element.getProperty (settingsNameProperty).toString());
}

void OnyxSummingAudioProcessor::writeSettingsName (juce::ValueTree& state) const
{
    writeSettingsNameInto (state, getSettingsName());
}

void OnyxSummingAudioProcessor::readSettingsName (const juce::ValueTree& state)
{
    setSettingsName (settingsNameIn (state));
}
