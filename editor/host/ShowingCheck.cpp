#include "editor/host/ShowingCheck.h"

namespace onyx
{

bool ShowingCheck::isShowing (const juce::Component& component, double now)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    auto* peer = component.getPeer();

    if (peer == nullptr)
        return false;

    // A clock that stepped back asks again at once.
    if (! checkedOnce || now - checkedAt >= checkInterval || now < checkedAt)
    {
        // An unviewable window needs no second question (an X11 window manager unmaps the
        // windows it minimises, so that is the usual answer for those too).
        hidden = ! isViewable (*peer) || isMinimised (*peer);
        checkedAt = now;
        checkedOnce = true;
    }

    return ! hidden;
}

} // namespace onyx
