#include "record/record_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/regular_file.h"
#include "protocol/box_clock.h"
#include "record/byte_source.h"
#include "record/csv_format.h"
#include "record/record_import.h"

namespace tramilo {
namespace {

using Kind = RecordFileProblem::Kind;
using detail::ByteSource;
using detail::FileSource;
using detail::problemOf;
using detail::TextSource;

// A thread is worth its start only with a few megabytes to parse.
constexpr std::size_t kBytesPerThread = 4u << 20;
constexpr unsigned kMaxThreads = 16;
// Lines between two looks at the cancel flag and two progress counts: often
// enough to stop within a millisecond or two, rarely enough to cost nothing.
constexpr std::size_t kLinesPerBatch = 4096;
constexpr auto kProgressPeriod = std::chrono::milliseconds(40);
// The first data line is the second line of the file.
constexpr std::size_t kFirstDataLine = 2;
// The end of a file is searched backwards this much at a time: one block
// nearly always holds its last line and the blank lines an editor leaves.
constexpr std::size_t kTailBlock = 64u << 10;
// A header field holding a name and a unit at their longest, "name [unit]".
constexpr std::size_t kMaxChannelField = 2 * csv::kMaxNameLength + 3;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Layout {
    RecordFileForm form = RecordFileForm::kUnknown;
    std::size_t columns = 0;
    std::size_t channel2Column = 2;  // from 0
    csv::ChannelFieldText channel1, channel2;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t at = line.find(';', from);
        fields.push_back(line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return fields;
        from = at + 1;
    }
}

bool withinNameLength(const csv::ChannelFieldText& field)
{
    return field.name.size() <= csv::kMaxNameLength && field.unit.size() <= csv::kMaxNameLength;
}

Kind readHeader(std::string_view line, Layout& layout)
{
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() == 3 && trimmed(fields[0]) == "timeUs" && trimmed(fields[1]) == "raw1" &&
        trimmed(fields[2]) == "raw2") {
        layout.form = RecordFileForm::kRaw;
        layout.columns = 3;
        return Kind::kNone;
    }
    if (fields.size() < 3 || trimmed(fields[0]) != csv::kTimeField) return Kind::kUnknownHeader;
    const auto first = csv::parseChannelField(fields[1]);
    if (!first) return Kind::kUnknownHeader;
    // The views of chart 1 stand between the two channels, those of chart 2 after them.
    for (std::size_t c = 2; c < fields.size(); ++c) {
        if (auto second = csv::parseChannelField(fields[c])) {
            // Refused here, before a window lays out a name it cannot show.
            if (!withinNameLength(*first) || !withinNameLength(*second)) return Kind::kNameTooLong;
            layout.form = RecordFileForm::kCsv;
            layout.columns = fields.size();
            layout.channel2Column = c;
            layout.channel1 = *first;
            layout.channel2 = std::move(*second);
            return Kind::kNone;
        }
    }
    return Kind::kUnknownHeader;
}

// Line 1 goes on past kMaxLineBytes: a name of a megabyte, or fields beyond number.
Kind overlongHeader(std::string_view start)
{
    for (std::string_view field : splitFields(start))
        if (trimmed(field).size() > kMaxChannelField) return Kind::kNameTooLong;
    return Kind::kLineTooLong;
}

// Line ends in [p, end), eight bytes at a time: a 250 MB file is counted in a
// few tens of milliseconds, before anything is parsed.
std::size_t countLineEnds(const char* p, const char* end)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t n = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t x = word ^ (kOnes * '\n');
        // A byte of x is zero exactly where the byte was '\n'; its high bit of t stays clear.
        const std::uint64_t t = ((x & kLow7) + kLow7) | x;
        n += static_cast<std::size_t>(__builtin_popcountll(~t & kHigh));
    }
    for (; p < end; ++p) n += *p == '\n';
    return n;
}

// What every thread shares: the flag it obeys and the count it feeds.
struct Shared {
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<std::size_t> parsedBytes{0};

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// The end of the data lines, found backwards from the end of the file.
struct Tail {
    std::uint64_t wholeEnd = 0;  // just after the last line end, or the body's start when there is none
    std::uint64_t dataEnd = 0;   // just after the last line that holds more than blanks
    std::size_t blankLines = 0;  // whole lines between the two
    bool cut = false;            // more than blanks after the last line end
};

bool scanTail(const ByteSource& source, std::uint64_t begin, std::uint64_t end, const Shared& shared, Tail& tail,
              RecordFileProblem& problem)
{
    tail.wholeEnd = tail.dataEnd = begin;
    std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(kTailBlock, end - begin)));
    bool inWholeLines = false;
    std::uint64_t lineEnd = 0;  // of the whole line being walked back through
    std::size_t lineEnds = 0;
    for (std::uint64_t to = end; to > begin;) {
        if (shared.cancelled()) {
            problem = problemOf(Kind::kCancelled);
            return false;
        }
        const std::uint64_t from = to - std::min<std::uint64_t>(to - begin, block.size());
        if (!source.read(from, block.data(), static_cast<std::size_t>(to - from), problem)) return false;
        for (std::uint64_t at = to; at-- > from;) {
            const char c = block[static_cast<std::size_t>(at - from)];
            if (c == '\n') {
                if (!inWholeLines) tail.wholeEnd = at + 1;
                inWholeLines = true;
                lineEnd = at + 1;
                ++lineEnds;
            } else if (!isBlank(c) && c != '\r') {
                if (!inWholeLines) {
                    tail.cut = true;
                } else {
                    tail.dataEnd = lineEnd;
                    tail.blankLines = lineEnds - 1;
                    return true;
                }
            }
        }
        to = from;
    }
    tail.blankLines = lineEnds;
    return true;
}

// A part of the data lines, parsed by one thread into its own rows of the
// columns: the lines that start in [from, to).
struct Piece {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t firstLine = 0;  // where the first of them starts
    std::size_t firstRow = 0;
    std::size_t rows = 0;
    RecordFileProblem problem;  // its line counts rows from 0 until the pieces are joined
};

// A line starts just after a line end, so the line ends in [from - 1, to - 1)
// are those before the piece's lines; the body's first line follows the header's.
void countPiece(Piece& piece, const ByteSource& source, std::size_t chunk, const Shared& shared)
{
    chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, piece.to - piece.from));
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunk);
    for (std::uint64_t at = piece.from - 1; at < piece.to - 1;) {
        if (shared.cancelled()) {
            piece.problem = problemOf(Kind::kCancelled);
            return;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, piece.to - 1 - at));
        if (!source.read(at, buffer.get(), n, piece.problem)) return;
        if (piece.rows == 0)
            if (const void* lineEnd = std::memchr(buffer.get(), '\n', n))
                piece.firstLine = at + static_cast<std::uint64_t>(static_cast<const char*>(lineEnd) - buffer.get()) + 1;
        piece.rows += countLineEnds(buffer.get(), buffer.get() + n);
        at += n;
    }
}

// Hands out a piece's lines a chunk at a time, each run of them starting at a
// line's start and ending just after a '\n': the parse loops need no end
// checks, as neither from_chars nor the blank skipping ever passes a '\n'. A
// line cut by the chunk's edge goes on in the next run.
class LineRuns {
public:
    enum class Status { kLines, kEnd, kLineTooLong, kFailed };

    // The buffer holds a chunk after the start of a line that went on past
    // the one before, and never more than there is to read.
    LineRuns(const ByteSource& source, std::uint64_t from, std::uint64_t end, std::size_t chunk)
        : source_(source), next_(from), end_(end), chunk_(chunk),
          buffer_(std::make_unique_for_overwrite<char[]>(
              static_cast<std::size_t>(std::min<std::uint64_t>(kMaxLineBytes + chunk, end - from))))
    {
    }

    Status next(const char*& begin, const char*& end, RecordFileProblem& problem)
    {
        std::memmove(buffer_.get(), buffer_.get() + restFrom_, rest_);
        std::size_t held = rest_;
        rest_ = restFrom_ = 0;
        for (;;) {
            if (held > kMaxLineBytes) return Status::kLineTooLong;
            if (next_ >= end_) return Status::kEnd;
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, end_ - next_));
            if (!source_.read(next_, buffer_.get() + held, n, problem)) return Status::kFailed;
            next_ += n;
            const void* lastEnd = ::memrchr(buffer_.get() + held, '\n', n);
            held += n;
            if (lastEnd) {
                const auto runEnd = static_cast<std::size_t>(static_cast<const char*>(lastEnd) - buffer_.get()) + 1;
                restFrom_ = runEnd;
                rest_ = held - runEnd;
                begin = buffer_.get();
                end = buffer_.get() + runEnd;
                return Status::kLines;
            }
        }
    }

private:
    const ByteSource& source_;
    std::uint64_t next_;
    std::uint64_t end_;
    std::size_t chunk_;
    std::unique_ptr<char[]> buffer_;
    std::size_t restFrom_ = 0;  // the start of a line the last run left for the next
    std::size_t rest_ = 0;
};

struct Columns {
    double* time;
    double* value1;
    double* value2;
};

template <RecordFileForm Form>
void parsePiece(Piece& piece, const ByteSource& source, std::uint64_t dataEnd, std::size_t chunk, const Layout& layout,
                const RecordReadOptions& options, Columns out, Shared& shared)
{
    if (piece.rows == 0) return;
    const std::size_t columns = layout.columns;
    const std::size_t lastRow = piece.firstRow + piece.rows;
    double previous = -std::numeric_limits<double>::infinity();
    auto fail = [&](Kind kind, std::size_t row, std::size_t column) {
        piece.problem.kind = kind;
        piece.problem.line = row;
        piece.problem.column = column;
        piece.problem.columns = columns;
    };

    LineRuns runs(source, piece.firstLine, dataEnd, chunk);
    std::size_t row = piece.firstRow;
    while (row < lastRow) {
        const char* p = nullptr;
        const char* end = nullptr;
        switch (runs.next(p, end, piece.problem)) {
        case LineRuns::Status::kLines:
            break;
        case LineRuns::Status::kEnd:  // fewer lines than were counted: not the same bytes
            return fail(Kind::kFileChanged, row, 0);
        case LineRuns::Status::kLineTooLong:
            return fail(Kind::kLineTooLong, row, 0);
        case LineRuns::Status::kFailed:
            return;
        }
        const char* counted = p;
        for (; row < lastRow && p < end; ++row) {
            if ((row - piece.firstRow) % kLinesPerBatch == 0) {
                shared.parsedBytes.fetch_add(static_cast<std::size_t>(p - counted), std::memory_order_relaxed);
                counted = p;
                if (shared.cancelled()) return fail(Kind::kCancelled, row, 0);
            }
            const char* const lineStart = p;
            // A line beyond the longest is refused whatever it holds, as it is
            // when it straddles two chunks and is never parsed.
            auto failLine = [&](Kind kind, std::size_t column) {
                const auto* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                if (static_cast<std::size_t>(lineEnd - lineStart) > kMaxLineBytes) return fail(Kind::kLineTooLong, row, 0);
                fail(kind, row, column);
            };
            double t = 0.0, a = 0.0, b = 0.0;
            for (std::size_t col = 0; col < columns; ++col) {
                while (isBlank(*p)) ++p;
                if constexpr (Form == RecordFileForm::kRaw) {
                    std::uint32_t v = 0;
                    const auto [after, ec] = std::from_chars(p, end, v);
                    if (ec == std::errc::result_out_of_range) return failLine(Kind::kOutOfRange, col + 1);
                    if (ec != std::errc{}) return failLine(Kind::kNotANumber, col + 1);
                    if (col > 0 && v > 0xFFFFu) return failLine(Kind::kOutOfRange, col + 1);
                    p = after;
                    // The stamp waits here, exact in a double, for the unwrapping that follows.
                    if (col == 0)
                        t = static_cast<double>(v);
                    else
                        (col == 1 ? a : b) = (col == 1 ? options.channel1 : options.channel2)
                                                 .convert(static_cast<std::uint16_t>(v));
                } else {
                    double v = 0.0;
                    const csv::NumberRead read = csv::readNumber(p, end, v);
                    if (read == csv::NumberRead::kNotANumber) return failLine(Kind::kNotANumber, col + 1);
                    if (read == csv::NumberRead::kNotFinite) return failLine(Kind::kNotFinite, col + 1);
                    if (col == 0)
                        t = v;
                    else if (col == 1)
                        a = v;
                    else if (col == layout.channel2Column)
                        b = v;
                }
                while (isBlank(*p)) ++p;
                if (col + 1 < columns) {
                    if (*p == ';') {
                        ++p;
                        continue;
                    }
                    if (*p == '\r' || *p == '\n') return failLine(Kind::kTooFewColumns, col + 1);
                    return failLine(Kind::kNotANumber, col + 1);
                }
            }
            if (*p == '\r') ++p;
            if (*p != '\n') return failLine(*p == ';' ? Kind::kTooManyColumns : Kind::kNotANumber, columns);
            if (static_cast<std::size_t>(p - lineStart) > kMaxLineBytes) return fail(Kind::kLineTooLong, row, 0);
            ++p;
            if constexpr (Form == RecordFileForm::kCsv) {
                if (t <= previous) return fail(Kind::kTimeNotRising, row, 1);
                previous = t;
            }
            out.time[row] = t;
            out.value1[row] = a;
            out.value2[row] = b;
        }
        shared.parsedBytes.fetch_add(static_cast<std::size_t>(p - counted), std::memory_order_relaxed);
    }
}

// Runs work(k) for every piece on a thread of its own; the calling thread
// meanwhile tells how far they have got, or, with nothing to tell, takes the
// first piece itself.
template <class Work>
void runPieces(std::size_t count, Work work, const std::function<void()>& report)
{
    if (!report) {
        std::vector<std::thread> others;
        others.reserve(count);
        for (std::size_t k = 1; k < count; ++k) others.emplace_back([&work, k] { work(k); });
        if (count > 0) work(0);
        for (std::thread& t : others) t.join();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        threads.emplace_back([&, k] {
            work(k);
            const std::lock_guard lock(mutex);
            ++done;
            finished.notify_one();
        });
    }
    {
        std::unique_lock lock(mutex);
        while (done < count) {
            finished.wait_for(lock, kProgressPeriod);
            if (report && done < count) {
                lock.unlock();
                report();
                lock.lock();
            }
        }
    }
    for (std::thread& t : threads) t.join();
}

RecordFileResult failed(RecordFileForm form, RecordFileProblem problem)
{
    RecordFileResult result;
    result.form = form;
    result.problem = problem;
    return result;
}

RecordFileResult failed(RecordFileForm form, Kind kind, std::size_t line = 0, std::size_t column = 0)
{
    return failed(form, problemOf(kind, line, column));
}

// Told as a piece's parsing tells it, whether it is found there or where two pieces meet.
RecordFileResult timeNotRising(const Layout& layout, std::size_t line)
{
    RecordFileResult result = failed(layout.form, Kind::kTimeNotRising, line, 1);
    result.problem.columns = layout.columns;
    return result;
}

// The viewer mode: every line parsed, in pieces side by side.
RecordFileResult readLines(const ByteSource& source, const RecordReadOptions& options)
{
    Shared shared;
    shared.cancel = options.cancel;
    const std::size_t chunk = options.chunkBytes ? options.chunkBytes : kReadChunkBytes;
    const std::uint64_t size = source.size();
    RecordFileProblem problem;

    // Line 1, which must end within its first kMaxLineBytes, and the byte
    // order mark some Windows editors put before it.
    std::vector<char> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kByteOrderMark.size() + kMaxLineBytes + 1)));
    if (!source.read(0, head.data(), head.size(), problem)) return failed(RecordFileForm::kUnknown, problem);
    std::string_view start(head.data(), head.size());
    const std::uint64_t textBegin = start.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    start.remove_prefix(textBegin);
    if (start.empty()) return failed(RecordFileForm::kUnknown, Kind::kEmpty);

    const std::size_t headerEnd = start.find('\n');
    std::string_view header = start.substr(0, headerEnd);
    if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
    // Old Mac OS ended lines with CR alone: the lines then read as one.
    if (header.find('\r') != std::string_view::npos) return failed(RecordFileForm::kUnknown, Kind::kCrLineEnds);
    if (headerEnd == std::string_view::npos && size - textBegin > kMaxLineBytes)
        return failed(RecordFileForm::kUnknown, overlongHeader(start), 1);
    Layout layout;
    if (const Kind kind = readHeader(header, layout); kind != Kind::kNone)
        return failed(RecordFileForm::kUnknown, kind, 1);
    if (headerEnd == std::string_view::npos) return failed(layout.form, Kind::kNoData);

    RecordFileResult result;
    result.form = layout.form;
    const std::uint64_t bodyBegin = textBegin + headerEnd + 1;
    Tail tail;
    if (!scanTail(source, bodyBegin, size, shared, tail, problem)) return failed(layout.form, problem);

    const std::uint64_t dataBytes = tail.dataEnd - bodyBegin;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const auto threadCount =
        options.threads ? std::min(options.threads, kMaxThreads)
                        : static_cast<unsigned>(std::clamp<std::uint64_t>(dataBytes / kBytesPerThread, 1,
                                                                          std::min(processors, kMaxThreads)));
    std::vector<Piece> pieces(threadCount);
    for (unsigned k = 0; k < threadCount; ++k) {
        pieces[k].from = bodyBegin + dataBytes * k / threadCount;
        pieces[k].to = bodyBegin + dataBytes * (k + 1) / threadCount;
    }

    runPieces(
        pieces.size(), [&](std::size_t k) { countPiece(pieces[k], source, chunk, shared); }, {});
    std::size_t rows = 0;
    for (Piece& piece : pieces) {
        if (piece.problem.kind != Kind::kNone) return failed(layout.form, piece.problem);
        piece.firstRow = rows;
        rows += piece.rows;
    }
    if (tail.cut) {
        result.cut = true;
        result.cutLine = kFirstDataLine + rows + tail.blankLines;
    }
    if (rows == 0) return failed(layout.form, Kind::kNoData);
    if (shared.cancelled()) return failed(layout.form, Kind::kCancelled);

    std::vector<double> time, value1, value2;
    try {
        time.resize(rows);
        value1.resize(rows);
        value2.resize(rows);
    } catch (const std::bad_alloc&) {
        RecordFileResult tooBig = failed(layout.form, Kind::kCannotRead);
        tooBig.problem.errorNumber = ENOMEM;
        return tooBig;
    }

    const Columns out{time.data(), value1.data(), value2.data()};
    const auto report = [&] {
        if (options.progress)
            options.progress(static_cast<double>(shared.parsedBytes.load(std::memory_order_relaxed)) /
                             static_cast<double>(std::max<std::uint64_t>(dataBytes, 1)));
    };
    // Said before any thread starts, so a cancel given at once stops them at their first line.
    report();
    runPieces(
        pieces.size(),
        [&](std::size_t k) {
            if (layout.form == RecordFileForm::kRaw)
                parsePiece<RecordFileForm::kRaw>(pieces[k], source, tail.dataEnd, chunk, layout, options, out, shared);
            else
                parsePiece<RecordFileForm::kCsv>(pieces[k], source, tail.dataEnd, chunk, layout, options, out, shared);
        },
        options.progress ? std::function<void()>(report) : std::function<void()>());

    // A file that changed under the reader explains whatever else went wrong.
    if (!source.stillWhole(problem)) return failed(layout.form, problem);
    for (const Piece& piece : pieces) {
        if (piece.problem.kind == Kind::kFileChanged || piece.problem.kind == Kind::kCannotRead) {
            RecordFileProblem unread = problemOf(piece.problem.kind);
            unread.errorNumber = piece.problem.errorNumber;
            return failed(layout.form, unread);
        }
    }

    // The first problem in file order wins: every piece before the one that
    // stopped was read whole. Times must also go on rising from piece to piece.
    const Piece* before = nullptr;
    for (const Piece& piece : pieces) {
        if (piece.rows == 0) continue;
        const bool firstRowRead = piece.problem.kind == Kind::kNone || piece.problem.line > piece.firstRow;
        if (layout.form == RecordFileForm::kCsv && before && firstRowRead &&
            time[piece.firstRow] <= time[before->firstRow + before->rows - 1])
            return timeNotRising(layout, kFirstDataLine + piece.firstRow);
        if (piece.problem.kind != Kind::kNone) {
            RecordFileResult bad = failed(layout.form, piece.problem);
            bad.problem.line += kFirstDataLine;
            return bad;
        }
        before = &piece;
    }

    if (layout.form == RecordFileForm::kRaw) {
        // The box counts microseconds in 32 bits and wraps every 71.6 minutes;
        // a recording only goes forwards, from its first sample at t = 0, and
        // across a restart of the box by one period, as the recorder reads it.
        // A division gives the double nearest to the exact time, as the
        // converted recording writes it. A stamp met twice in a row is a time
        // that stands still.
        BoxClock clock(BoxClock::Steps::Forward);
        for (std::size_t i = 0; i < time.size(); ++i) {
            clock.advanceMicroseconds(static_cast<std::uint32_t>(time[i]));
            time[i] = static_cast<double>(clock.elapsedMicroseconds()) / 1e6;
            if (i > 0 && time[i] <= time[i - 1]) return timeNotRising(layout, kFirstDataLine + i);
        }
    }
    if (options.progress) options.progress(1.0);

    ChannelSettings channel1 = options.channel1;
    ChannelSettings channel2 = options.channel2;
    if (layout.form == RecordFileForm::kCsv) {
        channel1.name = std::move(layout.channel1.name);
        channel1.unit = std::move(layout.channel1.unit);
        channel2.name = std::move(layout.channel2.name);
        channel2.unit = std::move(layout.channel2.unit);
    }
    result.record = Record(std::move(time), std::move(value1), std::move(value2), std::move(channel1),
                           std::move(channel2));
    result.columns = layout.columns;
    result.channel2Column = layout.channel2Column;
    return result;
}

RecordFileResult readRecordFrom(const ByteSource& source, const RecordReadOptions& options)
{
    return options.mode == RecordReadMode::kImport ? detail::readImport(source, options)
                                                   : readLines(source, options);
}

}  // namespace

RecordFileResult readRecordText(std::string_view bytes, const RecordReadOptions& options)
{
    return readRecordFrom(TextSource(bytes), options);
}

RecordFileResult readRecordFile(const std::string& path, const RecordReadOptions& options)
{
    const RegularFile file = openRegularFile(path);
    if (file.notRegular) return failed(RecordFileForm::kUnknown, Kind::kNotRegularFile);
    if (!file.ok()) {
        RecordFileResult result = failed(RecordFileForm::kUnknown, Kind::kCannotRead);
        result.problem.errorNumber = file.errorNumber;
        return result;
    }
    return readRecordFrom(FileSource(file.handle.get(), file.size), options);
}

RecordReadOptions importOptions(const ChannelSettings& channel1, const ChannelSettings& channel2)
{
    RecordReadOptions options;
    options.mode = RecordReadMode::kImport;
    options.channel1 = channel1;
    options.channel2 = channel2;
    return options;
}

std::string describeEarlyEnd(const RecordFileResult& result)
{
    const std::size_t kept = result.record.size();
    const std::string count = std::to_string(kept);
    if (result.stop.kind != Kind::kNone)
        return describeProblem(result.stop) + " Lecture arrêtée là : " + count +
               (kept == 1 ? " ligne de données chargée." : " lignes de données chargées.");
    if (result.cut)
        return "Le fichier est coupé dans sa ligne " + std::to_string(result.cutLine) + " : " +
               (kept == 1 ? "la ligne de données entière avant elle est chargée."
                          : "les " + count + " lignes de données entières avant elle sont chargées.");
    return {};
}

std::string describeProblem(const RecordFileProblem& problem)
{
    const std::string line = "Ligne " + std::to_string(problem.line);
    const std::string column = line + ", colonne " + std::to_string(problem.column) + " : ";
    switch (problem.kind) {
    case Kind::kNone:
        return {};
    case Kind::kCannotRead:
        return "Le fichier ne peut pas être ouvert (" + std::string(std::strerror(problem.errorNumber)) + ").";
    case Kind::kNotRegularFile:
        return "Ce n'est pas un fichier ordinaire (tube, périphérique ou dossier) : rien n'a été lu.";
    case Kind::kFileChanged:
        return "Le fichier a changé pendant la lecture : rien n'a été ouvert.";
    case Kind::kEmpty:
        return "Le fichier est vide.";
    case Kind::kCrLineEnds:
        return "Les fins de ligne de ce fichier (CR seul) ne sont pas reconnues.";
    case Kind::kUnknownHeader:
        return line + " : un en-tête « Temps [s]; nom [unité]; nom [unité] » ou « timeUs;raw1;raw2 » est attendu.";
    case Kind::kNameTooLong:
        return line + " : un nom ou une unité de voie de plus de " + std::to_string(csv::kMaxNameLength) +
               " caractères n'est pas accepté.";
    case Kind::kHeaderWordTooLong:
        return line + " : un mot de l'en-tête de plus de " + std::to_string(kMaxHeaderWord) +
               " caractères (nom, unité ou vue trop long) n'est pas accepté.";
    case Kind::kLineTooLong:
        return line + " : elle est bien plus longue qu'une ligne d'enregistrement.";
    case Kind::kNoData:
        return "Le fichier ne contient aucune ligne de données entière après son en-tête.";
    case Kind::kNotANumber:
        return column + "un nombre est attendu.";
    case Kind::kNotFinite:
        return column + "une valeur finie est attendue (nan et inf ne sont pas des mesures).";
    case Kind::kOutOfRange:
        return column + (problem.column == 1 ? "un temps en µs entre 0 et 4294967295 est attendu."
                                             : "une valeur brute entre 0 et 65535 est attendue.");
    case Kind::kTooFewColumns:
        return line + " : " + std::to_string(problem.columns) + " colonnes sont attendues, " +
               std::to_string(problem.column) + (problem.column > 1 ? " trouvées." : " trouvée.");
    case Kind::kTooManyColumns:
        return line + " : " + std::to_string(problem.columns) + " colonnes sont attendues, davantage trouvées.";
    case Kind::kTimeNotRising:
        return line + " : un temps plus grand que celui de la ligne précédente est attendu.";
    case Kind::kCancelled:
        return "Le chargement a été annulé.";
    }
    return {};
}

}  // namespace tramilo
