#include "helpers/GuiTestMain.h"

// The host's message thread is this one: VST3 expects creation, state and set-up calls there.
// Both this host's JUCE and the plug-in's own copy load libX11 at run time when a display is set.
int main (int argc, char** argv)
{
    return onyx::test::runGuiTests (argc, argv);
}
