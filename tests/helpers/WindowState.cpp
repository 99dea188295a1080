/*
 * Acts on the test's own windows through a second X connection, opened once on first use and
 * shared by both calls. markMinimised rewrites the window's WM_STATE property and leaves it
 * mapped, while setMapped maps or unmaps it. Each call flushes with XSync before returning, so the
 * server has the change when the caller next looks. Without a DISPLAY both return false.
 */
#include "WindowState.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace onyx::test
{
namespace
{
    // One connection for the whole run: the requests are few.
    Display* ownDisplay()
    {
        static Display* const display = []() -> Display* {
            const char* name = std::getenv ("DISPLAY");
            // A DISPLAY that is set but empty counts as none; XOpenDisplay(nullptr) then reads the
            // same variable itself.
            return name != nullptr && *name != 0 ? XOpenDisplay (nullptr) : nullptr;
        }();

        return display;
    }

    ::Window windowOf (juce::ComponentPeer& peer)
    {
        return (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    }
}

bool WindowState::markMinimised (juce::ComponentPeer& peer, bool minimised)
{
    auto* d = ownDisplay();

    if (d == nullptr)
        return false;

    const auto wmState = XInternAtom (d, "WM_STATE", False);
    const long state[2] = { minimised ? IconicState : NormalState, (long) None };
    XChangeProperty (d, windowOf (peer), wmState, wmState, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (state), 2);
    XSync (d, False);
    return true;
}

bool WindowState::setMapped (juce::ComponentPeer& peer, bool mapped)
{
    auto* d = ownDisplay();

    if (d == nullptr)
        return false;

    if (mapped)
        XMapWindow (d, windowOf (peer));
    else
        XUnmapWindow (d, windowOf (peer));

    XSync (d, False);
    return true;
}
} // namespace onyx::test
