#pragma once

#include "kestrel7/ui/Feel.h"

#include <array>

namespace onyx::widgets
{

/** How a view builds one of its product knobs: parameter, caption, default, form, feel and the
    suffix of the slider's own value text (drawn by the look and feel while hovered).
*/
struct KnobSpec
{
    const char* parameterId;
    const char* label;
    double defaultValue;
    bool compact;
    kestrel7::ui::Feel feel;
    const char* suffix;
};

/** How every decibel control moves: half-dB steps (0.1 fine), snapping to whole dB within 0.15 and
    holding at 0 dB within 0.35. */
kestrel7::ui::Feel decibelFeel (double defaultValue);

/** The three knobs of the Channel view: TONE, COMP, OUTPUT. */
const std::array<KnobSpec, 3>& channelKnobSpecs();

/** The ten knobs of the Bus view: ALL SATURATION, MIX, the four equaliser bands, PUSH, WIDTH,
    SPACE, OUTPUT.
*/
const std::array<KnobSpec, 10>& busKnobSpecs();

} // namespace onyx::widgets
