#pragma once

#include <optional>

namespace onyx
{

/** The rule that turns the display's vertical blanks into frames: at most one frame every
    minFrameInterval seconds (so 60 Hz drives every blank and 120 or 144 Hz every other one), the
    interval handed on measured between accepted blanks and clamped to 0..100 ms, the very first
    one a nominal 16.666666 ms. Pure; message thread.
*/
class FramePacer
{
public:
    /** Blanks closer than this to the last accepted one are dropped, seconds. */
    static constexpr double defaultMinFrameInterval = 0.0125;

    /** The interval given to the first accepted blank, ms. */
    static constexpr float firstFrameMs = 16.666666f;

    /** The longest interval handed on, ms: an animation never leaps further after a stall. */
    static constexpr float maxFrameMs = 100.0f;

    /** Judges a blank stamped t seconds (a monotonic clock): the frame interval in ms when it
        drives a frame, nothing when it is dropped. A stamp earlier than the last accepted one is
        dropped and becomes the new reference, so a clock that stepped back costs one frame
        instead of every frame until it catches up.
    */
    std::optional<float> acceptBlank (double t) noexcept;

    /** Time stamp of the last accepted blank, seconds; -1 until the first. */
    double lastVBlankTime = -1.0;

    /** The shortest spacing of accepted blanks, seconds. */
    double minFrameInterval = defaultMinFrameInterval;
};

} // namespace onyx
