#include "WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace onyx::test
{
namespace
{
    // A window manager that follows the desktop conventions names a window of its own on the root
    // window, and names that window on itself: then it manages the display.
    bool windowManagerRuns (Display* display)
    {
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);

        const auto windowNamedOn = [display, check] (Window w) -> Window {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            Window named = 0;

            if (XGetWindowProperty (display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success
                && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr)
                named = *reinterpret_cast<Window*> (data);

            if (data != nullptr)
                XFree (data);

            return named;
        };

        const auto own = windowNamedOn (DefaultRootWindow (display));
        return own != 0 && windowNamedOn (own) == own;
    }

    template <typename Condition>
    bool waitFor (Condition done, int maxMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxMs);

        while (! done())
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return true;
    }

    // Whether the manager lists the window among the ones it manages (_NET_CLIENT_LIST).
    bool isListedClient (Display* display, Window w)
    {
        const auto list = XInternAtom (display, "_NET_CLIENT_LIST", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool listed = false;

        if (XGetWindowProperty (display, DefaultRootWindow (display), list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success
            && type == XA_WINDOW && format == 32 && data != nullptr)
        {
            const auto* windows = reinterpret_cast<const Window*> (data);
            listed = std::find (windows, windows + count, w) != windows + count;
        }

        if (data != nullptr)
            XFree (data);

        return listed;
    }

    // Openbox names itself on the root window before it handles events, and a window mapped in
    // the moments after is never mapped. It is ready once a window of our own, mapped then,
    // becomes viewable (the manager took the map request and mapped it in its frame); a probe it
    // missed is given up for a new one.
    bool managesNewWindows (Display* display, int maxMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxMs);

        while (std::chrono::steady_clock::now() < end)
        {
            const auto probe = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 16, 16, 0, 0, 0);
            XMapWindow (display, probe);
            XSync (display, False);

            const auto viewable = waitFor ([display, probe] {
                XWindowAttributes a {};
                return XGetWindowAttributes (display, probe, &a) != 0 && a.map_state == IsViewable;
            },
                                           500);

            XDestroyWindow (display, probe);
            XSync (display, False);

            // The next client may be given this connection's ids again, the probe's for its
            // first window: the manager lets go of the probe first, or it would take that
            // window for the probe, frame and all.
            waitFor ([display, probe] { return ! isListedClient (display, probe); }, 2000);

            if (viewable)
                return true;
        }

        return false;
    }
}

ScopedWindowManager::ScopedWindowManager()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    if (windowManagerRuns (display))
    {
        running = true;
        XCloseDisplay (display);
        return;
    }

    child = fork();

    if (child == 0)
    {
        // It goes when the test process goes, even one that crashed: a window manager left on
        // the shared display would change every later test's windows.
        prctl (PR_SET_PDEATHSIG, SIGTERM);

        if (const auto devNull = open ("/dev/null", O_RDWR); devNull >= 0)
        {
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
        }

        execlp ("openbox", "openbox", "--sm-disable", static_cast<char*> (nullptr));
        _exit (127);
    }

    if (child > 0)
    {
        running = waitFor ([display, this] {
                      int status = 0;

                      if (waitpid (child, &status, WNOHANG) == child)
                      {
                          child = -1; // not installed, or it would not start
                          return true;
                      }

                      return windowManagerRuns (display);
                  },
                           5000)
                  && child > 0 && managesNewWindows (display, 10000);
    }

    XCloseDisplay (display);
}

ScopedWindowManager::~ScopedWindowManager()
{
    if (child <= 0)
        return;

    kill (child, SIGTERM);
    int status = 0;
    waitpid (child, &status, 0);

    // Leaves the focus as a bare server starts with it: following the pointer.
    if (auto* display = XOpenDisplay (nullptr))
    {
        XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

const char* ScopedWindowManager::describe() const noexcept
{
    if (! running)
        return "no window manager (openbox is not installed)";

    return child > 0 ? "openbox" : "the display's own window manager";
}
} // namespace onyx::test
