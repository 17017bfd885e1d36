/*
 * Checks formatNumber and parseNumber through two tables of values, run once in the program's own
 * locale and once in a French one, where the C library writes a decimal comma. Formatting gives at
 * most 15 significant digits and parsing accepts a point only, refusing a text that is not wholly
 * a number. NaN and the round trip from shown text back to shown text have tests of their own,
 * since comparing values would not do there.
 */
#include "settings/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace {

using tramilo::formatNumber;
using tramilo::parseNumber;

struct FormatCase {
    double value;
    const char* text;
};

// At 15 significant digits, 123456789012345 stays whole, while a sixteenth digit brings rounding
// and an exponent. Small values switch to an exponent between 0.0001 and 1e-05.
const FormatCase kFormatCases[] = {
    {1023.0, "1023"},
    {0.5, "0.5"},
    {1e-05, "1e-05"},
    {0.0, "0"},
    {-2.5, "-2.5"},
    {0.1, "0.1"},
    {1.0 / 3.0, "0.333333333333333"},
    {123456789012345.0, "123456789012345"},
    {1234567890123456.0, "1.23456789012346e+15"},
    {0.0001, "0.0001"},
    {2.5e-300, "2.5e-300"},
    {std::numeric_limits<double>::infinity(), "inf"},
};

struct ParseCase {
    const char* text;
    std::optional<double> value;
};

// Blanks around the number are accepted, but anything else left over refuses the whole text.
// Overflow is refused as well: 1e999 gives nothing, although the word inf gives infinity.
const ParseCase kParseCases[] = {
    {"1023", 1023.0},
    {"0.5", 0.5},
    {".5", 0.5},
    {"5.", 5.0},
    {"1e-05", 1e-05},
    {"1E3", 1000.0},
    {"-0.25", -0.25},
    {"+2", 2.0},
    {"  7.5\t", 7.5},
    {"0,5", std::nullopt},
    {"1,000.5", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"abc", std::nullopt},
    {"1.5x", std::nullopt},
    {"1..5", std::nullopt},
    {"1 5", std::nullopt},
    {"+-1", std::nullopt},
    {"++1", std::nullopt},
    {"-", std::nullopt},
    {"0x10", std::nullopt},
    {"1e999", std::nullopt},
    {"inf", std::numeric_limits<double>::infinity()},
};

// A locale whose decimal separator is the comma: the C library's own
// formatting and parsing would then break every case above.
class InFrenchLocale {
public:
    InFrenchLocale()
    {
        // The text is copied because a later setlocale call may overwrite what the returned
        // pointer refers to.
        saved_ = std::setlocale(LC_ALL, nullptr);
        // When the locale is not installed, setlocale returns null and changes nothing.
        active_ = std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
    }
    ~InFrenchLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

void expectFormats()
{
    for (const FormatCase& c : kFormatCases) {
        EXPECT_EQ(formatNumber(c.value), c.text) << "value " << c.value;
    }
}

void expectParses()
{
    for (const ParseCase& c : kParseCases) {
        const std::optional<double> got = parseNumber(c.text);
        // ASSERT leaves this function at once, so the cases after the first mismatch are not
        // tried.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << "text \"" << c.text << "\"";
        if (got) {
            EXPECT_EQ(*got, *c.value) << "text \"" << c.text << "\"";
        }
    }
}

TEST(NumberText, FormatsInShortestGeneralForm)
{
    expectFormats();
}

TEST(NumberText, ParsesWithPointOnly)
{
    expectParses();
}

TEST(NumberText, IgnoresFrenchLocale)
{
    InFrenchLocale french;
    if (!french.active()) {
        GTEST_SKIP() << "locale fr_FR.UTF-8 is not installed";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    // Makes sure the switch took effect before the tables are run again.
    ASSERT_STREQ(probe, "0,5") << "the French locale should make the C library write a comma";
    expectFormats();
    expectParses();
}

TEST(NumberText, NanReadsAndWritesBack)
{
    // NaN is unequal even to itself, so it cannot stand in the tables and needs isnan.
    const std::optional<double> nan = parseNumber("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    const std::optional<double> again = parseNumber(formatNumber(*nan));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(std::isnan(*again));
}

TEST(NumberText, ShownValueReadsBackToTheSameFieldText)
{
    // What the dialog shows must survive OK unchanged, or each opening of the
    // dialog would drift the settings.
    for (double v : {1023.0, 0.5, 1e-05, -3.14159265358979, 6.02214076e23, 1.0 / 7.0}) {
        const std::string shown = formatNumber(v);
        const std::optional<double> read = parseNumber(shown);
        ASSERT_TRUE(read.has_value()) << shown;
        // Texts are compared, not doubles: 1/7 is shown as 0.142857142857143, which reads back as
        // a slightly different value with the same text.
        EXPECT_EQ(formatNumber(*read), shown);
    }
}

}  // namespace
