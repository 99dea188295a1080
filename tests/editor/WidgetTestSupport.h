#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace onyx::test
{
/** Counts the host gestures and value changes of one parameter, as a host would see them. */
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    /** What happened, in order: "begin", "value", "end". */
    std::vector<std::string> events;

    int count (const std::string& kind) const
    {
        int n = 0;

        for (const auto& e : events)
            n += e == kind ? 1 : 0;

        return n;
    }

    /** The position of the first event of a kind, or -1. */
    int firstIndexOf (const std::string& kind) const
    {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i] == kind)
                return (int) i;

        return -1;
    }

private:
    void parameterValueChanged (int, float) override { events.push_back ("value"); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
};
} // namespace onyx::test
