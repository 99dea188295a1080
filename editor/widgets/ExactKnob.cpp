/*
 * Pairs a rotary slider and an exact-value box on one parameter, giving both one feel and a unit
 * chosen from the parameter's range. The constructor cross-wires the two parts. An edit started on
 * either part first flushes or releases the other's pending edit, then calls onEditStart, and
 * SafePointers check that the knob survived. The attachment is made only after both parts are set
 * up, and resized derives the layout scale from the height.
 */
#include "ExactKnob.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/GlassLookAndFeel.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/EditorServices.h"
#include "kestrel7/ui/NumberParsing.h"

#include <cmath>

namespace onyx::widgets
{

namespace
{
    using kestrel7::glass::Palette;

    // The slider's velocity drag: slow hands stay precise, fast ones cross the range.
    constexpr double velocitySensitivity = 0.85;
    constexpr int velocityThreshold = 1;
    constexpr double velocityOffset = 0.05;

    // Design sizes at scale 1, in pixels.
    constexpr float designHeight = 140.0f;
    // The scale is height / 140 clamped to 1..1.5, so from 210 px of height upward the layout
    // stops growing.
    constexpr float maxScale = 1.5f;
    constexpr int compactBoxWidth = 72;
    constexpr int compactBoxHeight = 24;
    constexpr float captionHeight = 15.0f;
    constexpr float boxHeight = 22.0f;
    constexpr float boxWidth = 100.0f;
    constexpr float editorFontHeight = 14.0f;

    // Nearest integer, ties to even, so a scale of 1.5 puts every edge where the design does.
    int roundEven (float x)
    {
        // Under the default rounding mode halves go to even: 15 × 1.5 = 22.5 gives a 22 px
        // caption.
        return static_cast<int> (std::nearbyint (x));
    }

    juce::RangedAudioParameter* findParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id)
    {
        auto* p = state.getParameter (id);
        jassert (p != nullptr); // the id must name a parameter of the tree
        return p;
    }
}

// parameter is declared, and so initialised, before valueEntry binds to it. A range starting at
// -24 gives "dB" and one starting at 0 gives "%".
ExactKnob::ExactKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& labelText,
                      double defaultValue, kestrel7::ui::Feel feel, bool isCompact)
    : parameter (findParameter (state, parameterId)),
      valueEntry (*parameter, labelText),
      label (labelText),
      compact (isCompact),
      unit (parameter->getNormalisableRange().start < 0.0f ? "dB" : "%")
{
    feel.resetValue = defaultValue;

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setVelocityBasedMode (true);
    slider.setVelocityModeParameters (velocitySensitivity, velocityThreshold, velocityOffset);
    slider.setNumDecimalPlacesToDisplay (1);
    slider.setName (label);
    kestrel7::ui::setAccessibleText (slider, label, {});
    slider.setWantsKeyboardFocus (true);
    slider.setFeel (feel);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRepaintsOnMouseActivity (true);

    valueEntry.showName = false;
    valueEntry.feel = feel;
    valueEntry.setColours (Palette::ink, Palette::textBright, Palette::amber);
    valueEntry.valueToText = [this] (float v) { return valueText (v); };
    valueEntry.textToValue = [u = unit] (const juce::String& text) { return kestrel7::ui::parseNumberWithUnit (text, u); };
    valueEntry.cancelEdit();
    valueEntry.repaint();

    // Each part settles the other before it changes anything.
    slider.prepareEdit = [this, safe = juce::Component::SafePointer<ExactKnob> (this)] {
        // The flush may delete the knob. False is returned whenever it or onEditStart did, and
        // true only if the knob is still alive.
        valueEntry.getCoalescer().flush();

        if (safe == nullptr)
            return false;

        valueEntry.cancelEdit();

        // The callback is copied first, so an owner that reassigns onEditStart inside the call
        // keeps the running function alive.
        if (auto callback = onEditStart)
            callback();

        return safe != nullptr;
    };
    valueEntry.beforeInteraction = [this, safe = juce::Component::SafePointer<ExactKnob> (this)] {
        slider.releaseFineDrag();

        if (safe == nullptr)
            return;

        if (auto callback = onEditStart)
            callback();
    };

    addAndMakeVisible (slider);
    addAndMakeVisible (valueEntry);

    // The attachment also sets the double-click value to the parameter's own default.
    attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, nullptr);
    setName (label);
}

ExactKnob::~ExactKnob()
{
    // Local edits end while the attachment still exists, and the callbacks that capture this are
    // cleared before the members go.
    abandonEdit();
    attachment.reset();
    slider.prepareEdit = nullptr;
    valueEntry.beforeInteraction = nullptr;
    onEditStart = nullptr;
}

void ExactKnob::setEditPredicate (std::function<bool()> predicate)
{
    slider.allowEdit = predicate;
    valueEntry.allowInteraction = std::move (predicate);
}

void ExactKnob::abandonEdit()
{
    juce::Component::SafePointer<ExactKnob> safe (this);
    // The flush may delete the knob, hence the check before any member is touched.
    valueEntry.getCoalescer().flush();

    if (safe == nullptr)
        return;

    valueEntry.cancelEdit();
    slider.releaseFineDrag();
}

juce::String ExactKnob::valueText (float plainValue) const
{
    if (! std::isfinite (plainValue))
        plainValue = parameter->getNormalisableRange().start;

    // This keeps a value like -0.003 from printing as -0.00.
    if (std::abs (plainValue) < 0.005f)
        plainValue = 0.0f;

    return juce::String (plainValue, unit == "dB" ? 2 : 1) + " " + unit;
}

void ExactKnob::lookAndFeelChanged()
{
    followAccent();
}

void ExactKnob::followAccent()
{
    // The box follows the editor's accent, which the editor changes with the mode: a box laid
    // out while the accent was still on its way from the other mode's would keep that colour.
    if (auto* glass = dynamic_cast<kestrel7::glass::GlassLookAndFeel*> (&getLookAndFeel()))
        valueEntry.setColours (Palette::ink, Palette::textBright, glass->getAccent());
}

void ExactKnob::paint (juce::Graphics& g)
{
    if (compact)
        return;

    // The font is 65 % of the caption height with a floor of 9.5: a 22 px caption gives 14.3 and a
    // 15 px one gives 9.75.
    const auto c = static_cast<float> (labelArea.getHeight());
    g.setColour (Palette::textMuted);
    g.setFont (kestrel7::glass::makeFont (juce::jmax (0.65f * c, 9.5f), true).withExtraKerningFactor (0.08f));
    g.drawText (label, labelArea, juce::Justification::centred, true);
}

void ExactKnob::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // A 175 px tall knob gets 1.25, while one of 100 px holds at 1.
    scale = compact ? 1.0f : juce::jlimit (1.0f, maxScale, static_cast<float> (h) / designHeight);
    valueEntry.scale = scale;
    valueEntry.getEditor().setFont (kestrel7::glass::makeFont (editorFontHeight * scale, false));

    followAccent();

    if (compact)
    {
        const auto b = juce::jmin (w, compactBoxWidth);
        // The box is right-aligned and centred vertically, with the slider to its left. Below 72
        // px of width b equals w and the box overflows equally on both sides: w 60 puts it at x -6
        // and leaves the slider no width.
        valueEntry.setBounds ((w - b) + (b - compactBoxWidth) / 2, (h - compactBoxHeight) / 2, compactBoxWidth, compactBoxHeight);
        slider.setBounds (0, 0, w - b, h);
        labelArea = {};
    }
    else
    {
        // At w 120, h 210 and scale 1.5 the caption is 22, the box 120×33 at y 177 and the slider
        // 155 tall. A strip below the caption that is shorter than the box shrinks m and centres
        // the box on that strip.
        const auto c = juce::jmin (h, roundEven (captionHeight * scale));
        labelArea = { 0, 0, w, c };
        const auto bh = roundEven (boxHeight * scale);
        const auto bw = juce::jmin (w, roundEven (boxWidth * scale));
        const auto m = juce::jmin (h - c, bh);
        valueEntry.setBounds ((w - bw) / 2, h + (m - bh) / 2 - m, bw, bh);
        slider.setBounds (0, c, w, h - c - m);
    }

    // setBounds calls resized only when the size changes, but the scale and the font can change on
    // their own.
    valueEntry.resized();
    valueEntry.repaint();
}

} // namespace onyx::widgets
