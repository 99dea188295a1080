#include "kestrel7/ui/RendererChoice.h"

#include "kestrel7/ui/Platform.h"

namespace kestrel7::ui
{

RendererChoice::Switches RendererChoice::readSwitches()
{
    return { platform::isSwitchOn (platform::readEnvironmentVariable ("KESTREL7_ENABLE_NATIVE_RENDERER")),
             platform::isSwitchOn (platform::readEnvironmentVariable ("KESTREL7_FORCE_SOFTWARE_RENDERER")) };
}

int RendererChoice::chooseEngine (const juce::StringArray& offeredEngines, Switches switches)
{
    // Engine names are matched exactly, case included, as the peers report them.
    const auto indexOf = [&offeredEngines] (const std::string& name) { return offeredEngines.indexOf (juce::String (name), false); };

    if (switches.enableNative && ! switches.forceSoftware)
    {
        for (const auto& name : platform::nativeRenderingEngineNames())
            if (const auto index = indexOf (name); index >= 0)
                return index;

        return -1;
    }

    return indexOf (platform::softwareRenderingEngineName());
}

bool RendererChoice::apply (juce::Component& editor)
{
    if (applied || editor.getPeer() == nullptr)
        return false;

    return apply (editor, readSwitches());
}

bool RendererChoice::apply (juce::Component& editor, Switches switches)
{
    if (applied)
        return false;

    auto* peer = editor.getPeer();

    if (peer == nullptr)
        return false;

    // An engine the peer does not offer leaves its engine alone; the choice still counts as made,
    // so the editor does not ask again on every visibility change.
    if (const auto index = chooseEngine (peer->getAvailableRenderingEngines(), switches); index >= 0)
        peer->setCurrentRenderingEngine (index);

    applied = true;
    return true;
}

} // namespace kestrel7::ui
