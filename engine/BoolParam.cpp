/*
 * Implements a two-state host parameter that stores exactly 0 or 1 in an atomic float, which
 * getValue and get both read. Text conversion goes through replaceable function objects.
 */
#include "BoolParam.h"

namespace tessel
{

// A text converter from the attributes is used only when set. A null one falls back to the static
// default here, so neither function object is ever left empty.
BoolParam::BoolParam (const juce::ParameterID& parameterId,
                      const juce::String& parameterName,
                      bool defaultState,
                      const juce::AudioParameterBoolAttributes& attributes)
    : juce::RangedAudioParameter (parameterId, parameterName, attributes.getAudioProcessorParameterWithIDAttributes()),
      value (defaultState ? 1.0f : 0.0f),
      defaultValue (defaultState),
      stringFromBool (attributes.getStringFromValueFunction() != nullptr ? attributes.getStringFromValueFunction()
                                                                         : &BoolParam::defaultStringFromBool),
      boolFromString (attributes.getValueFromStringFunction() != nullptr ? attributes.getValueFromStringFunction()
                                                                         : &BoolParam::defaultBoolFromString)
{
}

BoolParam::~BoolParam() = default;

float BoolParam::getValue() const { return value.load (std::memory_order_relaxed); }

void BoolParam::setValue (float newValue)
{
    // Hosts send anything from 0 to 1 (and sometimes beyond): snap at the midpoint.
    const bool on = newValue >= 0.5f;
    value.store (on ? 1.0f : 0.0f, std::memory_order_relaxed);
    // Runs after the store, so a derived class that calls get() inside valueChanged already sees
    // the new state.
    valueChanged (on);
}

float BoolParam::getDefaultValue() const { return defaultValue ? 1.0f : 0.0f; }
int BoolParam::getNumSteps() const { return 2; }
bool BoolParam::isDiscrete() const { return true; }
bool BoolParam::isBoolean() const { return true; }
void BoolParam::valueChanged (bool) {}

juce::String BoolParam::getText (float normalisedValue, int maximumLength) const
{
    const auto text = stringFromBool (normalisedValue >= 0.5f, maximumLength);
    // A positive limit truncates the text: with a limit of 2, "Off" becomes "Of". A limit of zero
    // or less returns the whole text.
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

float BoolParam::getValueForText (const juce::String& text) const
{
    return boolFromString (text) ? 1.0f : 0.0f;
}

juce::String BoolParam::defaultStringFromBool (bool state, int)
{
    return state ? "On" : "Off";
}

bool BoolParam::defaultBoolFromString (const juce::String& text)
{
    static const juce::StringArray trueWords { "true", "yes", "on", "1", "t", "y" };
    // The text is trimmed and lowercased before the lookup, so " YES " matches. "2" or an empty
    // string gives false, which getValueForText turns into 0.
    return trueWords.contains (text.trim().toLowerCase(), false);
}

} // namespace tessel
