// Plain tables of numbers, as a spreadsheet or another program writes them:
// what is read, what is skipped, every fault at its line and column, and
// input that must not hang or hold unbounded memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/plain_table.h"
#include "support/fifo_without_writer.h"
#include "support/scratch_dir.h"

namespace tramilo {
namespace {

using Kind = PlainTableProblem::Kind;

TEST(PlainTable, ReadsEverySeparatorAndSkipsTitles)
{
    // Separators and line ends change from line to line on purpose: tab, semicolon, comma and
    // blank must each be recognised line by line.
    const std::string text =
        "Mesure du 3 mars\r\n"
        "t\ty\tz\r\n"
        "0\t1.5\t7\r\n"
        "0.5;  2.5 ; 8\n"
        "  1, 3.5, 9\n"
        "\n"
        "+1.5 -4.5e-1 10\n"
        "# fin\n"
        "2 .5 11";  // no line end after the last line
    const PlainTable t = readPlainTableText(text);
    ASSERT_TRUE(t.ok()) << describeTableProblem(t.problem);
    // The y column is the second one unless another is asked for; -4.5e-1 gives -0.45 and .5 gives
    // 0.5.
    EXPECT_EQ(t.x, (std::vector<double>{0, 0.5, 1, 1.5, 2}));
    EXPECT_EQ(t.y, (std::vector<double>{1.5, 2.5, 3.5, -0.45, 0.5}));
    // The two titles and "# fin" count as skipped; the empty line does not.
    EXPECT_EQ(t.skippedLines, 3u);
    const PlainTable third = readPlainTableText(text, 3);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third.y, (std::vector<double>{7, 8, 9, 10, 11}));
}

struct ProblemCase {
    const char* name;
    std::string text;
    // The column asked for as y, which may differ from the column where the fault is expected.
    std::size_t column;
    Kind kind;
    // Line and column count from 1; 0 means that the fault belongs to no particular line or
    // column.
    std::size_t line;
    std::size_t col;
    const char* message;
};

std::ostream& operator<<(std::ostream& os, const ProblemCase& c) { return os << c.name; }

class PlainTableProblemCase : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PlainTableProblemCase, IsNamedAtItsLineAndColumn)
{
    const ProblemCase& c = GetParam();
    const PlainTable t = readPlainTableText(c.text, c.column);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.problem.kind, c.kind);
    EXPECT_EQ(t.problem.line, c.line);
    EXPECT_EQ(t.problem.column, c.col);
    // The good lines before a fault are not handed out: a table is read whole or not at all.
    EXPECT_TRUE(t.x.empty() && t.y.empty());
    // Only a piece of the message is compared, enough to show that it names the place or the
    // reason.
    EXPECT_NE(describeTableProblem(t.problem).find(c.message), std::string::npos) << describeTableProblem(t.problem);
}

// A line that starts with a word is a title, but one that starts with a number is data and must
// hold good numbers up to the column asked for. "inf" counts as a number here, so it is refused
// even on the first line. For a missing column, the column reported is the number of columns
// found.
INSTANTIATE_TEST_SUITE_P(
    Problems, PlainTableProblemCase,
    ::testing::Values(
        ProblemCase{"Empty", "", 2, Kind::kNoData, 0, 0, "aucune ligne"},
        ProblemCase{"OnlyTitles", "titre\nt y\n", 2, Kind::kNoData, 0, 0, "aucune ligne"},
        ProblemCase{"WordInData", "0 1\n1 deux\n", 2, Kind::kNotANumber, 2, 2, "ligne 2, colonne 2"},
        ProblemCase{"UnitAfterNumber", "0 1\n1 2V\n", 2, Kind::kNotANumber, 2, 2, "ligne 2, colonne 2"},
        ProblemCase{"BrokenFirstNumber", "0 1\n1.2.3 4\n", 2, Kind::kNotANumber, 2, 1, "ligne 2, colonne 1"},
        ProblemCase{"Nan", "0 1\n1 nan\n", 2, Kind::kNotFinite, 2, 2, "non fini"},
        ProblemCase{"Infinity", "inf 1\n", 2, Kind::kNotFinite, 1, 1, "non fini"},
        ProblemCase{"Overflow", "0 1e400\n", 2, Kind::kNotFinite, 1, 2, "non fini"},
        ProblemCase{"MissingColumn", "0 1 2\n1 2\n", 3, Kind::kTooFewColumns, 2, 2, "2 colonne(s)"},
        ProblemCase{"LongDataLine", "0 1\n1 " + std::string(kMaxTableLineBytes, '2') + "\n", 2, Kind::kLineTooLong,
                    2, 0, "ligne 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainTable, AMegabyteLineOfTextIsSkippedAndADataLineRefused)
{
    // A line of text has no number to lose, so its length does not matter: it is skipped like a
    // short title and the lines around it are kept.
    const std::string longText(1u << 20, 'x');
    const PlainTable skipped = readPlainTableText("0 1\n" + longText + "\n1 2\n");
    ASSERT_TRUE(skipped.ok()) << describeTableProblem(skipped.problem);
    EXPECT_EQ(skipped.x, (std::vector<double>{0, 1}));
    EXPECT_EQ(skipped.skippedLines, 1u);

    // Repeats of five bytes, up to just over a megabyte: every number is good, so the length alone
    // is the fault.
    std::string numbers;
    while (numbers.size() < (1u << 20)) numbers += "1.25 ";
    const PlainTable refused = readPlainTableText("0 1\n" + numbers + "\n");
    EXPECT_EQ(refused.problem.kind, Kind::kLineTooLong);
    EXPECT_EQ(refused.problem.line, 2u);
}

TEST(PlainTable, FileIsReadInChunksWithLinesAcrossThem)
{
    test::ScratchDir dir;
    const auto path = dir.path() / "table.txt";
    std::vector<double> x, y;
    {
        // The inner block closes the file, which writes out what the stream still holds before the
        // table is read.
        std::ofstream out(path);
        out << "t y\n";
        // Over two chunks of a megabyte: lines straddle the chunks' edges.
        for (int i = 0; i < 150000; ++i) {
            out << i * 0.0005 << ' ' << (i % 1000) * 0.25 << '\n';
            x.push_back(i * 0.0005);
            y.push_back((i % 1000) * 0.25);
        }
    }
    const PlainTable t = readPlainTableFile(path.string());
    ASSERT_TRUE(t.ok()) << describeTableProblem(t.problem);
    // Fatal, so that the loop below cannot index past a shorter column.
    ASSERT_EQ(t.x.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The stream writes six significant digits, enough for times up to 74.9995, but i * 0.0005
        // may differ from the nearest double by a rounding. The y values are quarters, exact in
        // binary, so they are compared exactly.
        ASSERT_NEAR(t.x[i], x[i], 1e-9 * (1 + x[i])) << i;
        ASSERT_EQ(t.y[i], y[i]) << i;
    }
}

TEST(PlainTable, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    test::ScratchDir dir;
    // Opening a FIFO to read normally waits for a writer, and none comes here; /dev/zero would
    // open but never end.
    test::FifoWithoutWriter fifo(dir.path() / "fifo");
    const PlainTable t = readPlainTableFile((dir.path() / "fifo").string());
    EXPECT_EQ(t.problem.kind, Kind::kNotRegularFile);
    EXPECT_EQ(readPlainTableFile("/dev/zero").problem.kind, Kind::kNotRegularFile);
    // A path that leads nowhere is told apart from one that leads to the wrong kind of file.
    EXPECT_EQ(readPlainTableFile((dir.path() / "missing").string()).problem.kind, Kind::kCannotRead);
}

}  // namespace
}  // namespace tramilo
