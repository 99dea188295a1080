#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace onyx::test
{

/** Sets an environment variable for its lifetime (or unsets it, for no value) and puts back what
    was there before. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const std::optional<std::string>& value) : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            previous = std::string (old);

        set (value);
    }

    /** The same with a C string; nullptr unsets the variable. */
    ScopedEnvironment (const char* variableName, const char* value)
        : ScopedEnvironment (variableName, value != nullptr ? std::optional<std::string> (value) : std::nullopt)
    {
    }

    ~ScopedEnvironment() { set (previous); }

private:
    void set (const std::optional<std::string>& value) const
    {
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

} // namespace onyx::test
