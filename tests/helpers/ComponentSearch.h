#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx::test
{

/** The first component of a type among a component's descendants, depth first; null when none. */
template <typename Type>
Type* findDescendant (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;

        if (auto* found = findDescendant<Type> (*child))
            return found;
    }

    return nullptr;
}

} // namespace onyx::test
