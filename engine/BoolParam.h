#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace tessel
{

/** The boolean parameter of every switch.

    Whatever a host sends, the stored value is exactly 0 or 1, so the audio thread can compare
    against 0.5 and presets and state always round-trip to the same switch position.
    Text conversions are replaceable through the attributes; by default the switch shows
    "On"/"Off" and accepts "true", "yes", "on", "1", "t" and "y" in any case as on.
*/
class BoolParam : public juce::RangedAudioParameter
{
public:
    BoolParam (const juce::ParameterID& parameterId,
               const juce::String& parameterName,
               bool defaultState,
               const juce::AudioParameterBoolAttributes& attributes = {});

    ~BoolParam() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    /** True when on. Any thread, lock-free. */
    bool get() const noexcept { return value.load (std::memory_order_relaxed) >= 0.5f; }

    /** "On" or "Off"; the length limit is applied by getText. */
    static juce::String defaultStringFromBool (bool state, int maximumLength);

    /** True for "true", "yes", "on", "1", "t" or "y", trimmed and in any case. */
    static bool defaultBoolFromString (const juce::String& text);

protected:
    /** Called after every setValue with the new state; for derived classes. */
    virtual void valueChanged (bool newState);

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    std::atomic<float> value;
    const bool defaultValue;
    std::function<juce::String (bool, int)> stringFromBool;
    std::function<bool (const juce::String&)> boolFromString;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoolParam)
};

} // namespace tessel
