#pragma once

namespace juce
{
class KeyPress;
}

namespace kestrel7::ui
{

/** The two modifier keys every control of the kit reacts to, as juce::ModifierKeys flags. */
struct GestureModifiers
{
    int fineModifier = 0;  ///< held during a drag, the drag becomes fine
    int resetModifier = 0; ///< a plain left click with exactly this modifier resets the control
};

/** The pair for a host: Pro Tools claims shift and ctrl for itself, so there fine is ctrl and
    reset is alt; everywhere else (and in the standalone application) fine is shift and reset is
    ctrl/command. Pure; any thread.
*/
GestureModifiers makeGestureModifiers (bool hostIsProTools) noexcept;

/** The pair for the host this process runs in, decided on the first call and kept for the life
    of the process. Any thread (the cached value is initialised thread-safely).
*/
GestureModifiers getGestureModifiers();

/** How an arrow key steps a control: up and right +1, down and left -1, anything else 0. The
    modifiers are not looked at; each control decides which it accepts. */
int arrowKeyDirection (const juce::KeyPress& key) noexcept;

} // namespace kestrel7::ui
