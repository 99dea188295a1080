/*
 * Injects keyboard and mouse input into the X server through the XTest extension, then pumps
 * JUCE's message loop so the events reach the windows. The constructor opens a display connection
 * of its own only when DISPLAY is set and the server has XTest; otherwise display stays null and
 * every injecting method returns at once. Each injecting method ends with XSync, so the server has
 * taken the events before pumpUntil or pumpFor dispatches messages.
 */
#include "RealInput.h"

#include "MessagePump.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace onyx::test
{
namespace
{
    Display* x (void* d) { return static_cast<Display*> (d); }

    juce::Point<int> physical (juce::Point<int> logical)
    {
        // XTest moves the pointer in physical pixels, so with a display scale of 2 a logical point
        // (100, 50) becomes (200, 100).
        return juce::Desktop::getInstance().getDisplays().logicalToPhysical (logical);
    }
}

RealInput::RealInput()
{
    const char* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        return;

    auto* d = XOpenDisplay (nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    // A server without XTest gets its connection closed again, leaving display null so that
    // isAvailable is false.
    if (d != nullptr && ! XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (d);
        d = nullptr;
    }

    display = d;
}

RealInput::~RealInput()
{
    if (display != nullptr)
        XCloseDisplay (x (display));
}

void RealInput::pressKey (unsigned long keySym, bool withShift)
{
    if (display == nullptr)
        return;

    const auto shift = XKeysymToKeycode (x (display), 0xffe1); // Shift_L
    const auto key = XKeysymToKeycode (x (display), keySym);

    // Shift goes down before the key and up after it, so the server sees the key while shift is
    // held.
    if (withShift)
        XTestFakeKeyEvent (x (display), shift, True, CurrentTime);

    XTestFakeKeyEvent (x (display), key, True, CurrentTime);
    XTestFakeKeyEvent (x (display), key, False, CurrentTime);

    if (withShift)
        XTestFakeKeyEvent (x (display), shift, False, CurrentTime);

    XSync (x (display), False);
}

void RealInput::typeText (const char* text)
{
    if (display == nullptr || text == nullptr)
        return;

    for (auto* c = text; *c != 0; ++c)
    {
        // Printable ASCII characters are their own key symbols; a key whose plain symbol differs
        // gives the character with shift.
        const auto keySym = (unsigned long) (unsigned char) *c;
        const auto key = XKeysymToKeycode (x (display), keySym);
        // For '?', the key symbol 0x3f maps to a key whose plain symbol is '/', so shift is held;
        // for 'a' the plain symbol matches, so it is not.
        pressKey (keySym, key != 0 && XkbKeycodeToKeysym (x (display), key, 0, 0) != keySym);
    }
}

void RealInput::takeFocusAway()
{
    if (display == nullptr)
        return;

    // With focus set to None, key events are dropped until some window takes the focus again.
    XSetInputFocus (x (display), None, RevertToNone, CurrentTime);
    XSync (x (display), False);
}

void RealInput::moveMouseTo (juce::Point<int> screenPos)
{
    if (display == nullptr)
        return;

    const auto p = physical (screenPos);
    // Screen -1 moves the pointer on the screen it is already on.
    XTestFakeMotionEvent (x (display), -1, p.x, p.y, CurrentTime);
    XSync (x (display), False);
}

void RealInput::clickAt (juce::Point<int> screenPos, int clicks)
{
    if (display == nullptr)
        return;

    moveMouseTo (screenPos);

    // All presses are sent without pumping in between, so they arrive back to back as one burst.
    for (int i = 0; i < clicks; ++i)
    {
        XTestFakeButtonEvent (x (display), 1, True, CurrentTime);
        XTestFakeButtonEvent (x (display), 1, False, CurrentTime);
    }

    XSync (x (display), False);
}

bool RealInput::pumpUntil (const std::function<bool()>& done, int maxMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMs;

    for (;;)
    {
        dispatchPendingMessages();

        // done() is checked before the deadline, so the messages of the last dispatch still count
        // and a condition that already holds returns at once.
        if (done())
            return true;

        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (2);
    }
}

void RealInput::pumpFor (int ms)
{
    // The condition never holds, so this always runs the full time.
    pumpUntil ([] { return false; }, ms);
}
} // namespace onyx::test
