#include "helpers/ScopedNumericLocale.h"

#include "files/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

using tessel::files::readDouble;
using tessel::files::readInteger;

namespace
{
std::uint64_t bitsOf (double value)
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// What the C library's reader gives, written as the compiler reads a literal.
void expectDoublesAsTheCReaderReadsThem()
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    const auto zeros = [] (std::size_t count) { return std::string (count, '0'); };

    struct Case
    {
        std::string text;
        double expected; // compared bit for bit: the sign of a zero counts
    };
    const Case cases[] = {
        { "1e2147483648", inf },
        { "1e4294967297", inf },
        { "-1e2147483648", -inf },
        { "1e-2147483649", 0.0 },
        { "-1e-4294967297", -0.0 },
        { "1" + zeros (399) + "e2147483600", inf },
        { "0." + zeros (399) + "5e401", 50.0 },
        { "5e0000000000000000000001", 50.0 },
        { "1.8e308", inf },
        { "4e-320", 4e-320 },                               // subnormal, not zero
        { "0.0008374688914045691", 0.0008374688914045691 }, // every digit counts, zeros after the point too
        { "0.1000000000000000055511151231257827", 0.1 },
        { "-2.349999904632568", -2.349999904632568 },
        { " \t\n\v\f\r+2.5x", 2.5 },
        { "0x1.8p1", 3.0 },
        { "-INFINITY", -inf },
        { "1,5", 1.0 },
        { std::string ("1\0005", 3), 1.0 },
        { std::string ("\xc2\xa0") + "5", 0.0 }, // a no-break space is not white space to the C reader
        { "", 0.0 },
        { "-", 0.0 },
        { ".", 0.0 },
        { "e5", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bitsOf (readDouble (c.text)), bitsOf (c.expected)) << "\"" << c.text.substr (0, 40) << "\" read as " << readDouble (c.text);

    EXPECT_TRUE (std::isnan (readDouble ("nan")));
    EXPECT_TRUE (std::isnan (readDouble (" -NaN(1)")));
}
} // namespace

TEST (NumberText, ADoubleReadsAsTheCReaderReadsIt)
{
    expectDoublesAsTheCReaderReadsThem();
}

TEST (NumberText, ADoubleReadsTheSameUnderALocaleWithADecimalComma)
{
    const onyx::test::ScopedNumericLocale locale (onyx::test::commaLocaleName);

    if (! locale.active)
        GTEST_SKIP() << onyx::test::commaLocaleMissing;

    // The locale really reads a comma now, so the plain C library would stop at the point.
    ASSERT_EQ (std::strtod ("1.5", nullptr), 1.0);

    expectDoublesAsTheCReaderReadsThem();
}

TEST (NumberText, AnIntegerBeyondTheRangeGivesTheNearerEnd)
{
    constexpr auto largest = std::numeric_limits<long long>::max();
    constexpr auto smallest = std::numeric_limits<long long>::min();

    struct Case
    {
        const char* text;
        long long expected;
    };
    const Case cases[] = {
        { "42", 42 },
        { " \t-7", -7 },
        { "+3", 3 },
        { "12abc", 12 },
        { "9223372036854775807", largest },
        { "9223372036854775808", largest },
        { "4294967296", 4294967296 },
        { "99999999999999999999999999", largest },
        { "-9223372036854775808", smallest },
        { "-9223372036854775809", smallest },
        { "-99999999999999999999999999", smallest },
        { "0x10", 0 },
        { "abc", 0 },
        { "-", 0 },
        { "", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readInteger (c.text), c.expected) << "\"" << c.text << "\"";
}
