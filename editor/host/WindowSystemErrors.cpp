// The engine's hook for the framework's display connection. Defined beside the editor's
// window-system code, so that the engine includes none of it; onyx::engine_with_editor links it
// into every program that makes processors, as it does createEditor.

// The framework's X11 declarations (its window system) are only visible with this set before its
// first header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "engine/WindowSystemErrors.h"

#include "editor/host/X11Errors.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx
{
namespace
{
    // On the message thread only, where the framework uses its connection: in a plug-in Xlib has
    // no locks (the framework starts its thread support only in the standalone app), and the
    // connection's error table is no exception.
    void keepTheFrameworksConnection()
    {
#if JUCE_LINUX || JUCE_BSD
        // Looked up, never made: a window system not yet started has no connection to keep, and
        // one started without a display has none either.
        if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
            x11::keepErrorsFromHost (windowSystem->getDisplay());
#endif
    }
} // namespace

void keepWindowSystemErrorsFromHost()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        keepTheFrameworksConnection();
        return;
    }

    // A host makes instances on a thread of its own while the plug-in's message thread runs. The
    // message holds nothing of the instance, which may be gone when it runs, and looks the
    // connection up only then. One still waiting when the framework shuts down is deleted with
    // its queue, unrun, before the library can go.
    juce::MessageManager::callAsync (keepTheFrameworksConnection);
}
} // namespace onyx
