/*
 * Draws a pill reading "GROUP n" and opens a menu of group items 1..numGroups followed by any
 * extra items. A click released inside the chip, or Return or Space, opens it. The result callback
 * is built for each opening: it captures the handler from makeMenuHandler and passes on only group
 * ids, and only while the chip exists. setGroup changes just the drawn number.
 */
#include "GroupChip.h"

#include "ModeSwitch.h"

#include "editor/PopupMenus.h"

#include "kestrel7/glass/Drawing.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

namespace onyx::widgets
{

using kestrel7::glass::Palette;

GroupChip::GroupChip()
{
    setTooltip ("Group and options");
    setWantsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);
}

void GroupChip::setGroup (int newGroup)
{
    if (newGroup == group)
        return;

    group = newGroup;
    repaint();
}

juce::PopupMenu GroupChip::buildGroupMenu() const
{
    juce::PopupMenu menu;

    // Ids match group numbers; PopupMenu reports a dismissal as 0, so the ids start at 1.
    for (int i = 1; i <= numGroups; ++i)
        menu.addItem (i, "Group " + juce::String (i), true, i == group);

    if (auto extra = addExtraItems)
        extra (menu);

    return menu;
}

std::function<void (int)> GroupChip::makeResultCallback()
{
    MenuHandler handler;

    // The handler is asked for once per opening and captured by copy; without makeMenuHandler
    // every result is dropped.
    if (auto make = makeMenuHandler)
        handler = make();

    return [safe = juce::Component::SafePointer<GroupChip> (this), handler] (int result) {
        // Only the group items choose a group: an options item may come back with any id of
        // its own, and a dismissal with 0.
        if (safe == nullptr || result < 1 || result > numGroups)
            return;

        if (handler)
            handler (result);
    };
}

void GroupChip::showGroupMenu()
{
    showMenuFrom (*this, buildGroupMenu(), makeResultCallback());
}

void GroupChip::mouseDown (const juce::MouseEvent& e)
{
    // Only a plain left press inside the chip arms it; a right click does not.
    pressed = isEnabled() && e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown()
              && getLocalBounds().toFloat().contains (e.position);

    if (pressed)
        grabKeyboardFocus();
}

void GroupChip::mouseUp (const juce::MouseEvent& e)
{
    const auto wasPressed = pressed;
    pressed = false;

    // Because the menu opens on release, a press dragged off the chip opens nothing.
    if (wasPressed && isEnabled() && getLocalBounds().toFloat().contains (e.position))
        showGroupMenu();
}

bool GroupChip::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Keys with Ctrl, Alt or Command go unhandled so other components can take them.
    if (! isEnabled() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    if (! key.isKeyCode (juce::KeyPress::returnKey) && ! key.isKeyCode (juce::KeyPress::spaceKey))
        return false;

    showGroupMenu();
    return true;
}

void GroupChip::focusLost (juce::Component::FocusChangeType)
{
    // Disarming here means a release after focus has moved away opens nothing.
    pressed = false;
    repaint();
}

void GroupChip::visibilityChanged()
{
    if (! isVisible())
        pressed = false;
}

void GroupChip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // A radius of half the height rounds the ends fully.
    kestrel7::glass::drawGlassPill (g, bounds, bounds.getHeight() * 0.5f, isMouseOver (false), false);

    g.setColour (Palette::text);
    g.setFont (kestrel7::glass::makeFont (10.5f, true).withExtraKerningFactor (0.08f));
    g.drawText ("GROUP " + juce::String (group), getLocalBounds(), juce::Justification::centred, false);

    paintFocusOutline (g, *this);
}

} // namespace onyx::widgets
