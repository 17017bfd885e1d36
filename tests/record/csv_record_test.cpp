/*
 * Checks how the columns of two charts are written out as a CSV record: the order of the header's
 * fields, the rows a time range keeps, the form of the numbers and what becomes of letters beyond
 * Latin-1. The columns are made up in memory and handed over as ChartColumns; the text that comes
 * out is compared whole, split into rows, or read back through the import.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/sample_frame.h"
#include "record/csv_record.h"
#include "record/record_file_reader.h"
#include "analysis/views.h"

namespace tramilo::csv {
namespace {

// The views of a record as the window holds them, with values that tell every
// column apart: a swapped or shifted column reads back wrong.
struct Views {
    // Sizes the nine columns to n points first, then fills them by index; step is the time in
    // seconds between two points.
    explicit Views(std::size_t n, double step) : time(n), value1(n), value2(n), d1(n), d2(n), i1(n), i2(n), f1(n), f2(n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) * step;
            time[i] = t;
            // At t = 0.5 the columns hold 1.25, 6.5, 100.5, 200.5, 300.5, -100.5, -200.5 and
            // -300.5: no two alike.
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
    // The result keeps the address of c, so the settings must outlive it.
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

// The record the import reads from a text.
RecordFileResult imported(std::string_view bytes) { return readRecordText(bytes, importOptions({}, {})); }

// Gives the rows without their CR LF. Text left after the last line end is reported as a failure,
// but the rows found are still returned: "a\r\nb\r\n" gives "a" and "b" and leaves from at 6, the
// size.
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
    // The range 1.0 to 1.001 drops the first and last points and keeps the two that lie right on
    // its bounds. No view is ticked, so the view columns may be empty.
    const std::vector<double> time{0.999, 1.0, 1.001, 1.0015};
    const std::vector<double> v1{0.0, 2.5, 2.51, 9.0}, v2{0.0, 12.0, 12.0, 9.0};
    const ChartColumns chart1{&c1, {}, v1, {}, {}, {}}, chart2{&c2, {}, v2, {}, {}, {}};
    EXPECT_EQ(writeRecord(time, chart1, chart2, 1.0, 1.001),
              "Temps [s]; Data1 [V]; Data2 [mA]\r\n"
              "1.000000; 2.500000; 12.000000\r\n"
              "1.001000; 2.510000; 12.000000\r\n");
}

// The three flags stand for derivative, integral and low pass, and the fields come in that order
// after their channel. An unticked view leaves no gap.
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
    // A null return means the locale was left as it was, so skipping here needs no restoring.
    if (!std::setlocale(LC_ALL, "fr_FR.UTF-8")) GTEST_SKIP() << "fr_FR.UTF-8 is not installed";
    const ChannelSettings c1 = channel(L"A", L"V"), c2 = channel(L"B", L"V");
    const std::vector<double> time{0.0005}, v1{-12.25}, v2{1e6};
    const std::string text = writeRecord(time, {&c1, {}, v1, {}, {}, {}}, {&c2, {}, v2, {}, {}, {}}, 0.0, 1.0);
    // Read back while the French locale is still in force, so that the reader is tested under it
    // as well as the writer.
    const RecordFileResult back = imported(text);
    // Restored before the checks: a fatal one returns at once and would leave the later tests in
    // French.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(lines(text).at(1), "0.000500; -12.250000; 1000000.000000");
    ASSERT_TRUE(back.ok());
    EXPECT_DOUBLE_EQ(back.record.value1()[0], -12.25);
}

TEST(RecordWriter, ZoomedChartOneKeepsItsPointsBoundsIncluded)
{
    // viewStep 2: points 1 ms apart over 4 s; chart 1 shows 1.0 to 2.0 s.
    Views v(viewCount(kCaptureSamples, 2), 0.001);
    const ChannelSettings c1 = channel(L"A", L"V"), c2 = channel(L"B", L"V");
    const auto rows = lines(writeRecord(v.time, v.chart1(c1, {}), v.chart2(c2, {}), 1.0, 2.0));
    // 1000 steps of 1 ms have 1001 points when both bounds count, and the header makes one row
    // more.
    ASSERT_EQ(rows.size(), 1 + 1001u);
    EXPECT_EQ(rows[1].substr(0, 10), "1.000000; ");
    EXPECT_EQ(rows[2].substr(0, 10), "1.001000; ");
    EXPECT_EQ(rows.back().substr(0, 10), "2.000000; ");
}

TEST(RecordWriter, NamesBeyondLatin1BecomeQuestionMarks)
{
    // The accent is a combining character of its own, outside Latin-1, so the e stays and '?'
    // follows it; the blank before the euro sign is removed.
    const ChannelSettings c1 = channel(L"Te\u0301ta \u20AC", L"\u00B5A"), c2 = channel(L"B", L"V");
    const Views v(1, 1.0);
    EXPECT_EQ(recordHeader(v.chart1(c1, {}), v.chart2(c2, {})), "Temps [s]; Te?ta? [\xB5" "A]; B [V]\r\n");
}

}  // namespace
}  // namespace tramilo::csv
