#include "kestrel7/ui/Platform.h"

#include <clocale>
#include <cstdlib>

#if defined(__linux__) || defined(__APPLE__)
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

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

double parseDoubleInCLocale (const char* text, char** end)
{
#if defined(__linux__) || defined(__APPLE__)
    // One C locale object for the life of the process; newlocale is thread-safe and a failure
    // (out of memory) leaves the plain strtod, which in the usual C locale reads the same.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));

    if (cLocale != static_cast<locale_t> (nullptr))
        return strtod_l (text, end, cLocale);
#elif defined(_WIN32)
    static const _locale_t cLocale = _create_locale (LC_ALL, "C");

    if (cLocale != nullptr)
        return _strtod_l (text, end, cLocale);
#endif

    return std::strtod (text, end);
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
