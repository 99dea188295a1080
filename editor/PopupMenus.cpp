#include "editor/PopupMenus.h"

namespace onyx
{

juce::PopupMenu::Options menuOptionsFor (juce::Component& origin)
{
    return juce::PopupMenu::Options().withTargetComponent (origin).withDeletionCheck (origin);
}

void showMenuFrom (juce::Component& origin, juce::PopupMenu menu)
{
    menu.showMenuAsync (menuOptionsFor (origin));
}

} // namespace onyx
