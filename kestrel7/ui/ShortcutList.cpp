#include "kestrel7/ui/ShortcutList.h"

#include "kestrel7/ui/GestureModifiers.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrel7::ui
{

namespace
{
    // Printable ASCII: key codes in this range are the key's character.
    constexpr int firstPrintable = 33;
    constexpr int lastPrintable = 126;

    // The word printed on the key a modifier flag stands for on this platform: the command
    // modifier is the Cmd key on macOS and the Ctrl key everywhere else.
    juce::String modifierKeyName (int modifier)
    {
        if ((modifier & juce::ModifierKeys::commandModifier) != 0)
            return juce::ModifierKeys::commandModifier == juce::ModifierKeys::ctrlModifier ? "CTRL" : "CMD";
        if ((modifier & juce::ModifierKeys::ctrlModifier) != 0)
            return "CTRL";
        if ((modifier & juce::ModifierKeys::altModifier) != 0)
            return "ALT";
        if ((modifier & juce::ModifierKeys::shiftModifier) != 0)
            return "SHIFT";

        return {};
    }

    juce::String keyName (const juce::KeyPress& key)
    {
        const auto code = key.getKeyCode();

        if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
            return "DELETE";
        if (code == juce::KeyPress::tabKey)
            return "TAB";
        if (code == juce::KeyPress::returnKey)
            return "ENTER";
        if (code == juce::KeyPress::escapeKey)
            return "ESC";
        if (code == juce::KeyPress::spaceKey)
            return "SPACE";
        if (code == juce::KeyPress::leftKey)
            return "LEFT";
        if (code == juce::KeyPress::upKey)
            return "UP";
        if (code == juce::KeyPress::rightKey)
            return "RIGHT";
        if (code == juce::KeyPress::downKey)
            return "DOWN";

        if (key.getTextCharacter() >= firstPrintable)
            return juce::String::charToString (key.getTextCharacter());

        // The framework's description spells the modifiers too, and they are already in front of
        // the key: describe the bare key, or a shifted F2 would read "SHIFT SHIFT + F2".
        if (code < firstPrintable || code > lastPrintable)
            return juce::KeyPress (code).getTextDescription();

        return juce::String::charToString ((juce::juce_wchar) code);
    }
}

void ShortcutList::addRow (juce::Array<juce::KeyPress> keyPresses, const juce::String& keys,
                           const juce::String& description, std::function<void()> action)
{
    entries.push_back ({ keys, description, section, std::move (keyPresses), std::move (action) });
}

void ShortcutList::addShortcut (const juce::KeyPress& key, const juce::String& description, std::function<void()> action)
{
    addRow ({ key }, keyText (key), description, std::move (action));
}

void ShortcutList::addControlsSection()
{
    addControlsSection (juce::PluginHostType().isProTools());
}

void ShortcutList::addControlsSection (bool hostIsProTools)
{
    section = "CONTROLS";

    // Pro Tools keeps shift and ctrl for itself, so the fine and reset modifiers move there. Both
    // rows name the modifier the controls really test for, so they are right on every platform.
    const auto modifiers = makeGestureModifiers (hostIsProTools);
    addRow ({}, "Drag", "Adjust", {});
    addRow ({}, modifierKeyName (modifiers.fineModifier) + " + drag", "Fine adjust, 10x finer", {});
    addRow ({}, "Wheel", "Step on the parameter grid", {});
    addRow ({}, "SHIFT + wheel", "Fine steps", {});
    addRow ({}, "Double-click", "Reset to default; value box: type an exact value", {});
    addRow ({}, modifierKeyName (modifiers.resetModifier) + " + click", "Reset to default", {});
    addRow ({}, "ARROWS", "Nudge one grid step; SHIFT = fine", {});
}

juce::String ShortcutList::keyText (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    juce::StringArray tokens;

    if (mods.isCtrlDown() || mods.isCommandDown())
        tokens.add ("CTRL");
    if (mods.isAltDown())
        tokens.add ("ALT");
    if (mods.isShiftDown())
        tokens.add ("SHIFT");

    tokens.add (keyName (key));
    return tokens.joinIntoString (" ").toUpperCase();
}

} // namespace kestrel7::ui
