#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrel7::ui
{

/** Picks an editor window's rendering engine once, as soon as the window exists.
    By default the software renderer; "KESTREL7_ENABLE_NATIVE_RENDERER" set to a non-zero
    integer asks for the platform's native engine, and "KESTREL7_FORCE_SOFTWARE_RENDERER" set to a
    non-zero integer overrides that. Message thread.
*/
class RendererChoice
{
public:
    /** The two environment switches, already resolved to on or off. */
    struct Switches
    {
        bool enableNative = false;  ///< native engine requested
        bool forceSoftware = false; ///< software engine forced; wins over enableNative
    };

    /** Reads both switches from the environment. */
    static Switches readSwitches();

    /** The index among the offered engine names to select, or -1 to leave the engine as it is
        (the wanted engine is not offered). Pure.
    */
    static int chooseEngine (const juce::StringArray& offeredEngines, Switches switches);

    /** Makes the choice for this editor with the environment's switches. Returns true when the
        choice was made in this call; false before the editor has a native window (a later call
        tries again) and on every call after the choice was made. The editor calls it from its
        visibilityChanged and parentHierarchyChanged.
    */
    bool apply (juce::Component& editor);

    /** As apply (editor), with the switches given. */
    bool apply (juce::Component& editor, Switches switches);

    /** True once the choice has been made for this editor. */
    bool isApplied() const noexcept { return applied; }

private:
    bool applied = false;
};

} // namespace kestrel7::ui
