// The POSIX form of starting a helper program (the desktop's file browser). A Windows form would
// sit beside this file with the same interface.

#include "Launch.h"

#include "Environment.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessel::files
{

namespace
{
    bool isExecutableFile (const std::string& path)
    {
        struct stat info
        {
        };
        return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), X_OK) == 0;
    }

    /** The program's full path, found before forking: between fork and exec only
        async-signal-safe calls may run, and a PATH search allocates. */
    std::string findProgram (const std::string& program)
    {
        if (program.find ('/') != std::string::npos)
            return isExecutableFile (program) ? program : std::string();

        const auto path = getEnvironmentVariable ("PATH");
        const std::string searched = path.empty() ? std::string ("/usr/local/bin:/usr/bin:/bin") : path;

        for (std::size_t start = 0; start <= searched.size();)
        {
            const auto end = std::min (searched.find (':', start), searched.size());
            const auto folder = searched.substr (start, end - start);
            const auto candidate = (folder.empty() ? std::string (".") : folder) + "/" + program;

            if (isExecutableFile (candidate))
                return candidate;

            start = end + 1;
        }

        return {};
    }

    /** Runs in the forked child: only async-signal-safe calls from here on. */
    [[noreturn]] void execDetached (const char* program, char* const* argv)
    {
        ::setsid();

        const int nullDevice = ::open ("/dev/null", O_RDWR);

        if (nullDevice >= 0)
        {
            ::dup2 (nullDevice, STDIN_FILENO);
            ::dup2 (nullDevice, STDOUT_FILENO);
            ::dup2 (nullDevice, STDERR_FILENO);
        }

        // Whatever the host has open must not live on in the file browser.
        ::close_range (3, ~0u, 0);

        ::execv (program, argv);
        ::_exit (127);
    }
}

bool launchDetached (const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.front().empty())
        return false;

    const auto program = findProgram (arguments.front());

    if (program.empty())
        return false;

    std::vector<char*> argv;
    argv.reserve (arguments.size() + 1);

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    // Two forks: the middle process exits at once and is reaped here, so the program is
    // adopted by init and never becomes a zombie of the host.
    const auto middle = ::fork();

    if (middle < 0)
        return false;

    if (middle == 0)
    {
        const auto launched = ::fork();

        if (launched == 0)
            execDetached (program.c_str(), argv.data());

        ::_exit (launched < 0 ? 1 : 0);
    }

    int status = 0;

    while (::waitpid (middle, &status, 0) < 0)
        if (errno != EINTR)
            return errno == ECHILD; // the host reaps children itself: the fork happened

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool openFolderInFileBrowser (const std::string& folderPath)
{
    // Only an absolute path: one starting with a dash would read as an option of xdg-open.
    return ! folderPath.empty() && folderPath.front() == '/' && launchDetached ({ "xdg-open", folderPath });
}

} // namespace tessel::files
