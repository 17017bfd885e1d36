// A record opened through its index against the same record read whole: the
// viewer must draw and measure the same numbers either way, in bounded memory,
// and survive a file that changes under it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "record/csv_format.h"
#include "record/record_index.h"
#include "support/scratch_dir.h"
#include "viewer/indexed_record.h"
#include "support/file_times.h"

namespace tramilo {
namespace {

namespace fs = std::filesystem;
using test::modifiedTime;
using test::setModifiedTime;
using test::waitPastLastChange;
constexpr std::uint64_t kAlwaysIndexed = 0;
constexpr std::uint64_t kNeverIndexed = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kBlock = RecordIndex::kBlockSamples;

// A gap of 2 s after line 3100 and a restart of the time base's step, on
// 9000 lines: blocks of every kind, and a last one that is not whole.
std::string csvRecord(std::size_t lines = 9000)
{
    ChannelSettings a, b;
    a.name = L"Tension";
    a.unit = L"mV";
    b.name = L"Courant";
    b.unit = L"mA";
    std::string text = csv::plainHeader(a, b);
    double t = 0.0;
    for (std::size_t i = 0; i < lines; ++i) {
        const double spike = i == 4321 ? 900.0 : 0.0;
        csv::appendPlainLine(text, t, std::sin(static_cast<double>(i) * 0.01) * 50.0 + spike,
                             static_cast<double>((i * 37) % 1009) * -0.125);
        t += i == 3100 ? 2.0 : (i > 6000 ? 0.001 : 0.0005);
    }
    return text;
}

// Stamps across the 32-bit wrap and a restart of the box.
std::string rawRecord(std::size_t lines = 9000)
{
    std::string text = "timeUs;raw1;raw2\r\n";
    std::uint32_t stamp = 0xFFFFFFFFu - 2000u * 500u;
    for (std::size_t i = 0; i < lines; ++i) {
        text += std::to_string(stamp) + ";" + std::to_string((i * 11) % 65536) + ";" + std::to_string(i % 777) + "\r\n";
        stamp = i == 5000 ? 300u : stamp + 500u;
    }
    return text;
}

void writeFile(const fs::path& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc)
{
    std::ofstream(path, std::ios::binary | mode).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

RecordReadOptions conversion()
{
    RecordReadOptions o;
    o.channel1.gain = 0.25;
    o.channel1.offset = 100.0;
    o.channel2.gain = -2.0;
    return o;
}

struct Form {
    const char* name;
    std::string (*text)(std::size_t);
};

class IndexedOpening : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        path_ = dir_.path() / "record.csv";
        writeFile(path_, GetParam().text(9000));
        whole_ = openRecordForViewing(path_.string(), conversion(), kNeverIndexed);
        indexed_ = openRecordForViewing(path_.string(), conversion(), kAlwaysIndexed);
        ASSERT_TRUE(whole_.samples && !whole_.throughIndex) << describeProblem(whole_.problem);
        ASSERT_TRUE(indexed_.samples && indexed_.throughIndex) << describeProblem(indexed_.problem);
    }

    test::ScratchDir dir_;
    fs::path path_;
    OpenedRecord whole_, indexed_;
};

TEST_P(IndexedOpening, MeasuresAndDrawsExactlyAsTheWholeReading)
{
    const RecordSamples& w = *whole_.samples;
    const RecordSamples& x = *indexed_.samples;
    ASSERT_EQ(x.size(), w.size());
    for (int k = 1; k <= 2; ++k) EXPECT_EQ(x.channel(k).name, w.channel(k).name);

    // Spans that start and end inside blocks, on block edges, across the gap, the whole.
    const std::size_t n = w.size();
    const std::vector<std::pair<std::size_t, std::size_t>> spans{
        {0, n}, {0, 1}, {255, 257}, {256, 512}, {17, 8999}, {3000, 3300}, {4321, 4322}, {8960, n}, {1000, 1000}};
    for (const auto& [from, to] : spans) {
        for (int k = 1; k <= 2; ++k) {
            const SpanSums a = w.pyramid(k).statistics(from, to), b = x.pyramid(k).statistics(from, to);
            EXPECT_EQ(b.count, a.count) << from << ".." << to;
            EXPECT_EQ(b.min, a.min) << from << ".." << to;
            EXPECT_EQ(b.max, a.max) << from << ".." << to;
            EXPECT_EQ(b.sum, a.sum) << from << ".." << to;
            EXPECT_EQ(b.sumOfSquares, a.sumOfSquares) << from << ".." << to;
        }
        const Record a = w.slice(from, to), b = x.slice(from, to);
        ASSERT_EQ(b.size(), a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(b.time()[i], a.time()[i]) << from + i;
            ASSERT_EQ(b.value1()[i], a.value1()[i]) << from + i;
            ASSERT_EQ(b.value2()[i], a.value2()[i]) << from + i;
        }
    }

    // A chart's pixel columns, found by time as the chart finds them: exactly
    // at a zoom that puts a block or less under each, and in whole blocks,
    // each in the column its first time falls in, when a column holds many.
    const double first = w.time(0), last = w.time(n - 1);
    for (const std::size_t columns : {std::size_t{2}, std::size_t{7}, std::size_t{300}, std::size_t{5000}}) {
        const std::size_t perColumn = n / columns;
        std::vector<std::size_t> we(columns + 1), xe(columns + 1);
        for (std::size_t c = 0; c <= columns; ++c) {
            const double t = first + (last - first) * static_cast<double>(c) / static_cast<double>(columns);
            we[c] = w.lowerBound(t, c ? we[c - 1] : 0, n);
            if (perColumn >= IndexedRecord::kWholeBlockColumn) {
                we[c] = (we[c] + kBlock - 1) / kBlock * kBlock;
                while (we[c] < n && w.time(we[c]) < t) we[c] += kBlock;
                we[c] = std::min(we[c], n);
            }
            xe[c] = x.columnEdge(t, c ? xe[c - 1] : 0, n, perColumn);
        }
        ASSERT_EQ(xe, we) << columns << " columns";
        for (int k = 1; k <= 2; ++k) {
            std::vector<Envelope> a(columns), b(columns);
            w.pyramid(k).columns(we, a);
            x.pyramid(k).columns(xe, b);
            for (std::size_t c = 0; c < columns; ++c) {
                if (std::isnan(a[c].min)) {
                    EXPECT_TRUE(std::isnan(b[c].min)) << c;
                    continue;
                }
                EXPECT_EQ(b[c].min, a[c].min) << c;
                EXPECT_EQ(b[c].max, a[c].max) << c;
            }
        }
    }
    EXPECT_FALSE(x.fileChanged());
}

// The index made at the first opening is kept beside the record and taken
// the next time; one the record no longer matches is made again.
TEST_P(IndexedOpening, KeepsItsIndexAndMakesItAgainWhenTheRecordGrew)
{
    ASSERT_TRUE(fs::is_regular_file(indexPathBeside(path_.string())));
    EXPECT_TRUE(IndexedRecordFile::open(path_.string(), conversion()).indexFound);

    const std::string longer = GetParam().text(9500);
    writeFile(path_, longer);
    const IndexedRecordFile::Opened again = IndexedRecordFile::open(path_.string(), conversion());
    ASSERT_TRUE(again.file);
    EXPECT_FALSE(again.indexFound);
    const OpenedRecord reopened = openRecordForViewing(path_.string(), conversion(), kAlwaysIndexed);
    ASSERT_TRUE(reopened.samples);
    EXPECT_EQ(reopened.samples->size(), 9500u);
}

// The file cut short, or edited in place, after it was opened: what can no
// longer be read comes back as NaN and is said, never a crash or old numbers.
TEST_P(IndexedOpening, ARecordChangedUnderItReadsAsMissingAndSaysSo)
{
    const RecordSamples& x = *indexed_.samples;
    fs::resize_file(path_, fs::file_size(path_) / 2);
    const SpanSums late = x.pyramid(1).statistics(8000, 8003);
    EXPECT_TRUE(std::isnan(late.mean()));
    EXPECT_TRUE(std::isnan(x.slice(8990, 9000).time()[0]));
    EXPECT_TRUE(x.fileChanged());
}

INSTANTIATE_TEST_SUITE_P(Forms, IndexedOpening, ::testing::Values(Form{"Csv", csvRecord}, Form{"Raw", rawRecord}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IndexedRecord, ABlockEditedInPlaceIsNotBelieved)
{
    test::ScratchDir dir;
    const fs::path path = dir.path() / "record.csv";
    std::string text = csvRecord();
    writeFile(path, text);
    const OpenedRecord opened = openRecordForViewing(path.string(), {}, kAlwaysIndexed);
    ASSERT_TRUE(opened.samples);
    // Same size, ends untouched: a digit in the middle changes.
    const std::size_t at = text.find("; ", text.size() / 2) + 3;
    text[at] = text[at] == '1' ? '2' : '1';
    writeFile(path, text);
    EXPECT_TRUE(std::isnan(opened.samples->value(1, 4500)) || std::isnan(opened.samples->value(2, 4500)) ||
                opened.samples->fileChanged());
    (void)opened.samples->slice(0, opened.samples->size());
    EXPECT_TRUE(opened.samples->fileChanged());
}

// An index believed only for the very file it was made from. A value in the
// middle of the record made 999 in place, same length, as a text editor
// corrects it: the checksums of the ends and the size are those of the
// index; the file's stamp is not, whichever way the edit came. The index is
// refused and made again, and the record measures as a full reading does.
struct Edit {
    const char* name;
    void (*apply)(const fs::path& record);
};

// Channel 1 of the middle line made 999, its length kept.
std::string with999InTheMiddle(std::string text)
{
    const std::size_t line = text.find('\n', text.size() / 2) + 1;
    const std::size_t from = text.find("; ", line) + 2;
    const std::size_t to = text.find(';', from);
    std::string value = "999.";
    value.resize(to - from, '0');
    return text.replace(from, to - from, value);
}

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void editInPlace(const fs::path& record)
{
    const std::string edited = with999InTheMiddle(contentOf(record));
    std::fstream(record, std::ios::binary | std::ios::in | std::ios::out)
        .write(edited.data(), static_cast<std::streamsize>(edited.size()));
}

class IndexAfterAnEdit : public ::testing::TestWithParam<Edit> {};

TEST_P(IndexAfterAnEdit, IsRefusedAndMadeAgainAndTheRecordMeasuresAsAFullReading)
{
    test::ScratchDir dir;
    const fs::path path = dir.path() / "record.csv";
    writeFile(path, csvRecord(20'000));
    const OpenedRecord first = openRecordForViewing(path.string(), {}, kAlwaysIndexed);
    ASSERT_TRUE(first.samples && first.throughIndex);
    const double maxBefore = first.samples->pyramid(1).statistics(0, first.samples->size()).max;
    ASSERT_LT(maxBefore, 999.0);
    ASSERT_TRUE(IndexedRecordFile::open(path.string(), {}).indexFound);
    const std::uint64_t bytes = fs::file_size(path);

    waitPastLastChange(path);
    GetParam().apply(path);
    ASSERT_EQ(fs::file_size(path), bytes);

    EXPECT_FALSE(IndexedRecordFile::open(path.string(), {}).indexFound) << "the index made before the edit was believed";
    const OpenedRecord indexed = openRecordForViewing(path.string(), {}, kAlwaysIndexed);
    const OpenedRecord whole = openRecordForViewing(path.string(), {}, kNeverIndexed);
    ASSERT_TRUE(indexed.samples && whole.samples);
    const std::size_t n = whole.samples->size();
    ASSERT_EQ(indexed.samples->size(), n);
    for (int k = 1; k <= 2; ++k) {
        const SpanSums a = whole.samples->pyramid(k).statistics(0, n), b = indexed.samples->pyramid(k).statistics(0, n);
        EXPECT_EQ(b.max, a.max);
        EXPECT_EQ(b.min, a.min);
        EXPECT_EQ(b.sum, a.sum);
        EXPECT_EQ(b.sumOfSquares, a.sumOfSquares);
    }
    EXPECT_EQ(indexed.samples->pyramid(1).statistics(0, n).max, 999.0);
    EXPECT_FALSE(indexed.samples->fileChanged());
    // The index made again is kept, and believed from now on.
    EXPECT_TRUE(IndexedRecordFile::open(path.string(), {}).indexFound);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, IndexAfterAnEdit,
    ::testing::Values(
        // The modification time moves.
        Edit{"InPlace", editInPlace},
        // Only the change time, which no one can set back, moves.
        Edit{"InPlaceItsTimeSetBack",
             [](const fs::path& r) {
                 const struct timespec before = modifiedTime(r);
                 editInPlace(r);
                 setModifiedTime(r, before);
             }},
        // Another file, another inode, saved with the old one's time (an
        // editor that writes a copy and renames it, a copy that keeps times).
        Edit{"ReplacedByAnEditedCopyWithItsTime",
             [](const fs::path& r) {
                 const fs::path copy = r.string() + ".new";
                 writeFile(copy, with999InTheMiddle(contentOf(r)));
                 setModifiedTime(copy, modifiedTime(r));
                 fs::rename(copy, r);
             }},
        // An index of the first form, which knew nothing of the file's stamp.
        Edit{"IndexOfTheFirstFormBesideIt",
             [](const fs::path& r) {
                 const std::string index = indexPathBeside(r.string());
                 std::string bytes = contentOf(index);
                 constexpr std::size_t kStampAt = 8 + 4 * 4 + 4 * 8 + 8 * 8, kStampBytes = 6 * 8;
                 std::string old = bytes.substr(0, kStampAt) + bytes.substr(kStampAt + kStampBytes);
                 old.resize(old.size() - 8);
                 const std::uint32_t version = 1;
                 std::memcpy(old.data() + 8, &version, sizeof version);
                 const std::uint64_t sum = recordChecksum(old);
                 old.append(reinterpret_cast<const char*>(&sum), sizeof sum);
                 writeFile(index, old);
                 editInPlace(r);
             }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
