#pragma once

#include <juce_core/juce_core.h>

namespace tessel::updates::platform
{

/** The platform token the update service knows this build by ("linux" here); it names the
    query value "platform", the answer's version member (token + "Version") and the member of
    the answer's "download" object.
*/
const char* platformToken() noexcept;

/** Gives the calling thread, and only it, the lowest scheduling priority the system offers an
    unprivileged process. Returns false when the system refused. Any thread (about itself).
*/
bool setCurrentThreadToLowestPriority() noexcept;

/** Asks the desktop to open an address in the user's browser, without any shell between: the
    launcher is started directly with the address as one argument of its own. The caller must
    have checked the address (isSafeBrowserAddress). Returns false when the launcher could not
    be started. Message thread.
*/
bool openInDefaultBrowser (const juce::String& address);

} // namespace tessel::updates::platform
