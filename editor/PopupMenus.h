#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace onyx
{

/** The options every popup menu of the editor opens with: attached to the component it opened
    from, and watching it, so the menu goes away and chooses nothing once that component is
    deleted. Only that menu is affected; other instances' menus stay open. Message thread.
*/
juce::PopupMenu::Options menuOptionsFor (juce::Component& origin);

/** Opens a menu below a component with menuOptionsFor, drawn in that component's look and feel
    (the editor's): a menu takes only the look set on the menu itself, never its target's.
    Item actions run when chosen; onResult, when given, receives the result (0 when dismissed).
*/
void showMenuFrom (juce::Component& origin, juce::PopupMenu menu, std::function<void (int)> onResult = {});

} // namespace onyx
