/*
 * Drives a FeelSlider attached to the trim parameter with key presses, wheel notches and mouse
 * events. Each test checks the begin/value/end sequence that the HostRecorder sees, and the value
 * the parameter ends on. The slider's clock lambda returns the fixture's now, so tickAt moves time
 * and also runs the step timer by hand; a run of arrow or wheel steps stays one gesture until a
 * tick finds it idle long enough. A mouse press ends an open step run before it opens its own
 * gesture. The last test checks that destroying the slider ends a run that is still open.
 */
#include "ParameterFixture.h"

#include "kestrel7/ui/FeelSlider.h"
#include "kestrel7/ui/GestureModifiers.h"

#include <gtest/gtest.h>

#include <memory>

using kestrel7::test::mouseEventAt;
using kestrel7::test::notch;
using kestrel7::test::ParameterHolder;
using kestrel7::ui::FeelSlider;

namespace
{
// A horizontal feel slider attached to the -12..12 dB trim, as a product knob would be.
class FeelSliderTest : public ::testing::Test
{
protected:
    // A default Feel is the proportional grid with a 0.05 step, so over the 24 dB range a plain
    // step is 0.05 × 24 = 1.2 dB. The fine step is 0.01 × 24 = 0.24 dB; these are the numbers the
    // tests below expect.
    FeelSliderTest()
    {
        // 300 px wide, so the presses at x = 0, 100 to 200 and 250 all land on the track.
        slider.setBounds (0, 0, 300, 24);
        // The slider reads time only through this lambda, so tests decide when the step gesture
        // times out by setting now, not by waiting.
        slider.setClock ([this] { return now; });
        slider.setFeel ({});
        // Counts onInteraction calls; the first test expects one call for a whole run of two arrow
        // steps.
        slider.onInteraction = [this] { ++interactions; };
    }

    // Moves the clock and runs one tick of the step timer.
    void tickAt (juce::uint32 t)
    {
        now = t;
        slider.timerCallback();
    }

    // The left-button state plus any extra modifier flags, the way a press or drag carries them.
    static juce::ModifierKeys left (int extra = 0)
    {
        return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
    }

    // Declared before host and attachment, which both refer to holder.trim; members are
    // initialised in declaration order, so this order has to stay.
    ParameterHolder holder;
    kestrel7::test::HostRecorder host { holder };
    FeelSlider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::SliderParameterAttachment attachment { *holder.trim, slider };
    juce::uint32 now = 1000;
    int interactions = 0;
};
} // namespace

TEST_F (FeelSliderTest, ArrowStepsShareOneGestureThatEndsAfterTheIdleTime)
{
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    tickAt (1100);
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    tickAt (1499);
    EXPECT_EQ (host.kinds(), "begin value value");
    EXPECT_TRUE (slider.isStepGestureOpen());

    tickAt (1500);
    EXPECT_EQ (host.kinds(), "begin value value end");
    EXPECT_FALSE (slider.isStepGestureOpen());
    EXPECT_NEAR (holder.trim->get(), 2.4f, 1e-4f);
    EXPECT_EQ (interactions, 1); // once per run
}

// Ctrl or alt, alone or with shift, makes keyPressed return false so the key goes to the parent;
// then no gesture and no value reach the host.
TEST_F (FeelSliderTest, ArrowModifiers)
{
    struct Case
    {
        const char* what;
        int mods;
        bool used;
        float expectedDb;
    };
    const Case cases[] = {
        { "plain: a normal step", 0, true, 1.2f },
        { "shift: the fine step", juce::ModifierKeys::shiftModifier, true, 0.24f },
        { "ctrl: left to the parent", juce::ModifierKeys::ctrlModifier, false, 0.0f },
        { "alt: left to the parent", juce::ModifierKeys::altModifier, false, 0.0f },
        { "shift and ctrl: left to the parent", juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.events.clear();
        EXPECT_EQ (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey, c.mods, 0)), c.used);
        // Closes the run at once, so each case's events end in "end" without ticking the clock.
        slider.endStepGesture();

        EXPECT_EQ (host.kinds(), c.used ? "begin value end" : "");
        EXPECT_NEAR (holder.trim->get(), c.expectedDb, 1e-4f);
        // Returns the trim to 0 dB so every case steps from the same start; the events this raises
        // are cleared at the start of the next case.
        holder.trim->setValueNotifyingHost (holder.trim->convertTo0to1 (0.0f));
    }
}

TEST_F (FeelSliderTest, AResetClickWithExactlyTheResetModifierIsOneGesture)
{
    kestrel7::ui::Feel feel;
    feel.resetValue = -6.0;
    slider.setFeel (feel);
    // Starts away from both 0 and the reset value, so that the reset shows as a change.
    slider.setValue (3.0, juce::sendNotificationSync);
    host.events.clear();

    const auto reset = kestrel7::ui::getGestureModifiers().resetModifier;
    slider.mouseDown (mouseEventAt (slider, { 250.0f, 12.0f }, left (reset)));
    slider.mouseUp (mouseEventAt (slider, { 250.0f, 12.0f }, juce::ModifierKeys()));

    EXPECT_EQ (host.kinds(), "begin value end");
    EXPECT_FLOAT_EQ (holder.trim->get(), -6.0f);

    // With one more modifier it is an ordinary drag from where the mouse is.
    host.events.clear();
    // Alt added to the reset modifier makes this an ordinary press. At x = 250 of 300 it lands
    // above the middle of the -12..12 track, so the value ends positive.
    slider.mouseDown (mouseEventAt (slider, { 250.0f, 12.0f }, left (reset | juce::ModifierKeys::altModifier)));
    slider.mouseUp (mouseEventAt (slider, { 250.0f, 12.0f }, juce::ModifierKeys()));
    ASSERT_EQ (host.kinds(), "begin value end");
    EXPECT_GT (holder.trim->get(), 0.0f);
}

// Drags 10 px per step from x = 100, holding the fine modifier for steps 4 to 7. Those steps must
// move a tenth as far, and the steps on either side move the full amount, with no jump when the
// modifier goes down or up.
TEST_F (FeelSliderTest, FineDragIsTenTimesSlowerAndSwitchingNeverJumps)
{
    const auto fine = kestrel7::ui::getGestureModifiers().fineModifier;

    // Each step moves the real mouse 10 pixels; the fine modifier is held for steps 4 to 7.
    slider.mouseDown (mouseEventAt (slider, { 100.0f, 12.0f }, left()));
    const auto start = slider.getValue();
    std::vector<double> deltas;
    auto previous = start;

    for (int i = 1; i <= 10; ++i)
    {
        const auto mods = (i >= 4 && i <= 7) ? left (fine) : left();
        slider.mouseDrag (mouseEventAt (slider, { 100.0f + 10.0f * (float) i, 12.0f }, mods));
        deltas.push_back (slider.getValue() - previous);
        previous = slider.getValue();
    }

    slider.mouseUp (mouseEventAt (slider, { 200.0f, 12.0f }, juce::ModifierKeys()));

    const auto normal = deltas[0];
    // On a linear 300 px track over 24 dB, 10 px is about 0.8 dB, so a first delta above 0.5 shows
    // the drag moved at the full rate.
    ASSERT_GT (normal, 0.5);

    for (size_t i = 0; i < deltas.size(); ++i)
    {
        // Index i holds drag step i + 1, so indices 3 to 6 are the fine steps 4 to 7.
        const auto fineStep = i >= 3 && i <= 6;
        SCOPED_TRACE (i);
        EXPECT_NEAR (deltas[i], fineStep ? normal / 10.0 : normal, 0.015);
    }

    EXPECT_EQ (host.kinds().substr (0, 5), "begin");
    EXPECT_EQ (host.events.back().kind, kestrel7::test::HostEvent::end);
}

TEST_F (FeelSliderTest, SnapsWhileDraggingButNotInFineMode)
{
    kestrel7::ui::Feel feel;
    feel.snapInterval = 6.0;
    feel.snapThreshold = 1.0;
    slider.setFeel (feel);

    // Snap points every 6 dB with a 1 dB threshold. 5.5 is 0.5 from 6 and snaps; 4.5 is 1.5 away
    // and stays. When notDragging is passed, nothing snaps.
    EXPECT_EQ (slider.snapValue (5.5, juce::Slider::absoluteDrag), 6.0);
    EXPECT_EQ (slider.snapValue (4.5, juce::Slider::absoluteDrag), 4.5);
    EXPECT_EQ (slider.snapValue (5.5, juce::Slider::notDragging), 5.5);
}

// Only two notches count: up by 1.2 dB, then down by the fine 0.24 dB with shift. The repeat with
// the same time 2000 is dropped, and so is the notch with the left button held. Both counted
// notches share one gesture, which the tick at 1400 closes.
TEST_F (FeelSliderTest, WheelStepsAreOneGestureAndDuplicatesOrHeldButtonsAreIgnored)
{
    slider.mouseWheelMove (mouseEventAt (slider, { 50.0f, 12.0f }, {}, juce::Time (2000)), notch (1.0f));
    slider.mouseWheelMove (mouseEventAt (slider, { 50.0f, 12.0f }, {}, juce::Time (2000)), notch (1.0f));     // duplicate
    slider.mouseWheelMove (mouseEventAt (slider, { 50.0f, 12.0f }, left(), juce::Time (2050)), notch (1.0f)); // button held
    slider.mouseWheelMove (mouseEventAt (slider, { 50.0f, 12.0f }, juce::ModifierKeys::shiftModifier, juce::Time (2100)), notch (-1.0f));
    tickAt (1400);

    EXPECT_EQ (host.kinds(), "begin value value end");
    EXPECT_NEAR (holder.trim->get(), 1.2f - 0.24f, 1e-4f);
}

// With step 0 the key press moves nothing, yet begin and end still reach the host with no value
// between them.
TEST_F (FeelSliderTest, AZeroStepStillOpensAndClosesTheGesture)
{
    kestrel7::ui::Feel feel;
    feel.step = 0.0;
    slider.setFeel (feel);

    slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    tickAt (1400);

    // The slider reports no value that did not change; the host still sees the gesture.
    EXPECT_EQ (host.kinds(), "begin end");
    EXPECT_FLOAT_EQ (holder.trim->get(), 0.0f);
}

// For either button, the arrow opens a run and the press closes it before starting its own
// gesture. The host sees two whole gestures in a row.
TEST_F (FeelSliderTest, AMouseDownEndsAStepRunBeforeItsOwnGesture)
{
    for (const auto button : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier })
    {
        SCOPED_TRACE (button);
        host.events.clear();
        slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        slider.mouseDown (mouseEventAt (slider, { 0.0f, 12.0f }, juce::ModifierKeys (button)));
        slider.mouseUp (mouseEventAt (slider, { 0.0f, 12.0f }, juce::ModifierKeys()));

        // The step run, then the press's own drag: never nested.
        EXPECT_EQ (host.kinds(), "begin value end begin value end");
        EXPECT_FALSE (slider.isStepGestureOpen());
    }
}

// With no attachment, a listener counts the framework's drag start and end calls: an arrow step
// starts one, and destroying the slider while the run is open ends it.
TEST (FeelSlider, DestructionEndsAnOpenStepRun)
{
    // Counts the framework drag notifications an attachment would turn into a host gesture.
    struct DragCounter : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override {}
        void sliderDragStarted (juce::Slider*) override { ++started; }
        void sliderDragEnded (juce::Slider*) override { ++ended; }
        int started = 0, ended = 0;
    } counter;

    auto slider = std::make_unique<FeelSlider>();
    slider->setRange (0.0, 1.0);
    slider->addListener (&counter);
    slider->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (counter.started, 1);
    EXPECT_EQ (counter.ended, 0);

    slider.reset();
    EXPECT_EQ (counter.ended, 1);
}
