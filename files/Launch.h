#pragma once

#include <string>
#include <vector>

namespace tessel::files
{

/** Starts a program detached from this process, with `arguments` handed to it exactly as given
    (arguments[0] is the program, looked up on PATH when it holds no slash).

    No shell ever sees the arguments, so a path holding quotes, spaces, "$(...)" or a leading
    dash is passed as one argument and never interpreted. The program gets no descriptor of
    ours beyond /dev/null for its standard streams, runs in a session of its own and is never
    our child, so nothing of it is left behind to reap. False when the program cannot be found
    or the process cannot be started; whether the program then succeeds is not known.
    Message thread (it forks).
*/
bool launchDetached (const std::vector<std::string>& arguments);

/** Opens a folder, given as an absolute path, in the desktop's file browser (xdg-open with the
    folder as its one argument).
    False when it could not be started. */
bool openFolderInFileBrowser (const std::string& folderPath);

} // namespace tessel::files
