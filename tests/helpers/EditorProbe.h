#pragma once

#include "editor/PluginEditor.h"
#include "editor/views/OnyxView.h"

#include <memory>

namespace onyx::test
{

/** The tests' window on the editor's private state. */
struct EditorProbe
{
    /** Puts a view of the test's own in place of the editor's, as a rebuild would. */
    static void replaceView (OnyxSummingAudioProcessorEditor& editor, std::unique_ptr<OnyxView> newView)
    {
        if (editor.view != nullptr)
            editor.removeChildComponent (editor.view.get());

        editor.view = std::move (newView);
        editor.addAndMakeVisible (*editor.view, 0);
        editor.view->setBounds (editor.getLocalBounds());
    }
};

} // namespace onyx::test
