#pragma once

#include "helpers/StubProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

// A host's view of one parameter for the kit's gesture tests: a bare processor that owns a
// -12..12 dB parameter (and a second one), and a listener that records what the host would see.
namespace kestrel7::test
{

/** The least a processor needs to own parameters; it processes nothing. */
class ParameterHolder : public onyx::test::StubProcessor
{
public:
    ParameterHolder()
    {
        const auto dB = juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float v, int) { return juce::String (v, 2) + " dB"; });

        addParameter (trim = new juce::AudioParameterFloat (juce::ParameterID { "trim", 1 }, "Trim",
                                                            juce::NormalisableRange<float> (-12.0f, 12.0f, 0.01f), 0.0f, dB));
        addParameter (other = new juce::AudioParameterFloat (juce::ParameterID { "other", 1 }, "Other",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
    }

    /** Sets a plain value the way automation does: no gesture, no host notification. */
    static void setSilently (juce::RangedAudioParameter& p, float plain) { p.setValue (p.convertTo0to1 (plain)); }

    juce::AudioParameterFloat* trim = nullptr;  ///< -12..12 dB in 0.01 dB steps, default 0
    juce::AudioParameterFloat* other = nullptr; ///< 0..1, default 0.5
};

/** One thing the host saw. value is the plain value for value events. */
struct HostEvent
{
    enum Kind
    {
        begin,
        value,
        end
    };

    Kind kind;
    std::string parameter;
    float plain = 0.0f;
};

/** Records begin, value and end of every parameter of a holder, in order. onEvent runs inside
    the host call, after recording, so a test can play a host that calls back.
*/
class HostRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit HostRecorder (ParameterHolder& holderToWatch) : holder (holderToWatch)
    {
        for (auto* p : holder.getParameters())
            p->addListener (this);
    }

    ~HostRecorder() override
    {
        for (auto* p : holder.getParameters())
            p->removeListener (this);
    }

    /** The kinds seen, as text: "begin value value end". */
    std::string kinds() const
    {
        std::string s;

        for (const auto& e : events)
            s += (s.empty() ? "" : " ") + std::string (e.kind == HostEvent::begin ? "begin" : e.kind == HostEvent::value ? "value"
                                                                                                                         : "end");

        return s;
    }

    std::vector<float> values() const
    {
        std::vector<float> v;

        for (const auto& e : events)
            if (e.kind == HostEvent::value)
                v.push_back (e.plain);

        return v;
    }

    std::vector<HostEvent> events;
    std::function<void (const HostEvent&)> onEvent;

private:
    void record (int index, HostEvent e)
    {
        e.parameter = holder.getParameters()[index]->getName (64).toStdString();
        events.push_back (e);

        if (onEvent)
            onEvent (events.back());
    }

    void parameterValueChanged (int index, float newValue) override
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (holder.getParameters()[index]);
        record (index, { HostEvent::value, {}, p->convertFrom0to1 (newValue) });
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        record (index, { starting ? HostEvent::begin : HostEvent::end, {}, 0.0f });
    }

    ParameterHolder& holder;
};

/** A mouse event on a component, as the desktop's main mouse would deliver it. */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                                      juce::Time time = juce::Time (1000000), int clicks = 1)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, time, position, time, clicks, false);
}

/** One notch of an ordinary mouse wheel: up for positive, down for negative. */
inline juce::MouseWheelDetails notch (float direction)
{
    juce::MouseWheelDetails w {};
    w.deltaX = 0.0f;
    w.deltaY = 0.25f * direction;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

} // namespace kestrel7::test
