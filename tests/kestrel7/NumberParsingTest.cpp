#include "kestrel7/ui/NumberParsing.h"

#include "helpers/ScopedNumericLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using kestrel7::ui::parseNumberWithUnit;

namespace
{
struct ParseCase
{
    const char* text; // UTF-8
    const char* unit;
    std::optional<float> expected;
};

const ParseCase parseCases[] = {
    // plain numbers, signs, exponents, hexadecimal, blanks
    { "12", "", 12.0f },
    { "  -3.25\t", "", -3.25f },
    { "+3", "", 3.0f },
    { ".5", "", 0.5f },
    { "1.5e2", "", 150.0f },
    { "-2E-1", "", -0.2f },
    { "0x10", "", 16.0f },
    { "0x1p-2", "", 0.25f },
    { "\xe2\x88\x92"
      "6",
      "", -6.0f },           // a typed minus sign (U+2212)
    { "1e-40", "", 1e-40f }, // tiny, but a double holds it
    // refused
    { "", "", std::nullopt },
    { "   ", "", std::nullopt },
    { "nan", "", std::nullopt },
    { "inf", "", std::nullopt },
    { "-infinity", "", std::nullopt },
    { "1e39", "", std::nullopt },   // beyond the largest float
    { "1e-400", "", std::nullopt }, // a range error
    { "1e400", "", std::nullopt },
    { "12abc", "", std::nullopt },
    { "1,5", "", std::nullopt },
    { "1 2", "", std::nullopt },
    { "-", "", std::nullopt },
    // units, with and without a space, in any case
    { "3 dB", "dB", 3.0f },
    { "3dB", "dB", 3.0f },
    { "3 db", "dB", 3.0f },
    { "-1.5 DB ", "dB", -1.5f },
    { "50%", "%", 50.0f },
    { "50 %", "%", 50.0f },
    { "3", "dB", 3.0f },
    { "3 dBs", "dB", std::nullopt },
    { "12 %", "dB", std::nullopt },
    { "dB", "dB", std::nullopt },
    { "3 dB", "", std::nullopt },
};

void expectTable()
{
    for (const auto& c : parseCases)
    {
        SCOPED_TRACE (std::string ("\"") + c.text + "\" unit \"" + c.unit + "\"");
        const auto got = parseNumberWithUnit (juce::String::fromUTF8 (c.text), c.unit);
        ASSERT_EQ (got.has_value(), c.expected.has_value());

        if (got.has_value())
        {
            EXPECT_FLOAT_EQ (*got, *c.expected);
        }
    }
}

} // namespace

TEST (ParseNumberWithUnit, Table)
{
    expectTable();
}

TEST (ParseNumberWithUnit, TableHoldsUnderACommaDecimalLocale)
{
    const onyx::test::ScopedNumericLocale locale (onyx::test::commaLocaleName);

    if (! locale.active)
        GTEST_SKIP() << onyx::test::commaLocaleMissing;

    // The locale really reads a comma now, so the plain C library would refuse "1.5".
    char* end = nullptr;
    std::strtod ("1.5", &end);
    ASSERT_EQ (*end, '.');

    expectTable();
}
