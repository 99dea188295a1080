/*
 * Decides per frame whether a component shows: visibility up its parent chain and its peer are
 * read at every call, while minimisation is asked at most once per checkInterval and cached
 * between asks.
 */
#include "editor/ShowingCheck.h"

namespace onyx
{

bool ShowingCheck::isShowing (const juce::Component& component, double now)
{
    // Any hidden ancestor answers false without any window-system request.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    auto* peer = component.getPeer();

    if (peer == nullptr)
        return false;

    // A clock that stepped back asks again at once.
    if (! checkedOnce || now - checkedAt >= checkInterval || now < checkedAt)
    {
        minimised = isMinimised (*peer);
        checkedAt = now;
        checkedOnce = true;
    }

    return ! minimised;
}

} // namespace onyx
