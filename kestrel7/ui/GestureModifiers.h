#pragma once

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

} // namespace kestrel7::ui
