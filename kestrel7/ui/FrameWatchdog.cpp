#include "kestrel7/ui/FrameWatchdog.h"

namespace kestrel7::ui
{

namespace
{
    // Frames handed on never claim more than this, so an animation does not leap after a stall.
    constexpr float maxFrameIntervalMs = 100.0f;
}

FrameWatchdog::FrameWatchdog()
    : clock ([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; })
{
}

FrameWatchdog::~FrameWatchdog()
{
    stopTimer();
    onFrame = nullptr;
    isActive = nullptr;
}

void FrameWatchdog::start()
{
    startTimerHz (framesPerSecond);
}

void FrameWatchdog::noteExternalFrame()
{
    lastExternalFrame = clock();
}

void FrameWatchdog::timerCallback()
{
    if (isActive && ! isActive())
    {
        activeSince = -1.0;
        lastTickTime = -1.0;
        return;
    }

    const auto now = clock();

    if (activeSince < 0.0)
        activeSince = now;

    // Quiet during the warm-up and while another source drives frames.
    if (now - juce::jmax (activeSince, lastExternalFrame) < warmUpSeconds)
    {
        lastTickTime = -1.0;
        return;
    }

    const auto interval = lastTickTime >= 0.0
                              ? juce::jlimit (0.0f, maxFrameIntervalMs, (float) ((now - lastTickTime) * 1000.0))
                              : 1000.0f / (float) juce::jmax (1, framesPerSecond);

    lastTickTime = now;

    if (onFrame)
        onFrame (interval);
}

} // namespace kestrel7::ui
