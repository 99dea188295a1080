#pragma once

#include "editor/Display.h"

#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace onyx::test
{
/** A processor on its own registry, and editors for it driven by a hand-set clock. */
class EditorFixture : public ::testing::Test
{
protected:
    std::unique_ptr<OnyxSummingAudioProcessorEditor> makeEditor()
    {
        return std::make_unique<OnyxSummingAudioProcessorEditor> (processor, [this] { return now; });
    }

    /** Puts the editor on the desktop as a real top-level window; false without a display. */
    static bool showOnScreen (OnyxSummingAudioProcessorEditor& editor)
    {
        if (! haveDisplay())
            return false;

        editor.setVisible (true);
        editor.addToDesktop (0);
        return editor.getPeer() != nullptr && editor.isShowingOnScreen();
    }

    /** Runs frames of dtMs until ms have passed. */
    static void runFrames (OnyxSummingAudioProcessorEditor& editor, float ms, float dtMs = 1000.0f / 60.0f)
    {
        for (float t = 0.0f; t < ms; t += dtMs)
            editor.advanceFrame (dtMs);
    }

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor processor { registry };
    double now = 1000.0;
};
} // namespace onyx::test
