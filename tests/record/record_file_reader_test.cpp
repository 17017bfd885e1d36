// The record file reader on both forms the program writes, on files cut short
// or damaged, and on a recording of ten million lines; and its import mode,
// the processing window's "Load CSV".

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "record/csv_format.h"
#include "record/csv_record.h"
#include "record/record_file_reader.h"
#include "record/record_writer.h"
#include "support/fifo_without_writer.h"
#include "support/scratch_dir.h"

namespace tramilo {
namespace {

using Kind = RecordFileProblem::Kind;

// Gain and offset matter to raw files alone, where a reading becomes (raw - offset) * gain.
ChannelSettings channel(std::wstring name, std::wstring unit, double gain = 1.0, double offset = 0.0)
{
    ChannelSettings c;
    c.name = std::move(name);
    c.unit = std::move(unit);
    c.gain = gain;
    c.offset = offset;
    return c;
}

// The main window's settings: what a raw file is converted with, and what a CSV
// file takes everything but its names and units from.
RecordReadOptions mainWindowSettings()
{
    RecordReadOptions o;
    // Far from the defaults, so that a reader that ignores them shows: a raw reading of 0 becomes
    // (0 - 512) * 0.5 = -256.
    o.channel1 = channel(L"Data1", L"[]", 0.5, 512.0);
    o.channel1.color = rgb(240, 240, 40);
    o.channel2 = channel(L"Data2", L"[]", -0.001, 0.0);
    return o;
}

// A CSV recording as the converted recorder and the plain export write it.
std::string csvText(std::size_t lines)
{
    std::string text = csv::plainHeader(channel(L"Tension", L"mV"), channel(L"Courant", L"mA"));
    // Line i holds time, 100 + i and -i / 4, so i = 3 gives "0.001500; 103.000000; -0.750000". The
    // tests below rely on these values and on the file line of row i being i + 2.
    for (std::size_t i = 0; i < lines; ++i)
        csv::appendPlainLine(text, static_cast<double>(i) * 0.0005, 100.0 + static_cast<double>(i),
                             -static_cast<double>(i) * 0.25);
    return text;
}

// A raw recording whose box counter starts `firstUs` and steps 500 µs.
std::string rawText(std::size_t lines, std::uint32_t firstUs)
{
    // Header and lines come from the recorder's own formatter, so the reader is tested on what is
    // really written.
    const record::RecordFormatter raw = record::RecordFormatter::raw();
    std::string text = raw.header();
    for (std::size_t i = 0; i < lines; ++i) {
        RawSample s;
        // The product is narrowed and the sum taken modulo 2^32, so the stamps wrap as a 32-bit
        // counter does.
        s.timeUs = firstUs + static_cast<std::uint32_t>(500 * i);
        // One reading rises while the other falls, and they add up to 1023: channels swapped by
        // the reader would show.
        s.raw1 = static_cast<std::uint16_t>(i % 1024);
        s.raw2 = static_cast<std::uint16_t>(1023 - i % 1024);
        raw.appendLine(text, s, 0);
    }
    return text;
}

TEST(RecordFileReader, ReadsTheCsvFormWithItsNamesAndTheMainWindowsOtherSettings)
{
    const RecordFileResult r = readRecordText(csvText(5), mainWindowSettings());
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    EXPECT_EQ(r.form, RecordFileForm::kCsv);
    EXPECT_FALSE(r.cut);
    ASSERT_EQ(r.record.size(), 5u);
    // Compared exactly: "0.002000" must give the double nearest to 0.002, the same one the
    // compiler gives the literal.
    EXPECT_EQ(r.record.time()[4], 0.002);
    EXPECT_EQ(r.record.value1()[3], 103.0);
    EXPECT_EQ(r.record.value2()[2], -0.5);
    EXPECT_EQ(r.record.channel1().name, L"Tension");
    EXPECT_EQ(r.record.channel1().unit, L"mV");
    EXPECT_EQ(r.record.channel2().name, L"Courant");
    EXPECT_EQ(r.record.channel2().unit, L"mA");
    // A file holds no gain nor colour: those of the main window stay.
    EXPECT_EQ(r.record.channel1().gain, 0.5);
    EXPECT_EQ(r.record.channel1().color, rgb(240, 240, 40));
}

TEST(RecordFileReader, KeepsEveryNumberExactlyAsWritten)
{
    // More digits than the program itself writes. 1.0000000000000002 is the very next double after
    // 1 and 0.30000000000000004 the next after 0.3, so a reader that rounds a little carelessly
    // lands on a neighbour.
    const std::string text = "Temps [s]; a [V]; b [V]\r\n"
                             "0.1; 1.0000000000000002; -12.25\r\n"
                             "0.30000000000000004; 1e-7; 123456789.123456789\r\n";
    const RecordFileResult r = readRecordText(text, {});
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    ASSERT_EQ(r.record.size(), 2u);
    EXPECT_EQ(r.record.time()[0], 0.1);
    EXPECT_EQ(r.record.value1()[0], 1.0000000000000002);
    EXPECT_EQ(r.record.value2()[0], -12.25);
    EXPECT_EQ(r.record.time()[1], 0.30000000000000004);
    EXPECT_EQ(r.record.value1()[1], 1e-7);
    EXPECT_EQ(r.record.value2()[1], 123456789.123456789);
}

// An export with derived views puts those of chart 1 between the channels:
// channel 2 is read from its own column whatever comes before it, in both
// modes, and names and units come back without the blanks the export took out.
struct ViewsCase {
    const char* name;
    csv::ViewChoice views1, views2;
    // The column counts from 0, with the time at 0 and channel 1 at 1; the second number is how
    // many columns the file has in all.
    std::size_t channel2Column, columns;
};

class CsvWithViewsTest : public ::testing::TestWithParam<ViewsCase> {};

TEST_P(CsvWithViewsTest, TakesBothChannelsAndDropsTheViews)
{
    const ViewsCase& c = GetParam();
    // The views are filled with nines, a value in neither channel, so a wrong column cannot pass
    // for the right one.
    const std::vector<double> t{1.0, 1.0005, 1.001}, v1{1, 2, 3}, v2{-1, -2, -3}, other{9, 9, 9};
    const ChannelSettings c1 = channel(L"Entr ée", L"m V"), c2 = channel(L"Sor tie", L"[]");
    const csv::ChartColumns chart1{&c1, c.views1, v1, other, other, other};
    const csv::ChartColumns chart2{&c2, c.views2, v2, other, other, other};
    // The range takes in all three points, so the rows read back can be compared with the whole
    // vectors.
    const std::string text = csv::writeRecord(t, chart1, chart2, 0.0, 10.0);
    for (const RecordReadMode mode : {RecordReadMode::kViewer, RecordReadMode::kImport}) {
        // Names the mode in a failure message, since both go through the same checks.
        SCOPED_TRACE(mode == RecordReadMode::kViewer ? "viewer" : "import");
        RecordReadOptions options;
        options.mode = mode;
        const RecordFileResult r = readRecordText(text, options);
        ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
        EXPECT_EQ(r.channel2Column, c.channel2Column);
        EXPECT_EQ(r.columns, c.columns);
        EXPECT_EQ(std::vector<double>(r.record.time().begin(), r.record.time().end()), t);
        EXPECT_EQ(std::vector<double>(r.record.value1().begin(), r.record.value1().end()), v1);
        EXPECT_EQ(std::vector<double>(r.record.value2().begin(), r.record.value2().end()), v2);
        EXPECT_EQ(r.record.channel1().name, L"Entrée");
        EXPECT_EQ(r.record.channel1().unit, L"mV");
        EXPECT_EQ(r.record.channel2().name, L"Sortie");
        EXPECT_EQ(r.record.channel2().unit, L"[]");
    }
}

// Only the ticked views of chart 1 move channel 2: with two of them it sits at 2 + 2 = 4. Those of
// chart 2 come after it and add to the number of columns alone, so all six give column 5 out of 9.
INSTANTIATE_TEST_SUITE_P(
    Views, CsvWithViewsTest,
    ::testing::Values(ViewsCase{"none", {}, {}, 2, 3}, ViewsCase{"derivative_1", {true, false, false}, {}, 3, 4},
                      ViewsCase{"integral_1_low_pass_1", {false, true, true}, {}, 4, 5},
                      ViewsCase{"all_of_chart_1", {true, true, true}, {}, 5, 6},
                      ViewsCase{"low_pass_2_only", {}, {false, false, true}, 2, 4},
                      ViewsCase{"all_of_chart_2", {}, {true, true, true}, 2, 6},
                      ViewsCase{"integral_1_derivative_2", {false, true, false}, {true, false, false}, 3, 5},
                      ViewsCase{"all_six", {true, true, true}, {true, true, true}, 5, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordFileReader, UnwrapsRawStampsFromZeroAndConvertsWithTheMainWindowsSettings)
{
    // Three samples before the 32-bit counter wraps, the rest after it.
    const std::uint32_t first = 0xFFFFFFFFu - 1200;
    // The stamps at 0, 500 and 1000 µs from the first stay below 2^32; the fourth, at 1500 µs,
    // wraps to 299.
    const RecordFileResult r = readRecordText(rawText(10, first), mainWindowSettings());
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    EXPECT_EQ(r.form, RecordFileForm::kRaw);
    ASSERT_EQ(r.record.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        // The time must come from whole microseconds divided once by 1e6: a sum of 0.0005 steps
        // would gather rounding errors and fail this exact comparison.
        EXPECT_EQ(r.record.time()[i], static_cast<double>(500 * i) / 1e6) << i;
        // Same order of operations as the conversion, offset first and gain after.
        EXPECT_EQ(r.record.value1()[i], (static_cast<double>(i) - 512.0) * 0.5) << i;
        EXPECT_EQ(r.record.value2()[i], (static_cast<double>(1023 - i) - 0.0) * -0.001) << i;
    }
    EXPECT_EQ(r.record.channel1().name, L"Data1");
}

// A raw recording of a box that restarted halfway: its time goes on by one
// period there, not 71 minutes on.
TEST(RecordFileReader, ReadsARawBoxRestartAsOnePeriod)
{
    const std::string before = rawText(6, 50'000'000);
    const std::string after = rawText(4, 0);
    // The second text loses its header, up to and including the first line feed, so that the two
    // join as one recording. The stamp falls from 50002500 to 0 there.
    const RecordFileResult r = readRecordText(before + after.substr(after.find('\n') + 1), mainWindowSettings());
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    ASSERT_EQ(r.record.size(), 10u);
    // The row after the restart is i = 6 and must read 0.003 s, one period after the 0.0025 s
    // before it.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(r.record.time()[i], static_cast<double>(500 * i) / 1e6) << i;
}

// Line ends of any desktop, an editor's byte order mark, its blank last line,
// blanks around fields and a '+' sign: all read the same.
struct VariantCase {
    const char* name;
    std::string text;
};

class AcceptedVariantTest : public ::testing::TestWithParam<VariantCase> {};

// How a text may be read: whole, a few bytes at a time (every line then
// straddles chunks), and so in three pieces side by side. Each gives the same.
struct ReadShape {
    const char* name;
    // 0 takes the text whole; a small number forces the reader to carry unfinished lines from one
    // chunk to the next.
    std::size_t chunkBytes;
    unsigned threads;
};

const ReadShape kReadShapes[] = {{"whole", 0, 1}, {"chunks_of_5_bytes", 5, 1}, {"chunks_of_5_bytes_3_threads", 5, 3}};

// Options that differ from the defaults in how the text is cut up and shared out, and in nothing
// that could change its meaning.
RecordReadOptions shaped(const ReadShape& shape)
{
    RecordReadOptions o;
    o.chunkBytes = shape.chunkBytes;
    o.threads = shape.threads;
    return o;
}

TEST_P(AcceptedVariantTest, ReadsTheSameTwoLines)
{
    for (const ReadShape& shape : kReadShapes) {
        // All three shapes share one test, so the trace tells which of them failed.
        SCOPED_TRACE(shape.name);
        const RecordFileResult r = readRecordText(GetParam().text, shaped(shape));
        ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
        // Blank lines after the last data line must not be taken for a line cut short.
        EXPECT_FALSE(r.cut);
        ASSERT_EQ(r.record.size(), 2u);
        EXPECT_EQ(r.record.time()[1], 0.5);
        EXPECT_EQ(r.record.value1()[1], 2.0);
        EXPECT_EQ(r.record.value2()[1], 3.0);
    }
}

// The variants write the same two data lines differently, so one set of expectations serves them
// all. The last one has a name and a unit of exactly the longest length accepted; the damage table
// has the same with one character more.
INSTANTIATE_TEST_SUITE_P(
    Variants, AcceptedVariantTest,
    ::testing::Values(VariantCase{"crlf", "Temps [s]; a [V]; b [V]\r\n0; 0; 0\r\n0.5; 2; 3\r\n"},
                      VariantCase{"lf", "Temps [s]; a [V]; b [V]\n0; 0; 0\n0.5; 2; 3\n"},
                      VariantCase{"bom", "\xEF\xBB\xBFTemps [s]; a [V]; b [V]\r\n0; 0; 0\r\n0.5; 2; 3\r\n"},
                      VariantCase{"blank_lines_at_the_end",
                                  "Temps [s]; a [V]; b [V]\r\n0; 0; 0\r\n0.5; 2; 3\r\n\r\n \r\n"},
                      VariantCase{"tight_and_loose_fields",
                                  "Temps [s];a [V] ;  b [V]\r\n0;0;0\r\n 0.5 ;\t+2 ; 3 \r\n"},
                      VariantCase{"name_and_unit_of_the_longest",
                                  "Temps [s]; " + std::string(csv::kMaxNameLength, 'n') + " [" +
                                      std::string(csv::kMaxNameLength, 'u') + "]; b [V]\r\n0; 0; 0\r\n0.5; 2; 3\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording stopped in the middle of a line: the whole lines open, and the
// reader says which line it left out.
struct CutCase {
    const char* name;
    std::string text;
    // How many data lines must open; the header is not counted.
    std::size_t wholeLines;
    // Counted from 1 with the header as the first line, and with blank lines counted too.
    std::size_t cutLine;
};

class CutFileTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutFileTest, OpensTheWholeLinesAndSaysWhereItWasCut)
{
    const CutCase& c = GetParam();
    for (const ReadShape& shape : kReadShapes) {
        SCOPED_TRACE(shape.name);
        const RecordFileResult r = readRecordText(c.text, shaped(shape));
        // A cut is no fault: the result is good and says so through its own fields.
        ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
        EXPECT_TRUE(r.cut);
        EXPECT_EQ(r.cutLine, c.cutLine);
        EXPECT_EQ(r.record.size(), c.wholeLines);
    }
}

// Takes bytes off the end: 2 removes the CR LF of the last line and 1 leaves its CR. It must not
// be more than the text holds.
std::string cutAt(std::string text, std::size_t fromEnd) { return text.substr(0, text.size() - fromEnd); }

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutFileTest,
    ::testing::Values(CutCase{"csv_in_a_number", cutAt(csvText(4), 5), 3, 5},
                      CutCase{"csv_after_a_separator", csvText(3) + "0.001500; ", 3, 5},
                      CutCase{"csv_between_cr_and_lf", cutAt(csvText(4), 1), 3, 5},
                      CutCase{"csv_whole_line_without_its_end", cutAt(csvText(4), 2), 3, 5},
                      CutCase{"raw_in_a_stamp", rawText(6, 1000) + "40", 6, 8},
                      CutCase{"csv_with_blank_lines_before_the_cut", csvText(3) + "\r\n \r\n0.0015", 3, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged file opens nothing and tells the line and what was expected there.
struct DamageCase {
    const char* name;
    std::string text;
    // The kind is what code acts on; the message is checked apart, as the user reads it.
    Kind kind;
    // 0 where the fault belongs to the whole file and not to a line.
    std::size_t line;
    // Counted from 1, or 0 where the whole line is at fault.
    std::size_t column;
    const char* told;
};

class DamagedFileTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFileTest, OpensNothingAndSaysWhy)
{
    const DamageCase& c = GetParam();
    for (const ReadShape& shape : kReadShapes) {
        SCOPED_TRACE(shape.name);
        const RecordFileResult r = readRecordText(c.text, shaped(shape));
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.problem.kind, c.kind);
        EXPECT_EQ(r.problem.line, c.line);
        EXPECT_EQ(r.problem.column, c.column);
        // Good lines before the fault are dropped as well: a record with a hole in it must not
        // look like a whole one.
        EXPECT_TRUE(r.record.empty());
        // The whole message is compared, so a change of wording has to be made here too.
        EXPECT_EQ(describeProblem(r.problem), c.told);
    }
}

const std::string kCsvHeader = "Temps [s]; a [V]; b [V]\r\n";
const std::string kRawHeader = "timeUs;raw1;raw2\r\n";

// A blank line is a fault between data lines, though it is accepted after the last one. With a
// column missing, the column reported is how many were found; with one too many, it is the last
// one expected. A time equal to the one before is refused like an earlier one.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFileTest,
    ::testing::Values(
        DamageCase{"empty_file", "", Kind::kEmpty, 0, 0, "Le fichier est vide."},
        DamageCase{"not_a_record", "Bonjour; le; monde\r\n1; 2; 3\r\n", Kind::kUnknownHeader, 1, 0,
                   "Ligne 1 : un en-tête « Temps [s]; nom [unité]; nom [unité] » ou « timeUs;raw1;raw2 » est attendu."},
        DamageCase{"one_channel_only", "Temps [s]; a [V]\r\n1; 2\r\n", Kind::kUnknownHeader, 1, 0,
                   "Ligne 1 : un en-tête « Temps [s]; nom [unité]; nom [unité] » ou « timeUs;raw1;raw2 » est attendu."},
        DamageCase{"header_alone", kCsvHeader, Kind::kNoData, 0, 0,
                   "Le fichier ne contient aucune ligne de données entière après son en-tête."},
        DamageCase{"letters_in_a_number", kCsvHeader + "0; 1; 2\r\n0.5; 1x; 2\r\n", Kind::kNotANumber, 3, 2,
                   "Ligne 3, colonne 2 : un nombre est attendu."},
        DamageCase{"empty_field", kCsvHeader + "0; ; 2\r\n", Kind::kNotANumber, 2, 2,
                   "Ligne 2, colonne 2 : un nombre est attendu."},
        DamageCase{"not_a_finite_number", kCsvHeader + "0; nan; 2\r\n", Kind::kNotFinite, 2, 2,
                   "Ligne 2, colonne 2 : une valeur finie est attendue (nan et inf ne sont pas des mesures)."},
        DamageCase{"infinite_time", kCsvHeader + "0; 1; 2\r\ninf; 1; 2\r\n", Kind::kNotFinite, 3, 1,
                   "Ligne 3, colonne 1 : une valeur finie est attendue (nan et inf ne sont pas des mesures)."},
        DamageCase{"blank_line_inside", kCsvHeader + "0; 1; 2\r\n\r\n1; 1; 2\r\n", Kind::kNotANumber, 3, 1,
                   "Ligne 3, colonne 1 : un nombre est attendu."},
        DamageCase{"missing_column", kCsvHeader + "0; 1; 2\r\n1; 1; 2\r\n2; 1\r\n", Kind::kTooFewColumns, 4, 2,
                   "Ligne 4 : 3 colonnes sont attendues, 2 trouvées."},
        DamageCase{"extra_column", kCsvHeader + "0; 1; 2; 3\r\n", Kind::kTooManyColumns, 2, 3,
                   "Ligne 2 : 3 colonnes sont attendues, davantage trouvées."},
        DamageCase{"time_going_back", kCsvHeader + "0; 1; 2\r\n1; 1; 2\r\n0.5; 1; 2\r\n", Kind::kTimeNotRising, 4, 1,
                   "Ligne 4 : un temps plus grand que celui de la ligne précédente est attendu."},
        DamageCase{"time_standing_still", kCsvHeader + "0; 1; 2\r\n1; 1; 2\r\n1; 3; 4\r\n2; 1; 2\r\n",
                   Kind::kTimeNotRising, 4, 1,
                   "Ligne 4 : un temps plus grand que celui de la ligne précédente est attendu."},
        DamageCase{"times_that_never_change", kCsvHeader + "7; 1; 2\r\n7; 3; 4\r\n7; 5; 6\r\n", Kind::kTimeNotRising,
                   3, 1, "Ligne 3 : un temps plus grand que celui de la ligne précédente est attendu."},
        DamageCase{"raw_stamp_repeated", kRawHeader + "1000;1;2\r\n1500;1;2\r\n1500;1;2\r\n", Kind::kTimeNotRising, 4,
                   1, "Ligne 4 : un temps plus grand que celui de la ligne précédente est attendu."},
        DamageCase{"cr_only_line_ends", "Temps [s]; a [V]; b [V]\r0; 1; 2\r1; 1; 2\r", Kind::kCrLineEnds, 0, 0,
                   "Les fins de ligne de ce fichier (CR seul) ne sont pas reconnues."},
        DamageCase{"cr_only_line_ends_but_the_last", "Temps [s]; a [V]; b [V]\r0; 1; 2\r1; 1; 2\r\n",
                   Kind::kCrLineEnds, 0, 0, "Les fins de ligne de ce fichier (CR seul) ne sont pas reconnues."},
        DamageCase{"name_beyond_the_longest",
                   "Temps [s]; " + std::string(csv::kMaxNameLength + 1, 'n') + " [V]; b [V]\r\n0; 1; 2\r\n",
                   Kind::kNameTooLong, 1, 0,
                   "Ligne 1 : un nom ou une unité de voie de plus de 256 caractères n'est pas accepté."},
        DamageCase{"unit_beyond_the_longest",
                   "Temps [s]; a [V]; b [" + std::string(csv::kMaxNameLength + 1, 'u') + "]\r\n0; 1; 2\r\n",
                   Kind::kNameTooLong, 1, 0,
                   "Ligne 1 : un nom ou une unité de voie de plus de 256 caractères n'est pas accepté."},
        DamageCase{"name_of_a_megabyte",
                   "Temps [s]; a [V]; " + std::string(1u << 20, 'n') + " [V]\r\n0; 1; 2\r\n", Kind::kNameTooLong, 1,
                   0, "Ligne 1 : un nom ou une unité de voie de plus de 256 caractères n'est pas accepté."},
        DamageCase{"header_of_countless_fields",
                   [] {
                       // The fields added are all well formed views, so the length of the line is
                       // what must stop the reader; the loop ends with the header just over the
                       // limit.
                       std::string header = "Temps [s]; a [V]; b [V]";
                       while (header.size() <= kMaxLineBytes) header += "; d/dt(a)";
                       return header + "\r\n0; 1; 2\r\n";
                   }(),
                   Kind::kLineTooLong, 1, 0, "Ligne 1 : elle est bien plus longue qu'une ligne d'enregistrement."},
        DamageCase{"data_line_of_blanks_beyond_the_longest",
                   kCsvHeader + "0; 1; 2\r\n1; 1; 2" + std::string(kMaxLineBytes, ' ') + "\r\n2; 1; 2\r\n",
                   Kind::kLineTooLong, 3, 0, "Ligne 3 : elle est bien plus longue qu'une ligne d'enregistrement."},
        DamageCase{"raw_reading_beyond_16_bits", kRawHeader + "1000;512;512\r\n1500;65536;512\r\n", Kind::kOutOfRange,
                   3, 2, "Ligne 3, colonne 2 : une valeur brute entre 0 et 65535 est attendue."},
        DamageCase{"raw_stamp_beyond_32_bits", kRawHeader + "4294967296;1;2\r\n", Kind::kOutOfRange, 2, 1,
                   "Ligne 2, colonne 1 : un temps en µs entre 0 et 4294967295 est attendu."},
        DamageCase{"raw_negative_reading", kRawHeader + "1000;-1;2\r\n", Kind::kNotANumber, 2, 2,
                   "Ligne 2, colonne 2 : un nombre est attendu."},
        DamageCase{"raw_decimal_reading", kRawHeader + "1000;1.5;2\r\n", Kind::kNotANumber, 2, 2,
                   "Ligne 2, colonne 2 : un nombre est attendu."}),
    [](const auto& info) { return std::string(info.param.name); });

// A faulty data line is told alike by both readings, the viewer's refusal
// and where "Load CSV" stops (which keeps the lines before, and a line whose
// fault lies past its last column); nan and inf both refuse.
struct DataFaultCase {
    const char* name;
    std::string line;
    const char* told;
    // True for values that are not finite, which give no record at all; for the others the import
    // keeps what it has read and reports a stop.
    bool importRefuses;

    friend void PrintTo(const DataFaultCase& c, std::ostream* os) { *os << c.name; }
};

class DataFaultTest : public ::testing::TestWithParam<DataFaultCase> {};

TEST_P(DataFaultTest, IsToldAlikeByBothReadings)
{
    const DataFaultCase& c = GetParam();
    // The line after the faulty one is good, and so must not hide the fault or be read in its
    // place.
    const std::string text = kCsvHeader + "1; 2; 3\r\n" + c.line + "\r\n3; 4; 5\r\n";
    const RecordFileResult viewed = readRecordText(text, {});
    EXPECT_FALSE(viewed.ok());
    EXPECT_EQ(describeProblem(viewed.problem), c.told);
    // The whole text, then one byte at a time, so that words and numbers are split at every place.
    for (std::size_t chunk : {0, 1}) {
        SCOPED_TRACE(chunk);
        RecordReadOptions o = importOptions({}, {});
        o.chunkBytes = chunk;
        const RecordFileResult imported = readRecordText(text, o);
        EXPECT_EQ(imported.ok(), !c.importRefuses);
        // The same message sits in a different field: in problem when nothing opens, in stop when
        // the lines before are kept.
        EXPECT_EQ(describeProblem(c.importRefuses ? imported.problem : imported.stop), c.told);
    }
}

// The comma is neither a decimal point nor a separator here, so "2,5" fails as a number in column
// 1. A separator with nothing behind it already counts as one column too many. "-inf" is
// recognised as a value and refused as not finite, instead of being taken for letters.
INSTANTIATE_TEST_SUITE_P(
    Table, DataFaultTest,
    ::testing::Values(
        DataFaultCase{"letters_for_a_number", "2; abc; 3", "Ligne 3, colonne 2 : un nombre est attendu.", false},
        DataFaultCase{"letters_after_a_number", "2; 1x; 3", "Ligne 3, colonne 2 : un nombre est attendu.", false},
        DataFaultCase{"empty_field", "2; ; 3", "Ligne 3, colonne 2 : un nombre est attendu.", false},
        DataFaultCase{"comma_decimal", "2,5; 1; 3", "Ligne 3, colonne 1 : un nombre est attendu.", false},
        DataFaultCase{"ends_after_two_fields", "2; 1", "Ligne 3 : 3 colonnes sont attendues, 2 trouvées.", false},
        DataFaultCase{"ends_after_the_time", "2", "Ligne 3 : 3 colonnes sont attendues, 1 trouvée.", false},
        DataFaultCase{"a_field_past_the_last", "2; 1; 3; 4",
                      "Ligne 3 : 3 colonnes sont attendues, davantage trouvées.", false},
        DataFaultCase{"a_separator_past_the_last", "2; 1; 3;",
                      "Ligne 3 : 3 colonnes sont attendues, davantage trouvées.", false},
        DataFaultCase{"nan", "2; nan; 3",
                      "Ligne 3, colonne 2 : une valeur finie est attendue (nan et inf ne sont pas des mesures).", true},
        DataFaultCase{"infinite_time", "-inf; 1; 3",
                      "Ligne 3, colonne 1 : une valeur finie est attendue (nan et inf ne sont pas des mesures).",
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

// Four pieces parsed side by side: whichever piece a fault falls in, the
// first one in the file is the one reported. Every line has the same length,
// so the pieces meet after lines kLines / 4, kLines / 2 and 3 kLines / 4, and a
// line put in is padded to that length so as not to move them.
class PiecesTest : public ::testing::Test {
protected:
    // Divides evenly by four, which puts the joins after 10000, 20000 and 30000 lines.
    static constexpr std::size_t kLines = 40'000;
    // Three numbers of 13 characters, two separators of 2 and the CR LF: 39 + 4 + 2 = 45. The
    // offsets below are multiples of it, so a change to the format in line() must change it as
    // well.
    static constexpr std::size_t kLineLength = 45;

    static RecordReadOptions fourThreads()
    {
        RecordReadOptions o;
        o.threads = 4;
        return o;
    }
    // The time line i must read back as, computed from whole microseconds so that it can be
    // compared exactly.
    static double timeOf(std::size_t i) { return static_cast<double>(500 * i) / 1e6; }
    static std::string line(std::size_t i)
    {
        char text[64];
        // The time is put together from whole numbers, seconds and then microseconds: i = 2001
        // gives 000001.000500. The zero padding counts the minus sign in its width, so negative
        // values are as long as the others.
        std::snprintf(text, sizeof text, "%06zu.%06zu; %013.6f; %013.6f\r\n", i / 2000, i % 2000 * 500,
                      static_cast<double>(i), -static_cast<double>(i % 1000));
        return text;
    }
    static std::string padded(std::string text)
    {
        // Blanks at the end of a line are accepted, so the filling adds no fault of its own. The
        // text must fit in 43 characters; a longer one would be cut.
        text.resize(kLineLength - 2, ' ');
        return text + "\r\n";
    }
    // The text with data line i (file line i + 2) replaced.
    static std::string withLine(std::size_t i, const std::string& replacement)
    {
        // Works on a copy, since all tests of the suite share the one text.
        std::string text = text_;
        return text.replace(header_.size() + i * kLineLength, kLineLength, replacement);
    }
    // Lines on both sides of each place where two pieces meet.
    static std::vector<std::size_t> aroundTheJoins()
    {
        std::vector<std::size_t> rows;
        // For each of the three joins, the last line before it and the first two after it: 9999,
        // 10000 and 10001 for the first, nine rows in all.
        for (std::size_t k = 1; k < 4; ++k)
            for (std::size_t i = kLines * k / 4 - 1; i <= kLines * k / 4 + 1; ++i) rows.push_back(i);
        return rows;
    }

    // Must stay above text_, whose initialiser reads it.
    static inline const std::string header_ = "Temps [s]; a [V]; b [V]\r\n";
    // Built once, as it runs to 1.8 million bytes, and shared by the tests, which must not change
    // it.
    static inline const std::string text_ = [] {
        std::string t = header_;
        for (std::size_t i = 0; i < kLines; ++i) t += line(i);
        return t;
    }();
};

TEST_F(PiecesTest, ReadsEveryLineInOrder)
{
    // Every offset in this suite rests on this length, so it is checked on a real line before
    // anything else; the last line has the largest numbers.
    ASSERT_EQ(line(kLines - 1).size(), kLineLength);
    const RecordFileResult r = readRecordText(text_, fourThreads());
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    ASSERT_EQ(r.record.size(), kLines);
    // Fatal checks in the loop: one shifted piece would otherwise print thousands of failures.
    for (std::size_t i = 0; i < kLines; ++i) {
        ASSERT_EQ(r.record.time()[i], timeOf(i)) << i;
        ASSERT_EQ(r.record.value1()[i], static_cast<double>(i)) << i;
        ASSERT_EQ(r.record.value2()[i], -static_cast<double>(i % 1000)) << i;
    }
}

// Lines cut anywhere by the edges of the chunks, one byte or a line and a
// bit long, read back exactly, one piece or four.
class ChunkEdgesTest : public PiecesTest, public ::testing::WithParamInterface<ReadShape> {};

TEST_P(ChunkEdgesTest, ReadsEveryLineInOrder)
{
    // Same text and same expectations as the test above; only the way it is cut up differs.
    const RecordFileResult r = readRecordText(text_, shaped(GetParam()));
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    ASSERT_EQ(r.record.size(), kLines);
    for (std::size_t i = 0; i < kLines; ++i) {
        ASSERT_EQ(r.record.time()[i], timeOf(i)) << i;
        ASSERT_EQ(r.record.value1()[i], static_cast<double>(i)) << i;
        ASSERT_EQ(r.record.value2()[i], -static_cast<double>(i % 1000)) << i;
    }
}

// Chunks of 45 bytes laid end to end cut each line at the same place. Those of 44 and 46 shift the
// cut by a byte from line to line, so that in time it falls on every byte of a line, the one
// between CR and LF included.
INSTANTIATE_TEST_SUITE_P(Chunks, ChunkEdgesTest,
                         ::testing::Values(ReadShape{"one_byte", 1, 1}, ReadShape{"one_line_less_a_byte", 44, 1},
                                           ReadShape{"one_line", 45, 4}, ReadShape{"a_line_and_a_bit", 46, 4},
                                           ReadShape{"four_kilobytes", 4096, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PiecesTest, ReportsTheEarliestOfTwoFaultsInDifferentPieces)
{
    std::string text = withLine(35'000, padded("garbage"));
    // Row 12000 really is at 6 s, so its time still rises and the missing column is its one fault.
    // The length stays the same, which keeps the joins in place.
    text.replace(header_.size() + 12'000 * kLineLength, kLineLength, padded("000006.000000; 1"));
    const RecordFileResult r = readRecordText(text, fourThreads());
    EXPECT_EQ(r.problem.kind, Kind::kTooFewColumns);
    // Rows count from 0 and file lines from 1 with a header first, hence 12000 + 2.
    EXPECT_EQ(r.problem.line, 12'002u);
}

TEST_F(PiecesTest, CatchesTimeGoingBackWhereThePiecesMeet)
{
    for (std::size_t i : aroundTheJoins()) {
        // Time 0 is earlier than that of any row around it. On the first row of a piece the row
        // before belongs to another piece, so the fault shows only if times are compared across
        // the join.
        const RecordFileResult r = readRecordText(withLine(i, padded("0; 1; 2")), fourThreads());
        EXPECT_EQ(r.problem.kind, Kind::kTimeNotRising) << "line " << i;
        EXPECT_EQ(r.problem.line, i + 2) << "line " << i;
    }
}

TEST_F(PiecesTest, ReportsAFaultOnAPiecesFirstLineAsItself)
{
    for (std::size_t i : aroundTheJoins()) {
        // A first row that cannot be read has no time to compare with the piece before, and must
        // still be told as a bad number and not as a time going back.
        const RecordFileResult r = readRecordText(withLine(i, padded("x; 1; 2")), fourThreads());
        EXPECT_EQ(r.problem.kind, Kind::kNotANumber) << "line " << i;
        EXPECT_EQ(r.problem.line, i + 2) << "line " << i;
    }
}

TEST_F(PiecesTest, TellsItsProgressAndStopsWhenCancelled)
{
    // Outlives both readings, which hold its address. It is atomic because it is set from the
    // callback while the four threads are at work.
    std::atomic<bool> cancel{false};
    std::vector<double> told;
    RecordReadOptions o = fourThreads();
    o.cancel = &cancel;
    // Adds to the vector without a lock, so this relies on the calls not overlapping.
    o.progress = [&](double f) { told.push_back(f); };
    const RecordFileResult whole = readRecordText(text_, o);
    ASSERT_TRUE(whole.ok());
    ASSERT_FALSE(told.empty());
    // Progress may stand still between two calls but must not go back, whichever piece finishes
    // first.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.front(), 0.0);
    EXPECT_EQ(told.back(), 1.0);

    // The flag is still false when this reading starts and turns true at its first sign of
    // progress, so the reader has to notice it on the way and not just at the start.
    o.progress = [&](double) { cancel = true; };
    const RecordFileResult stopped = readRecordText(text_, o);
    EXPECT_EQ(stopped.problem.kind, Kind::kCancelled);
    // What was parsed before the cancelling is given up.
    EXPECT_TRUE(stopped.record.empty());
}

// What is not a regular file is refused before anything waits on it or
// reads from it: a FIFO with no writer, a device that never ends, a folder.
struct NotAFileCase {
    const char* name;
    // Puts something at the path; null for the case that uses the FIFO made by the test itself.
    std::function<void(const std::filesystem::path& path)> make;
};

class NotARegularFileTest : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(NotARegularFileTest, IsRefusedAtOnce)
{
    // Declared before the FIFO, so that it is destroyed after it and the folder is still there
    // while the FIFO is taken down.
    test::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "record.csv";
    if (GetParam().make) GetParam().make(path);
    // Made here too, so that a reader stuck on the FIFO is let go rather than hang the test.
    test::FifoWithoutWriter fifo(dir.path() / "fifo.csv");
    // Without this a FIFO that could not be made would turn the case into a test of a missing
    // file.
    ASSERT_TRUE(fifo.made());
    const std::string target = GetParam().make ? path.string() : fifo.path().string();
    // Read on another thread, so that this one is not the one that waits if the reader blocks on
    // the FIFO.
    auto reading = std::async(std::launch::async, [&] { return readRecordFile(target, {}); });
    const RecordFileResult r = reading.get();
    // A reader that waited and was then let go might still give the right answer; this tells it
    // from one that refused at once.
    EXPECT_FALSE(fifo.readerWasStuck());
    EXPECT_EQ(r.problem.kind, Kind::kNotRegularFile);
    EXPECT_EQ(describeProblem(r.problem),
              "Ce n'est pas un fichier ordinaire (tube, périphérique ou dossier) : rien n'a été lu.");
}

// The links show that the target of a link is judged and not the link itself. /dev/null has
// nothing to read, yet must be refused for what it is and not as an empty file.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFileTest,
    ::testing::Values(NotAFileCase{"fifo_without_writer", nullptr},
                      NotAFileCase{"link_to_dev_zero",
                                   [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
                      NotAFileCase{"dev_null",
                                   [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); }},
                      NotAFileCase{"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A file changed by someone else while it is read: cut short, truncated to
// its header, or grown by a recording that goes on. The change comes at a
// fixed point, when the lines are counted and parsing is about to start, and
// the file is read in small chunks, so every case reads past the new end.
struct ChangeCase {
    const char* name;
    // Is given the size the file had when it was written, so that a change can be relative to it.
    std::function<void(const std::filesystem::path& path, std::uintmax_t size)> change;
    bool opens;  // the lines of the file as it was when opened
};

class ChangedFileTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedFileTest, ShrinkingIsToldAndGrowingOpensWhatWasThere)
{
    // Many times the chunk size set below, so that most of the file is still unread when it
    // changes.
    constexpr std::size_t kLinesWritten = 200'000;
    test::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "changing.csv";
    const std::string text = csvText(kLinesWritten);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        // Opening for writing empties the file, which brings it back to its first state after the
        // change made in the round before.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
        ASSERT_EQ(std::fclose(file), 0);
        const std::uintmax_t size = text.size();
        RecordReadOptions o;
        o.threads = threads;
        o.chunkBytes = 64u << 10;
        bool changed = false;
        // Later calls must change nothing: shrinking or growing the file again would make the
        // outcome depend on how often progress is told.
        o.progress = [&](double) {
            if (!changed) GetParam().change(path, size);
            changed = true;
        };
        const RecordFileResult r = readRecordFile(path.string(), o);
        // If progress were never told, the file would stay whole and the checks below would mean
        // nothing.
        ASSERT_TRUE(changed);
        if (GetParam().opens) {
            ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
            EXPECT_EQ(r.record.size(), kLinesWritten);
            // The lines added end in the middle of a number. They lie past the end the file had
            // when opened, so they count neither as lines nor as a cut.
            EXPECT_FALSE(r.cut);
        } else {
            EXPECT_EQ(r.problem.kind, Kind::kFileChanged);
            EXPECT_EQ(describeProblem(r.problem), "Le fichier a changé pendant la lecture : rien n'a été ouvert.");
            EXPECT_TRUE(r.record.empty());
        }
    }
}

// The header takes 39 bytes, so 40 leave it and one byte of the first line. One byte less removes
// only the last line feed, which in a file left alone would read as a recording cut short; here
// the change of size must be told instead.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedFileTest,
    ::testing::Values(
        ChangeCase{"cut_to_a_tenth", [](const auto& p, std::uintmax_t size) { std::filesystem::resize_file(p, size / 10); },
                   false},
        ChangeCase{"cut_to_its_header",
                   [](const auto& p, std::uintmax_t) { std::filesystem::resize_file(p, 40); }, false},
        ChangeCase{"one_byte_less",
                   [](const auto& p, std::uintmax_t size) { std::filesystem::resize_file(p, size - 1); }, false},
        ChangeCase{"grown_by_a_recording",
                   [](const auto& p, std::uintmax_t) {
                       // Appends, so the bytes already counted stay where they are.
                       std::FILE* out = std::fopen(p.c_str(), "ab");
                       std::fputs("100.000000; 1.000000; 2.000000\r\n100.0005", out);
                       std::fclose(out);
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordFileReader, SaysWhyAFileCannotBeOpened)
{
    const RecordFileResult r = readRecordFile("/nonexistent/tramilo/record.csv", {});
    EXPECT_EQ(r.problem.kind, Kind::kCannotRead);
    // The system's error number is kept beside the kind, so that the cause can be told.
    EXPECT_EQ(r.problem.errorNumber, ENOENT);
}

// Ten million lines of tramilo-record --raw, 83 minutes of samples across a
// wrap of the box's counter, written here as fast as the disk takes them.
TEST(RecordFileReader, ReadsTenMillionLinesFromAFile)
{
    // At 500 µs a line this makes 5000 s, longer than the 4295 s a 32-bit microsecond counter
    // takes to wrap.
    constexpr std::size_t kLines = 10'000'000;
    // Leaves 4171510507 µs before the wrap, which puts it just after row 8343021. It is not 0, so
    // the reader has to take the first stamp off.
    constexpr std::uint32_t kFirstUs = 123'456'789;
    test::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "ten-million.csv";
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string block = "timeUs;raw1;raw2\r\n";
        // Room enough for the ten digits of the largest 32-bit number, which is why the error code
        // of the conversion can be ignored.
        char number[16];
        // Appends a number and the character that follows it, and leaves the block to be written
        // out by the loop.
        auto put = [&](std::uint32_t v, char after) {
            const auto [end, ec] = std::to_chars(number, number + sizeof number, v);
            (void)ec;
            block.append(number, end);
            block += after;
        };
        for (std::size_t i = 0; i < kLines; ++i) {
            // The product outgrows 32 bits and the cast drops the upper ones, as the box's counter
            // would.
            put(kFirstUs + static_cast<std::uint32_t>(500 * i), ';');
            put(static_cast<std::uint32_t>(i % 1024), ';');
            // The CR goes in as the character after the number and the LF is added next.
            // Remainders of 1024 and 7 keep the two channels apart.
            put(static_cast<std::uint32_t>(i % 7), '\r');
            block += '\n';
            // Written out whenever it passes 8 MiB, so the text is never held whole in memory.
            if (block.size() > (8u << 20)) {
                ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), out), block.size());
                block.clear();
            }
        }
        // What is left since the last full block; without it the file would lack its last lines.
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), out), block.size());
        // Closing writes out the last buffered bytes, so a full disk may show here first.
        ASSERT_EQ(std::fclose(out), 0);
    }
    const RecordFileResult r = readRecordFile(path.string(), {});
    // Gone before the checks, so that the file and the record read from it are
    // not both held at once where the temporary folder lives in memory.
    std::filesystem::remove(path);

    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    ASSERT_EQ(r.record.size(), kLines);
    EXPECT_EQ(r.record.time()[0], 0.0);
    EXPECT_EQ(r.record.value1()[0], 0.0);
    // The factor is 64 bits wide because 500 x 9999999 = 4999999500 no longer fits in 32.
    EXPECT_EQ(r.record.time()[kLines - 1], static_cast<double>(500ull * (kLines - 1)) / 1e6);
    // The default settings leave raw readings as they are, so the numbers written come back
    // unchanged.
    EXPECT_EQ(r.record.value1()[kLines - 1], static_cast<double>((kLines - 1) % 1024));
    EXPECT_EQ(r.record.value2()[kLines - 1], static_cast<double>((kLines - 1) % 7));
    // Past the wrap (at about 4171 s from the start) time still rises by 500 µs.
    const std::size_t afterWrap = 8'400'000;
    // Row 8400000 is 4200 s from the start, past the wrap; a missed wrap would put it about 4295 s
    // too low.
    EXPECT_EQ(r.record.time()[afterWrap], static_cast<double>(500ull * afterWrap) / 1e6);
}


// ---- The import mode: "Load CSV" of the processing window.

RecordFileResult imported(std::string_view text, std::size_t chunkBytes = 0)
{
    // Default channels for both: what these tests look at comes from the text.
    RecordReadOptions o = importOptions({}, {});
    o.chunkBytes = chunkBytes;
    return readRecordText(text, o);
}

std::vector<double> timesOf(const RecordFileResult& r)
{
    // Copied into a vector so that it can be compared with, and printed beside, a list of expected
    // times.
    return std::vector<double>(r.record.time().begin(), r.record.time().end());
}

// Read whole, and a few bytes at a time so that every word and number
// straddles the edge of a chunk: both give the same.
constexpr std::size_t kImportChunks[] = {0, 1, 5};

TEST(ImportMode, LoosenedHeaderAndSignedNumbers)
{
    for (std::size_t chunk : kImportChunks) {
        const RecordFileResult r = imported("Temps[s];\tX [u];\r\n   Y [[]]\n+1.5;2;\r\n -3e2 \n", chunk);
        ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
        EXPECT_EQ(r.record.channel1().name, L"X");
        EXPECT_EQ(r.record.channel1().unit, L"u");
        EXPECT_EQ(r.record.channel2().name, L"Y");
        EXPECT_EQ(r.record.channel2().unit, L"[]");
        EXPECT_EQ(timesOf(r), std::vector<double>{1.5});
        EXPECT_EQ(r.record.value2()[0], -300.0);
        // Reaching the end of the text after a complete data line is a clean end.
        EXPECT_FALSE(r.endedEarly());
    }
}

TEST(ImportMode, HeaderBytesAreLatin1)
{
    // The bytes stand for the characters with the same code, E9 for é and B5 for µ; read as UTF-8
    // they would be invalid.
    const RecordFileResult r = imported("Temps [s]; \xE9t\xE9 [\xB5V]; B [V]\r\n1; 2; 3\r\n");
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    EXPECT_EQ(r.record.channel1().name, L"\u00E9t\u00E9");
    EXPECT_EQ(r.record.channel1().unit, L"\u00B5V");
}

TEST(ImportMode, WordsOf31CharactersAreTaken)
{
    // The longest word accepted; the table of refusals has one character more.
    const RecordFileResult r = imported("Temps [s]; " + std::string(kMaxHeaderWord, 'n') + " [V]; B [V]\r\n1; 2; 3\r\n");
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    EXPECT_EQ(r.record.channel1().name.size(), kMaxHeaderWord);
}

TEST(ImportMode, StoresTheFirst8000LinesOfALongerFile)
{
    std::string text = "Temps [s]; A [V]; B [V]\r\n";
    // Whole seconds as times, so that the last one kept tells how many lines were taken.
    for (int k = 0; k < 8003; ++k) text += std::to_string(k) + "; 1; 2\r\n";
    const RecordFileResult r = imported(text);
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    ASSERT_EQ(r.record.size(), kImportCapacity);
    EXPECT_EQ(r.record.time().back(), 7999.0);
    // Stopping because the record is full is not told as an early end, although three lines were
    // left unread.
    EXPECT_FALSE(r.endedEarly());
}

// An export read back and written again is the same file, byte for byte.
TEST(ImportMode, AnExportReadBackIsWrittenTheSame)
{
    std::vector<double> t(kImportCapacity), v1(kImportCapacity), v2(kImportCapacity);
    for (std::size_t i = 0; i < kImportCapacity; ++i) {
        // The times end at 3.9995, inside the range written below, so every point is exported.
        t[i] = 0.0005 * static_cast<double>(i);
        v1[i] = 2.0 * t[i] + 0.25;
        v2[i] = 8.0 - 3.0 * t[i];
    }
    const ChannelSettings c1 = channel(L"Tension", L"mV"), c2 = channel(L"Courant", L"[]");
    // All values are multiples of 0.0005, so six decimals hold them without loss; with finer ones
    // the numbers read back would differ from those in memory.
    const std::string text = csv::writeRecord(t, {&c1, {}, v1, {}, {}, {}}, {&c2, {}, v2, {}, {}, {}}, 0.0, 4.0);
    const RecordFileResult r = imported(text);
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    // Names, units and values all come from the record read back, so this export owes nothing to
    // the first one. The unit "[]" has to survive being written as "[[]]".
    const csv::ChartColumns again1{&r.record.channel1(), {}, r.record.value1(), {}, {}, {}};
    const csv::ChartColumns again2{&r.record.channel2(), {}, r.record.value2(), {}, {}, {}};
    EXPECT_EQ(csv::writeRecord(r.record.time(), again1, again2, 0.0, 4.0), text);
}

TEST(ImportMode, AFileBecomesARecordWithItsNamesAndTheCallersConversion)
{
    ChannelSettings c1 = channel(L"Data1", L"[]"), c2 = channel(L"Data2", L"[]");
    // Set to values unlike the defaults, so that a reader that builds fresh settings is caught.
    c1.gain = 2.5;
    c1.color = rgb(1, 2, 3);
    c2.offset = 512.0;
    c2.axisMax = 10.0;
    // The nines stand in a view's column between the channels and must appear in neither of them.
    const RecordFileResult r = readRecordText(
        "Temps [s]; Courant [mA]; integ(Courant); Tension [V]\r\n1; 2; 9; 3\r\n4; 5; 9; 6\r\n", importOptions(c1, c2));
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    const Record& record = r.record;
    EXPECT_EQ(record.channel1().name, L"Courant");
    EXPECT_EQ(record.channel1().unit, L"mA");
    EXPECT_EQ(record.channel2().name, L"Tension");
    EXPECT_EQ(record.channel2().unit, L"V");
    // A file holds no conversion: what the window had stays.
    EXPECT_EQ(record.channel1().gain, 2.5);
    EXPECT_EQ(record.channel1().color, rgb(1, 2, 3));
    EXPECT_EQ(record.channel2().offset, 512.0);
    EXPECT_EQ(record.channel2().axisMax, 10.0);
    EXPECT_EQ(timesOf(r), (std::vector<double>{1.0, 4.0}));
    EXPECT_EQ(std::vector<double>(record.value1().begin(), record.value1().end()), (std::vector<double>{2.0, 5.0}));
    EXPECT_EQ(std::vector<double>(record.value2().begin(), record.value2().end()), (std::vector<double>{3.0, 6.0}));
}

// A file the import cannot use gives nothing, and says why and where.
struct ImportRefusal {
    const char* name;
    std::string bytes;
    Kind kind;
    // The file line of the fault, from 1; 0 where there is no data at all.
    std::size_t line;
    std::size_t column;
};

class ImportRefusesTest : public ::testing::TestWithParam<ImportRefusal> {};

TEST_P(ImportRefusesTest, NothingComesBack)
{
    const ImportRefusal& c = GetParam();
    // A refusal must not depend on where the chunks end, so each text is read in all three ways.
    for (std::size_t chunk : kImportChunks) {
        SCOPED_TRACE(chunk);
        const RecordFileResult r = imported(c.bytes, chunk);
        EXPECT_TRUE(r.record.empty());
        // An early end speaks of lines that were kept; a refusal keeps none and is told through
        // problem alone.
        EXPECT_FALSE(r.endedEarly());
        EXPECT_EQ(r.problem.kind, c.kind);
        EXPECT_EQ(r.problem.line, c.line);
        EXPECT_EQ(r.problem.column, c.column);
    }
}

// One character short of too long, so a single letter added to it crosses the limit.
const std::string kWord31(kMaxHeaderWord, 'n');
const std::string kImportHeader = "Temps [s]; A [V]; B [V]\r\n";

// An empty file is an unknown header here, where the viewer calls it empty. The length limit is
// for whole words: "integ(" with 25 letters and ")" makes 32. A short first data line leaves
// nothing to keep and becomes kNoData. A value that is not finite refuses the file even in the
// column of a view that would be dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportRefusesTest,
    ::testing::Values(
        ImportRefusal{"empty", "", Kind::kUnknownHeader, 1, 0},
        ImportRefusal{"other_first_line", "Time [s]; A [V]; B [V]\r\n1; 2; 3\r\n", Kind::kUnknownHeader, 1, 0},
        ImportRefusal{"leading_blank", " Temps [s]; A [V]; B [V]\r\n1; 2; 3\r\n", Kind::kUnknownHeader, 1, 0},
        ImportRefusal{"no_semicolon", "Temps [s] A [V]; B [V]\r\n1; 2; 3\r\n", Kind::kUnknownHeader, 1, 0},
        ImportRefusal{"raw_form", kRawHeader + "1000;1;2\r\n", Kind::kUnknownHeader, 1, 0},
        ImportRefusal{"ends_after_name1", "Temps [s]; A", Kind::kUnknownHeader, 1, 0},
        ImportRefusal{"ends_before_unit2", "Temps [s]; A [V]; B", Kind::kUnknownHeader, 1, 0},
        ImportRefusal{"no_line_end", "Temps [s]; A [V]; B [V]", Kind::kUnknownHeader, 1, 0},
        ImportRefusal{"name_of_32", "Temps [s]; " + kWord31 + "x [V]; B [V]\r\n1; 2; 3\r\n", Kind::kHeaderWordTooLong,
                      1, 0},
        ImportRefusal{"integral_word_of_32",
                      "Temps [s]; A [V]; integ(" + std::string(25, 'n') + "); B [V]\r\n1; 2; 3; 4\r\n",
                      Kind::kHeaderWordTooLong, 1, 0},
        ImportRefusal{"name_of_a_megabyte", "Temps [s]; A [V]; " + std::string(1u << 20, 'n') + " [V]\r\n1; 2; 3\r\n",
                      Kind::kHeaderWordTooLong, 1, 0},
        ImportRefusal{"header_beyond_the_longest_line",
                      "Temps [s]; A [V]; B [V]" + std::string(kMaxImportLineBytes, ' ') + "\r\n1; 2; 3\r\n",
                      Kind::kLineTooLong, 1, 0},
        ImportRefusal{"unit2_on_the_second_line_too_long", "Temps [s]; A [V]; B\r\n[" + kWord31 + "]\r\n1; 2; 3\r\n",
                      Kind::kHeaderWordTooLong, 2, 0},
        ImportRefusal{"cr_only_line_ends", "Temps [s]; A [V]; B [V]\r1; 2; 3\r4; 5; 6\r", Kind::kCrLineEnds, 1, 0},
        ImportRefusal{"header_only", kImportHeader, Kind::kNoData, 0, 0},
        ImportRefusal{"first_line_short", kImportHeader + "1; 2\r\n", Kind::kNoData, 0, 0},
        ImportRefusal{"nan_value", kImportHeader + "1; 2; 3\r\n2; nan; 3\r\n", Kind::kNotFinite, 3, 2},
        ImportRefusal{"infinite_value", kImportHeader + "1; 2; 3\r\n2; 2; -inf\r\n", Kind::kNotFinite, 3, 3},
        ImportRefusal{"nan_time", kImportHeader + "NAN; 2; 3\r\n", Kind::kNotFinite, 2, 1},
        ImportRefusal{"infinity_in_a_dropped_column",
                      "Temps [s]; A [V]; d/dt(A); B [V]\r\n1; 2; 0; 3\r\n2; 2; infinity; 3\r\n", Kind::kNotFinite, 3,
                      3},
        ImportRefusal{"time_going_back", kImportHeader + "1; 2; 3\r\n2; 2; 3\r\n1.5; 2; 3\r\n", Kind::kTimeNotRising,
                      4, 1},
        ImportRefusal{"time_standing_still", kImportHeader + "1; 2; 3\r\n2; 2; 3\r\n2; 5; 6\r\n",
                      Kind::kTimeNotRising, 4, 1},
        ImportRefusal{"times_that_never_change", kImportHeader + "5; 2; 3\r\n5; 2; 3\r\n5; 2; 3\r\n",
                      Kind::kTimeNotRising, 3, 1},
        ImportRefusal{"data_line_beyond_the_longest",
                      kImportHeader + "1; 2; 3\r\n2; 2; 3" + std::string(kMaxImportLineBytes, ' ') + "\r\n3; 2; 3\r\n",
                      Kind::kLineTooLong, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Data that end early keep the lines before, and the user learns where they
// end and why: the fault as the viewer would tell it, or the line the file is
// cut in. Data that end cleanly say nothing.
struct ImportEnd {
    const char* name;
    // Follows a header of four columns, the third being a view of channel 1.
    std::string data;
    // The times of the lines that must be kept, which also gives how many there are.
    std::vector<double> times;
    const char* told;  // empty: the whole file was read
};

class ImportDataEndTest : public ::testing::TestWithParam<ImportEnd> {};

TEST_P(ImportDataEndTest, KeepsTheLinesBeforeAndSaysWhere)
{
    const ImportEnd& c = GetParam();
    for (std::size_t chunk : kImportChunks) {
        SCOPED_TRACE(chunk);
        const RecordFileResult r = imported("Temps [s]; A [V]; d/dt(A); B [V]\r\n" + c.data, chunk);
        // Data that end early are still a good result; the reason is carried beside the record.
        ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
        EXPECT_EQ(timesOf(r), c.times);
        // A line broken after its time must not leave one column longer than the others.
        EXPECT_EQ(r.record.value1().size(), c.times.size());
        EXPECT_EQ(r.record.value2().size(), c.times.size());
        EXPECT_EQ(describeEarlyEnd(r), c.told);
        // The flag and the message must agree: the message is empty exactly when nothing ended
        // early.
        EXPECT_EQ(r.endedEarly(), *c.told != '\0');
    }
}

// 1e999 does not fit a double and ends the data like a word, where a written "inf" would refuse
// the file. A line with a column too many is itself kept, since its four columns were read before
// the fault showed. A last line with all its columns but no line end is kept as well, where the
// viewer would leave it out.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportDataEndTest,
    ::testing::Values(
        ImportEnd{"word_in_line_2", "1; 2; 0; 3\r\n2; abc; 0; 3\r\n3; 2; 0; 3\r\n", {1.0},
                  "Ligne 3, colonne 2 : un nombre est attendu. Lecture arrêtée là : 1 ligne de données chargée."},
        ImportEnd{"empty_field", "1; 2; 0; 3\r\n2; ; 0; 3\r\n", {1.0},
                  "Ligne 3, colonne 2 : un nombre est attendu. Lecture arrêtée là : 1 ligne de données chargée."},
        ImportEnd{"comma_decimal", "1; 2; 0; 3\r\n2,5; 2; 0; 3\r\n", {1.0},
                  "Ligne 3, colonne 1 : un nombre est attendu. Lecture arrêtée là : 1 ligne de données chargée."},
        ImportEnd{"missing_semicolon", "1; 2; 0; 3\r\n2; 2 0; 3\r\n", {1.0},
                  "Ligne 3, colonne 2 : un nombre est attendu. Lecture arrêtée là : 1 ligne de données chargée."},
        ImportEnd{"out_of_range", "1; 2; 0; 3\r\n2; 1e999; 0; 3\r\n", {1.0},
                  "Ligne 3, colonne 2 : un nombre est attendu. Lecture arrêtée là : 1 ligne de données chargée."},
        ImportEnd{"missing_column", "1; 2; 0; 3\r\n2; 2; 0; 3\r\n3; 2; 0\r\n4; 2; 0; 3\r\n", {1.0, 2.0},
                  "Ligne 4 : 4 colonnes sont attendues, 3 trouvées. Lecture arrêtée là : 2 lignes de données "
                  "chargées."},
        ImportEnd{"extra_column", "1; 2; 0; 3; 4\r\n2; 2; 0; 3\r\n", {1.0},
                  "Ligne 2 : 4 colonnes sont attendues, davantage trouvées. Lecture arrêtée là : 1 ligne de données "
                  "chargée."},
        ImportEnd{"cut_line", "1; 2; 0; 3\r\n2; 2; 0", {1.0},
                  "Le fichier est coupé dans sa ligne 3 : la ligne de données entière avant elle est chargée."},
        ImportEnd{"cut_after_a_separator", "1; 2; 0; 3\r\n2; 2; 0; 3\r\n3; ", {1.0, 2.0},
                  "Le fichier est coupé dans sa ligne 4 : les 2 lignes de données entières avant elle sont chargées."},
        ImportEnd{"no_final_line_end", "1; 2; 0; 3\r\n2; 2; 0; 3", {1.0, 2.0}, ""},
        ImportEnd{"trailing_blank_lines", "1; 2; 0; 3\r\n\r\n\r\n", {1.0}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The file behind "Load CSV": only a regular file is read, without waiting on
// anything else, and never more of it than the import can use.
struct ImportFileCase {
    const char* name;
    std::function<void(const std::filesystem::path& path)> make;  // nothing: the FIFO
    Kind kind;
    // The system's error number, or 0 where the file was refused for its kind and no call failed.
    int errorNumber;
};

class ImportFileRefusedTest : public ::testing::TestWithParam<ImportFileCase> {};

TEST_P(ImportFileRefusedTest, AtOnceAndSaysWhy)
{
    const ImportFileCase& c = GetParam();
    test::ScratchDir dir;
    test::FifoWithoutWriter fifo(dir.path() / "fifo.csv");
    ASSERT_TRUE(fifo.made());
    // An empty function selects the FIFO; otherwise the path is a fresh name in the scratch
    // folder.
    const std::filesystem::path path = c.make ? dir.path() / "in.csv" : fifo.path();
    if (c.make) c.make(path);
    // The reading runs on its own thread and get() waits for it, so it has ended before the FIFO
    // is asked whether a reader was stuck.
    const RecordFileResult r =
        std::async(std::launch::async, [&] { return readRecordFile(path.string(), importOptions({}, {})); }).get();
    EXPECT_FALSE(fifo.readerWasStuck());
    EXPECT_TRUE(r.record.empty());
    // The kind must be the same as for the viewer, though the import reads a limited part of a
    // file.
    EXPECT_EQ(r.problem.kind, c.kind);
    EXPECT_EQ(r.problem.errorNumber, c.errorNumber);
}

// The function of "missing" does nothing but is not null, so the path is a name in an existing
// folder with no file behind it.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportFileRefusedTest,
    ::testing::Values(
        ImportFileCase{"fifo_without_writer", nullptr, Kind::kNotRegularFile, 0},
        ImportFileCase{"link_to_dev_zero",
                       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
                       Kind::kNotRegularFile, 0},
        ImportFileCase{"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
                       Kind::kNotRegularFile, 0},
        ImportFileCase{"missing", [](const std::filesystem::path&) {}, Kind::kCannotRead, ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes the process has read through the system so far.
std::uint64_t bytesReadSoFar()
{
    // The counter rchar adds up what read calls return, whether it came from the disk or from the
    // cache, so it shows what the reader asked for.
    std::ifstream io("/proc/self/io");
    // The file is made of pairs, a key and its number; both are taken before the key is looked at,
    // so that the next round starts on a key.
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "rchar:") return value;
    }
    // Also the answer where the file cannot be opened; the test takes 0 to mean that nothing can
    // be measured.
    return 0;
}

void writeWithHole(const std::filesystem::path& path, const std::string& text)
{
    {
        // Closed before the file is made longer, so that the text is on file by then and the hole
        // comes after it.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // A gigabyte more, which takes no room: the file system holds it as a hole.
    std::filesystem::resize_file(path, text.size() + (1ull << 30));
}

TEST(ImportFile, ReadsNoMoreThanTheImportCanUse)
{
    test::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "long.csv";
    std::string text = "Temps [s]; A [V]; B [V]\r\n";
    // Ten lines more than the import can store, so the reader has to stop at its capacity and not
    // at the end of the lines.
    for (std::size_t k = 0; k < kImportCapacity + 10; ++k)
        csv::appendPlainLine(text, 0.0005 * static_cast<double>(k), 1, 2);
    writeWithHole(path, text);
    if (bytesReadSoFar() == 0) GTEST_SKIP() << "/proc/self/io is not readable";

    // Taken just before the reading: the counter covers the whole process, and only the difference
    // says something about this one call.
    const std::uint64_t before = bytesReadSoFar();
    const RecordFileResult r = readRecordFile(path.string(), importOptions({}, {}));
    const std::uint64_t read = bytesReadSoFar() - before;

    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    EXPECT_EQ(r.record.size(), kImportCapacity);
    // Row 7999 at 0.0005 s a row; compared exactly, as six decimals hold it in full.
    EXPECT_EQ(r.record.time().back(), 3.9995);
    // A little more for the reading of /proc/self/io itself.
    EXPECT_LE(read, kMaxImportBytes + 4096);
}

// Lines at the longest a line may be (their ends included), and a hole of a
// gigabyte after them: what the import reads must hold them all, and a line
// too long where the reading stops is said, not read as shorter numbers.
std::string longestLine(double time)
{
    std::string line;
    csv::appendPlainLine(line, time, 1, 2);
    // The blanks go in before the CR LF, so the numbers are unchanged. The line comes to
    // kMaxImportLineBytes + 1 bytes, the last of them the LF. It must not be longer than that
    // beforehand, as the unsigned difference would wrap.
    line.insert(line.size() - 2, kMaxImportLineBytes + 1 - line.size(), ' ');
    return line;
}

TEST(ImportFile, TakesEveryLineOfTheLongestKind)
{
    test::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "wide.csv";
    std::string header = "Temps [s]; A [V]; B [V]\r\n";
    // The header is stretched in the same way, so that it too takes as much as one line may.
    header.insert(header.size() - 2, kMaxImportLineBytes + 1 - header.size(), ' ');
    std::string text = header;
    // One line beyond the capacity, so that the text goes on after the last line stored.
    for (std::size_t k = 0; k < kImportCapacity + 1; ++k) text += longestLine(static_cast<double>(k));
    writeWithHole(path, text);

    const RecordFileResult r = readRecordFile(path.string(), importOptions({}, {}));
    ASSERT_TRUE(r.ok()) << describeProblem(r.problem);
    EXPECT_EQ(r.record.size(), kImportCapacity);
    // The last line stored must be there in full: a limit on the bytes read that is a little too
    // low would lose it or cut it.
    EXPECT_EQ(r.record.time().back(), static_cast<double>(kImportCapacity - 1));
    EXPECT_EQ(r.record.value2().back(), 2.0);
}

TEST(ImportFile, SaysALineIsTooLongWhereTheReadingStops)
{
    test::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "wide.csv";
    std::string text = "Temps [s]; A [V]; B [V]\r\n";
    for (std::size_t k = 0; k < 7000; ++k) text += longestLine(static_cast<double>(k));
    // The blanks alone are as many bytes as the import may read, so its end lies out of reach. The
    // part within reach looks like three good numbers, which is why the length must be noticed
    // before they are taken.
    text += "7000; 1; 2" + std::string(kMaxImportBytes, ' ') + "\r\n";
    writeWithHole(path, text);

    const RecordFileResult r = readRecordFile(path.string(), importOptions({}, {}));
    // The 7000 good lines before it are not kept: a line too long refuses the file instead of
    // ending its data early.
    EXPECT_TRUE(r.record.empty());
    EXPECT_EQ(r.problem.kind, Kind::kLineTooLong);
    EXPECT_EQ(r.problem.line, 7002u);
}

}  // namespace
}  // namespace tramilo
