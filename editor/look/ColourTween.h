#pragma once

#include <juce_graphics/juce_graphics.h>

namespace onyx
{

/** An animated colour: moves from where it is towards a target in HSB, the hue the short way
    round the circle, eased by easeOut. Running while duration > 0 and elapsed < duration; idle
    otherwise, and then it shows exactly its target. A new tween is idle with target 0.
    Message thread (not locked).
*/
class ColourTween
{
public:
    /** Shows c at once; idle. */
    void reset (juce::Colour c);

    /** Starts towards c over durationMs from the colour shown now. Asking for the current target
        changes nothing (a running tween to it goes on); a duration of 0 or less resets to c.
    */
    void startTo (juce::Colour c, float durationMs);

    /** The colour to show now. */
    juce::Colour current() const;

    /** True while the tween has time left. */
    bool isRunning() const noexcept { return duration > 0.0f && elapsed < duration; }

    /** Moves the tween on by dtMs (negative counts as 0); never past its end. */
    void advance (float dtMs) noexcept;

    /** Jumps to the end: the target from now on. */
    void finish() noexcept { elapsed = duration; }

    /** The colour the tween ends on. */
    juce::Colour getTarget() const noexcept { return target; }

    /** Length of the current (or last) tween in ms; 0 after a reset. */
    float getDuration() const noexcept { return duration; }

private:
    juce::Colour target { 0x00000000 };
    float fromHue = 0, fromSaturation = 0, fromBrightness = 0, fromAlpha = 0;
    float toHue = 0, toSaturation = 0, toBrightness = 0, toAlpha = 0;
    float hueDelta = 0; // within -0.5..0.5
    float duration = 0; // ms
    float elapsed = 0;  // ms
};

} // namespace onyx
