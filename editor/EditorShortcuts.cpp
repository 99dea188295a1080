// The editor's keyboard shortcuts and shortcut sheet: the rows of the guide, the keys they
// carry and what those keys do.

#include "editor/PluginEditor.h"

#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"

namespace
{
constexpr int channelMode = 0;
constexpr int busMode = 1;

// A row's key matches a pressed key when the keyboard modifiers agree, the characters agree
// (or one side has none) and the codes agree, letters in either case: caps lock gives "S".
bool matches (const juce::KeyPress& pressed, const juce::KeyPress& row)
{
    if (pressed.getModifiers().withoutMouseButtons() != row.getModifiers().withoutMouseButtons())
        return false;

    const auto a = pressed.getTextCharacter();
    const auto b = row.getTextCharacter();

    if (a != b && a != 0 && b != 0)
        return false;

    const auto k = pressed.getKeyCode();
    const auto r = row.getKeyCode();

    if (k == r)
        return true;

    return k < 256 && r < 256
           && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) k)
                  == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) r);
}
}

//==============================================================================
std::function<void()> OnyxSummingAudioProcessorEditor::whileAlive (void (OnyxSummingAudioProcessorEditor::*member)())
{
    // Rows are copied into the sheet and menus keep their actions: any copy may outlive us.
    return [weakThis = SafePointer<OnyxSummingAudioProcessorEditor> (this), member] {
        if (weakThis != nullptr)
            (weakThis.getComponent()->*member)();
    };
}

void OnyxSummingAudioProcessorEditor::buildShortcutList()
{
    shortcuts.addControlsSection();
    shortcuts.section = "ONYX SUMMING";

    shortcuts.addRow ({}, "Drag a lane trim", "Ride that Channel's trim from the Bus, anchored", {});
    shortcuts.addRow ({}, "ALT + wheel", "Over lane trim: 0.5 dB; SHIFT = 0.1 dB", {});
    shortcuts.addRow ({}, "Double-click a trim", "Reset that lane's trim to 0 dB", {});
    shortcuts.addRow ({}, "Double-click a lane name", "Rename the lane; ENTER commits, ESC cancels", {});
    shortcuts.addRow ({}, "Wheel over the rack", "Scroll the lanes", {});
    shortcuts.addRow ({}, "TRACKS: UP / DOWN", "Select a lane; LEFT / RIGHT adjusts trim, SHIFT fine", {});
    shortcuts.addRow ({}, "TRACKS: ENTER / F2", "Enter exact trim / rename the selected lane", {});
    shortcuts.addRow ({}, "TRACKS: SPACE", "Solo the selected lane in its group", {});

    shortcuts.addShortcut (juce::KeyPress ('s'), "Solo this Channel in its group (Channel window)",
                           whileAlive (&OnyxSummingAudioProcessorEditor::toggleSoloAction));
    shortcuts.addShortcut (juce::KeyPress ('m'), "Mute this Channel (Channel window)",
                           whileAlive (&OnyxSummingAudioProcessorEditor::toggleMuteAction));
    shortcuts.addShortcut (juce::KeyPress ('a'), "Toggle A/B (Bus window)",
                           whileAlive (&OnyxSummingAudioProcessorEditor::toggleABAction));
    shortcuts.addShortcut (juce::KeyPress ('b'), "Toggle bypass",
                           whileAlive (&OnyxSummingAudioProcessorEditor::toggleBypassAction));

    shortcuts.addRow ({}, "?", "Open this shortcut sheet", {});
}

bool OnyxSummingAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Typing into a value box or a rename field never triggers a shortcut.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    if (shortcutSheet != nullptr && shortcutSheet->isVisible())
    {
        if (key.getKeyCode() != juce::KeyPress::escapeKey)
            return hostWindow.passKeyToHost (key);

        shortcutSheet->dismiss();
        return true;
    }

    if (key.getTextCharacter() == '?')
    {
        showShortcutSheet();
        return true;
    }

    for (const auto& row : shortcuts.entries)
    {
        if (! row.action)
            continue;

        for (const auto& rowKey : row.keyPresses)
        {
            if (matches (key, rowKey))
            {
                // Taken even when the action does nothing in this mode.
                row.action();
                return true;
            }
        }
    }

    return hostWindow.passKeyToHost (key);
}

bool OnyxSummingAudioProcessorEditor::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown)
        hostWindow.passKeyReleasesToHost();

    return false;
}

std::unique_ptr<juce::ComponentTraverser> OnyxSummingAudioProcessorEditor::createKeyboardFocusTraverser()
{
    // A component that takes no keys, clicked, asks the traverser for a default control inside
    // it, then its parents do the same up to the window, which takes the focus itself. Tab and
    // shift-Tab still walk the controls in the framework's order.
    struct NoDefaultControl : public juce::KeyboardFocusTraverser
    {
        juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    };

    return std::make_unique<NoDefaultControl>();
}

void OnyxSummingAudioProcessorEditor::keepFocusOnSheet()
{
    if (shortcutSheet != nullptr && shortcutSheet->isShowing() && ! shortcutSheet->hasKeyboardFocus (true))
        shortcutSheet->grabKeyboardFocus();
}

void OnyxSummingAudioProcessorEditor::showShortcutSheet()
{
    if (shortcutSheet == nullptr)
    {
        shortcutSheet = std::make_unique<kestrel7::ui::ShortcutSheet>();
        addChildComponent (*shortcutSheet);
    }

    shortcutSheet->setBounds (getLocalBounds());
    shortcutSheet->getList().rows = shortcuts.entries;

    if (shortcutSheet->getWidth() > 0)
        shortcutSheet->resized();

    shortcutSheet->setVisible (true);
    shortcutSheet->toFront (true);
}

//==============================================================================
void OnyxSummingAudioProcessorEditor::toggleSoloAction()
{
    // Solo is no parameter: no host gesture, and not saved.
    if (processorRef.getMode() == channelMode)
        processorRef.setSoloed (! processorRef.isSoloed());
}

void OnyxSummingAudioProcessorEditor::toggleMuteAction()
{
    if (processorRef.getMode() == channelMode)
        toggleParameter (onyx::ids::mute);
}

void OnyxSummingAudioProcessorEditor::toggleABAction()
{
    if (processorRef.getMode() != busMode)
        return;

    // Settling may run arbitrary component code; the switch happens only if we are still here.
    const SafePointer<OnyxSummingAudioProcessorEditor> weakThis (this);
    const auto settled = view == nullptr || view->settleEdits();

    if (weakThis != nullptr && settled)
        processorRef.setUsingB (! processorRef.isUsingB());
}

void OnyxSummingAudioProcessorEditor::toggleBypassAction()
{
    toggleParameter (onyx::ids::bypass);
}

std::function<void()> OnyxSummingAudioProcessorEditor::openShortcutSheetAction()
{
    return whileAlive (&OnyxSummingAudioProcessorEditor::showShortcutSheet);
}

void OnyxSummingAudioProcessorEditor::toggleParameter (const char* parameterId)
{
    auto* parameter = processorRef.parameters.getParameter (parameterId);

    if (parameter == nullptr)
        return;

    // One host gesture per key press.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}
