#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/sample_frame.h"
#include "record/csv_record.h"
#include "analysis/views.h"
#include "support/fifo_without_writer.h"
#include "support/scratch_dir.h"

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

// The record a text gives, whatever the reason when there is none.
std::optional<LoadedRecord> recordOf(std::string_view bytes) { return readRecord(bytes).record; }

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
    const auto back = recordOf(text);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(lines(text).at(1), "0.000500; -12.250000; 1000000.000000");
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(back->value1.at(0), -12.25);
}

TEST(RecordWriter, ZoomedChartOneKeepsItsPointsBoundsIncluded)
{
    // viewStep 2: points 1 ms apart over 4 s; chart 1 shows 1.0 to 2.0 s.
    Views v(viewCount(kCaptureSamples, 2), 0.001);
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
    const Views v(static_cast<std::size_t>(viewCount(kCaptureSamples, c.viewStep)), step);
    const ChannelSettings c1 = channel(L"Data 1", L"m V"), c2 = channel(L"Cour ant", L"[]");
    const std::string text = writeRecord(v.time, v.chart1(c1, c.views1), v.chart2(c2, c.views2), 1.0, 2.0);

    const auto back = recordOf(text);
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
    const auto back = recordOf("Temps[s];\tX [u];\r\n   Y [[]]\n+1.5;2;\r\n -3e2 \n");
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
    const auto back = recordOf("Temps [s]; \xE9t\xE9 [\xB5V]; B [V]\r\n1; 2; 3\r\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name1, L"\u00E9t\u00E9");
    EXPECT_EQ(back->unit1, L"\u00B5V");
}

using Kind = RecordFileProblem::Kind;

// A file the import cannot use gives nothing, and says why and where.
struct Rejected {
    const char* name;
    std::string bytes;
    Kind kind;
    std::size_t line;
    std::size_t column;
};

class RecordReaderRejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(RecordReaderRejects, NothingComesBack)
{
    const Rejected& c = GetParam();
    const RecordLoad loaded = readRecord(c.bytes);
    EXPECT_FALSE(loaded.record);
    EXPECT_EQ(loaded.problem.kind, c.kind);
    EXPECT_EQ(loaded.problem.line, c.line);
    EXPECT_EQ(loaded.problem.column, c.column);
}

const std::string kWord31(31, 'n');
const std::string kHeader = "Temps [s]; A [V]; B [V]\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, RecordReaderRejects,
    ::testing::Values(
        Rejected{"empty", "", Kind::kUnknownHeader, 1, 0},
        Rejected{"other_first_line", "Time [s]; A [V]; B [V]\r\n1; 2; 3\r\n", Kind::kUnknownHeader, 1, 0},
        Rejected{"leading_blank", " Temps [s]; A [V]; B [V]\r\n1; 2; 3\r\n", Kind::kUnknownHeader, 1, 0},
        Rejected{"no_semicolon", "Temps [s] A [V]; B [V]\r\n1; 2; 3\r\n", Kind::kUnknownHeader, 1, 0},
        Rejected{"ends_after_name1", "Temps [s]; A", Kind::kUnknownHeader, 1, 0},
        Rejected{"ends_before_unit2", "Temps [s]; A [V]; B", Kind::kUnknownHeader, 1, 0},
        Rejected{"no_line_end", "Temps [s]; A [V]; B [V]", Kind::kUnknownHeader, 1, 0},
        Rejected{"name_of_32", "Temps [s]; " + kWord31 + "x [V]; B [V]\r\n1; 2; 3\r\n", Kind::kHeaderWordTooLong, 1, 0},
        Rejected{"integral_word_of_32",
                 "Temps [s]; A [V]; integ(" + std::string(25, 'n') + "); B [V]\r\n1; 2; 3; 4\r\n",
                 Kind::kHeaderWordTooLong, 1, 0},
        Rejected{"name_of_a_megabyte", "Temps [s]; A [V]; " + std::string(1u << 20, 'n') + " [V]\r\n1; 2; 3\r\n",
                 Kind::kHeaderWordTooLong, 1, 0},
        Rejected{"header_beyond_the_longest_line",
                 "Temps [s]; A [V]; B [V]" + std::string(kMaxImportLineBytes, ' ') + "\r\n1; 2; 3\r\n",
                 Kind::kLineTooLong, 1, 0},
        Rejected{"unit2_on_the_second_line_too_long",
                 "Temps [s]; A [V]; B\r\n[" + kWord31 + "]\r\n1; 2; 3\r\n", Kind::kHeaderWordTooLong, 2, 0},
        Rejected{"cr_only_line_ends", "Temps [s]; A [V]; B [V]\r1; 2; 3\r4; 5; 6\r", Kind::kCrLineEnds, 1, 0},
        Rejected{"header_only", kHeader, Kind::kNoData, 0, 0},
        Rejected{"first_line_short", kHeader + "1; 2\r\n", Kind::kNoData, 0, 0},
        Rejected{"nan_value", kHeader + "1; 2; 3\r\n2; nan; 3\r\n", Kind::kNotFinite, 3, 2},
        Rejected{"infinite_value", kHeader + "1; 2; 3\r\n2; 2; -inf\r\n", Kind::kNotFinite, 3, 3},
        Rejected{"nan_time", kHeader + "NAN; 2; 3\r\n", Kind::kNotFinite, 2, 1},
        Rejected{"infinity_in_a_dropped_column",
                 "Temps [s]; A [V]; d/dt(A); B [V]\r\n1; 2; 0; 3\r\n2; 2; infinity; 3\r\n", Kind::kNotFinite, 3, 3},
        Rejected{"time_going_back", kHeader + "1; 2; 3\r\n2; 2; 3\r\n1.5; 2; 3\r\n", Kind::kTimeNotRising, 4, 1},
        Rejected{"time_standing_still", kHeader + "1; 2; 3\r\n2; 2; 3\r\n2; 5; 6\r\n", Kind::kTimeNotRising, 4, 1},
        Rejected{"times_that_never_change", kHeader + "5; 2; 3\r\n5; 2; 3\r\n5; 2; 3\r\n", Kind::kTimeNotRising, 3, 1},
        Rejected{"data_line_beyond_the_longest",
                 kHeader + "1; 2; 3\r\n2; 2; 3" + std::string(kMaxImportLineBytes, ' ') + "\r\n3; 2; 3\r\n",
                 Kind::kLineTooLong, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordReader, WordsOf31CharactersAreTaken)
{
    const auto back = recordOf("Temps [s]; " + kWord31 + " [V]; B [V]\r\n1; 2; 3\r\n");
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
    const auto back = recordOf("Temps [s]; A [V]; d/dt(A); B [V]\r\n" + GetParam().data);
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
    const auto back = recordOf("Temps [s]; A [V]; d/dt(A); B [V]; integ(B)\r\n1; 2; 9; 3; 9\r\n4; 5; 9; 6; 9\r\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value1, (std::vector<double>{2.0, 5.0}));
    EXPECT_EQ(back->value2, (std::vector<double>{3.0, 6.0}));
}

TEST(RecordReader, StoresTheFirst8000LinesOfALongerFile)
{
    std::string text = "Temps [s]; A [V]; B [V]\r\n";
    for (int k = 0; k < 8003; ++k) text += std::to_string(k) + "; 1; 2\r\n";
    const auto back = recordOf(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->time.size(), kRecordCapacity);
    EXPECT_EQ(back->time.back(), 7999.0);
}

// An export read back and written again is the same file, byte for byte.
TEST(RecordReader, AnExportReadBackIsWrittenTheSame)
{
    const Views v(kCaptureSamples, 0.0005);
    const ChannelSettings c1 = channel(L"Tension", L"mV"), c2 = channel(L"Courant", L"[]");
    const std::string text = writeRecord(v.time, v.chart1(c1, {}), v.chart2(c2, {}), 0.0, 4.0);
    const auto back = recordOf(text);
    ASSERT_TRUE(back);
    const ChannelSettings b1 = channel(back->name1, back->unit1), b2 = channel(back->name2, back->unit2);
    const ChartColumns again1{&b1, {}, back->value1, {}, {}, {}}, again2{&b2, {}, back->value2, {}, {}, {}};
    EXPECT_EQ(writeRecord(back->time, again1, again2, 0.0, 4.0), text);
}

TEST(RecordReader, AFileBecomesARecordWithItsNamesAndTheCallersConversion)
{
    auto back = recordOf("Temps [s]; Courant [mA]; integ(Courant); Tension [V]\r\n1; 2; 9; 3\r\n4; 5; 9; 6\r\n");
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


// The file behind "Load CSV": only a regular file is read, without waiting on
// anything else, and never more of it than the import can use.
struct FileCase {
    const char* name;
    std::function<void(const std::filesystem::path& path)> make;  // nothing: the FIFO
    Kind kind;
    int errorNumber;
};

class LoadRecordFileRefuses : public ::testing::TestWithParam<FileCase> {};

TEST_P(LoadRecordFileRefuses, AtOnceAndSaysWhy)
{
    const FileCase& c = GetParam();
    test::ScratchDir dir;
    test::FifoWithoutWriter fifo(dir.path() / "fifo.csv");
    ASSERT_TRUE(fifo.made());
    const std::filesystem::path path = c.make ? dir.path() / "in.csv" : fifo.path();
    if (c.make) c.make(path);
    const RecordLoad loaded = std::async(std::launch::async, [&] { return loadRecordFile(path.string()); }).get();
    EXPECT_FALSE(fifo.readerWasStuck());
    EXPECT_FALSE(loaded.record);
    EXPECT_EQ(loaded.problem.kind, c.kind);
    EXPECT_EQ(loaded.problem.errorNumber, c.errorNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadRecordFileRefuses,
    ::testing::Values(
        FileCase{"fifo_without_writer", nullptr, Kind::kNotRegularFile, 0},
        FileCase{"link_to_dev_zero",
                 [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
                 Kind::kNotRegularFile, 0},
        FileCase{"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
                 Kind::kNotRegularFile, 0},
        FileCase{"missing", [](const std::filesystem::path&) {}, Kind::kCannotRead, ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes the process has read through the system so far.
std::uint64_t bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "rchar:") return value;
    }
    return 0;
}

TEST(LoadRecordFile, ReadsNoMoreThanTheImportCanUse)
{
    test::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "long.csv";
    std::string text = "Temps [s]; A [V]; B [V]\r\n";
    for (std::size_t k = 0; k < kRecordCapacity + 10; ++k) appendPlainLine(text, 0.0005 * static_cast<double>(k), 1, 2);
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // A gigabyte more, which takes no room: the file system holds it as a hole.
    std::filesystem::resize_file(path, text.size() + (1ull << 30));
    if (bytesReadSoFar() == 0) GTEST_SKIP() << "/proc/self/io is not readable";

    const std::uint64_t before = bytesReadSoFar();
    const RecordLoad loaded = loadRecordFile(path.string());
    const std::uint64_t read = bytesReadSoFar() - before;

    ASSERT_TRUE(loaded.record);
    EXPECT_EQ(loaded.record->time.size(), kRecordCapacity);
    EXPECT_EQ(loaded.record->time.back(), 3.9995);
    // A little more for the reading of /proc/self/io itself.
    EXPECT_LE(read, kMaxImportBytes + 4096);
}

// Lines at the longest a line may be (their ends included), and a hole of a
// gigabyte after them: what the import reads must hold them all, and a line
// too long where the reading stops is said, not read as shorter numbers.
std::string longestLine(double time)
{
    std::string line;
    appendPlainLine(line, time, 1, 2);
    line.insert(line.size() - 2, kMaxImportLineBytes + 1 - line.size(), ' ');
    return line;
}

void writeWithHole(const std::filesystem::path& path, const std::string& text)
{
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::filesystem::resize_file(path, text.size() + (1ull << 30));
}

TEST(LoadRecordFile, TakesEveryLineOfTheLongestKind)
{
    test::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "wide.csv";
    std::string header = "Temps [s]; A [V]; B [V]\r\n";
    header.insert(header.size() - 2, kMaxImportLineBytes + 1 - header.size(), ' ');
    std::string text = header;
    for (std::size_t k = 0; k < kRecordCapacity + 1; ++k) text += longestLine(static_cast<double>(k));
    writeWithHole(path, text);

    const RecordLoad loaded = loadRecordFile(path.string());
    ASSERT_TRUE(loaded.record) << describeProblem(loaded.problem);
    EXPECT_EQ(loaded.record->time.size(), kRecordCapacity);
    EXPECT_EQ(loaded.record->time.back(), static_cast<double>(kRecordCapacity - 1));
    EXPECT_EQ(loaded.record->value2.back(), 2.0);
}

TEST(LoadRecordFile, SaysALineIsTooLongWhereTheReadingStops)
{
    test::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "wide.csv";
    std::string text = "Temps [s]; A [V]; B [V]\r\n";
    for (std::size_t k = 0; k < 7000; ++k) text += longestLine(static_cast<double>(k));
    text += "7000; 1; 2" + std::string(kMaxImportBytes, ' ') + "\r\n";
    writeWithHole(path, text);

    const RecordLoad loaded = loadRecordFile(path.string());
    EXPECT_FALSE(loaded.record);
    EXPECT_EQ(loaded.problem.kind, Kind::kLineTooLong);
    EXPECT_EQ(loaded.problem.line, 7002u);
}

}  // namespace
}  // namespace tramilo::csv
