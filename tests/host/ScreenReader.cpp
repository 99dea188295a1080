/*
 * Gives tests the screen's pixels over a connection opened in the constructor and closed in the
 * destructor. read maps a logical JUCE rectangle to physical pixels and refuses any area not
 * wholly on the default screen. It then grabs that part of the root window and flattens it row by
 * row.
 */
#include "ScreenReader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace onyx::host
{

namespace
{
    Display* x (void* d) { return static_cast<Display*> (d); }
}

ScreenReader::ScreenReader()
{
    const char* name = std::getenv ("DISPLAY");

    if (name != nullptr && *name != 0)
        display = XOpenDisplay (nullptr);
}

ScreenReader::~ScreenReader()
{
    if (display != nullptr)
        XCloseDisplay (x (display));
}

std::vector<std::uint32_t> ScreenReader::read (juce::Rectangle<int> area) const
{
    if (display == nullptr)
        return {};

    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (area);
    auto* d = x (display);
    const auto screen = DefaultScreen (d);
    const auto onScreen = physical.getIntersection ({ DisplayWidth (d, screen), DisplayHeight (d, screen) });

    // An area reaching past the screen is refused rather than cropped: 100 x 50 starting 60 pixels
    // from the right edge intersects to 60 x 50 and gives an empty result.
    if (onScreen.isEmpty() || onScreen != physical)
        return {};

    // The root window's image is the screen: every mapped window's pixels, as they are drawn.
    auto* image = XGetImage (d, RootWindow (d, screen), onScreen.getX(), onScreen.getY(),
                             (unsigned int) onScreen.getWidth(), (unsigned int) onScreen.getHeight(),
                             AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    std::vector<std::uint32_t> pixels;
    pixels.reserve ((size_t) onScreen.getWidth() * (size_t) onScreen.getHeight());

    for (int row = 0; row < onScreen.getHeight(); ++row)
        for (int column = 0; column < onScreen.getWidth(); ++column)
            pixels.push_back ((std::uint32_t) XGetPixel (image, column, row) & 0xffffffu);

    XDestroyImage (image);
    return pixels;
}

} // namespace onyx::host
