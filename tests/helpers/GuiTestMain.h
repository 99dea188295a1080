#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace onyx::test
{
// A bare Xvfb has no window manager, and Xlib's default handler ends the process on the first
// protocol error (BadAtom for a window-manager property). Tests only need the window itself.
inline int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** The body of every test binary's main(): this thread becomes JUCE's message thread. */
inline int runGuiTests (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // No test ever asks the maker's update service: any editor a test opens would otherwise
    // check for updates. The update tests switch checks back on against their own local server.
    ::setenv ("TESSEL_NO_UPDATE_CHECK", "1", 1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    XSetErrorHandler (ignoreXError);
    return RUN_ALL_TESTS();
}
} // namespace onyx::test
