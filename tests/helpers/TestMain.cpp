#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    // A bare Xvfb has no window manager, and Xlib's default handler ends the process on the
    // first protocol error (BadAtom for a window-manager property). Tests only need the window.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    XSetErrorHandler (ignoreXError);
    return RUN_ALL_TESTS();
}
