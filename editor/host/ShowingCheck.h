#pragma once

#include "editor/host/HostWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace onyx
{

/** Whether a component shows on screen, asked at every frame without asking the window system
    at every frame.

    The framework's Component::isShowing asks the peer whether its window is minimised. On X11
    that is a round trip to the server, and every round trip reads the input events waiting on
    the connection into Xlib's own queue, where the framework's event loop (which waits on the
    connection itself) does not see them until more input arrives: asked at every vertical blank,
    it held keys and clicks back for seconds. Here the visibility of the component and its
    parents is read at every call, and the window system is asked about the window at most every
    checkInterval seconds: whether it is viewable (a host hides a plug-in window by unmapping its
    own window around it, which the component tree never hears of) and whether it is minimised,
    both on the editor's own connection (HostWindow), so that even these rare questions leave no
    input behind and raise no error for a window the host has destroyed (such a window counts as
    hidden). A window just hidden may tick a few more frames. Message thread.
*/
class ShowingCheck
{
public:
    /** The longest time a minimisation or a hidden host window goes unnoticed, seconds. */
    static constexpr double checkInterval = 0.25;

    /** True when the component, its parents and its window are visible and the window was
        viewable and not minimised at the last look. now is a monotonic clock in seconds.
    */
    bool isShowing (const juce::Component& component, double now);

    /** How minimisation is asked; the window system's answer (as the peer's own, but not on the
        framework's connection) unless a test replaces it.
    */
    std::function<bool (juce::ComponentPeer&)> isMinimised = [] (juce::ComponentPeer& peer) { return HostWindow::isMinimised (peer); };

    /** How viewability is asked (the window and every window around it mapped); the window
        system's answer unless a test replaces it. Asked at the same look, before minimisation.
    */
    std::function<bool (juce::ComponentPeer&)> isViewable = [] (juce::ComponentPeer& peer) { return HostWindow::isViewable (peer); };

private:
    bool hidden = false;
    double checkedAt = 0.0;
    bool checkedOnce = false;
};

} // namespace onyx
