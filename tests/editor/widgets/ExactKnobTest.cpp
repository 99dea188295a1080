/*
 * Checks ExactKnob, a slider plus a value box and a caption bound to one parameter of a real
 * processor. The fixture builds knobs the way the views do and feeds the slider a clock read from
 * now, so wheel runs can be timed without waiting. The tests cover layout at several sizes, unit
 * text in both directions and resets to the parameter's own default. They check that drags, wheel
 * runs, keys, the box and accessibility each make one host gesture and end any open one first.
 * Locked knobs, fine drags and a real double-click on the box are covered too.
 */
#include "editor/Display.h"
#include "editor/WidgetTestSupport.h"

#include "editor/widgets/ExactKnob.h"
#include "editor/widgets/KnobSpecs.h"

#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"

#include "helpers/RealInput.h"

#include "kestrel7/ParameterFixture.h"
#include "kestrel7/ui/GestureModifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using kestrel7::test::mouseEventAt;
using kestrel7::test::notch;
using onyx::test::GestureCounter;
using onyx::widgets::ExactKnob;

namespace
{
// The extra modifiers are ORed in, so a gesture can carry the fine or reset key while the left
// button stays down.
juce::ModifierKeys leftButton (int extra = 0)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
}

// Knobs on a real processor's parameter tree, the way the views build them.
class ExactKnobTest : public ::testing::Test
{
protected:
    std::unique_ptr<ExactKnob> makeKnob (const char* id, double defaultValue = 0.0, bool compact = false)
    {
        // A linear grid with a 0.5 step and a 0.1 fine step. One up key moves the trim from 0 to
        // 0.5, and three wheel notches down on the box reach -1.5.
        kestrel7::ui::Feel feel;
        feel.gridKind = kestrel7::ui::Feel::linear;
        feel.step = 0.5;
        feel.fineStep = 0.1;
        auto knob = std::make_unique<ExactKnob> (processor.parameters, id, "OUTPUT", defaultValue, feel, compact);
        knob->setBounds (0, 0, 110, 140);
        // The slider reads time from now, so a test moves the clock forward by raising now instead
        // of waiting.
        knob->slider.setClock ([this] { return now; });
        return knob;
    }

    // The parameter stores a value from 0 to 1. Converting it back gives plain units such as dB,
    // the units the expectations use.
    float trimValue() const { return processor.parameters.getParameter (onyx::ids::trim)->convertFrom0to1 (processor.parameters.getParameter (onyx::ids::trim)->getValue()); }

    void setTrim (float plain)
    {
        auto* p = processor.parameters.getParameter (onyx::ids::trim);
        // Sets the value through the host path after converting it to 0..1, so a test can start
        // from a known trim.
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // A drag over the slider: press, a few moves up and to the right, release.
    static void drag (onyx::widgets::PrecisionSlider& s)
    {
        // Five moves of 8 px, each one up and to the right, end at (90, 10), where the release
        // happens.
        s.mouseDown (mouseEventAt (s, { 50.0f, 50.0f }, leftButton()));

        for (int i = 1; i <= 5; ++i)
            s.mouseDrag (mouseEventAt (s, { 50.0f + 8.0f * (float) i, 50.0f - 8.0f * (float) i }, leftButton()));

        s.mouseUp (mouseEventAt (s, { 90.0f, 10.0f }, juce::ModifierKeys()));
    }

    // TONE as the Channel view builds it, at 0 %.
    std::unique_ptr<ExactKnob> makeToneKnob()
    {
        const auto& spec = onyx::widgets::channelKnobSpecs()[0];
        auto knob = std::make_unique<ExactKnob> (processor.parameters, spec.parameterId, spec.label, spec.defaultValue,
                                                 spec.feel, spec.compact);
        knob->setBounds (0, 0, 110, 140);
        // The value is set synchronously, so it is 0 before any drag starts and every drag
        // measures from there.
        knob->slider.setValue (0.0, juce::sendNotificationSync);
        return knob;
    }

    // A drag straight up: a press, then one move of `pixels` per event, with the fine key held at
    // the events fineAt picks, then the release. The slider's value after each event.
    static std::vector<double> dragUp (onyx::widgets::PrecisionSlider& s, float pixels, int events,
                                       const std::function<bool (int)>& fineAt)
    {
        const auto fine = kestrel7::ui::getGestureModifiers().fineModifier;
        juce::Point<float> p (50.0f, 50.0f);
        s.mouseDown (mouseEventAt (s, p, leftButton()));
        std::vector<double> values;

        for (int i = 0; i < events; ++i)
        {
            p.y -= pixels;
            s.mouseDrag (mouseEventAt (s, p, leftButton (fineAt (i) ? fine : 0)));
            // A value is recorded after each move rather than after the release, so a test can see
            // every step.
            values.push_back (s.getValue());
        }

        s.mouseUp (mouseEventAt (s, p, juce::ModifierKeys()));
        return values;
    }

    // Members are built in declaration order, so the registry exists before the processor is
    // constructed with it.
    onyx::group::Registry registry;
    OnyxSummingAudioProcessor processor { registry };
    // The clock's starting value; the tests only ever add to it.
    juce::uint32 now = 5000;
};
} // namespace

TEST_F (ExactKnobTest, Geometry)
{
    struct Case
    {
        bool compact;
        int w, h;
        float scale;
        juce::Rectangle<int> box, slider, caption;
    };
    // In compact mode the 24 px box is centred vertically in 40 px, at y 8. On a 200 px knob the
    // box sits at the right edge and the slider takes the 128 px that remain. Outside compact mode
    // the scale is linear between 140 and 210 px. At 175 px, halfway between, the scale is 1.25,
    // giving a 19 px caption, a 28 px box and a 128 px slider (175 - 19 - 28).
    const Case cases[] = {
        // Compact: the box keeps its 72 px even when the knob is narrower, centred on it.
        { true, 60, 40, 1.0f, { -6, 8, 72, 24 }, { 0, 0, 0, 40 }, {} },
        { true, 200, 40, 1.0f, { 128, 8, 72, 24 }, { 0, 0, 128, 40 }, {} },
        // Up to 140 px high the design sizes; from 210 px 1.5 times them (22.5 rounds to 22).
        { false, 120, 100, 1.0f, { 10, 78, 100, 22 }, { 0, 15, 120, 63 }, { 0, 0, 120, 15 } },
        { false, 200, 280, 1.5f, { 25, 247, 150, 33 }, { 0, 22, 200, 225 }, { 0, 0, 200, 22 } },
        { false, 80, 175, 1.25f, { 0, 147, 80, 28 }, { 0, 19, 80, 128 }, { 0, 0, 80, 19 } },
        // Too short for caption and box: every height stops at 0.
        { false, 100, 20, 1.0f, { 0, 7, 100, 22 }, { 0, 15, 100, 0 }, { 0, 0, 100, 15 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + (c.compact ? " compact" : ""));
        auto knob = makeKnob (onyx::ids::trim, 0.0, c.compact);
        knob->setBounds (0, 0, c.w, c.h);
        EXPECT_FLOAT_EQ (knob->getScale(), c.scale);
        // The box is given the same scale as the knob around it.
        EXPECT_FLOAT_EQ (knob->valueEntry.scale, c.scale);
        EXPECT_EQ (knob->valueEntry.getBounds(), c.box);
        EXPECT_EQ (knob->slider.getBounds(), c.slider);
        EXPECT_EQ (knob->getLabelArea(), c.caption);
    }
}

TEST_F (ExactKnobTest, UnitsAndTexts)
{
    auto decibels = makeKnob (onyx::ids::trim);
    auto percent = makeKnob (onyx::ids::tone, 25.0);

    EXPECT_EQ (decibels->getUnit(), "dB");
    EXPECT_EQ (percent->getUnit(), "%");

    struct Case
    {
        ExactKnob* knob;
        float value;
        const char* text;
    };
    // Decibels show two decimals and percent shows one. Both +0.004 and -0.004 print 0.00 dB, with
    // no minus sign.
    const Case cases[] = {
        { decibels.get(), 0.004f, "0.00 dB" },
        { decibels.get(), -0.004f, "0.00 dB" },
        { decibels.get(), -3.25f, "-3.25 dB" },
        { decibels.get(), 12.0f, "12.00 dB" },
        { percent.get(), 50.0f, "50.0 %" },
        { percent.get(), 0.0f, "0.0 %" },
        // Not a number: the range's start, never "nan".
        { decibels.get(), std::numeric_limits<float>::quiet_NaN(), "-12.00 dB" },
        { percent.get(), std::numeric_limits<float>::infinity(), "0.0 %" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (c.knob->valueText (c.value), c.text);
        // The knob and its box format a value the same way, so the two texts never disagree.
        EXPECT_EQ (c.knob->valueEntry.valueToText (c.value), c.text);
    }

    // The unit may be typed or left out, in any case.
    EXPECT_EQ (decibels->valueEntry.textToValue ("-2.5 DB"), std::optional<float> (-2.5f));
    EXPECT_EQ (decibels->valueEntry.textToValue ("3"), std::optional<float> (3.0f));
    EXPECT_EQ (percent->valueEntry.textToValue ("40 %"), std::optional<float> (40.0f));
    // A unit that belongs to another kind of parameter makes the text invalid instead of being
    // ignored.
    EXPECT_FALSE (decibels->valueEntry.textToValue ("3 %").has_value());
}

TEST_F (ExactKnobTest, DoubleClickAndResetClickGoToTheParametersOwnDefault)
{
    // Built with a default that differs from the parameter's 0 dB.
    auto knob = makeKnob (onyx::ids::trim, 7.0);
    auto& s = knob->slider;

    // Starting from -5 makes the return to 0 visible, rather than to the 7 the knob was built
    // with.
    setTrim (-5.0f);
    s.mouseDoubleClick (mouseEventAt (s, { 50.0f, 50.0f }, leftButton(), juce::Time (2000000), 2));
    EXPECT_FLOAT_EQ (trimValue(), 0.0f);

    // With the reset key, the slider returns to the default across a press and a release, and the
    // box returns to it on the press alone.
    const auto reset = kestrel7::ui::getGestureModifiers().resetModifier;
    setTrim (4.0f);
    s.mouseDown (mouseEventAt (s, { 50.0f, 50.0f }, leftButton (reset)));
    s.mouseUp (mouseEventAt (s, { 50.0f, 50.0f }, juce::ModifierKeys()));
    EXPECT_FLOAT_EQ (trimValue(), 0.0f);

    setTrim (-3.0f);
    auto& box = knob->valueEntry;
    box.mouseDown (mouseEventAt (box, { 10.0f, 10.0f }, leftButton (reset)));
    EXPECT_FLOAT_EQ (trimValue(), 0.0f);
}

TEST_F (ExactKnobTest, ADragFirstEndsTheBoxsWheelGestureAndCancelsItsEdit)
{
    auto knob = makeKnob (onyx::ids::trim);
    // The counter records the parameter's host events as the strings begin, value and end.
    GestureCounter host (*knob->parameter);
    int editStarts = 0;
    knob->onEditStart = [&editStarts] { ++editStarts; };
    auto& box = knob->valueEntry;
    auto& s = knob->slider;
    // The box's coalescer gets the same clock, so its idle checks run on now.
    box.getCoalescer().setClock ([this] { return now; });

    // A wheel run on the box is still open when the drag starts: it ends before the drag begins.
    box.mouseWheelMove (mouseEventAt (box, { 10.0f, 10.0f }, {}), notch (1.0f));
    ASSERT_TRUE (box.getCoalescer().isGestureOpen());
    // The list is cleared after the wheel, so the first recorded event is what the press does.
    host.events.clear();
    editStarts = 0;
    s.mouseDown (mouseEventAt (s, { 50.0f, 50.0f }, leftButton()));
    EXPECT_FALSE (box.getCoalescer().isGestureOpen());
    EXPECT_EQ (editStarts, 1);
    ASSERT_FALSE (host.events.empty());
    // The wheel's gesture ends before the drag's gesture begins, so the host never sees two
    // gestures open at once.
    EXPECT_EQ (host.events.front(), "end");
    EXPECT_EQ (host.count ("begin"), 1);
    s.mouseDrag (mouseEventAt (s, { 70.0f, 30.0f }, leftButton()));
    s.mouseUp (mouseEventAt (s, { 70.0f, 30.0f }, {}));
    // Two ends are expected: one for the wheel run and one for the drag.
    EXPECT_EQ (host.count ("end"), 2);

    // The box's editor is open with typed text: the drag closes it and the text is dropped.
    setTrim (0.0f);
    box.beginEditing();
    ASSERT_TRUE (box.isEditing());
    box.getEditor().setText ("9", false);
    s.mouseDown (mouseEventAt (s, { 50.0f, 50.0f }, leftButton()));
    EXPECT_FALSE (box.isEditing());
    s.mouseUp (mouseEventAt (s, { 50.0f, 50.0f }, {}));
    // The typed 9 is dropped and is not committed when the editor closes.
    EXPECT_NE (trimValue(), 9.0f);
}

TEST_F (ExactKnobTest, AValueSetByAssistiveTechnologyIsAnEditLikeAnyOther)
{
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // The slider has an accessibility handler only inside a window.
    auto knob = makeKnob (onyx::ids::trim);
    // Adding the knob to the desktop makes it a window, which the slider needs before it has an
    // accessibility handler.
    knob->addToDesktop (0);
    auto* handler = knob->slider.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    GestureCounter host (*knob->parameter);
    int editStarts = 0;
    knob->onEditStart = [&editStarts] { ++editStarts; };
    auto& box = knob->valueEntry;
    box.getCoalescer().setClock ([this] { return now; });

    // A wheel run of the box is open: it ends before the set begins its own gesture.
    box.mouseWheelMove (mouseEventAt (box, { 10.0f, 10.0f }, {}), notch (1.0f));
    ASSERT_TRUE (box.getCoalescer().isGestureOpen());
    editStarts = 0;
    value->setValue (4.0);
    EXPECT_FALSE (box.getCoalescer().isGestureOpen());
    // The first begin, value and end are the wheel notch and its closing. The second three are the
    // set's own gesture.
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value", "end", "begin", "value", "end" }));
    EXPECT_EQ (editStarts, 1);
    EXPECT_FLOAT_EQ (trimValue(), 4.0f);

    // A locked knob takes neither a number nor a text.
    host.events.clear();
    // A predicate that returns false locks the knob.
    knob->setEditPredicate ([] { return false; });
    value->setValue (-6.0);
    value->setValueAsString ("-5 dB");
    EXPECT_FLOAT_EQ (trimValue(), 4.0f);
    EXPECT_TRUE (host.events.empty());
    // The handler still reports the value that stood before, which is 4.
    EXPECT_DOUBLE_EQ (value->getCurrentValue(), 4.0);
}

TEST_F (ExactKnobTest, OpeningTheBoxEndsARunningDragFirst)
{
    auto knob = makeKnob (onyx::ids::trim);
    GestureCounter host (*knob->parameter);
    auto& s = knob->slider;

    s.mouseDown (mouseEventAt (s, { 50.0f, 50.0f }, leftButton()));
    s.mouseDrag (mouseEventAt (s, { 60.0f, 40.0f }, leftButton()));
    ASSERT_TRUE (s.isDragging());
    // The drag has begun its host gesture before the box opens.
    ASSERT_EQ (host.count ("begin"), 1);

    knob->valueEntry.beginEditing();
    EXPECT_FALSE (s.isDragging());
    EXPECT_EQ (host.count ("end"), 1);
    EXPECT_TRUE (knob->valueEntry.isEditing());

    // The drag's own release later changes nothing more.
    s.mouseUp (mouseEventAt (s, { 60.0f, 40.0f }, {}));
    // The gesture is already closed, so the release adds no second end.
    EXPECT_EQ (host.count ("end"), 1);
}

TEST_F (ExactKnobTest, ALockedKnobChangesNothingAndLetsOtherKeysPass)
{
    // Counts the wheel events that reach the parent, to show that a locked knob keeps them.
    struct WheelCounter : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    } parent;

    auto knob = makeKnob (onyx::ids::trim);
    parent.addAndMakeVisible (*knob);
    setTrim (2.0f);
    GestureCounter host (*knob->parameter);
    knob->setEditPredicate ([] { return false; });
    auto& s = knob->slider;

    // Each input below would edit an unlocked knob.
    drag (s);
    s.mouseDoubleClick (mouseEventAt (s, { 50.0f, 50.0f }, leftButton(), juce::Time (2000000), 2));
    s.mouseWheelMove (mouseEventAt (s, { 50.0f, 50.0f }, {}), notch (1.0f));
    // Stepping keys return true even on a locked knob, so they do not travel on to other
    // components.
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::upKey))) << "a stepping key is swallowed";
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
    knob->valueEntry.mouseWheelMove (mouseEventAt (knob->valueEntry, { 5.0f, 5.0f }, {}), notch (1.0f));
    knob->valueEntry.beginEditing();

    EXPECT_FLOAT_EQ (trimValue(), 2.0f);
    EXPECT_TRUE (host.events.empty());
    EXPECT_FALSE (s.isDragging());
    EXPECT_FALSE (knob->valueEntry.isEditing());
    EXPECT_EQ (parent.wheels, 0) << "the wheel over a locked knob does not scroll its parent";

    // Tab, letters and shortcuts are not the knob's.
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_FALSE (s.keyPressed (juce::KeyPress ('s')));
    EXPECT_FALSE (s.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z')));
    // Up with ctrl held is not a stepping key here, so it passes on like the others.
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0)));
}

TEST_F (ExactKnobTest, OnlyTheSteppingKeysSettleTheBoxAndStartAnEdit)
{
    // On a Channel's OUTPUT the edit start takes the trim back from a remote gesture, so a key
    // that does not change the value must not run it.
    auto knob = makeKnob (onyx::ids::trim);
    int editStarts = 0;
    knob->onEditStart = [&editStarts] { ++editStarts; };
    // The box is opened first. The edit-start count is cleared afterwards, so only the keys are
    // counted.
    knob->valueEntry.beginEditing();
    editStarts = 0;
    auto& s = knob->slider;

    const juce::KeyPress passing[] = { juce::KeyPress ('s'), juce::KeyPress (juce::KeyPress::tabKey),
                                       juce::KeyPress (juce::KeyPress::returnKey),
                                       juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::altModifier, 0) };

    for (const auto& key : passing)
    {
        SCOPED_TRACE (key.getTextDescription());
        EXPECT_FALSE (s.keyPressed (key));
    }

    // None of the passing keys changed the value, so none of them started an edit or closed the
    // box.
    EXPECT_EQ (editStarts, 0);
    EXPECT_TRUE (knob->valueEntry.isEditing());

    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_GE (editStarts, 1);
    EXPECT_FALSE (knob->valueEntry.isEditing());
    // One 0.5 step up from 0.
    EXPECT_FLOAT_EQ (trimValue(), 0.5f);
    s.endStepGesture();
}

TEST_F (ExactKnobTest, OneHostGesturePerDragAndPerWheelRun)
{
    auto knob = makeKnob (onyx::ids::trim);
    GestureCounter host (*knob->parameter);
    auto& s = knob->slider;

    drag (s);
    // A single begin and end around many values shows the whole drag is one gesture.
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
    EXPECT_GT (host.count ("value"), 1);
    // The drag moves upward, so the trim rises.
    EXPECT_GT (trimValue(), 0.0f);

    host.events.clear();

    for (int i = 0; i < 4; ++i)
    {
        now += 100;
        // Four notches 100 ms apart, with the timer checking after each one. A 100 ms gap keeps
        // the run open.
        s.mouseWheelMove (mouseEventAt (s, { 50.0f, 50.0f }, {}, juce::Time (3000000 + 100 * i)), notch (1.0f));
        s.timerCallback();
    }

    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 0);
    // 400 ms without a notch lets the timer close the run, which carries one value per notch.
    now += 400;
    s.timerCallback();
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
    EXPECT_EQ (host.count ("value"), 4);
}

TEST_F (ExactKnobTest, ADragEndsFromOutsideOnAbandonFocusLossAndHiding)
{
    auto knob = makeKnob (onyx::ids::trim);
    GestureCounter host (*knob->parameter);
    auto& s = knob->slider;
    knob->setVisible (true);

    // Each of these outside events must close a drag in progress: abandoning the edit, losing
    // focus or being hidden.
    const std::function<void()> enders[] = {
        [&] { knob->abandonEdit(); },
        [&] { s.focusLost (juce::Component::focusChangedDirectly); },
        [&] { s.setVisible (false); },
    };

    for (const auto& end : enders)
    {
        // The slider is made visible again because the hiding case leaves it hidden.
        s.setVisible (true);
        host.events.clear();
        s.mouseDown (mouseEventAt (s, { 50.0f, 50.0f }, leftButton()));
        s.mouseDrag (mouseEventAt (s, { 60.0f, 40.0f }, leftButton()));
        end();
        EXPECT_FALSE (s.isDragging());
        EXPECT_EQ (host.count ("begin"), 1);
        EXPECT_EQ (host.count ("end"), 1);
    }
}

TEST_F (ExactKnobTest, TheKnobsOfBothViewsResetToTheirParametersDefaults)
{
    // The spec's default, its reset value and the knob built from it must all equal the
    // parameter's own default in plain units.
    const auto check = [this] (const onyx::widgets::KnobSpec& spec) {
        SCOPED_TRACE (spec.label);
        auto* p = processor.parameters.getParameter (spec.parameterId);
        ASSERT_NE (p, nullptr);
        const auto parameterDefault = p->convertFrom0to1 (p->getDefaultValue());
        EXPECT_FLOAT_EQ ((float) spec.defaultValue, parameterDefault);
        EXPECT_FLOAT_EQ ((float) spec.feel.resetValue, parameterDefault);

        ExactKnob knob (processor.parameters, spec.parameterId, spec.label, spec.defaultValue, spec.feel, spec.compact);
        EXPECT_FLOAT_EQ ((float) knob.slider.getDoubleClickReturnValue(), parameterDefault);
        EXPECT_FLOAT_EQ ((float) knob.slider.getFeel().resetValue, parameterDefault);
        // A range that starts below zero marks a decibel parameter; every other parameter shows
        // percent.
        EXPECT_EQ (knob.getUnit(), p->getNormalisableRange().start < 0.0f ? "dB" : "%");
    };

    for (const auto& spec : onyx::widgets::channelKnobSpecs())
        check (spec);

    for (const auto& spec : onyx::widgets::busKnobSpecs())
        check (spec);
}

TEST_F (ExactKnobTest, AWheelRunOnTheBoxIsOneHostGestureToo)
{
    auto knob = makeKnob (onyx::ids::trim);
    GestureCounter host (*knob->parameter);
    auto& box = knob->valueEntry;
    box.getCoalescer().setClock ([this] { return now; });

    for (int i = 0; i < 3; ++i)
    {
        now += 100;
        // Three notches down at a 0.5 step take the trim from 0 to -1.5. They stay one gesture
        // because each gap is only 100 ms.
        box.mouseWheelMove (mouseEventAt (box, { 10.0f, 10.0f }, {}, juce::Time (4000000 + 100 * i)), notch (-1.0f));
        box.getCoalescer().checkIdle();
    }

    // After 400 ms idle, checkIdle ends the run.
    now += 400;
    box.getCoalescer().checkIdle();
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
    EXPECT_FLOAT_EQ (trimValue(), -1.5f);
}

TEST_F (ExactKnobTest, AnEditStartThatDeletesTheKnobStopsTheEditThere)
{
    // The counter watches the parameter directly rather than knob->parameter, and it is declared
    // first so it outlives the knob that the callback deletes.
    GestureCounter host (*processor.parameters.getParameter (onyx::ids::trim));
    auto knob = makeKnob (onyx::ids::trim);
    // The slider is held by a raw pointer taken before the press, because the unique_ptr is empty
    // once the callback runs.
    auto* slider = &knob->slider;
    knob->onEditStart = [&knob] { knob.reset(); };

    slider->mouseDown (mouseEventAt (*slider, { 50.0f, 50.0f }, leftButton()));
    // The knob is gone, yet any gesture the press began must still have been closed.
    EXPECT_EQ (knob, nullptr);
    EXPECT_EQ (host.count ("begin"), host.count ("end")) << "no host gesture left open";

    knob = makeKnob (onyx::ids::trim);
    slider = &knob->slider;
    knob->onEditStart = [&knob] { knob.reset(); };
    EXPECT_TRUE (slider->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (knob, nullptr);
    EXPECT_EQ (host.count ("begin"), host.count ("end"));
    // The key's step would have given 0.5, so a value still at 0 shows the edit stopped where the
    // knob was deleted.
    EXPECT_FLOAT_EQ (trimValue(), 0.0f);
}

TEST_F (ExactKnobTest, FineDragMovesATenthOfTheSameDragAtAnySpeed)
{
    // Moves per event and how far the drag goes without the fine key: a slow hand's moves sit at
    // the velocity drag's floor, a fast hand's well above it.
    struct Case
    {
        float pixels;
        int events;
        double ordinaryPercent;
    };
    // Three cases: 100 events of 1 px, 100 events of 5 px, and 20 events of 20 px. Each row pins
    // how far an ordinary drag of that kind moves from 0, within 0.05 %.
    const Case cases[] = {
        { 1.0f, 100, 20.9 },
        { 5.0f, 100, 40.9 },
        { 20.0f, 20, 34.7 },
    };
    const auto ratio = onyx::widgets::channelKnobSpecs()[0].feel.fineDragRatio;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pixels) + " px per event");
        // moved[0] holds the ordinary drag's end value and moved[1] the fine drag's, each measured
        // on a fresh knob at 0.
        double moved[2] {};

        for (const auto fine : { false, true })
        {
            auto knob = makeToneKnob();
            moved[fine ? 1 : 0] = dragUp (knob->slider, c.pixels, c.events, [fine] (int) { return fine; }).back();
        }

        EXPECT_NEAR (moved[0], c.ordinaryPercent, 0.05) << "an ordinary drag moves as it always has";
        // The fine drag must move within 20 % of fineDragRatio times the ordinary distance, for
        // slow and fast hands alike.
        EXPECT_NEAR (moved[1] / moved[0], ratio, 0.2 * ratio) << "fine moved " << moved[1] << " % against " << moved[0];
    }
}

TEST_F (ExactKnobTest, PressingOrReleasingTheFineKeyMidDragNeverJumps)
{
    // One drag of 60 moves of 5 px; the fine key is held for the middle 20.
    auto knob = makeToneKnob();
    GestureCounter host (*knob->parameter);
    const auto values = dragUp (knob->slider, 5.0f, 60, [] (int i) { return i >= 20 && i < 40; });
    const auto ratio = onyx::widgets::channelKnobSpecs()[0].feel.fineDragRatio;
    const auto interval = knob->slider.getInterval();

    // before covers events 0 to 19 starting from 0, during covers events 20 to 39 with the fine
    // key held, and after covers events 40 to 59 without it.
    const auto before = values[19];
    const auto during = values[39] - values[19];
    const auto after = values[59] - values[39];
    ASSERT_GT (before, 1.0);
    EXPECT_NEAR (during / before, ratio, 0.2 * ratio) << "fine moved " << during << " % against " << before;
    // Once the fine key is released, the next 20 events move as far as the first 20, within one
    // interval.
    EXPECT_NEAR (after, before, interval) << "the ordinary pace comes back at once";

    // Every event moves on from where the last one left the value: never back, never further
    // than an ordinary event of the same size (one interval of rounding aside).
    const auto ordinaryStep = before / 20.0;

    for (size_t i = 1; i < values.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_GE (values[i] - values[i - 1], 0.0);
        EXPECT_LE (values[i] - values[i - 1], ordinaryStep + interval);
    }

    // The whole drag is one gesture, however the fine key changes during it.
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
}

TEST_F (ExactKnobTest, ARealDoubleClickOnTheBoxSelectsItsTextSoTypingReplacesIt)
{
    using onyx::test::RealInput;
    RealInput input;

    if (! input.isAvailable() || ! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display with XTest (run under xvfb-run)";

    struct DoubleClicks : juce::MouseListener
    {
        void mouseDoubleClick (const juce::MouseEvent&) override { ++count; }
        int count = 0;
    } doubleClicks;

    // TONE at its default, alone in a window of its own.
    auto knob = makeToneKnob();
    knob->slider.setValue (25.0, juce::sendNotificationSync);
    knob->setTopLeftPosition (200, 200);
    knob->addToDesktop (0);
    knob->setVisible (true);
    knob->toFront (true);
    // Waits until the window shows, has a peer and holds focus, so the real clicks and keys reach
    // it.
    ASSERT_TRUE (RealInput::pumpUntil ([&] { return knob->isShowing() && knob->getPeer() != nullptr && knob->getPeer()->isFocused(); }));

    auto& box = knob->valueEntry;
    ASSERT_EQ (box.valueToText (box.getDisplayedValue()), "25.0 %");

    // Double-clicked to the right of the text, where the framework would leave the caret after it.
    box.addMouseListener (&doubleClicks, true);
    // The point is 12 px inside the box's right edge, at its vertical centre.
    const auto afterText = box.getScreenBounds().getCentre().withX (box.getScreenBounds().getRight() - 12);
    // Two real clicks at the same point make the double-click.
    input.clickAt (afterText);
    input.clickAt (afterText);
    ASSERT_TRUE (RealInput::pumpUntil ([&] { return doubleClicks.count > 0; })) << "the double-click arrives";
    // The listener is removed before typing, so only the double-click is counted.
    box.removeMouseListener (&doubleClicks);
    ASSERT_TRUE (box.isEditing());
    // The whole text is selected, so typing replaces it.
    EXPECT_EQ (box.getEditor().getHighlightedText(), juce::String ("25.0 %"));

    for (const auto key : { 0x34ul, 0x30ul, 0xff0dul }) // 4, 0, Return
        input.pressKey (key);

    // The wait ends on either outcome, so a refused entry is reported with its text below instead
    // of only timing out.
    EXPECT_TRUE (RealInput::pumpUntil ([&] { return ! box.isEditing() || box.isInvalid(); }));
    EXPECT_FALSE (box.isEditing()) << "refused: " << box.getEditor().getText();
    // A value of 40 shows the typed digits replaced "25.0 %" instead of being added to it.
    EXPECT_FLOAT_EQ (knob->parameter->convertFrom0to1 (knob->parameter->getValue()), 40.0f);

    // The knob is taken off the desktop before it is destroyed.
    knob->removeFromDesktop();
}
