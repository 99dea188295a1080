#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx::test
{
/** What a window manager or a host does to a window, done to one of the test's windows through a
    connection of the test's own, so the framework hears of it only as it would of theirs. On a
    bare Xvfb nobody else does it. Each returns false without a display.
*/
struct WindowState
{
    /** Marks the window minimised (or normal again) as a window manager does: its WM_STATE
        property, which the framework and the product read. The window stays mapped.
    */
    static bool markMinimised (juce::ComponentPeer& peer, bool minimised);

    /** Unmaps (or maps again) the window, as a host hides a plug-in window by unmapping its own;
        the framework's component tree never hears of it.
    */
    static bool setMapped (juce::ComponentPeer& peer, bool mapped);
};
} // namespace onyx::test
