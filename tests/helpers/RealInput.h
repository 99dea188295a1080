#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace onyx::test
{
/** Input as a person makes it: key presses and mouse clicks go into the X server (XTest) and
    reach the windows through the display's own focus and pointer handling, not through a
    component's handlers. Works under Xvfb; isAvailable is false without a display or XTest.
*/
class RealInput
{
public:
    /** X key symbols the tests use. */
    static constexpr unsigned long escapeKey = 0xff1b;
    static constexpr unsigned long returnKey = 0xff0d;
    static constexpr unsigned long spaceKey = 0x20;
    static constexpr unsigned long leftKey = 0xff51;
    static constexpr unsigned long rightKey = 0xff53;
    static constexpr unsigned long downKey = 0xff54;
    static constexpr unsigned long slashKey = 0x2f; // "?" with shift on a US layout

    RealInput();
    ~RealInput();

    bool isAvailable() const noexcept { return display != nullptr; }

    /** Presses and releases a key, with shift held around it when asked. */
    void pressKey (unsigned long keySym, bool withShift = false);

    /** Types printable ASCII text key by key, with shift where the layout needs it. */
    void typeText (const char* text);

    /** Takes the keyboard focus away from every window, as switching to another application
        does; keys go nowhere until a window takes it again.
    */
    void takeFocusAway();

    /** Moves the pointer to a point on the screen (JUCE's logical screen coordinates). */
    void moveMouseTo (juce::Point<int> screenPos);

    /** Moves there, then presses and releases the left button (clicks times, at once). */
    void clickAt (juce::Point<int> screenPos, int clicks = 1);

    /** Runs the message loop until done() holds or maxMs have passed; returns done(). */
    static bool pumpUntil (const std::function<bool()>& done, int maxMs = 2000);

    /** Runs the message loop for about ms milliseconds: long enough for injected events to be
        delivered when a test must see that nothing happened.
    */
    static void pumpFor (int ms);

private:
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RealInput)
};
} // namespace onyx::test
