// The record index: made in pieces as a recording writes them, equal to the
// index of the finished file, exact against a full reading, and refused
// whenever it does not describe the record beside it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "analysis/envelope_pyramid.h"
#include "platform/regular_file.h"
#include "record/csv_format.h"
#include "record/record_file_reader.h"
#include "record/record_index.h"
#include "record/record_index_builder.h"
#include "support/fifo_without_writer.h"
#include "support/scratch_dir.h"
#include "support/file_times.h"

namespace tramilo {
namespace {

namespace fs = std::filesystem;
using test::modifiedTime;
using test::setModifiedTime;
using test::waitPastLastChange;
using Kind = RecordFileProblem::Kind;
// Taken from the index class, so the checks below follow its block size and assume no number of
// their own.
constexpr std::size_t kBlock = RecordIndex::kBlockSamples;

ChannelSettings channel(std::wstring name, std::wstring unit)
{
    ChannelSettings c;
    c.name = std::move(name);
    c.unit = std::move(unit);
    return c;
}

// 5000 lines (not a whole number of blocks) with a gap of 3 s after line 1500
// and values that swing, as a recording across a lost link gives them.
std::string csvRecord(std::size_t lines = 5000)
{
    std::string text = csv::plainHeader(channel(L"Tension", L"mV"), channel(L"Courant", L"mA"));
    double t = 0.0;
    for (std::size_t i = 0; i < lines; ++i) {
        // Channel 1 runs from 100 to 135.52 (96 * 0.37 above its base) and channel 2 from 0 down
        // to -253 (1012 * 0.25). The two cycles have different lengths, so a mix-up of channels or
        // lines shows in the sums.
        csv::appendPlainLine(text, t, 100.0 + static_cast<double>(i % 97) * 0.37,
                             -static_cast<double>((i * 31) % 1013) * 0.25);
        // The step is added after the line is written: line index 1500 stands at 0.75 s and the
        // next one at 3.75 s. A record of 1501 lines or fewer therefore holds no gap.
        t += i == 1500 ? 3.0 : 0.0005;
    }
    return text;
}

// Stamps that wrap past 2^32 and a restart of the box (the stamp falls back),
// which the reader unwraps forwards.
std::string rawRecord(std::size_t lines = 5000)
{
    std::string text = "timeUs;raw1;raw2\r\n";
    // Starts 500000 us short of the largest 32-bit stamp. Line index 1000 carries 4294967295, and
    // adding 500 to it wraps to 499 by unsigned arithmetic, so a record needs more than 1001 lines
    // to hold the wrap.
    std::uint32_t stamp = 0xFFFFFFFFu - 500u * 1000u;
    for (std::size_t i = 0; i < lines; ++i) {
        text += std::to_string(stamp) + ";" + std::to_string((i * 7) % 65536) + ";" +
                std::to_string(65535 - (i * 13) % 4000) + "\r\n";
        // The restart: line index 3000 carries 999999 and the next one 1000. A fall this small is
        // not a wrap of the counter, so the two cases are distinct, and shorter records, such as
        // those of 2000 lines, hold the wrap without the restart.
        stamp = i == 3000 ? 1000u : stamp + 500u;
    }
    return text;
}

// The channels get different gains, one of them negative, and only channel 1 gets an offset. An
// index that swapped the channels' settings or left them out would not match the full reading.
RecordReadOptions rawConversion()
{
    RecordReadOptions o;
    o.channel1.gain = 0.5;
    o.channel1.offset = 512.0;
    o.channel2.gain = -0.001;
    return o;
}

// Feeds the text to a builder in slices of `piece` bytes, the last one shorter if need be. `piece`
// must not be zero, or the loop would stay at the same offset for ever. With `piece` equal to the
// text's size the builder gets it in one call.
RecordIndex indexOf(std::string_view text, std::size_t piece, const RecordReadOptions& conversion = {})
{
    RecordIndexBuilder builder(conversion);
    for (std::size_t at = 0; at < text.size(); at += piece) builder.add(text.substr(at, piece));
    RecordIndex index;
    RecordFileProblem problem;
    // EXPECT and not ASSERT, since gtest's fatal checks return without a value and cannot stand in
    // a function that returns one. After a failure the test goes on with whatever the index holds.
    EXPECT_TRUE(builder.index(index, problem)) << describeProblem(problem);
    return index;
}

void writeFile(const fs::path& path, std::string_view bytes)
{
    // The stream is a temporary, closed at the end of this statement. The bytes have then left its
    // buffer before a caller opens the record or takes its stamp.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The index of a record's bytes stamped with the file as it stands, as the
// recorder leaves it beside the record it wrote.
RecordIndex stampedFor(RecordIndex index, const fs::path& record)
{
    // To be called once the record has its final bytes: a write after this point changes the
    // file's times and makes the stamp stale. The index is taken by value, so the caller's own
    // copy stays as it was.
    const RegularFile file = openRegularFile(record.string());
    EXPECT_TRUE(file.ok() && stampOfRecord(file.handle.get(), index.stamp));
    return index;
}

struct Form {
    const char* name;
    // A plain function pointer drops csvRecord's and rawRecord's default argument, so the tests
    // pass the number of lines themselves.
    std::string (*text)(std::size_t);
    RecordReadOptions (*conversion)();
};

class IndexOfForm : public ::testing::TestWithParam<Form> {};

// The index holds the numbers a full reading gives: each block's first line,
// its times, and its sums to the last bit (a block is a pyramid's second level).
TEST_P(IndexOfForm, AgreesWithAFullReadingToTheLastBit)
{
    const std::string text = GetParam().text(5000);
    const RecordReadOptions conversion = GetParam().conversion();
    const RecordFileResult full = readRecordText(text, conversion);
    ASSERT_TRUE(full.ok()) << describeProblem(full.problem);
    const RecordIndex index = indexOf(text, text.size(), conversion);

    ASSERT_EQ(index.samples, full.record.size());
    // Rounds up, so a last block that is not full still counts. 5000 lines leave such a block,
    // which the sums below treat apart.
    ASSERT_EQ(index.blocks(), (full.record.size() + kBlock - 1) / kBlock);
    EXPECT_EQ(index.recordBytes, text.size());
    EXPECT_EQ(index.dataEnd, text.size());
    EXPECT_EQ(index.cutLine, 0u);
    const std::span<const double> time = full.record.time();
    for (std::size_t b = 0; b < index.blocks(); ++b) {
        // The range is half open. For the last block `last` is held to the number of samples, so
        // time[last - 1] stays inside the record.
        const std::size_t first = b * kBlock, last = std::min(first + kBlock, time.size());
        EXPECT_EQ(index.blockFirstTime[b], time[first]) << b;
        EXPECT_EQ(index.blockLastTime[b], time[last - 1]) << b;
        // The line at the block's offset reads as its first sample.
        const std::size_t lineEnd = text.find('\n', index.blockOffset[b]) + 1;
        // Joins the record's header and this one line into a small record of its own. An offset
        // wrong by even a few bytes would give a line that fails to parse or reads as another
        // value. The time is left out of this check, because a raw stamp read alone has no earlier
        // stamps to be unwrapped against.
        const RecordFileResult line = readRecordText(
            text.substr(0, index.dataBegin) + text.substr(index.blockOffset[b], lineEnd - index.blockOffset[b]),
            conversion);
        ASSERT_TRUE(line.ok()) << b;
        EXPECT_EQ(line.record.value1()[0], full.record.value1()[first]) << b;
        for (int k = 1; k <= 2; ++k) {
            // The reference sums come from a pyramid over the fully read values, so they do not
            // pass through the index builder.
            const SpanSums s = EnvelopePyramid(full.record.value(k)).statistics(first, last);
            const IndexBlock& got = index.channel[static_cast<std::size_t>(k - 1)][b];
            EXPECT_EQ(got.min, s.min) << b;
            EXPECT_EQ(got.max, s.max) << b;
            // Floating-point sums depend on the order of the additions. A whole block is added in
            // the pyramid's own grouping and must match exactly; the short last block may be
            // grouped otherwise, so its sum is compared within the 4 ULPs that EXPECT_DOUBLE_EQ
            // allows. Minimum and maximum do not depend on order and are exact for both.
            if (last - first == kBlock) {
                EXPECT_EQ(got.sum, s.sum) << b;
                EXPECT_EQ(got.sumOfSquares, s.sumOfSquares) << b;
            } else {
                EXPECT_DOUBLE_EQ(got.sum, s.sum) << b;
            }
        }
    }
}

// A recording gives its bytes in blocks of whatever size was written: the
// index is the same whatever the pieces, and it survives its file unchanged.
TEST_P(IndexOfForm, PiecesOfAnySizeGiveOneIndexThatRoundTrips)
{
    const std::string text = GetParam().text(5000);
    const RecordReadOptions conversion = GetParam().conversion();
    // Comparing the serialized bytes covers whatever the index file stores, without naming the
    // fields one by one.
    const std::string whole = serializeIndex(indexOf(text, text.size(), conversion));
    // Pieces of 1 byte part the two characters of every line ending, and 7 bytes is shorter than
    // any data line here, so the builder has to carry an unfinished line over from one call to the
    // next.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65536}})
        EXPECT_EQ(serializeIndex(indexOf(text, piece, conversion)), whole) << "pieces of " << piece;

    test::ScratchDir dir;
    const fs::path record = dir.path() / "r.csv";
    writeFile(record, text);
    const std::string indexPath = indexPathBeside(record.string());
    const RecordIndex saved = stampedFor(indexOf(text, text.size(), conversion), record);
    // saveIndex returns an empty string on success and the reason as text on failure, so a failed
    // comparison prints that reason.
    ASSERT_EQ(saveIndex(saved, indexPath), "");
    const RegularFile file = openRegularFile(record.string());
    const LoadedIndex loaded = loadIndex(indexPath, file.handle.get(), file.size, conversion);
    ASSERT_TRUE(loaded.ok()) << static_cast<int>(loaded.refusal);
    EXPECT_EQ(serializeIndex(loaded.index), serializeIndex(saved));
    // Nothing is left beside it but the record and its index.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, IndexOfForm,
                         ::testing::Values(Form{"Csv", csvRecord, [] { return RecordReadOptions{}; }},
                                           Form{"Raw", rawRecord, rawConversion}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever stops a reading stops the index at the same line, however the
// bytes come: the index never describes a file the viewer could not open.
struct Damage {
    const char* name;
    // Makes the damaged text when the test runs, so a case can hold a lambda with its own line
    // number and replacement.
    std::function<std::string()> text;
};

class IndexOfDamagedRecord : public ::testing::TestWithParam<Damage> {};

TEST_P(IndexOfDamagedRecord, StopsWhereTheReaderStops)
{
    const std::string text = GetParam().text();
    const RecordFileResult full = readRecordText(text, {});
    ASSERT_FALSE(full.ok());
    RecordIndexBuilder builder;
    // The pieces keep coming after the one that holds the bad line. The builder must therefore
    // hold on to the first problem it met and not replace it with one from a later line.
    for (std::size_t at = 0; at < text.size(); at += 1000) builder.add(std::string_view(text).substr(at, 1000));
    RecordIndex index;
    RecordFileProblem problem;
    ASSERT_FALSE(builder.index(index, problem));
    EXPECT_EQ(problem.kind, full.problem.kind) << describeProblem(problem) << " / " << describeProblem(full.problem);
    EXPECT_EQ(problem.line, full.problem.line);
}

std::string withLine(std::size_t line, const std::string& replacement)
{
    std::string text = csvRecord(3000);
    std::size_t at = 0;
    for (std::size_t l = 1; l < line; ++l) at = text.find('\n', at) + 1;
    return text.replace(at, text.find('\n', at) + 1 - at, replacement);
}

// The time 1000.0 in the bad lines lies ahead of the whole record, so those lines fail for their
// columns and not for going back in time. In the first case 0.1 s comes after lines that are
// already past 4 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexOfDamagedRecord,
    ::testing::Values(Damage{"TimeGoesBackFarIntoTheFile", [] { return withLine(2500, "0.100000; 1.0; 2.0\r\n"); }},
                      Damage{"NotANumber", [] { return withLine(1700, "1000.0; x; 2.0\r\n"); }},
                      Damage{"TooFewColumns", [] { return withLine(40, "1000.0; 1.0\r\n"); }},
                      Damage{"UnknownHeader", [] { return withLine(1, "Heure; a; b\r\n"); }},
                      Damage{"NoData", [] { return csvRecord(0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordIndexBuilder, ARecordCutInsideALineIsIndexedUpToItAndSaysWhere)
{
    std::string text = csvRecord(1000);
    // The last whole line stands at 0.4995 s, so the time of this one would be in order. What
    // marks it as cut is its missing third column and line end.
    text += "0.600000; 1.0";  // the recording stopped here
    const RecordFileResult full = readRecordText(text, {});
    ASSERT_TRUE(full.ok() && full.cut);
    const RecordIndex index = indexOf(text, 333);
    EXPECT_EQ(index.samples, full.record.size());
    EXPECT_EQ(index.cutLine, full.cutLine);
    // recordBytes counts the whole file, the unfinished line included, while the samples stop
    // before it.
    EXPECT_EQ(index.recordBytes, text.size());
}

// An index that does not describe the record beside it, or is no index at
// all, is refused; what it says is never believed.
struct Refusal {
    const char* name;
    // Changes the record, its index, or both, once the index is good.
    std::function<void(const fs::path& record, const fs::path& index)> change;
    IndexRefusal expected;
    // Used for loading only; the test builds its index with the default conversion.
    RecordReadOptions conversion = {};
};

class IndexRefused : public ::testing::TestWithParam<Refusal> {};

void editByte(const fs::path& path, std::uint64_t at, char to)
{
    // Opened for reading and writing together, because opening for writing alone would empty the
    // file. The byte is overwritten in place, so the size stays the same as long as `at` lies
    // inside the file.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(to);
}

TEST_P(IndexRefused, IsRefusedWithItsReason)
{
    test::ScratchDir dir;
    const fs::path record = dir.path() / "r.csv";
    const fs::path index = indexPathBeside(record.string());
    writeFile(record, csvRecord());
    ASSERT_EQ(saveIndex(stampedFor(indexOf(csvRecord(), 4096), record), index.string()), "");
    // The index is good and saved at this point. The record is opened only afterwards, so the
    // handle and size given to loadIndex belong to the changed file, or to the new one where a
    // case puts another file in its place.
    GetParam().change(record, index);

    const RegularFile file = openRegularFile(record.string());
    ASSERT_TRUE(file.ok());
    const LoadedIndex loaded = loadIndex(index.string(), file.handle.get(), file.size, GetParam().conversion);
    EXPECT_EQ(loaded.refusal, GetParam().expected);
    EXPECT_EQ(loaded.index.blocks(), 0u) << "a refused index hands nothing over";
}

// A digit in the middle of the record made another, the size and the ends
// unchanged: a text editor's correction.
void editMiddle(const fs::path& path)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t at = text.size() / 2;
    while (text[at] < '0' || text[at] > '9') ++at;
    // A file stream needs a seek between reading and writing, and this one also goes back to the
    // digit that was found.
    f.seekp(static_cast<std::streamoff>(at));
    // A 9 becomes 8 and any other digit becomes 9, so the byte is sure to differ and the number
    // keeps its length.
    f.put(text[at] == '9' ? '8' : '9');
}

// The index as the first version of the program wrote it: no stamp of its
// record after the counts, and 1 for its version.
void toTheFirstForm(const fs::path& index)
{
    std::ifstream in(index, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Byte offsets in the serialized index: 8 + 16 + 32 + 64 = 120 bytes come before the stamp,
    // whose six parts take 8 bytes each, 48 in all. They must follow the layout serializeIndex
    // writes; if that changes, the cut here falls in the wrong place.
    constexpr std::size_t kStampAt = 8 + 4 * 4 + 4 * 8 + 8 * 8, kStampBytes = 6 * 8;
    std::string old = bytes.substr(0, kStampAt) + bytes.substr(kStampAt + kStampBytes);
    // Drops the old checksum, the last 8 bytes, which no longer fits the shortened contents.
    old.resize(old.size() - 8);
    const std::uint32_t version = 1;
    std::memcpy(old.data() + 8, &version, sizeof version);
    // The sum is taken over the changed bytes, version included, so the file is whole in itself.
    // It is then refused as foreign for its version and not as damaged.
    const std::uint64_t sum = recordChecksum(old);
    old.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    writeFile(index, old);
}

RecordReadOptions otherGain()
{
    RecordReadOptions o;
    o.channel1.gain = 2.0;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexRefused,
    ::testing::Values(
        Refusal{"RecordAppendedTo",
                [](const fs::path& r, const fs::path&) {
                    // At 9 s the added line comes after the record's last one at 5.499 s. The
                    // longer record still reads well, and it is the index that no longer covers
                    // it.
                    std::ofstream(r, std::ios::binary | std::ios::app) << "9.000000; 1.000000; 2.000000\r\n";
                },
                IndexRefusal::kStale},
        Refusal{"RecordTruncated", [](const fs::path& r, const fs::path&) { fs::resize_file(r, fs::file_size(r) - 31); },
                IndexRefusal::kStale},
        Refusal{"RecordEditedAtItsEnd",
                [](const fs::path& r, const fs::path&) { editByte(r, fs::file_size(r) - 5, '7'); },
                IndexRefusal::kStale},
        Refusal{"RecordEditedAtItsHead", [](const fs::path& r, const fs::path&) { editByte(r, 60, '9'); },
                IndexRefusal::kStale},
        // Only the stamp tells these from the record the index was made of.
        Refusal{"RecordEditedInItsMiddle",
                [](const fs::path& r, const fs::path&) {
                    // File times advance in ticks. An edit too soon after the record was written
                    // could leave the same times on it, and the stamp would still match.
                    waitPastLastChange(r);
                    editMiddle(r);
                },
                IndexRefusal::kStale},
        Refusal{"RecordEditedInItsMiddleItsTimeSetBack",
                [](const fs::path& r, const fs::path&) {
                    const struct timespec before = modifiedTime(r);
                    waitPastLastChange(r);
                    editMiddle(r);
                    // Setting the modified time back is itself a change to the file, so the system
                    // moves its change time forward. That part of the stamp still differs although
                    // size and modified time agree.
                    setModifiedTime(r, before);
                },
                IndexRefusal::kStale},
        Refusal{"RecordReplacedByAnEditedCopyWithItsTime",
                [](const fs::path& r, const fs::path&) {
                    const fs::path copy = r.string() + ".new";
                    waitPastLastChange(r);
                    fs::copy_file(r, copy);
                    editMiddle(copy);
                    setModifiedTime(copy, modifiedTime(r));
                    // Copy and record exist side by side until the rename, so the copy has an
                    // inode of its own. The record's path now leads to that inode, with the old
                    // size and the old modified time.
                    fs::rename(copy, r);
                },
                IndexRefusal::kStale},
        Refusal{"IndexWithoutAStamp",
                [](const fs::path&, const fs::path& i) { ASSERT_EQ(saveIndex(indexOf(csvRecord(), 4096), i), ""); },
                IndexRefusal::kStale},
        Refusal{"IndexOfTheFirstForm", [](const fs::path&, const fs::path& i) { toTheFirstForm(i); },
                IndexRefusal::kForeign},
        Refusal{"IndexOfAnotherRecord",
                [](const fs::path& r, const fs::path&) {
                    std::string other = csvRecord();
                    // Changes one byte near the end to '1', or to '2' if it was '1' already, so
                    // the two records differ while their lengths agree.
                    other[other.size() - 4] = other[other.size() - 4] == '1' ? '2' : '1';
                    writeFile(r, other);
                },
                IndexRefusal::kStale},
        Refusal{"IndexTruncated", [](const fs::path&, const fs::path& i) { fs::resize_file(i, fs::file_size(i) - 100); },
                IndexRefusal::kTruncated},
        Refusal{"IndexCutToItsHeader", [](const fs::path&, const fs::path& i) { fs::resize_file(i, 20); },
                IndexRefusal::kTruncated},
        Refusal{"IndexByteFlipped", [](const fs::path&, const fs::path& i) { editByte(i, 200, '\x55'); },
                IndexRefusal::kDamaged},
        Refusal{"IndexGrown",
                [](const fs::path&, const fs::path& i) { std::ofstream(i, std::ios::binary | std::ios::app) << "x"; },
                IndexRefusal::kDamaged},
        Refusal{"ForeignFile", [](const fs::path& r, const fs::path& i) { fs::copy_file(r, i, fs::copy_options::overwrite_existing); },
                IndexRefusal::kForeign},
        Refusal{"IndexMissing", [](const fs::path&, const fs::path& i) { fs::remove(i); }, IndexRefusal::kMissing},
        Refusal{"IndexIsAFolder",
                [](const fs::path&, const fs::path& i) {
                    // The saved index has to go first: a folder cannot be made at a path a file
                    // already holds.
                    fs::remove(i);
                    fs::create_directory(i);
                },
                IndexRefusal::kNotRegularFile},
        // A FIFO with no writer: opening it would wait for ever.
        Refusal{"IndexIsAFifo",
                [](const fs::path&, const fs::path& i) {
                    fs::remove(i);
                    // Static, so that the FIFO outlives this lambda: the test loads the index only
                    // after the lambda has returned. It lasts until the case runs again or the
                    // program ends.
                    static std::unique_ptr<test::FifoWithoutWriter> fifo;
                    fifo = std::make_unique<test::FifoWithoutWriter>(i);
                },
                IndexRefusal::kNotRegularFile}),
    [](const auto& info) { return std::string(info.param.name); });

// Each part of the stamp is compared: an index that differs from its record
// in any one of them alone is not believed, one that differs in none is.
TEST(RecordIndex, EachPartOfTheRecordsStampIsCompared)
{
    test::ScratchDir dir;
    const fs::path record = dir.path() / "r.csv";
    const std::string index = indexPathBeside(record.string());
    writeFile(record, csvRecord());
    const RecordIndex good = stampedFor(indexOf(csvRecord(), 4096), record);
    const RegularFile file = openRegularFile(record.string());
    ASSERT_EQ(saveIndex(good, index), "");
    // Shows first that the unchanged stamp is accepted. Without this, the refusals below could
    // come from something else that is wrong with the index.
    ASSERT_TRUE(loadIndex(index, file.handle.get(), file.size, {}).ok());

    // Flipping the lowest bit keeps the nanoseconds within a second: 999999999 becomes 999999998,
    // where adding one would give a value no file time has. Seconds, device and inode have no such
    // limit and are simply moved by one.
    const std::vector<std::pair<const char*, std::function<void(RecordFileStamp&)>>> parts{
        {"modified, seconds", [](RecordFileStamp& s) { ++s.modifiedSeconds; }},
        {"modified, nanoseconds", [](RecordFileStamp& s) { s.modifiedNanoseconds ^= 1; }},
        {"changed, seconds", [](RecordFileStamp& s) { --s.changedSeconds; }},
        {"changed, nanoseconds", [](RecordFileStamp& s) { s.changedNanoseconds ^= 1; }},
        {"device", [](RecordFileStamp& s) { ++s.device; }},
        {"inode", [](RecordFileStamp& s) { ++s.inode; }},
    };
    for (const auto& [part, change] : parts) {
        // Starts again from the good index each time, so one part alone differs. saveIndex writes
        // the altered stamp as a proper index, which leaves the comparison with the record as the
        // reason to refuse it.
        RecordIndex other = good;
        change(other.stamp);
        ASSERT_EQ(saveIndex(other, index), "");
        EXPECT_EQ(loadIndex(index, file.handle.get(), file.size, {}).refusal, IndexRefusal::kStale) << part;
    }
}

// A raw record's values depend on the conversion: an index made with another
// one describes other values.
TEST(RecordIndex, ARawRecordsIndexMadeWithAnotherConversionIsStale)
{
    test::ScratchDir dir;
    const fs::path record = dir.path() / "r.csv";
    writeFile(record, rawRecord(2000));
    ASSERT_EQ(saveIndex(stampedFor(indexOf(rawRecord(2000), 4096, rawConversion()), record),
                        indexPathBeside(record.string())),
              "");
    const RegularFile file = openRegularFile(record.string());
    // The same file, handle and size are used for both loads, so the conversion alone decides
    // between them.
    EXPECT_TRUE(loadIndex(indexPathBeside(record.string()), file.handle.get(), file.size, rawConversion()).ok());
    EXPECT_EQ(loadIndex(indexPathBeside(record.string()), file.handle.get(), file.size, otherGain()).refusal,
              IndexRefusal::kStale);
}

// Runs of lines parsed side by side, and summed in their order, give the
// index one thread gives, to the last bit, or stop at the same line: runs
// of 4 kB put a run's edge near every kind of line.
struct Parallel {
    const char* name;
    std::function<std::string()> text;
    RecordReadOptions (*conversion)();
    // Whether the record can be read at all. The damaged cases leave it false, and there the runs
    // are compared by the problem they report.
    bool opens = false;
};

class IndexBuiltSideBySide : public ::testing::TestWithParam<Parallel> {};

TEST_P(IndexBuiltSideBySide, EqualsTheIndexOfOnePiece)
{
    test::ScratchDir dir;
    const fs::path record = dir.path() / "r.csv";
    writeFile(record, GetParam().text());
    RecordReadOptions one = GetParam().conversion();
    // The one-thread result is the reference, and it is checked against `opens` first. Otherwise
    // two builds that fail alike could pass for a match.
    one.threads = 1;
    const BuiltIndex single = buildIndex(record.string(), one);
    ASSERT_EQ(single.ok(), GetParam().opens) << describeProblem(single.problem);
    for (const unsigned threads : {2u, 3u}) {
        RecordReadOptions many = GetParam().conversion();
        many.threads = threads;
        many.chunkBytes = 4096;
        const BuiltIndex built = buildIndex(record.string(), many);
        ASSERT_EQ(built.ok(), single.ok()) << threads << ": " << describeProblem(built.problem);
        // With several runs parsed at once, a later one can meet a problem before an earlier one
        // has finished. The problem reported must still be the first in the file, with its line
        // counted from the file's start and not from the run's.
        EXPECT_EQ(built.problem.kind, single.problem.kind) << threads;
        EXPECT_EQ(built.problem.line, single.problem.line) << threads;
        EXPECT_EQ(built.problem.column, single.problem.column) << threads;
        if (single.ok()) {
            EXPECT_EQ(serializeIndex(built.index), serializeIndex(single.index)) << threads;
        }
    }
}

// The cut line's 4.6 s is behind the last whole line at 7.499 s, yet the record is expected to
// open: an unfinished line is dropped before its time can count as going back.
std::string csvCut() { return csvRecord(9000) + "4.600000; 1.0"; }

std::string csvBlankThenData()
{
    std::string text = csvRecord(6000);
    const std::size_t at = text.find('\n', 100000) + 1;
    // Puts the empty line between two data lines, far beyond the first 4 kB run. Empty lines are
    // accepted at the end of a record, so this one becomes a problem through the data after it,
    // which may be parsed in another run.
    return text.insert(at, "\r\n");
}

std::string csvLineTooLong()
{
    std::string text = csvRecord(6000);
    const std::size_t at = text.find('\n', 120000) + 1;
    // The digits have no line end of their own and join the front of the next line, which takes it
    // past the limit by at least 10 bytes.
    return text.insert(at, std::string(kMaxLineBytes + 10, '1'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexBuiltSideBySide,
    ::testing::Values(
        Parallel{"CsvWithAGap", [] { return csvRecord(9000); }, [] { return RecordReadOptions{}; }, true},
        Parallel{"RawWrappedAndRestarted", [] { return rawRecord(9000); }, rawConversion, true},
        Parallel{"LastLineCut", csvCut, [] { return RecordReadOptions{}; }, true},
        Parallel{"BlankLinesAtTheEnd", [] { return csvRecord(9000) + "\r\n\r\n"; }, [] { return RecordReadOptions{}; }, true},
        Parallel{"TimeGoesBackFarIntoTheFile",
                 [] { return withLine(2500, "0.100000; 1.0; 2.0\r\n"); }, [] { return RecordReadOptions{}; }},
        Parallel{"NotANumber", [] { return withLine(1700, "1000.0; x; 2.0\r\n"); }, [] { return RecordReadOptions{}; }},
        Parallel{"BlankLineBeforeData", csvBlankThenData, [] { return RecordReadOptions{}; }},
        Parallel{"LineTooLong", csvLineTooLong, [] { return RecordReadOptions{}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// While an index is made, what it holds so far is the start of the index it
// becomes: whole blocks only, each already as it will stay.
TEST(BuildIndex, ShowsTheBlocksSoFarAsTheyWillStay)
{
    test::ScratchDir dir;
    const fs::path record = dir.path() / "r.csv";
    writeFile(record, csvRecord(30000));
    RecordReadOptions options;
    options.threads = 2;
    options.chunkBytes = 64u << 10;
    std::vector<RecordIndex> shown;
    // An interval of zero leaves no waiting time between two showings. Each index shown is copied
    // into `shown`, since it is compared only after the build has ended.
    const BuiltIndex built =
        buildIndex(record.string(), options, {std::chrono::milliseconds(0), [&](const RecordIndex& soFar) { shown.push_back(soFar); }});
    ASSERT_TRUE(built.ok()) << describeProblem(built.problem);
    ASSERT_GT(shown.size(), 3u);
    for (std::size_t s = 0; s < shown.size(); ++s) {
        const RecordIndex& part = shown[s];
        ASSERT_GT(part.blocks(), 0u);
        ASSERT_LE(part.blocks(), built.index.blocks());
        // Equal counts are allowed, as further lines need not complete another block.
        if (s > 0) {
            EXPECT_GE(part.blocks(), shown[s - 1].blocks());
        }
        EXPECT_EQ(part.samples, part.blocks() * kBlock);
        // dataEnd stops at the end of the last whole block shown. Lines read beyond it belong to a
        // block still open and must not be counted yet.
        EXPECT_EQ(part.dataEnd, built.index.blockEnd(part.blocks() - 1));
        for (std::size_t b = 0; b < part.blocks(); ++b) {
            ASSERT_EQ(part.blockOffset[b], built.index.blockOffset[b]);
            ASSERT_EQ(part.blockLastTime[b], built.index.blockLastTime[b]);
            ASSERT_EQ(part.channel[1][b].sumOfSquares, built.index.channel[1][b].sumOfSquares);
        }
    }
    // At least the first showing must come before the end; otherwise the checks above would only
    // compare the finished index with itself.
    EXPECT_LT(shown.front().blocks(), built.index.blocks());
}

TEST(BuildIndex, ARecordThatShrinksWhileIndexedGivesNoIndex)
{
    test::ScratchDir dir;
    const fs::path record = dir.path() / "r.csv";
    // Over two of the builder's 1 MB chunks.
    writeFile(record, csvRecord(80000));
    RecordReadOptions options;
    bool cut = false;
    // Progress is called from within the build, which lets the record shrink while there is still
    // more of it to read. The flag limits the cut to the first call and, checked afterwards,
    // proves that a call took place.
    options.progress = [&](double) {
        if (!cut) fs::resize_file(record, 1000);
        cut = true;
    };
    const BuiltIndex built = buildIndex(record.string(), options);
    EXPECT_TRUE(cut);
    EXPECT_EQ(built.problem.kind, Kind::kFileChanged);
}

TEST(BuildIndex, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    test::ScratchDir dir;
    const fs::path fifo = dir.path() / "fifo.csv";
    // Opening a FIFO for reading normally blocks until a writer comes, so a builder that opened it
    // that way would hang here and not fail. The object has to stay in scope while the path is
    // used.
    test::FifoWithoutWriter noWriter(fifo);
    EXPECT_EQ(buildIndex(fifo.string(), {}).problem.kind, Kind::kNotRegularFile);
    EXPECT_EQ(buildIndex(dir.path().string(), {}).problem.kind, Kind::kNotRegularFile);
}

TEST(SaveIndex, SaysWhichFileAndWhyWhenItCannotWrite)
{
    test::ScratchDir dir;
    // A regular file stands where the index's folder should be, so the system refuses the path
    // with ENOTDIR. Unlike a folder without write permission, this also fails for a privileged
    // user.
    const fs::path blocked = dir.path() / "not-a-folder";
    writeFile(blocked, "x");
    const std::string why = saveIndex(indexOf(csvRecord(300), 4096), (blocked / "r.csv.index").string());
    EXPECT_NE(why.find((blocked / "r.csv.index").string()), std::string::npos) << why;
    EXPECT_NE(why.find(std::strerror(ENOTDIR)), std::string::npos) << why;
}

}  // namespace
}  // namespace tramilo
