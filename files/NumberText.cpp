#include "NumberText.h"

#include <cstdlib>
#include <limits>
#include <string>

#if defined(__linux__) || defined(__APPLE__)
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

namespace tessel::files
{

namespace
{
    /** The characters isspace finds in the "C" locale. */
    constexpr bool isCSpace (char c) noexcept
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    constexpr bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    // The digits at `position`, stepped over.
    std::size_t skipDigits (std::string_view text, std::size_t& position) noexcept
    {
        const auto start = position;

        while (position < text.size() && isDigit (text[position]))
            ++position;

        return position - start;
    }

    // The framework's reader of doubles keeps this many digits before an exponent, the leading
    // zeros after a point among them.
    constexpr std::size_t frameworksSignificantDigits = 18;
}

double strtodInCLocale (const char* text, char** end)
{
    // Not from_chars: that refuses white space and a plus sign, and out of range gives no value
    // at all where strtod gives infinity or zero. A host may have switched the process to a
    // locale that writes a decimal comma (GTK does), under which the plain strtod stops at the
    // point.
#if defined(__linux__) || defined(__APPLE__)
    // One locale object for the life of the process (glibc hands back its built-in "C" locale,
    // so it never fails); the plain strtod stays for a failure, which in the usual "C" locale
    // reads the same.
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

double readDouble (std::string_view text)
{
    // strtod reads up to a zero byte, which a view need not have.
    return strtodInCLocale (std::string (text).c_str(), nullptr);
}

long long readInteger (std::string_view text) noexcept
{
    std::size_t i = 0;

    while (i < text.size() && isCSpace (text[i]))
        ++i;

    const auto negative = i < text.size() && text[i] == '-';

    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;

    // Counted up as a magnitude, at most one past the largest long long: the magnitude of the
    // smallest one.
    constexpr auto largest = static_cast<unsigned long long> (std::numeric_limits<long long>::max());
    const auto limit = negative ? largest + 1 : largest;
    unsigned long long magnitude = 0;

    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const auto digit = static_cast<unsigned long long> (text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }

    if (! negative)
        return static_cast<long long> (magnitude);

    return magnitude > largest ? std::numeric_limits<long long>::min() : -static_cast<long long> (magnitude);
}

bool isPlainInt (std::string_view text) noexcept
{
    std::size_t i = text.substr (0, 1) == "-" ? 1 : 0;
    const auto digits = skipDigits (text, i);

    if (digits == 0 || i != text.size())
        return false;

    // Leading zeros add nothing; past ten digits no int holds the value.
    auto first = text.find_first_not_of ('0', text[0] == '-' ? 1 : 0);
    const auto significant = first == std::string_view::npos ? std::string_view() : text.substr (first);

    if (significant.size() > 10)
        return false;

    return readInteger (significant) <= std::numeric_limits<int>::max();
}

bool isPlainDecimal (std::string_view text) noexcept
{
    std::size_t i = text.substr (0, 1) == "-" ? 1 : 0;
    auto digits = skipDigits (text, i);

    if (digits == 0)
        return false;

    if (i < text.size() && text[i] == '.')
    {
        ++i;
        const auto fraction = skipDigits (text, i);

        if (fraction == 0)
            return false;

        digits += fraction;
    }

    if (digits > frameworksSignificantDigits)
        return false;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;

        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;

        const auto exponent = skipDigits (text, i);

        if (exponent == 0 || exponent > 3)
            return false;
    }

    return i == text.size();
}

} // namespace tessel::files
