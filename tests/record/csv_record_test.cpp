#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "protocol/sample_frame.h"
#include "record/csv_record.h"
#include "analysis/views.h"

namespace tramilo::csv {
namespace {

// The views of a record as the window holds them, with values that tell every
// column apart: a swapped or shifted column reads back wrong.
struct Views {
    explicit Views(std::size_t n, double step) : time(n), value1(n), value2(n), d1(n), d2(n), i1(n), i2(n), f1(n), f2(n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) * step;
            time[i] = t;
            value1[i] = 2.0 * t + 0.25;
            value2[i] = 8.0 - 3.0 * t;
            d1[i] = 100.0 + t;
            i1[i] = 200.0 + t;
            f1[i] = 300.0 + t;
            d2[i] = -100.0 - t;
            i2[i] = -200.0 - t;
            f2[i] = -300.0 - t;
        }
    }
    ChartColumns chart1(const ChannelSettings& c, ViewChoice v) const { return {&c, v, value1, d1, i1, f1}; }
    ChartColumns chart2(const ChannelSettings& c, ViewChoice v) const { return {&c, v, value2, d2, i2, f2}; }

    std::vector<double> time, value1, value2, d1, d2, i1, i2, f1, f2;
};

ChannelSettings channel(std::wstring name, std::wstring unit)
{
    ChannelSettings c;
    c.name = std::move(name);
    c.unit = std::move(unit);
    return c;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        out.push_back(text.substr(from, at - from));
    EXPECT_EQ(from, text.size()) << "text after the last line end";
    return out;
}

TEST(RecordWriter, PlainExportIsTheDocumentedExample)
{
    const ChannelSettings c1 = channel(L"Data1", L"V"), c2 = channel(L"Data2", L"mA");
    const std::vector<double> time{0.999, 1.0, 1.001, 1.0015};
    const std::vector<double> v1{0.0, 2.5, 2.51, 9.0}, v2{0.0, 12.0, 12.0, 9.0};
    const ChartColumns chart1{&c1, {}, v1, {}, {}, {}}, chart2{&c2, {}, v2, {}, {}, {}};
    EXPECT_EQ(writeRecord(time, chart1, chart2, 1.0, 1.001),
              "Temps [s]; Data1 [V]; Data2 [mA]\r\n"
              "1.000000; 2.500000; 12.000000\r\n"
              "1.001000; 2.510000; 12.000000\r\n");
}

TEST(RecordWriter, HeaderOrderFollowsTheTickedViews)
{
    const ChannelSettings c1 = channel(L"Data 1", L"m V"), c2 = channel(L"Voie 2", L"[]");
    const Views v(1, 1.0);
    EXPECT_EQ(recordHeader(v.chart1(c1, {true, true, true}), v.chart2(c2, {true, false, true})),
              "Temps [s]; Data1 [mV]; d/dt(Data1); integ(Data1); vue filtr\xE9"
              "e 1; Voie2 [[]]; d/dt(Voie2); vue filtr\xE9"
              "e 2\r\n");
    EXPECT_EQ(recordHeader(v.chart1(c1, {false, true, false}), v.chart2(c2, {false, false, false})),
              "Temps [s]; Data1 [mV]; integ(Data1); Voie2 [[]]\r\n");
}

TEST(RecordWriter, NumbersKeepThePointUnderAFrenchLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "fr_FR.UTF-8")) GTEST_SKIP() << "fr_FR.UTF-8 is not installed";
    const ChannelSettings c1 = channel(L"A", L"V"), c2 = channel(L"B", L"V");
    const std::vector<double> time{0.0005}, v1{-12.25}, v2{1e6};
    const std::string text = writeRecord(time, {&c1, {}, v1, {}, {}, {}}, {&c2, {}, v2, {}, {}, {}}, 0.0, 1.0);
    const auto back = readRecord(text);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(lines(text).at(1), "0.000500; -12.250000; 1000000.000000");
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(back->value1.at(0), -12.25);
}

TEST(RecordWriter, ZoomedChartOneKeepsItsPointsBoundsIncluded)
{
    // viewStep 2: points 1 ms apart over 4 s; chart 1 shows 1.0 to 2.0 s.
    Views v(ViewCount(kCaptureSamples, 2), 0.001);
    const ChannelSettings c1 = channel(L"A", L"V"), c2 = channel(L"B", L"V");
    const auto rows = lines(writeRecord(v.time, v.chart1(c1, {}), v.chart2(c2, {}), 1.0, 2.0));
    ASSERT_EQ(rows.size(), 1 + 1001u);
    EXPECT_EQ(rows[1].substr(0, 10), "1.000000; ");
    EXPECT_EQ(rows[2].substr(0, 10), "1.001000; ");
    EXPECT_EQ(rows.back().substr(0, 10), "2.000000; ");
}

TEST(RecordWriter, NamesBeyondLatin1BecomeQuestionMarks)
{
    const ChannelSettings c1 = channel(L"Te\u0301ta \u20AC", L"\u00B5A"), c2 = channel(L"B", L"V");
    const Views v(1, 1.0);
    EXPECT_EQ(recordHeader(v.chart1(c1, {}), v.chart2(c2, {})), "Temps [s]; Te?ta? [\xB5" "A]; B [V]\r\n");
}

struct RoundTrip {
    const char* name;
    ViewChoice views1, views2;
    std::int32_t viewStep;
    std::size_t channel2Column, lastColumn;
};

class RecordRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RecordRoundTrip, TimeAndBothChannelsComeBackFromTheirColumns)
{
    const RoundTrip& c = GetParam();
    const double step = 0.0005 * c.viewStep;
    const Views v(static_cast<std::size_t>(ViewCount(kCaptureSamples, c.viewStep)), step);
    const ChannelSettings c1 = channel(L"Data 1", L"m V"), c2 = channel(L"Cour ant", L"[]");
    const std::string text = writeRecord(v.time, v.chart1(c1, c.views1), v.chart2(c2, c.views2), 1.0, 2.0);

    const auto back = readRecord(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name1, L"Data1");
    EXPECT_EQ(back->unit1, L"mV");
    EXPECT_EQ(back->name2, L"Courant");
    EXPECT_EQ(back->unit2, L"[]");
    EXPECT_EQ(back->channel2Column, c.channel2Column);
    EXPECT_EQ(back->lastColumn, c.lastColumn);
    const std::size_t first = static_cast<std::size_t>(std::lround(1.0 / step));
    ASSERT_EQ(back->time.size(), static_cast<std::size_t>(std::lround(1.0 / step)) + 1);
    for (std::size_t k = 0; k < back->time.size(); ++k) {
        // Six decimals hold every value of this record exactly to 1e-6.
        ASSERT_NEAR(back->time[k], v.time[first + k], 5e-7) << k;
        ASSERT_NEAR(back->value1[k], v.value1[first + k], 5e-7) << k;
        ASSERT_NEAR(back->value2[k], v.value2[first + k], 5e-7) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, RecordRoundTrip,
    ::testing::Values(RoundTrip{"none", {}, {}, 1, 2, 2},
                      RoundTrip{"derivative1", {true, false, false}, {}, 2, 3, 3},
                      RoundTrip{"integral1_lowpass1", {false, true, true}, {}, 4, 4, 4},
                      RoundTrip{"all_of_chart1", {true, true, true}, {}, 10, 5, 5},
                      RoundTrip{"lowpass2_only", {}, {false, false, true}, 2, 2, 3},
                      RoundTrip{"all_six", {true, true, true}, {true, true, true}, 1, 5, 8},
                      RoundTrip{"integral1_derivative2", {false, true, false}, {true, false, false}, 20, 3, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordReader, LoosenedHeaderAndSignedNumbers)
{
    const auto back = readRecord("Temps[s];\tX [u];\r\n   Y [[]]\n+1.5;2;\r\n -3e2 \n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name1, L"X");
    EXPECT_EQ(back->unit1, L"u");
    EXPECT_EQ(back->name2, L"Y");
    EXPECT_EQ(back->unit2, L"[]");
    EXPECT_EQ(back->time, std::vector<double>{1.5});
    EXPECT_EQ(back->value2, std::vector<double>{-300.0});
}

TEST(RecordReader, HeaderBytesAreLatin1)
{
    const auto back = readRecord("Temps [s]; \xE9t\xE9 [\xB5V]; B [V]\r\n1; 2; 3\r\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name1, L"\u00E9t\u00E9");
    EXPECT_EQ(back->unit1, L"\u00B5V");
}

struct Rejected {
    const char* name;
    std::string bytes;
};

class RecordReaderRejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(RecordReaderRejects, NothingComesBack) { EXPECT_FALSE(readRecord(GetParam().bytes)); }

const std::string kWord31(31, 'n');

INSTANTIATE_TEST_SUITE_P(
    Table, RecordReaderRejects,
    ::testing::Values(Rejected{"empty", ""}, Rejected{"other_first_line", "Time [s]; A [V]; B [V]\r\n1; 2; 3\r\n"},
                      Rejected{"leading_blank", " Temps [s]; A [V]; B [V]\r\n1; 2; 3\r\n"},
                      Rejected{"no_semicolon", "Temps [s] A [V]; B [V]\r\n1; 2; 3\r\n"},
                      Rejected{"ends_after_name1", "Temps [s]; A"},
                      Rejected{"ends_before_unit2", "Temps [s]; A [V]; B"},
                      Rejected{"no_line_end", "Temps [s]; A [V]; B [V]"},
                      Rejected{"name_of_32", "Temps [s]; " + kWord31 + "x [V]; B [V]\r\n1; 2; 3\r\n"},
                      Rejected{"integral_word_of_32",
                               "Temps [s]; A [V]; integ(" + std::string(25, 'n') + "); B [V]\r\n1; 2; 3; 4\r\n"},
                      Rejected{"header_only", "Temps [s]; A [V]; B [V]\r\n"},
                      Rejected{"first_line_short", "Temps [s]; A [V]; B [V]\r\n1; 2\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordReader, WordsOf31CharactersAreTaken)
{
    const auto back = readRecord("Temps [s]; " + kWord31 + " [V]; B [V]\r\n1; 2; 3\r\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name1.size(), 31u);
}

struct DataEnd {
    const char* name;
    std::string data;
    std::vector<double> times;
};

class RecordReaderDataEnd : public ::testing::TestWithParam<DataEnd> {};

TEST_P(RecordReaderDataEnd, KeepsTheLinesBeforeTheFirstFault)
{
    const auto back = readRecord("Temps [s]; A [V]; d/dt(A); B [V]\r\n" + GetParam().data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->time, GetParam().times);
    EXPECT_EQ(back->value1.size(), back->time.size());
    EXPECT_EQ(back->value2.size(), back->time.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordReaderDataEnd,
    ::testing::Values(DataEnd{"word_in_line_2", "1; 2; 0; 3\r\n2; abc; 0; 3\r\n3; 2; 0; 3\r\n", {1.0}},
                      DataEnd{"empty_field", "1; 2; 0; 3\r\n2; ; 0; 3\r\n", {1.0}},
                      DataEnd{"comma_decimal", "1; 2; 0; 3\r\n2,5; 2; 0; 3\r\n", {1.0}},
                      DataEnd{"missing_semicolon", "1; 2; 0; 3\r\n2; 2 0; 3\r\n", {1.0}},
                      DataEnd{"out_of_range", "1; 2; 0; 3\r\n2; 1e999; 0; 3\r\n", {1.0}},
                      DataEnd{"cut_line", "1; 2; 0; 3\r\n2; 2; 0", {1.0}},
                      DataEnd{"no_final_line_end", "1; 2; 0; 3\r\n2; 2; 0; 3", {1.0, 2.0}},
                      DataEnd{"trailing_blank_lines", "1; 2; 0; 3\r\n\r\n\r\n", {1.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordReader, TakesTheDerivedColumnsOut)
{
    const auto back = readRecord("Temps [s]; A [V]; d/dt(A); B [V]; integ(B)\r\n1; 2; 9; 3; 9\r\n4; 5; 9; 6; 9\r\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value1, (std::vector<double>{2.0, 5.0}));
    EXPECT_EQ(back->value2, (std::vector<double>{3.0, 6.0}));
}

TEST(RecordReader, StoresTheFirst8000LinesOfALongerFile)
{
    std::string text = "Temps [s]; A [V]; B [V]\r\n";
    for (int k = 0; k < 8003; ++k) text += std::to_string(k) + "; 1; 2\r\n";
    const auto back = readRecord(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->time.size(), kRecordCapacity);
    EXPECT_EQ(back->time.back(), 7999.0);
}

TEST(RecordReader, AFileBecomesARecordWithItsNamesAndTheCallersConversion)
{
    auto back = readRecord("Temps [s]; Courant [mA]; integ(Courant); Tension [V]\r\n1; 2; 9; 3\r\n4; 5; 9; 6\r\n");
    ASSERT_TRUE(back);
    ChannelSettings c1 = channel(L"Data1", L"[]"), c2 = channel(L"Data2", L"[]");
    c1.gain = 2.5;
    c1.color = rgb(1, 2, 3);
    c2.offset = 512.0;
    c2.axisMax = 10.0;

    const Record record = toRecord(std::move(*back), c1, c2);

    EXPECT_EQ(record.channel1().name, L"Courant");
    EXPECT_EQ(record.channel1().unit, L"mA");
    EXPECT_EQ(record.channel2().name, L"Tension");
    EXPECT_EQ(record.channel2().unit, L"V");
    // A file holds no conversion: what the window had stays.
    EXPECT_EQ(record.channel1().gain, 2.5);
    EXPECT_EQ(record.channel1().color, rgb(1, 2, 3));
    EXPECT_EQ(record.channel2().offset, 512.0);
    EXPECT_EQ(record.channel2().axisMax, 10.0);
    EXPECT_EQ(std::vector<double>(record.time().begin(), record.time().end()), (std::vector<double>{1.0, 4.0}));
    EXPECT_EQ(std::vector<double>(record.value1().begin(), record.value1().end()), (std::vector<double>{2.0, 5.0}));
    EXPECT_EQ(std::vector<double>(record.value2().begin(), record.value2().end()), (std::vector<double>{3.0, 6.0}));
}

}  // namespace
}  // namespace tramilo::csv
