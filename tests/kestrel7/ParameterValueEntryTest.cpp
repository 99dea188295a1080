/*
 * Drives a ParameterValueEntry on the fixture's -12..12 dB trim and checks, through the
 * HostRecorder, exactly which begin, value and end calls a host would see. Typed text goes through
 * beginEditing, the editor's text and commitEdit. That either sets the parameter in one gesture or
 * keeps the editor open with a refusal message. Wheel notches, arrow keys and reset clicks go
 * through the entry's coalescer. Its gestures end on mouse exit, when checkIdle finds enough quiet
 * time, or when editing begins. The fixture replaces the coalescer's clock with a counter, so idle
 * time passes only when a test advances it.
 */
#include "ParameterFixture.h"
#include "Rendering.h"

#include "kestrel7/ui/GestureModifiers.h"
#include "kestrel7/ui/ParameterValueEntry.h"

#include "helpers/MessagePump.h"

#include <gtest/gtest.h>

using kestrel7::test::mouseEventAt;
using kestrel7::test::notch;
using kestrel7::test::ParameterHolder;
using kestrel7::ui::ParameterValueEntry;

namespace
{
// An entry on the -12..12 dB trim, 80 by 40, with the host recording.
class ParameterValueEntryTest : public ::testing::Test
{
protected:
    ParameterValueEntryTest()
    {
        entry.setBounds (0, 0, 80, 40);
        // The coalescer reads time from the fixture's now, starting at 5000, so checkIdle sees
        // only the time a test adds, as the arrow-key test does with now += 400.
        entry.getCoalescer().setClock ([this] { return now; });
    }

    // Opens the editor, types a text and commits with Return.
    bool type (const juce::String& text)
    {
        entry.beginEditing();
        // Passing true sends the change notification as real typing would. commitEdit returns
        // false and leaves the editor open when it refuses the text.
        entry.getEditor().setText (text, true);
        return entry.commitEdit();
    }

    float trimDb() const { return holder.trim->get(); }

    // The order matters because members are built in declaration order and destroyed in reverse.
    // The recorder and the entry both refer to the holder's parameters, so the holder comes first.
    // The recorder listens before the entry can send anything and stops listening only after the
    // entry is gone.
    ParameterHolder holder;
    kestrel7::test::HostRecorder host { holder };
    ParameterValueEntry entry { *holder.trim, "Trim" };
    juce::uint32 now = 5000;
};

// Both ends are written the way the trim's string function formats values: two decimals followed
// by " dB".
const juce::String rangeMessage { "Invalid value. Enter -12.00 dB to 12.00 dB" };
} // namespace

TEST_F (ParameterValueEntryTest, AcceptsValuesUpToTheRangeEndAsOneGesture)
{
    EXPECT_TRUE (type ("12"));
    EXPECT_FALSE (entry.isEditing());
    EXPECT_EQ (host.kinds(), "begin value end");
    EXPECT_FLOAT_EQ (trimDb(), 12.0f);
    EXPECT_FLOAT_EQ (entry.getDisplayedValue(), 12.0f);

    host.events.clear();
    // -3.254 lands on -3.25 because the range has 0.01 dB steps; the check allows 1e-4 of float
    // error.
    EXPECT_TRUE (type ("-3.254")); // snapped to the parameter's 0.01 dB steps
    EXPECT_EQ (host.kinds(), "begin value end");
    EXPECT_NEAR (trimDb(), -3.25f, 1e-4f);
}

TEST_F (ParameterValueEntryTest, RefusesValuesOutsideTheRangeAndSaysWhy)
{
    // 12.004 is refused even though the 0.01 steps would round it to 12.00, so the range is
    // checked on the typed value. "nan" and "loud" fail to parse but get the same message.
    for (const auto* text : { "12.004", "-12.01", "nan", "loud" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (type (text));
        EXPECT_TRUE (entry.isEditing());
        EXPECT_TRUE (entry.isInvalid());
        EXPECT_EQ (entry.getEditor().getText(), text);
        EXPECT_EQ (entry.getEditor().getTooltip(), rangeMessage);
        EXPECT_EQ (entry.getDescription(), rangeMessage);
        entry.cancelEdit();
    }

    // cancelEdit clears the refusal: the description empties, the tooltip goes back to the
    // parameter's name, and the host hears nothing.
    EXPECT_TRUE (host.events.empty());
    EXPECT_FLOAT_EQ (trimDb(), 0.0f);
    EXPECT_TRUE (entry.getDescription().isEmpty());
    EXPECT_EQ (entry.getEditor().getTooltip(), "Trim");
}

TEST_F (ParameterValueEntryTest, TypingAfterARefusalClearsIt)
{
    EXPECT_FALSE (type ("13"));
    // Passing false skips the notification, so onTextChange is called by hand to run the handler
    // that clears the refusal.
    entry.getEditor().setText ("11", false);
    entry.getEditor().onTextChange(); // the editor reports its change asynchronously
    EXPECT_FALSE (entry.isInvalid());
    EXPECT_TRUE (entry.getDescription().isEmpty());
    EXPECT_TRUE (entry.commitEdit());
    EXPECT_FLOAT_EQ (trimDb(), 11.0f);
}

TEST_F (ParameterValueEntryTest, UnchangedTextOrTheHeldValueSendsNoGesture)
{
    entry.beginEditing();
    ASSERT_TRUE (entry.isEditing());
    EXPECT_EQ (entry.getEditor().getText(), "0.00 dB");
    // Committing the untouched "0.00 dB" and then typing "0", which equals the held value, both
    // succeed and close the editor without a gesture.
    EXPECT_TRUE (entry.commitEdit());
    EXPECT_FALSE (entry.isEditing());

    EXPECT_TRUE (type ("0"));
    EXPECT_TRUE (host.events.empty());
}

TEST_F (ParameterValueEntryTest, ATypedValueReachesTheParameterEvenWhenTheDisplayIsStale)
{
    // Automation moved the parameter and the display has not caught up: typing the displayed
    // value must still set it.
    ParameterHolder::setSilently (*holder.trim, 5.0f);
    // setSilently skips host notification, so the display still shows 0 while the parameter is 5.
    // The entry must compare the typed 0 with the parameter, not with the display.
    ASSERT_FLOAT_EQ (entry.getDisplayedValue(), 0.0f);

    EXPECT_TRUE (type ("0"));
    EXPECT_EQ (host.kinds(), "begin value end");
    EXPECT_FLOAT_EQ (trimDb(), 0.0f);
}

TEST_F (ParameterValueEntryTest, LosingFocusCommitsAGoodValueAndDropsARefusedOne)
{
    entry.beginEditing();
    entry.getEditor().setText ("99", true);
    // On focus loss a refused value is dropped quietly: the editor closes, no refusal stays shown,
    // and the trim keeps 0.
    entry.getEditor().onFocusLost();
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FALSE (entry.isInvalid());
    EXPECT_TRUE (host.events.empty());
    EXPECT_FLOAT_EQ (trimDb(), 0.0f);

    entry.beginEditing();
    entry.getEditor().setText ("4", true);
    entry.getEditor().onFocusLost();
    EXPECT_EQ (host.kinds(), "begin value end");
    EXPECT_FLOAT_EQ (trimDb(), 4.0f);
}

TEST_F (ParameterValueEntryTest, AResetClickIsOneGestureToTheParametersDefault)
{
    ParameterHolder::setSilently (*holder.trim, 5.0f);
    entry.feel.resetValue = 3.0; // not used: a reset goes to the parameter's default
    entry.beginEditing();
    entry.getEditor().setText ("7", true);

    const auto reset = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                           | kestrel7::ui::getGestureModifiers().resetModifier);
    // The reset click throws away the half-typed "7", closes the editor and moves the trim from 5
    // to its default 0 in one begin, value, end.
    entry.mouseDown (mouseEventAt (entry, { 10.0f, 10.0f }, reset));

    EXPECT_FALSE (entry.isEditing());
    EXPECT_EQ (host.kinds(), "begin value end");
    EXPECT_FLOAT_EQ (trimDb(), 0.0f);

    // A plain click opens the editor instead.
    entry.mouseDown (mouseEventAt (entry, { 10.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_TRUE (entry.isEditing());
    // The events are still only the reset's three; opening the editor sends nothing.
    EXPECT_EQ (host.kinds(), "begin value end");
}

TEST_F (ParameterValueEntryTest, WheelNotchesShareOneGestureThatEndsWhenTheMouseLeaves)
{
    entry.mouseWheelMove (mouseEventAt (entry, { 10.0f, 10.0f }, {}, juce::Time (1000)), notch (1.0f));
    entry.mouseWheelMove (mouseEventAt (entry, { 10.0f, 10.0f }, {}, juce::Time (1100)), notch (1.0f));
    // Notches 100 apart share one gesture, which stays open until mouseExit closes it. Each notch
    // moves 1.2 dB, so two notches give 2.4.
    EXPECT_EQ (host.kinds(), "begin value value");

    entry.mouseExit (mouseEventAt (entry, { 90.0f, 10.0f }, {}));
    EXPECT_EQ (host.kinds(), "begin value value end");
    EXPECT_NEAR (trimDb(), 2.4f, 1e-4f);
}

TEST_F (ParameterValueEntryTest, ArrowKeysStepAndOtherModifiersPassThrough)
{
    EXPECT_TRUE (entry.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (entry.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (entry.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (entry.keyPressed (juce::KeyPress ('a')));

    now += 400;
    entry.getCoalescer().checkIdle();
    // The up key adds 1.2 and Shift with the left key subtracts 0.24, giving 0.96. Ctrl+up and a
    // plain letter return false so they pass on. Adding 400 with no input lets checkIdle end the
    // shared gesture.
    EXPECT_EQ (host.kinds(), "begin value value end");
    EXPECT_NEAR (trimDb(), 1.2f - 0.24f, 1e-4f);
}

TEST_F (ParameterValueEntryTest, DisablingWhileEditingClosesTheEditorAndEndsTheWheelGesture)
{
    entry.mouseWheelMove (mouseEventAt (entry, { 10.0f, 10.0f }, {}, juce::Time (1000)), notch (-1.0f));
    entry.beginEditing();
    ASSERT_TRUE (entry.isEditing());
    EXPECT_EQ (host.kinds(), "begin value end"); // opening the editor ends the wheel run

    entry.mouseWheelMove (mouseEventAt (entry, { 10.0f, 10.0f }, {}, juce::Time (1200)), notch (-1.0f));
    EXPECT_EQ (host.kinds(), "begin value end"); // no wheel while editing

    entry.setEnabled (false);
    // Disabling closes the editor and leaves no coalescer gesture open, so the host is not left
    // with a begin that has no end.
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FALSE (entry.getCoalescer().isGestureOpen());
}

TEST_F (ParameterValueEntryTest, AllowInteractionBlocksEveryUserAction)
{
    entry.allowInteraction = [] { return false; };
    entry.beginEditing();
    entry.mouseWheelMove (mouseEventAt (entry, { 10.0f, 10.0f }, {}, juce::Time (1000)), notch (1.0f));
    entry.keyPressed (juce::KeyPress (juce::KeyPress::upKey));

    // With allowInteraction returning false, editing, the wheel and the keys all do nothing, not
    // even a begin.
    EXPECT_FALSE (entry.isEditing());
    EXPECT_TRUE (host.events.empty());
}

TEST_F (ParameterValueEntryTest, DrawsTheRefusalMarkerAndRedBorder)
{
    const auto before = kestrel7::test::renderComponent (entry);
    EXPECT_FALSE (type ("20"));
    const auto after = kestrel7::test::renderComponent (entry);

    // The border's left edge turns red.
    const auto edge = after.getPixelAt (0, 20);
    // Column 0 at half height is on the border. Once refused, it is clearly red, with red more
    // than 60 above green; before, its red was under 150.
    EXPECT_GT (edge.getRed(), edge.getGreen() + 60);
    EXPECT_LT (before.getPixelAt (0, 20).getRed(), 150);
}

TEST_F (ParameterValueEntryTest, ADoubleClickLeavesAllTheTextSelectedSoTypingReplacesIt)
{
    // The first click opens the editor over the box; the second lands on the editor, after the
    // text (the framework's double-click would pick the word there, or only place the caret).
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> afterText (72.0f, 20.0f);
    entry.mouseDown (mouseEventAt (entry, afterText, left, juce::Time (1000000), 1));
    entry.mouseUp (mouseEventAt (entry, afterText, {}, juce::Time (1000000), 1));
    ASSERT_TRUE (entry.isEditing());

    auto& editor = entry.getEditor();
    // The second click is moved into the editor's own coordinates and must fall inside the editor,
    // so it really reaches the editor rather than the entry.
    const auto onEditor = afterText - editor.getPosition().toFloat();
    ASSERT_TRUE (editor.getLocalBounds().toFloat().contains (onEditor));
    // This click comes 150 after the first, with a click count of 2, the way the framework reports
    // a double-click.
    editor.mouseDown (mouseEventAt (editor, onEditor, left, juce::Time (1000150), 2));
    editor.mouseUp (mouseEventAt (editor, onEditor, {}, juce::Time (1000150), 2));
    editor.mouseDoubleClick (mouseEventAt (editor, onEditor, {}, juce::Time (1000150), 2));

    // Because the whole text is selected, the typed 4 replaces the old value instead of being
    // inserted into it.
    EXPECT_EQ (editor.getHighlightedText(), editor.getText());

    editor.keyPressed (juce::KeyPress ('4', 0, '4'));
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    onyx::test::dispatchPendingMessages(); // the editor hands Return on through a message
    // Without pumping the messages, the editor would still be open here.
    EXPECT_FALSE (entry.isEditing()) << "refused: " << editor.getText();
    EXPECT_FLOAT_EQ (trimDb(), 4.0f);
    EXPECT_EQ (host.kinds(), "begin value end");
}
