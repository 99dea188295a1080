#pragma once

#include "PrecisionSlider.h"

#include "kestrel7/ui/Feel.h"
#include "kestrel7/ui/ParameterValueEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace onyx::widgets
{

/** The product's knob: a labelled rotary slider bound to one parameter, with an exact-value box
    under it (or beside it when compact). Slider and box step on the same feel, both reset to the
    parameter's own default, and a user action on either first settles the other.
    Message thread only.
*/
class ExactKnob : public juce::Component
{
public:
    /** A knob on the parameter of that id (it must name a parameter of the tree, which must
        outlive the knob). The feel's resetValue is replaced by defaultValue; the parameter's own
        default still wins for the double-click and the reset click.
    */
    ExactKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& label,
               double defaultValue, kestrel7::ui::Feel feel, bool compact);

    /** Drops a running edit first, so no host gesture stays open. */
    ~ExactKnob() override;

    /** Called whenever the user starts to change the value with either part. Set by the owner. */
    std::function<void()> onEditStart;

    /** Installs the owner's edit predicate in the slider and the value box: false locks both. */
    void setEditPredicate (std::function<bool()> predicate);

    /** Drops the local edits: the box's wheel gesture ends, its editor closes without a change,
        and a drag or step run of the slider ends. May delete the knob through a gesture's end.
    */
    void abandonEdit();

    /** The unit the box shows: "dB" for a range that starts below 0, else "%". */
    const juce::String& getUnit() const noexcept { return unit; }

    /** The box's text for a plain value: below 0.005 in magnitude it is 0; 2 decimals for dB,
        1 otherwise, then the unit. A value that is not finite shows as the range's start.
    */
    juce::String valueText (float plainValue) const;

    /** The layout scale of the last resize: 1 for a compact knob, else height / 140 in 1..1.5. */
    float getScale() const noexcept { return scale; }

    /** Where the caption is drawn (empty for a compact knob). */
    juce::Rectangle<int> getLabelArea() const noexcept { return labelArea; }

    /** True for the compact form: no caption, the box beside the slider. */
    bool isCompact() const noexcept { return compact; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The box takes the look's accent again: the editor's accent changes with the mode. */
    void lookAndFeelChanged() override;

    juce::RangedAudioParameter* parameter;        ///< the knob's parameter (not owned)
    PrecisionSlider slider;                       ///< the dial
    kestrel7::ui::ParameterValueEntry valueEntry; ///< the exact-value box

private:
    /** Box colours: ink, bright text and the accent of the glass look the knob draws with. */
    void followAccent();

    juce::String label;
    juce::Rectangle<int> labelArea;
    bool compact;
    juce::String unit;
    float scale = 1.0f;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExactKnob)
};

/** Abandons the edits of every knob of a view, in turn: any of them may delete the view through a
    gesture's end, and then the rest are gone with it. False when the view was deleted. */
template <size_t N>
bool abandonEdits (juce::Component& view, const std::array<ExactKnob*, N>& knobs)
{
    const juce::Component::SafePointer<juce::Component> alive (&view);

    for (auto* knob : knobs)
    {
        knob->abandonEdit();

        if (alive == nullptr)
            return false;
    }

    return true;
}

} // namespace onyx::widgets
