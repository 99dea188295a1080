#include "helpers/ScopedNumericLocale.h"

#include "files/NumberText.h"

#include <juce_core/juce_core.h>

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

//==================================================================================================
// The framework's own readers, tried only on texts taken as plain: on others they wrap or
// overflow, which a sanitised build reports.
TEST (NumberText, APlainNumberIsOneTheFrameworksReadersReadExactly)
{
    const auto zeros = [] (std::size_t count) { return std::string (count, '0'); };

    struct Case
    {
        std::string text;
        bool plainInt;
        bool plainDecimal;
    };
    const Case cases[] = {
        { "0", true, true },
        { "-160", true, true },
        { "2147483647", true, true },
        { "-2147483647", true, true },
        { "0002147483647", true, true },
        { "-2147483648", false, true }, // its negation overflows in the framework's reader
        { "2147483648", false, true },  // wraps to -2147483648
        { "4294967297", false, true },  // wraps to 1
        { "99999999999999999999", false, false },
        { "96000.0", false, true },
        { "44100.123456789012", false, true }, // 17 digits
        { "1.0e06", false, true },
        { "-2.5E-308", false, true },
        { "1e+308", false, true },
        { "1e99999999999", false, false }, // the exponent wraps
        { "1e1000", false, false },
        { "0." + zeros (30) + "1e35", false, false }, // digits past the 18th after the point dropped
        { "1234567890.12345678", false, true },
        { "1234567890.123456789", false, false },
        { "", false, false },
        { "-", false, false },
        { "+5", false, false },
        { " 5", false, false },
        { "5 ", false, false },
        { "5.", false, false },
        { ".5", false, false },
        { "1e", false, false },
        { "0x10", false, false },
        { "inf", false, false },
        { "nan", false, false },
        { "1,5", false, false },
    };

    for (const auto& c : cases)
    {
        const auto shown = "\"" + c.text.substr (0, 40) + "\"";
        EXPECT_EQ (tessel::files::isPlainInt (c.text), c.plainInt) << shown;
        EXPECT_EQ (tessel::files::isPlainDecimal (c.text), c.plainDecimal) << shown;

        if (c.plainInt)
        {
            EXPECT_EQ (juce::String (c.text).getIntValue(), readInteger (c.text)) << shown;
        }

        if (c.plainDecimal)
        {
            EXPECT_EQ (bitsOf (juce::String (c.text).getDoubleValue()), bitsOf (readDouble (c.text))) << shown;
        }
    }
}

// Whatever the framework writes of an int or of a sample rate (a window's place, a buffer size,
// a device's rate) is plain, so no settings file it wrote is refused for its numbers.
TEST (NumberText, WhatTheFrameworkWritesOfAnIntOrARateIsPlain)
{
    juce::Random random (20261215);

    for (int round = 0; round < 2000; ++round)
    {
        const auto number = round == 0 ? std::numeric_limits<int>::max() : round == 1 ? -std::numeric_limits<int>::max()
                                                                                      : random.nextInt();

        if (number == std::numeric_limits<int>::min())
            continue; // never a place, size or switch

        const auto text = juce::String (number).toStdString();
        EXPECT_TRUE (tessel::files::isPlainInt (text)) << text;

        // Integral rates and rates of any fraction, 1 Hz to 10 MHz.
        const auto rate = round % 2 == 0 ? (double) (1 + random.nextInt (10'000'000))
                                         : std::pow (10.0, random.nextDouble() * 7.0);
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("audioDeviceRate", rate);
        const auto written = setup.getStringAttribute ("audioDeviceRate").toStdString();
        EXPECT_TRUE (tessel::files::isPlainDecimal (written)) << written;
        EXPECT_EQ (juce::String (written).getDoubleValue(), readDouble (written)) << written;
    }
}
