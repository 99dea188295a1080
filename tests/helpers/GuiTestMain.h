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

/** A desktop's window manager names WM_STATE before any application starts; the framework looks
    that name up once, when it starts, and only if it exists. A bare Xvfb has no window manager:
    named here first, on a connection kept open so that the display keeps the name, a test can
    mark a window minimised as a window manager does and the framework reads the mark.
*/
inline void nameTheWindowManagersState()
{
    const char* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        return;

    static Display* const keeper = XOpenDisplay (nullptr);

    if (keeper != nullptr)
    {
        XInternAtom (keeper, "WM_STATE", False);
        XSync (keeper, False);
    }
}

/** The body of every test binary's main(): this thread becomes JUCE's message thread. */
inline int runGuiTests (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // No test ever asks the maker's update service: any editor a test opens would otherwise
    // check for updates. The update tests switch checks back on against their own local server.
    ::setenv ("TESSEL_NO_UPDATE_CHECK", "1", 1);

    nameTheWindowManagersState();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    XSetErrorHandler (ignoreXError);
    return RUN_ALL_TESTS();
}
} // namespace onyx::test
