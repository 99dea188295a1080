#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    // Both this host's JUCE and the plug-in's own copy load libX11 at run time when a display is
    // set. Under a bare Xvfb there is no window manager, and Xlib's default handler would end the
    // process on the first protocol error; nothing here needs a window to succeed.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The host's message thread is this one: VST3 expects creation, state and set-up calls there.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    XSetErrorHandler (ignoreXError);
    return RUN_ALL_TESTS();
}
