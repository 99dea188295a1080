#pragma once

#include <clocale>
#include <string>

namespace onyx::test
{

/** Switches the process's numeric locale for one scope, as a host toolkit would (GTK sets the
    user's locale, which may write numbers with a decimal comma), and puts back the one before.
    active is false when the locale is not installed: nothing changed then. */
class ScopedNumericLocale
{
public:
    explicit ScopedNumericLocale (const char* name)
        : previous (std::setlocale (LC_NUMERIC, nullptr))
    {
        active = std::setlocale (LC_NUMERIC, name) != nullptr;
    }

    ~ScopedNumericLocale() { std::setlocale (LC_NUMERIC, previous.c_str()); }

    ScopedNumericLocale (const ScopedNumericLocale&) = delete;
    ScopedNumericLocale& operator= (const ScopedNumericLocale&) = delete;

    bool active = false;

private:
    std::string previous;
};

/** The locale with a decimal comma the tests switch to, and how a machine gets it. */
inline constexpr const char* commaLocaleName = "de_DE.UTF-8";
inline constexpr const char* commaLocaleMissing = "the locale de_DE.UTF-8 is not installed on this machine; run "
                                                  "'localedef -i de_DE -f UTF-8 de_DE.UTF-8' as root to cover this case";

} // namespace onyx::test
