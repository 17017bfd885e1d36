#include "record/record_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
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
#include "record/record_grammar.h"
#include "record/record_import.h"

namespace tramilo {
namespace {

using Kind = RecordFileProblem::Kind;
using csv::isBlank;
using detail::ByteSource;
using detail::FileSource;
using detail::HeaderLayout;
using detail::problemOf;
using detail::RecordColumns;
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
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool failed(const RecordFileProblem& problem) { return problem.kind != Kind::kNone; }

// ---- The header

// Line 1, which must end within its first kMaxLineBytes, and the byte order
// mark some Windows editors put before it. bodyBegin is where line 2 starts.
RecordFileProblem readHead(const ByteSource& source, HeaderLayout& layout, std::uint64_t& bodyBegin)
{
    const std::uint64_t size = source.size();
    RecordFileProblem problem;
    std::vector<char> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kByteOrderMark.size() + kMaxLineBytes + 1)));
    if (!source.read(0, head.data(), head.size(), problem)) return problem;
    std::string_view start(head.data(), head.size());
    const std::uint64_t textBegin = start.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    start.remove_prefix(textBegin);
    if (start.empty()) return problemOf(Kind::kEmpty);

    const std::size_t headerEnd = start.find('\n');
    std::string_view header = start.substr(0, headerEnd);
    if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
    // Old Mac OS ended lines with CR alone: the lines then read as one.
    if (header.find('\r') != std::string_view::npos) return problemOf(Kind::kCrLineEnds);
    if (headerEnd == std::string_view::npos && size - textBegin > kMaxLineBytes)
        return problemOf(detail::overlongHeader(start), 1);
    if (const Kind kind = detail::readHeaderLine(header, layout); kind != Kind::kNone) return problemOf(kind, 1);
    if (headerEnd == std::string_view::npos) return problemOf(Kind::kNoData);
    bodyBegin = textBegin + headerEnd + 1;
    return {};
}

// ---- The partition of the data lines into pieces, one per thread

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

// The data lines after the header, in pieces whose lines are counted.
struct Body {
    Tail tail;
    std::uint64_t dataBytes = 0;
    std::vector<Piece> pieces;
    std::size_t rows = 0;
};

unsigned threadCount(std::uint64_t dataBytes, const RecordReadOptions& options)
{
    if (options.threads) return std::min(options.threads, kMaxThreads);
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(dataBytes / kBytesPerThread, 1, std::min(processors, kMaxThreads)));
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

// Finds where the data lines end, splits them into as many pieces as there
// are threads, and counts each piece's lines side by side, so that every
// piece knows the first row it fills.
RecordFileProblem partition(const ByteSource& source, std::uint64_t bodyBegin, const RecordReadOptions& options,
                            const Shared& shared, Body& body)
{
    RecordFileProblem problem;
    if (!scanTail(source, bodyBegin, source.size(), shared, body.tail, problem)) return problem;
    body.dataBytes = body.tail.dataEnd - bodyBegin;
    const unsigned count = threadCount(body.dataBytes, options);
    body.pieces.resize(count);
    for (unsigned k = 0; k < count; ++k) {
        body.pieces[k].from = bodyBegin + body.dataBytes * k / count;
        body.pieces[k].to = bodyBegin + body.dataBytes * (k + 1) / count;
    }
    const std::size_t chunk = options.chunkBytes ? options.chunkBytes : kReadChunkBytes;
    runPieces(
        body.pieces.size(), [&](std::size_t k) { countPiece(body.pieces[k], source, chunk, shared); }, {});
    for (Piece& piece : body.pieces) {
        if (failed(piece.problem)) return piece.problem;
        piece.firstRow = body.rows;
        body.rows += piece.rows;
    }
    if (body.rows == 0) return problemOf(Kind::kNoData);
    if (shared.cancelled()) return problemOf(Kind::kCancelled);
    return {};
}

// ---- The parsing of each piece into its rows of the columns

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

// One data line's values, as the columns keep them.
struct Row {
    double time = 0.0;
    double value1 = 0.0;
    double value2 = 0.0;
};

// What is wrong with a line, and in which column.
struct LineFault {
    Kind kind = Kind::kNone;
    std::size_t column = 0;
};

// A piece's lines, parsed one run of them at a time into the piece's rows.
template <RecordFileForm Form>
class PieceParser {
public:
    PieceParser(Piece& piece, const HeaderLayout& layout, const RecordReadOptions& options, Columns out,
                Shared& shared)
        : piece_(piece), layout_(layout), options_(options), out_(out), shared_(shared), row_(piece.firstRow)
    {
    }

    void parse(const ByteSource& source, std::uint64_t dataEnd, std::size_t chunk)
    {
        if (piece_.rows == 0) return;
        LineRuns runs(source, piece_.firstLine, dataEnd, chunk);
        const char* p = nullptr;
        const char* end = nullptr;
        while (row_ < lastRow() && nextRun(runs, p, end) && parseRun(p, end)) {
        }
    }

private:
    std::size_t lastRow() const { return piece_.firstRow + piece_.rows; }

    bool fail(Kind kind, std::size_t column)
    {
        piece_.problem.kind = kind;
        piece_.problem.line = row_;
        piece_.problem.column = column;
        piece_.problem.columns = layout_.columns;
        return false;
    }

    bool nextRun(LineRuns& runs, const char*& p, const char*& end)
    {
        switch (runs.next(p, end, piece_.problem)) {
        case LineRuns::Status::kLines:
            return true;
        case LineRuns::Status::kEnd:  // fewer lines than were counted: not the same bytes
            return fail(Kind::kFileChanged, 0);
        case LineRuns::Status::kLineTooLong:
            return fail(Kind::kLineTooLong, 0);
        case LineRuns::Status::kFailed:
            break;
        }
        return false;
    }

    // The lines of [p, end), each into its row; false at a fault or a cancel.
    bool parseRun(const char* p, const char* end)
    {
        const char* counted = p;
        const auto count = [&] {
            shared_.parsedBytes.fetch_add(static_cast<std::size_t>(p - counted), std::memory_order_relaxed);
            counted = p;
        };
        for (; row_ < lastRow() && p < end; ++row_) {
            if ((row_ - piece_.firstRow) % kLinesPerBatch == 0) {
                count();
                if (shared_.cancelled()) return fail(Kind::kCancelled, 0);
            }
            if (!parseRow(p, end)) return false;
        }
        count();
        return true;
    }

    // The line at p into row_, p then past its line end.
    bool parseRow(const char*& p, const char* end)
    {
        const char* const lineStart = p;
        Row row;
        const LineFault fault = parseLine(p, end, row);
        // A line beyond the longest is refused whatever it holds, as it is
        // when it straddles two chunks and is never parsed.
        const auto* lineEnd =
            fault.kind == Kind::kNone ? p : static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (static_cast<std::size_t>(lineEnd - lineStart) > kMaxLineBytes) return fail(Kind::kLineTooLong, 0);
        if (fault.kind != Kind::kNone) return fail(fault.kind, fault.column);
        p = lineEnd + 1;
        if constexpr (Form == RecordFileForm::kCsv) {
            if (row.time <= previous_) return fail(Kind::kTimeNotRising, 1);
            previous_ = row.time;
        }
        out_.time[row_] = row.time;
        out_.value1[row_] = row.value1;
        out_.value2[row_] = row.value2;
        return true;
    }

    // The fields of the line at p, blanks around them allowed; p stops at the
    // fault, or at the line's '\n'. Neither from_chars nor the blank skipping
    // ever passes a '\n', which ends every run.
    LineFault parseLine(const char*& p, const char* end, Row& row) const
    {
        const std::size_t columns = layout_.columns;
        for (std::size_t col = 0; col < columns; ++col) {
            while (isBlank(*p)) ++p;
            if (const Kind kind = readField(p, end, col, row); kind != Kind::kNone) return {kind, col + 1};
            while (isBlank(*p)) ++p;
            if (col + 1 == columns) break;
            if (*p != csv::kFieldSeparator) return {detail::missingSeparator(*p), col + 1};
            ++p;
        }
        if (*p == '\r') ++p;
        if (*p != '\n') return {detail::pastLastField(*p), columns};
        return {};
    }

    Kind readField(const char*& p, const char* end, std::size_t col, Row& row) const
    {
        if constexpr (Form == RecordFileForm::kRaw) {
            std::uint32_t v = 0;
            const auto [after, ec] = std::from_chars(p, end, v);
            if (ec == std::errc::result_out_of_range) return Kind::kOutOfRange;
            if (ec != std::errc{}) return Kind::kNotANumber;
            if (col > 0 && v > 0xFFFFu) return Kind::kOutOfRange;
            p = after;
            // The stamp waits here, exact in a double, for the unwrapping that follows.
            if (col == 0)
                row.time = static_cast<double>(v);
            else
                (col == 1 ? row.value1 : row.value2) =
                    (col == 1 ? options_.channel1 : options_.channel2).convert(static_cast<std::uint16_t>(v));
        } else {
            double v = 0.0;
            if (const csv::NumberRead read = csv::readNumber(p, end, v); read != csv::NumberRead::kRead)
                return detail::numberFault(read);
            if (col == 0)
                row.time = v;
            else if (col == 1)
                row.value1 = v;
            else if (col == layout_.channel2Column)
                row.value2 = v;
        }
        return Kind::kNone;
    }

    Piece& piece_;
    const HeaderLayout& layout_;
    const RecordReadOptions& options_;
    Columns out_;
    Shared& shared_;
    std::size_t row_;
    double previous_ = -std::numeric_limits<double>::infinity();
};

// Every line of every piece into the columns, the pieces side by side.
RecordFileProblem parseBody(const ByteSource& source, const HeaderLayout& layout, const RecordReadOptions& options,
                            Shared& shared, Body& body, RecordColumns& values)
{
    try {
        values.time.resize(body.rows);
        values.value1.resize(body.rows);
        values.value2.resize(body.rows);
    } catch (const std::bad_alloc&) {
        RecordFileProblem tooBig = problemOf(Kind::kCannotRead);
        tooBig.errorNumber = ENOMEM;
        return tooBig;
    }
    const Columns out{values.time.data(), values.value1.data(), values.value2.data()};
    const std::size_t chunk = options.chunkBytes ? options.chunkBytes : kReadChunkBytes;
    const auto report = [&] {
        if (options.progress)
            options.progress(static_cast<double>(shared.parsedBytes.load(std::memory_order_relaxed)) /
                             static_cast<double>(std::max<std::uint64_t>(body.dataBytes, 1)));
    };
    // Said before any thread starts, so a cancel given at once stops them at their first line.
    report();
    runPieces(
        body.pieces.size(),
        [&](std::size_t k) {
            if (layout.form == RecordFileForm::kRaw)
                PieceParser<RecordFileForm::kRaw>(body.pieces[k], layout, options, out, shared)
                    .parse(source, body.tail.dataEnd, chunk);
            else
                PieceParser<RecordFileForm::kCsv>(body.pieces[k], layout, options, out, shared)
                    .parse(source, body.tail.dataEnd, chunk);
        },
        options.progress ? std::function<void()>(report) : std::function<void()>());
    return {};
}

// ---- The join of the pieces into one record

// Told as a piece's parsing tells it, whether it is found there or where two pieces meet.
RecordFileProblem timeNotRising(const HeaderLayout& layout, std::size_t line)
{
    RecordFileProblem problem = problemOf(Kind::kTimeNotRising, line, 1);
    problem.columns = layout.columns;
    return problem;
}

// What the pieces found, in file order. A file that changed under the reader
// explains whatever else went wrong; otherwise the first problem in the file
// wins, every piece before the one that stopped having been read whole.
// Times must also go on rising from piece to piece.
RecordFileProblem joinPieces(const ByteSource& source, const HeaderLayout& layout, const Body& body,
                             const std::vector<double>& time)
{
    RecordFileProblem problem;
    if (!source.stillWhole(problem)) return problem;
    for (const Piece& piece : body.pieces) {
        if (piece.problem.kind == Kind::kFileChanged || piece.problem.kind == Kind::kCannotRead) {
            RecordFileProblem unread = problemOf(piece.problem.kind);
            unread.errorNumber = piece.problem.errorNumber;
            return unread;
        }
    }
    const Piece* before = nullptr;
    for (const Piece& piece : body.pieces) {
        if (piece.rows == 0) continue;
        const bool firstRowRead = !failed(piece.problem) || piece.problem.line > piece.firstRow;
        if (layout.form == RecordFileForm::kCsv && before && firstRowRead &&
            time[piece.firstRow] <= time[before->firstRow + before->rows - 1])
            return timeNotRising(layout, kFirstDataLine + piece.firstRow);
        if (failed(piece.problem)) {
            RecordFileProblem bad = piece.problem;
            bad.line += kFirstDataLine;
            return bad;
        }
        before = &piece;
    }
    return {};
}

// The box counts microseconds in 32 bits and wraps every 71.6 minutes; a
// recording only goes forwards, from its first sample at t = 0, and across a
// restart of the box by one period, as the recorder reads it. A division
// gives the double nearest to the exact time, as the converted recording
// writes it. A stamp met twice in a row is a time that stands still.
RecordFileProblem unwrapStamps(const HeaderLayout& layout, std::vector<double>& time)
{
    BoxClock clock(BoxClock::Steps::Forward);
    for (std::size_t i = 0; i < time.size(); ++i) {
        clock.advanceMicroseconds(static_cast<std::uint32_t>(time[i]));
        time[i] = static_cast<double>(clock.elapsedMicroseconds()) / 1e6;
        if (i > 0 && time[i] <= time[i - 1]) return timeNotRising(layout, kFirstDataLine + i);
    }
    return {};
}

RecordFileResult refused(RecordFileForm form, RecordFileProblem problem)
{
    RecordFileResult result;
    result.form = form;
    result.problem = problem;
    return result;
}

// The viewer mode: the header, the data lines partitioned into pieces, every
// piece parsed on a thread of its own, and the pieces joined into one record.
RecordFileResult readLines(const ByteSource& source, const RecordReadOptions& options)
{
    Shared shared;
    shared.cancel = options.cancel;
    HeaderLayout layout;
    std::uint64_t bodyBegin = 0;
    Body body;
    RecordColumns values;
    RecordFileProblem problem = readHead(source, layout, bodyBegin);
    if (!failed(problem)) problem = partition(source, bodyBegin, options, shared, body);
    if (!failed(problem)) problem = parseBody(source, layout, options, shared, body, values);
    if (!failed(problem)) problem = joinPieces(source, layout, body, values.time);
    if (!failed(problem) && layout.form == RecordFileForm::kRaw) problem = unwrapStamps(layout, values.time);
    if (failed(problem)) return refused(layout.form, problem);
    if (options.progress) options.progress(1.0);

    RecordFileResult result;
    result.form = layout.form;
    // A recording cut short in a line: every whole line before it opens.
    result.cut = body.tail.cut;
    if (body.tail.cut) result.cutLine = kFirstDataLine + body.rows + body.tail.blankLines;
    detail::giveRecord(result, layout, std::move(values), options);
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
    if (file.notRegular) return refused(RecordFileForm::kUnknown, problemOf(Kind::kNotRegularFile));
    if (!file.ok()) {
        RecordFileResult result = refused(RecordFileForm::kUnknown, problemOf(Kind::kCannotRead));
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

}  // namespace tramilo
