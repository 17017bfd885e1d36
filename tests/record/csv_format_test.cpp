/*
 * Checks the text of a CSV record byte for byte: headers, lines of numbers, and the splitting of a
 * header field back into name and unit. The number and file tests share a fixture that puts the C
 * and C++ locales in French for the length of a test, because a comma for the decimal point would
 * break the format. The header and field tests are tables without that fixture, as they write no
 * numbers.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <locale>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "settings/settings.h"
#include "record/csv_format.h"
#include "settings/number_text.h"

namespace tramilo {
namespace {

// The number tests run under a locale whose decimal separator is a comma,
// as on the French desktops the files come from.
class FrenchLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied at once into a string: the pointer setlocale returns may be overwritten by the
        // next call to it.
        saved_ = std::setlocale(LC_ALL, nullptr);
        // A fatal failure here skips the test's body, so no number is checked under the wrong
        // locale; TearDown still runs.
        ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr)
            << "fr_FR.UTF-8 is missing: scripts/install-deps.sh generates it";
        std::locale::global(std::locale("fr_FR.UTF-8"));
        // Proof that the locale is in force: printf itself now writes a comma.
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        ASSERT_STREQ(text, "0,5");
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, saved_.c_str());
        std::locale::global(std::locale::classic());
    }

private:
    // The C locale in force before SetUp changed it, held as text so that TearDown can name it
    // again.
    std::string saved_;
};

// Sets the two fields a header is made of and leaves the rest of the settings at their defaults.
ChannelSettings channel(const wchar_t* name, const wchar_t* unit)
{
    ChannelSettings c;
    c.name = name;
    c.unit = unit;
    return c;
}

// Two channels as the user typed them, and the exact header line they must give, line end
// included.
struct HeaderCase {
    const char* what;
    const wchar_t* name1;
    const wchar_t* unit1;
    const wchar_t* name2;
    const wchar_t* unit2;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const HeaderCase& c) { return os << c.what; }

class CsvHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CsvHeader, WritesNamesAndUnitsAsTheReaderSplitsThem)
{
    const HeaderCase& c = GetParam();
    // The tests are named by index alone, since these descriptions hold blanks and signs a test
    // name may not have; the trace brings the description into a failure message.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(csv::plainHeader(channel(c.name1, c.unit1), channel(c.name2, c.unit2)), c.expected);
}

// Some literals are cut after a byte such as \xE9 because a hex escape takes in all hex digits
// after it: "\xE9biteau" would read the b as part of the number. The letters é, °, µ and ³ have a
// Latin-1 byte each; Ω has none and gives '?'.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvHeader,
    ::testing::Values(
        HeaderCase{"the main window's defaults: the unit [] in brackets", L"Data1", L"[]", L"Data2", L"[]",
                   "Temps [s]; Data1 [[]]; Data2 [[]]\r\n"},
        HeaderCase{"every blank removed, inside and around", L" Data 1 ", L"m V", L"Débit  eau", L" l / min",
                   "Temps [s]; Data1 [mV]; D\xE9" "biteau [l/min]\r\n"},
        HeaderCase{"Latin-1 letters one byte each", L"Température", L"°C", L"Pression", L"µbar",
                   "Temps [s]; Temp\xE9rature [\xB0" "C]; Pression [\xB5" "bar]\r\n"},
        HeaderCase{"beyond Latin-1 becomes '?'", L"Résistance", L"Ω", L"Flux", L"m³/s",
                   "Temps [s]; R\xE9sistance [?]; Flux [m\xB3/s]\r\n"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return "case" + std::to_string(info.index); });

// Gives the TEST_F cases below the French locale under a suite name of their own.
class CsvFile : public FrenchLocale {};

struct NumberCase {
    double value;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << c.expected; }

// Takes the parameter through WithParamInterface because FrenchLocale already derives from Test;
// TestWithParam would bring in a second Test base.
class CsvNumber : public FrenchLocale, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(CsvNumber, HasSixDecimalsAndAPointUnderAFrenchLocale)
{
    std::string out = "x";  // appends, never replaces
    appendFixed(out, GetParam().value);
    EXPECT_EQ(out, std::string("x") + GetParam().expected);
}

// 2.0000004 rounds down and 2.0000006 up at the sixth decimal. A small negative value keeps its
// sign once rounded to zero, and infinity is written as a word without decimals.
INSTANTIATE_TEST_SUITE_P(Cases, CsvNumber,
                         ::testing::Values(NumberCase{0.0005, "0.000500"}, NumberCase{-12.25, "-12.250000"},
                                           NumberCase{0.0, "0.000000"}, NumberCase{1023.0, "1023.000000"},
                                           NumberCase{2.0000004, "2.000000"}, NumberCase{2.0000006, "2.000001"},
                                           NumberCase{-0.0000004, "-0.000000"},
                                           NumberCase{123456789012.5, "123456789012.500000"},
                                           NumberCase{std::numeric_limits<double>::infinity(), "inf"}));

// The widest number there is still fits: 309 digits before the point.
TEST_F(CsvFile, LargestMagnitudeIsWrittenInFull)
{
    std::string out;
    appendFixed(out, -std::numeric_limits<double>::max());
    // Sign, digits, point and decimals: 317 characters, far more than an ordinary number needs, so
    // a short fixed buffer would cut it.
    EXPECT_EQ(out.size(), 1u + 309u + 1u + 6u);
    EXPECT_TRUE(out.starts_with("-17976931348623157")) << out;
    EXPECT_TRUE(out.ends_with(".000000")) << out;
}

// The example record of the processing window's documentation, byte for byte.
TEST_F(CsvFile, PlainExportMatchesTheProcessingWindowsForm)
{
    // Header and lines go into one string, as they follow each other in a file.
    std::string file = csv::plainHeader(channel(L"Data1", L"V"), channel(L"Data2", L"mA"));
    csv::appendPlainLine(file, 1.0, 2.5, 12.0);
    csv::appendPlainLine(file, 1.001, 2.51, 12.0);
    EXPECT_EQ(file,
              "Temps [s]; Data1 [V]; Data2 [mA]\r\n"
              "1.000000; 2.500000; 12.000000\r\n"
              "1.001000; 2.510000; 12.000000\r\n");
}


// A header field as both readers of a record take it apart: a channel's
// "name [unit]", blanks around it allowed, its bytes kept as they are; any
// other field (a view's, or one damaged) is no channel, which is how the
// viewer finds the column of channel 2 past the views of chart 1.
struct FieldCase {
    // Becomes part of the test's name, hence the underscores instead of blanks.
    const char* name;
    std::string_view field;
    // Nothing when the field is no channel; an empty unit is something else, a channel whose
    // brackets hold nothing.
    std::optional<std::pair<std::string_view, std::string_view>> split;  // name and unit

    friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
};

class ChannelFieldSplit : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ChannelFieldSplit, GivesTheNameAndTheUnitOrNothing)
{
    const FieldCase& c = GetParam();
    const std::optional<csv::ChannelFieldBytes> split = csv::splitChannelField(c.field);
    // Fatal, because the lines below read both optionals: once they agree, testing one for
    // emptiness covers the other.
    ASSERT_EQ(split.has_value(), c.split.has_value());
    if (!split) return;
    EXPECT_EQ(split->name, c.split->first);
    EXPECT_EQ(split->unit, c.split->second);
}

using Split = std::pair<std::string_view, std::string_view>;

// The outer brackets alone are taken off, so "[[]]" gives the unit "[]". The blank before the
// bracket is required: "Data1[V]" is refused while "Data1 [V]" splits. Text after the closing
// bracket makes the whole field no channel.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelFieldSplit,
    ::testing::Values(FieldCase{"as_written", "Data1 [V]", Split{"Data1", "V"}},
                      FieldCase{"blanks_around_and_between", " \t Data1   \t[mV]\t ", Split{"Data1", "mV"}},
                      FieldCase{"default_unit", "Data1 [[]]", Split{"Data1", "[]"}},
                      FieldCase{"empty_unit", "Data1 []", Split{"Data1", ""}},
                      FieldCase{"latin1_bytes", "D\xE9" "bit [\xB5V]", Split{"D\xE9" "bit", "\xB5V"}},
                      FieldCase{"no_blank_before_the_unit", "Data1[V]", std::nullopt},
                      FieldCase{"no_name", "[V]", std::nullopt},
                      FieldCase{"unit_without_brackets", "Data1 V", std::nullopt},
                      FieldCase{"unit_not_closed", "Data1 [V", std::nullopt},
                      FieldCase{"more_after_the_unit", "Data1 [V] x", std::nullopt},
                      FieldCase{"derivative_view", "d/dt(Data1)", std::nullopt},
                      FieldCase{"low_pass_view", "vue filtr\xE9" "e 1", std::nullopt},
                      FieldCase{"blanks_only", "  ", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
