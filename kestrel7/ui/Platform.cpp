#include "kestrel7/ui/Platform.h"

#include <cstdlib>

namespace kestrel7::ui::platform
{

std::optional<std::string> readEnvironmentVariable (const char* name)
{
    if (name == nullptr)
        return std::nullopt;

    // getenv's pointer may be invalidated by a later change of the environment: copy at once.
    if (const char* value = std::getenv (name))
        return std::string (value);

    return std::nullopt;
}

long parseEnvironmentInteger (const std::optional<std::string>& value)
{
    if (! value.has_value())
        return 0;

    // strtol gives 0 for text without leading digits and saturates on overflow; both are what a
    // switch wants, so neither case needs separate handling.
    return std::strtol (value->c_str(), nullptr, 10);
}

bool isSwitchOn (const std::optional<std::string>& value)
{
    return parseEnvironmentInteger (value) != 0;
}

const std::vector<std::string>& nativeRenderingEngineNames()
{
    // Windows and macOS names; Linux peers offer only the software renderer.
    static const std::vector<std::string> names { "Direct2D", "CoreGraphics Renderer" };
    return names;
}

const std::string& softwareRenderingEngineName()
{
    static const std::string name { "Software Renderer" };
    return name;
}

std::string userSettingsFolderName (const std::string& folderName)
{
#if defined(__linux__)
    // The XDG base directory rules: a relative or empty XDG_CONFIG_HOME is ignored.
    if (const auto configHome = readEnvironmentVariable ("XDG_CONFIG_HOME");
        configHome.has_value() && ! configHome->empty() && configHome->front() == '/')
    {
        return *configHome + "/" + folderName;
    }

    if (const auto home = readEnvironmentVariable ("HOME"); home.has_value() && ! home->empty())
        return *home + "/.config/" + folderName;

    // No home at all: the framework's own place ("~" resolves through the password database).
    return folderName;
#else
    return folderName;
#endif
}

} // namespace kestrel7::ui::platform
