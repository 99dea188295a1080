// The editor opens the per-user settings file: these tests give it a settings folder of their
// own, made before any test runs and removed when the process ends, so a user's real settings
// are never read or written.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace
{
struct IsolatedSettingsFolder
{
    IsolatedSettingsFolder()
    {
        std::string name = "/tmp/onyx-editor-tests-XXXXXX";

        if (::mkdtemp (name.data()) != nullptr && ::setenv ("XDG_CONFIG_HOME", name.c_str(), 1) == 0)
            folder = name;
    }

    ~IsolatedSettingsFolder()
    {
        std::error_code ignored;

        if (! folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

    std::string folder;
};

const IsolatedSettingsFolder settingsFolder;
} // namespace
