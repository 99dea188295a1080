/*
 * Reads typed text as a float. It trims, drops a trailing unit, maps the typed minus sign to '-',
 * and converts with a C-locale strtod, so the process locale never changes the decimal point.
 */
#include "kestrel7/ui/NumberParsing.h"

#include "files/NumberText.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

namespace kestrel7::ui
{

namespace
{
    // What people type from keyboards and copy from typeset text as a minus.
    constexpr juce::juce_wchar minusSign = 0x2212;
}

std::optional<float> parseNumberWithUnit (const juce::String& text, const juce::String& unit)
{
    auto s = text.trim();

    if (unit.isNotEmpty() && s.endsWithIgnoreCase (unit))
        s = s.dropLastCharacters (unit.length()).trimEnd();

    if (s.isEmpty())
        return std::nullopt;

    // strtod only recognises an ASCII '-', so "−3" would otherwise stop at its first character and
    // be refused.
    const std::string utf8 = s.replaceCharacter (minusSign, '-').toStdString();
    const char* const begin = utf8.c_str();
    char* end = nullptr;

    // errno is cleared first, so an ERANGE left by an earlier call is not taken for this one's.
    errno = 0;
    const auto value = tessel::files::strtodInCLocale (begin, &end);
    const auto rangeError = (errno == ERANGE);

    if (end == begin || end == nullptr || *end != '\0' || rangeError)
        return std::nullopt;

    // A double such as 1e39 converts without a range error but is above float's largest value, so
    // it is refused here instead of becoming infinity in the cast.
    if (! std::isfinite (value) || std::abs (value) > static_cast<double> (std::numeric_limits<float>::max()))
        return std::nullopt;

    return static_cast<float> (value);
}

} // namespace kestrel7::ui
