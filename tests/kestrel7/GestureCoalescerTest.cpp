/*
 * Drives GestureCoalescer against a recording host and checks the begin, value and end events it
 * sends for a trim parameter. The fixture's clock lambda returns the member now, so a test moves
 * time by assigning now, and tickAt also runs checkIdle. The recorder keeps events in order;
 * kinds() and values() read them back, and clearing events starts a fresh record. Tests that loop
 * over cases rebuild the coalescer, so each case sets the clock and parameter again before it
 * nudges.
 */
#include "ParameterFixture.h"

#include "kestrel7/ui/GestureCoalescer.h"

#include <gtest/gtest.h>

#include <memory>

using kestrel7::test::HostEvent;
using kestrel7::ui::Feel;
using kestrel7::ui::GestureCoalescer;

namespace
{
// A coalescer on the trim parameter with a clock the test moves by hand.
class GestureCoalescerTest : public ::testing::Test
{
public:
    // The clock captures this, so every reading returns whatever now holds at that moment.
    GestureCoalescerTest()
    {
        coalescer->setClock ([this] { return now; });
        coalescer->setParameter (holder.trim);
    }

    // Moves the clock and runs one tick of the idle timer.
    void tickAt (juce::uint32 t)
    {
        now = t;
        coalescer->checkIdle();
    }

    // Members initialise in declaration order, so holder exists before host is built from it; they
    // are destroyed in reverse, so the coalescer goes first while host and holder still exist.
    kestrel7::test::ParameterHolder holder;
    kestrel7::test::HostRecorder host { holder };
    juce::uint32 now = 1000;
    // Held by pointer so a case can destroy it mid-gesture with reset() and build a fresh one.
    std::unique_ptr<GestureCoalescer> coalescer = std::make_unique<GestureCoalescer>();
    Feel feel; // proportional twentieths: 1.2 dB on -12..12
};
} // namespace

TEST_F (GestureCoalescerTest, FiveNudgesMakeOneGestureThatEndsExactlyAfterTheIdleTime)
{
    // The second start sits just before the counter wraps, so the idle time spans the wrap.
    for (const juce::uint32 start : { 1000u, 0xffffff00u })
    {
        // With start 0xffffff00 the last nudge is at 0xffffffc8 and last + 400 wraps to 344, so
        // the idle check has to measure elapsed time across the wrap.
        SCOPED_TRACE (start);
        // Cleared each round, so only the final round's events remain after the loop; that is why
        // six values are expected, not twelve.
        host.events.clear();

        for (juce::uint32 i = 0; i < 5; ++i)
        {
            now = start + 50u * i;
            coalescer->nudge (1, feel, false);
            // Each tick comes 30 after its nudge and 20 before the next, well inside the idle
            // time, so the gesture must stay open throughout.
            tickAt (now + 30u);
        }

        const auto last = start + 200u;
        // 399 after the fifth nudge the gesture is still open; at exactly 400 it ends and the
        // timer stops.
        tickAt (last + 399u);
        EXPECT_EQ (host.kinds(), "begin value value value value value");
        EXPECT_TRUE (coalescer->isIdleTimerRunning());

        tickAt (last + 400u);
        EXPECT_EQ (host.kinds(), "begin value value value value value end");
        EXPECT_FALSE (coalescer->isGestureOpen());
        EXPECT_FALSE (coalescer->isIdleTimerRunning());

        coalescer->nudge (-5, feel, false); // back to 0 dB for the next round
        // Closes the return step's gesture at once, so the next round starts with nothing open.
        coalescer->flush();
    }

    const auto values = host.values();
    const std::vector<float> expected { 1.2f, 2.4f, 3.6f, 4.8f, 6.0f, 0.0f };
    ASSERT_EQ (values.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (values[i], expected[i], 1e-4f);
}

TEST_F (GestureCoalescerTest, EveryWayOfEndingEndsOnce)
{
    struct Case
    {
        const char* what;
        std::function<void (GestureCoalescerTest&)> end;
        const char* expected;
    };
    const Case cases[] = {
        { "flush", [] (GestureCoalescerTest& t) { t.coalescer->flush(); }, "begin value end" },
        { "destruction", [] (GestureCoalescerTest& t) { t.coalescer.reset(); }, "begin value end" },
        { "another parameter", [] (GestureCoalescerTest& t) { t.coalescer->setParameter (t.holder.other); }, "begin value end" },
        { "no parameter", [] (GestureCoalescerTest& t) { t.coalescer->setParameter (nullptr); }, "begin value end" },
        { "the same parameter keeps it open", [] (GestureCoalescerTest& t) { t.coalescer->setParameter (t.holder.trim); }, "begin value" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new coalescer per case, since the destruction case leaves the pointer empty.
        coalescer = std::make_unique<GestureCoalescer>();
        coalescer->setClock ([this] { return now; });
        coalescer->setParameter (holder.trim);
        host.events.clear();

        coalescer->nudge (1, feel, false);
        c.end (*this);
        EXPECT_EQ (host.kinds(), c.expected);

        // Skipped after destruction; otherwise it closes anything a case left open, such as the
        // same-parameter case.
        if (coalescer != nullptr)
            coalescer->flush();
    }
}

TEST_F (GestureCoalescerTest, AnotherParameterEndsTheOldGestureBeforeTheNewOneBegins)
{
    coalescer->nudge (1, feel, false);
    coalescer->setParameter (holder.other);
    coalescer->nudge (1, feel, false);
    coalescer->flush();

    // Events 0 to 2 belong to Trim and 3 to 5 to Other, so index 2 is Trim's end and index 3 is
    // Other's begin.
    ASSERT_EQ (host.kinds(), "begin value end begin value end");
    EXPECT_EQ (host.events[2].parameter, "Trim");
    EXPECT_EQ (host.events[3].parameter, "Other");
    EXPECT_NEAR (host.events[4].plain, 0.55f, 1e-5f);
}

TEST_F (GestureCoalescerTest, KeepAliveHoldsTheGestureOpenWithoutAValue)
{
    coalescer->nudge (1, feel, false);
    // 300 after the nudge at 1000, still within the idle time.
    tickAt (1300);
    coalescer->keepAlive(); // a slow trackpad movement at 1300
    // 300 after the keepAlive restarted the idle time, so nothing ends even though 600 have passed
    // since the value.
    tickAt (1600);
    EXPECT_EQ (host.kinds(), "begin value");
    // Exactly 400 after the keepAlive, the gesture ends.
    tickAt (1700);
    EXPECT_EQ (host.kinds(), "begin value end");

    coalescer->keepAlive(); // nothing open: no gesture, no timer
    EXPECT_EQ (host.kinds(), "begin value end");
    EXPECT_FALSE (coalescer->isIdleTimerRunning());
}

TEST_F (GestureCoalescerTest, StepsFollowTheGridAndStopAtTheRangeEnds)
{
    Feel linear;
    linear.gridKind = Feel::linear;
    linear.step = 0.5;
    linear.fineStep = 0.1;

    // Sets 1.2 without an event, since the expected values start at 1.5: the first step from off
    // the 0.5 grid lands on the next point, 1.5, not 1.7.
    kestrel7::test::ParameterHolder::setSilently (*holder.trim, 1.2f);
    coalescer->nudge (1, linear, false); // between points: to the next one
    coalescer->nudge (1, linear, false);
    coalescer->nudge (-1, linear, true);       // fine
    coalescer->nudge (1000000, linear, false); // a huge wheel report clamps at the end
    coalescer->flush();

    const std::vector<float> expected { 1.5f, 2.0f, 1.9f, 12.0f };
    ASSERT_EQ (host.values().size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (host.values()[i], expected[i], 1e-4f);
}

TEST_F (GestureCoalescerTest, AZeroStepStillOpensAndClosesTheGesture)
{
    feel.step = 0.0;
    coalescer->nudge (1, feel, false);
    coalescer->flush();

    // With step 0 the value stays at 0.0, yet begin, a value and end are all still sent.
    ASSERT_EQ (host.kinds(), "begin value end");
    EXPECT_NEAR (host.values()[0], 0.0f, 1e-6f);
}

TEST_F (GestureCoalescerTest, AHostThatCallsBackIsNeverNested)
{
    struct Case
    {
        const char* what;
        HostEvent::Kind during;
        std::function<void (GestureCoalescerTest&)> callBack;
        const char* expected;
    };

    const Case cases[] = {
        { "a step during begin is dropped", HostEvent::begin,
          [] (GestureCoalescerTest& t) { t.coalescer->nudge (1, t.feel, false); }, "begin value end" },
        { "a step during a value is dropped", HostEvent::value,
          [] (GestureCoalescerTest& t) { t.coalescer->nudge (1, t.feel, false); }, "begin value end" },
        { "a step during end is dropped", HostEvent::end,
          [] (GestureCoalescerTest& t) { t.coalescer->nudge (1, t.feel, false); }, "begin value end" },
        { "an end during begin closes before any value", HostEvent::begin,
          [] (GestureCoalescerTest& t) { t.coalescer->flush(); }, "begin end" },
        { "an end during a value follows the value", HostEvent::value,
          [] (GestureCoalescerTest& t) { t.coalescer->flush(); }, "begin value end" },
        { "destruction during a value ends after it", HostEvent::value,
          [] (GestureCoalescerTest& t) { t.coalescer.reset(); }, "begin value end" },
        { "destruction during begin ends at once", HostEvent::begin,
          [] (GestureCoalescerTest& t) { t.coalescer.reset(); }, "begin end" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        coalescer = std::make_unique<GestureCoalescer>();
        coalescer->setClock ([this] { return now; });
        coalescer->setParameter (holder.trim);
        host.events.clear();

        bool calledBack = false;
        // Runs the case's callback once, from inside the first recorded event of the chosen kind,
        // so the coalescer is re-entered while it is talking to the host.
        host.onEvent = [&] (const HostEvent& e) {
            if (e.kind == c.during && ! calledBack)
            {
                calledBack = true;
                c.callBack (*this);
            }
        };

        coalescer->nudge (1, feel, false);

        // Both destruction cases leave the pointer empty; otherwise the idle tick and flush end
        // whatever the callback left open.
        if (coalescer != nullptr)
        {
            tickAt (now + 400u);
            coalescer->flush();
        }

        // Cleared before checking, so later host events can't run a callback that captures this
        // iteration's locals.
        host.onEvent = nullptr;
        EXPECT_TRUE (calledBack);
        EXPECT_EQ (host.kinds(), c.expected);
        // The nudge may have moved trim to 1.2; it is put back silently so every case starts from
        // 0 dB.
        kestrel7::test::ParameterHolder::setSilently (*holder.trim, 0.0f);
    }
}
