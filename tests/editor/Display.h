#pragma once

#include <cstdlib>

namespace onyx::test
{
/** True when a display is there to open windows on (tests run under xvfb-run). */
inline bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
} // namespace onyx::test
