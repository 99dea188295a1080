#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx
{

/** The options every popup menu of the editor opens with: attached to the component it opened
    from, and watching it, so the menu goes away and chooses nothing once that component is
    deleted. Only that menu is affected; other instances' menus stay open. Message thread.
*/
juce::PopupMenu::Options menuOptionsFor (juce::Component& origin);

/** Opens a menu below a component with menuOptionsFor; item actions run when chosen. */
void showMenuFrom (juce::Component& origin, juce::PopupMenu menu);

} // namespace onyx
