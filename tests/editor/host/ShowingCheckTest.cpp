#include "editor/Display.h"

#include "editor/host/ShowingCheck.h"

#include <gtest/gtest.h>

using onyx::ShowingCheck;

namespace
{
struct Window
{
    juce::Component top, child;

    Window()
    {
        top.setBounds (40, 40, 200, 120);
        top.addAndMakeVisible (child);
        child.setBounds (10, 10, 50, 50);
    }
};
} // namespace

// Frames ask at every blank; the window system is asked about the window (viewable, then
// minimised) four times a second at most, because each question to it can hold the window's
// input back. A window minimised, or hidden by a host that unmapped its own window around it, is
// seen within a quarter second, and so is its return.
TEST (ShowingCheck, AsksTheWindowSystemAtMostEveryQuarterSecond)
{
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    Window window;
    window.top.addToDesktop (0);
    window.top.setVisible (true);

    ShowingCheck check;
    int looks = 0;
    bool minimised = false, unmapped = false;
    check.isViewable = [&] (juce::ComponentPeer&) {
        ++looks;
        return ! unmapped;
    };
    check.isMinimised = [&] (juce::ComponentPeer&) { return minimised; };

    // Two seconds of 120 Hz blanks.
    int showing = 0;

    for (int i = 0; i < 240; ++i)
        showing += check.isShowing (window.child, 100.0 + i / 120.0) ? 1 : 0;

    EXPECT_EQ (showing, 240);
    EXPECT_GE (looks, 8);
    EXPECT_LE (looks, 9);

    double t = 102.0;

    for (auto* hidden : { &minimised, &unmapped })
    {
        SCOPED_TRACE (hidden == &minimised ? "minimised" : "unmapped by its host");
        *hidden = true;
        const auto hiddenAt = t;
        const auto looksBefore = looks;

        while (check.isShowing (window.child, t) && t < hiddenAt + 1.0)
            t += 1.0 / 120.0;

        EXPECT_LE (t - hiddenAt, ShowingCheck::checkInterval + 1.0e-9);

        *hidden = false;
        const auto shownAt = t;

        while (! check.isShowing (window.child, t) && t < shownAt + 1.0)
            t += 1.0 / 120.0;

        EXPECT_LE (t - shownAt, ShowingCheck::checkInterval + 1.0e-9);
        EXPECT_LE (looks - looksBefore, 3) << "still four looks a second at most";
    }

    // A clock that steps back asks at once.
    const auto before = looks;
    check.isShowing (window.child, 50.0);
    EXPECT_EQ (looks, before + 1);

    window.top.removeFromDesktop();
}

// What the component tree says needs no window system: hidden parts and windowless components
// are not showing, and nothing is asked.
TEST (ShowingCheck, AHiddenOrWindowlessComponentIsNotShowingWithoutAsking)
{
    ShowingCheck check;
    int asked = 0;
    check.isMinimised = [&] (juce::ComponentPeer&) {
        ++asked;
        return false;
    };
    check.isViewable = [&] (juce::ComponentPeer&) {
        ++asked;
        return true;
    };

    Window window;
    EXPECT_FALSE (check.isShowing (window.child, 1.0)) << "no window";

    if (onyx::test::haveDisplay())
    {
        window.top.addToDesktop (0);
        window.top.setVisible (true);
        window.child.setVisible (false);
        EXPECT_FALSE (check.isShowing (window.child, 2.0)) << "the component hidden";

        window.child.setVisible (true);
        window.top.setVisible (false);
        EXPECT_FALSE (check.isShowing (window.child, 3.0)) << "its window hidden";

        window.top.removeFromDesktop();
    }

    EXPECT_EQ (asked, 0);
}
