/*
 * Opens the editor's popup menus asynchronously from a component, drawn in its look and feel and
 * dismissed when it is deleted.
 */
#include "editor/PopupMenus.h"

namespace onyx
{

juce::PopupMenu::Options menuOptionsFor (juce::Component& origin)
{
    return juce::PopupMenu::Options().withTargetComponent (origin).withDeletionCheck (origin);
}

void showMenuFrom (juce::Component& origin, juce::PopupMenu menu, std::function<void (int)> onResult)
{
    menu.setLookAndFeel (&origin.getLookAndFeel());

    // An empty onResult uses the overload without a callback, so only the items' own actions run.
    if (onResult)
        menu.showMenuAsync (menuOptionsFor (origin), std::move (onResult));
    else
        menu.showMenuAsync (menuOptionsFor (origin));
}

} // namespace onyx
