#pragma once

#include <sys/types.h>

namespace onyx::test
{
/** A window manager on the test display while the object lives. Under one, a click in a window
    inside another application's window first gives the window system's focus to that outer
    window, as desktops do with a plug-in window inside its host's; a bare Xvfb has none.

    Starts openbox when it is installed and no other window manager runs there (one that does,
    on a desktop, is used as it is), waits until it manages the display, and stops it at the end
    (or when the test process dies). Without either, isRunning is false and the display stays
    bare. Needs DISPLAY.
*/
class ScopedWindowManager
{
public:
    ScopedWindowManager();
    ~ScopedWindowManager();

    /** True while a window manager manages the display. */
    bool isRunning() const noexcept { return running; }

    /** What was started or found, for a test's log. */
    const char* describe() const noexcept;

private:
    pid_t child = -1;
    bool running = false;

    ScopedWindowManager (const ScopedWindowManager&) = delete;
    ScopedWindowManager& operator= (const ScopedWindowManager&) = delete;
};
} // namespace onyx::test
