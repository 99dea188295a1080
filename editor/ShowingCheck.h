#pragma once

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
    parents is read at every call, and the window system is asked about minimisation at most
    every checkInterval seconds; a window just minimised may tick a few more frames. Message thread.
*/
class ShowingCheck
{
public:
    /** The longest time a minimisation goes unnoticed, seconds. */
    static constexpr double checkInterval = 0.25;

    /** True when the component, its parents and its window are visible and the window was not
        minimised at the last look. now is a monotonic clock in seconds.
    */
    bool isShowing (const juce::Component& component, double now);

    /** How minimisation is asked; the peer's own answer unless a test replaces it. */
    std::function<bool (juce::ComponentPeer&)> isMinimised = [] (juce::ComponentPeer& peer) { return peer.isMinimised(); };

private:
    bool minimised = false;
    double checkedAt = 0.0;
    bool checkedOnce = false;
};

} // namespace onyx
