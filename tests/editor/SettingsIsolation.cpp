// The editor opens the per-user settings file: these tests give it a settings folder of their
// own, made before any test runs, so a user's real settings are never read or written.

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
const bool isolated = []
{
    std::string folder = "/tmp/onyx-editor-tests-XXXXXX";

    if (::mkdtemp (folder.data()) == nullptr)
        return false;

    return ::setenv ("XDG_CONFIG_HOME", folder.c_str(), 1) == 0;
}();
} // namespace
