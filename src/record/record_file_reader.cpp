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
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mapped_file.h"
#include "record/box_clock.h"
#include "record/csv_format.h"

namespace tramilo {
namespace {

using Kind = RecordFileProblem::Kind;

// A thread is worth its start only with a few megabytes to parse.
constexpr std::size_t kBytesPerThread = 4u << 20;
constexpr unsigned kMaxThreads = 16;
// Lines between two looks at the cancel flag and two progress counts: often
// enough to stop within a millisecond or two, rarely enough to cost nothing.
constexpr std::size_t kLinesPerBatch = 4096;
constexpr auto kProgressPeriod = std::chrono::milliseconds(40);
// The first data line is the second line of the file.
constexpr std::size_t kFirstDataLine = 2;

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

bool readHeader(std::string_view line, Layout& layout)
{
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() == 3 && trimmed(fields[0]) == "timeUs" && trimmed(fields[1]) == "raw1" &&
        trimmed(fields[2]) == "raw2") {
        layout.form = RecordFileForm::kRaw;
        layout.columns = 3;
        return true;
    }
    if (fields.size() < 3 || trimmed(fields[0]) != csv::kTimeField) return false;
    const auto first = csv::parseChannelField(fields[1]);
    if (!first) return false;
    // The views of chart 1 stand between the two channels, those of chart 2 after them.
    for (std::size_t c = 2; c < fields.size(); ++c) {
        if (auto second = csv::parseChannelField(fields[c])) {
            layout.form = RecordFileForm::kCsv;
            layout.columns = fields.size();
            layout.channel2Column = c;
            layout.channel1 = *first;
            layout.channel2 = std::move(*second);
            return true;
        }
    }
    return false;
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

// A part of the data lines, parsed by one thread into its own rows of the columns.
struct Piece {
    const char* begin = nullptr;
    const char* end = nullptr;  // just after a line end, or begin
    std::size_t firstRow = 0;
    std::size_t rows = 0;
    RecordFileProblem problem;  // its line counts rows from 0 until the pieces are joined
};

std::vector<Piece> splitAtLineEnds(const char* begin, const char* end, unsigned count)
{
    std::vector<Piece> pieces(count);
    const auto size = static_cast<std::size_t>(end - begin);
    const char* from = begin;
    for (unsigned k = 0; k < count; ++k) {
        const char* to = end;
        if (k + 1 < count) {
            to = std::max(from, begin + size / count * (k + 1));
            const void* lineEnd = to < end ? std::memchr(to, '\n', static_cast<std::size_t>(end - to)) : nullptr;
            to = lineEnd ? static_cast<const char*>(lineEnd) + 1 : end;
        }
        pieces[k].begin = from;
        pieces[k].end = to;
        from = to;
    }
    return pieces;
}

struct Columns {
    double* time;
    double* value1;
    double* value2;
};

// What every parsing thread shares: the flag it obeys and the count it feeds.
struct Shared {
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<std::size_t> parsedBytes{0};

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// A number as the CSV export writes it, or as any from_chars reads it; a
// leading '+' is allowed, as a C scanner allows it. Infinities and NaN are no
// measurement and would poison every statistic of the span around them.
inline const char* readDouble(const char* p, const char* end, double& v)
{
    if (*p == '+' && p[1] != '-') ++p;
    const auto [after, ec] = std::from_chars(p, end, v);
    if (ec != std::errc{} || !std::isfinite(v)) return nullptr;
    return after;
}

// Parses one piece. Every piece ends with '\n', which neither from_chars nor
// the blank skipping ever passes: the loops below need no end checks.
template <RecordFileForm Form>
void parsePiece(Piece& piece, const Layout& layout, const RecordReadOptions& options, Columns out, Shared& shared)
{
    const char* p = piece.begin;
    const char* const end = piece.end;
    const char* counted = p;
    const std::size_t columns = layout.columns;
    const std::size_t lastRow = piece.firstRow + piece.rows;
    double previous = -std::numeric_limits<double>::infinity();
    auto fail = [&](Kind kind, std::size_t row, std::size_t column) {
        piece.problem.kind = kind;
        piece.problem.line = row;
        piece.problem.column = column;
        piece.problem.columns = columns;
    };

    for (std::size_t row = piece.firstRow; row < lastRow; ++row) {
        if ((row - piece.firstRow) % kLinesPerBatch == 0) {
            shared.parsedBytes.fetch_add(static_cast<std::size_t>(p - counted), std::memory_order_relaxed);
            counted = p;
            if (shared.cancelled()) return fail(Kind::kCancelled, row, 0);
        }
        double t = 0.0, a = 0.0, b = 0.0;
        for (std::size_t col = 0; col < columns; ++col) {
            while (isBlank(*p)) ++p;
            if constexpr (Form == RecordFileForm::kRaw) {
                std::uint32_t v = 0;
                const auto [after, ec] = std::from_chars(p, end, v);
                if (ec == std::errc::result_out_of_range) return fail(Kind::kOutOfRange, row, col + 1);
                if (ec != std::errc{}) return fail(Kind::kNotANumber, row, col + 1);
                if (col > 0 && v > 0xFFFFu) return fail(Kind::kOutOfRange, row, col + 1);
                p = after;
                // The stamp waits here, exact in a double, for the unwrapping that follows.
                if (col == 0)
                    t = static_cast<double>(v);
                else
                    (col == 1 ? a : b) = (col == 1 ? options.channel1 : options.channel2)
                                             .convert(static_cast<std::uint16_t>(v));
            } else {
                double v = 0.0;
                const char* after = readDouble(p, end, v);
                if (!after) return fail(Kind::kNotANumber, row, col + 1);
                p = after;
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
                if (*p == '\r' || *p == '\n') return fail(Kind::kTooFewColumns, row, col + 1);
                return fail(Kind::kNotANumber, row, col + 1);
            }
        }
        if (*p == '\r') ++p;
        if (*p != '\n') return fail(*p == ';' ? Kind::kTooManyColumns : Kind::kNotANumber, row, columns);
        ++p;
        if constexpr (Form == RecordFileForm::kCsv) {
            if (t < previous) return fail(Kind::kTimeBackwards, row, 1);
            previous = t;
        }
        out.time[row] = t;
        out.value1[row] = a;
        out.value2[row] = b;
    }
    shared.parsedBytes.fetch_add(static_cast<std::size_t>(p - counted), std::memory_order_relaxed);
}

// Runs work(k) for every piece on a thread of its own; the calling thread
// meanwhile tells how far they have got.
template <class Work>
void runPieces(std::size_t count, Work work, const std::function<void()>& report)
{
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

// The end of the whole lines once blank lines at the very end are dropped; an
// editor often leaves one, and it holds no sample.
const char* withoutTrailingBlankLines(const char* begin, const char* end)
{
    while (end > begin) {
        const char* lineStart = end - 1;  // its '\n'
        while (lineStart > begin && lineStart[-1] != '\n') --lineStart;
        for (const char* c = lineStart; c < end - 1; ++c)
            if (!isBlank(*c) && *c != '\r') return end;
        end = lineStart;
    }
    return end;
}

RecordFileResult failed(RecordFileForm form, Kind kind, std::size_t line = 0)
{
    RecordFileResult result;
    result.form = form;
    result.problem.kind = kind;
    result.problem.line = line;
    return result;
}

}  // namespace

RecordFileResult readRecordText(std::string_view bytes, const RecordReadOptions& options)
{
    // A byte order mark, which some Windows editors put before the header.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.empty()) return failed(RecordFileForm::kUnknown, Kind::kEmpty);

    const std::size_t headerEnd = bytes.find('\n');
    std::string_view header = bytes.substr(0, headerEnd);
    if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
    Layout layout;
    if (!readHeader(header, layout)) return failed(RecordFileForm::kUnknown, Kind::kUnknownHeader, 1);
    if (headerEnd == std::string_view::npos) return failed(layout.form, Kind::kNoData);

    RecordFileResult result;
    result.form = layout.form;
    const char* const bodyBegin = bytes.data() + headerEnd + 1;
    const char* const bodyEnd = bytes.data() + bytes.size();
    const std::size_t lastLineEnd = bytes.rfind('\n');
    const char* const wholeEnd = bytes.data() + lastLineEnd + 1;
    const bool cut = std::any_of(wholeEnd, bodyEnd, [](char c) { return !isBlank(c) && c != '\r'; });
    const char* const dataEnd = withoutTrailingBlankLines(bodyBegin, wholeEnd);

    const auto dataBytes = static_cast<std::size_t>(dataEnd - bodyBegin);
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const auto threadCount =
        options.threads ? std::min(options.threads, kMaxThreads)
                        : static_cast<unsigned>(std::clamp<std::size_t>(dataBytes / kBytesPerThread, 1,
                                                                        std::min(processors, kMaxThreads)));
    std::vector<Piece> pieces = splitAtLineEnds(bodyBegin, dataEnd, threadCount);

    runPieces(
        pieces.size(), [&pieces](std::size_t k) { pieces[k].rows = countLineEnds(pieces[k].begin, pieces[k].end); },
        {});
    std::size_t rows = 0;
    for (Piece& piece : pieces) {
        piece.firstRow = rows;
        rows += piece.rows;
    }
    if (cut) {
        result.cut = true;
        result.cutLine = kFirstDataLine + countLineEnds(bodyBegin, wholeEnd);
    }
    if (rows == 0) return failed(layout.form, Kind::kNoData);
    if (options.cancel && options.cancel->load()) return failed(layout.form, Kind::kCancelled);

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

    Shared shared;
    shared.cancel = options.cancel;
    const Columns out{time.data(), value1.data(), value2.data()};
    const auto report = [&] {
        if (options.progress)
            options.progress(static_cast<double>(shared.parsedBytes.load(std::memory_order_relaxed)) /
                             static_cast<double>(std::max<std::size_t>(dataBytes, 1)));
    };
    // Said before any thread starts, so a cancel given at once stops them at their first line.
    report();
    runPieces(
        pieces.size(),
        [&](std::size_t k) {
            if (layout.form == RecordFileForm::kRaw)
                parsePiece<RecordFileForm::kRaw>(pieces[k], layout, options, out, shared);
            else
                parsePiece<RecordFileForm::kCsv>(pieces[k], layout, options, out, shared);
        },
        report);

    // The first problem in file order wins: every piece before the one that
    // stopped was read whole. Times must also go on rising from piece to piece.
    const Piece* before = nullptr;
    for (const Piece& piece : pieces) {
        if (piece.rows == 0) continue;
        const bool firstRowRead = piece.problem.kind == Kind::kNone || piece.problem.line > piece.firstRow;
        if (layout.form == RecordFileForm::kCsv && before && firstRowRead &&
            time[piece.firstRow] < time[before->firstRow + before->rows - 1])
            return failed(layout.form, Kind::kTimeBackwards, kFirstDataLine + piece.firstRow);
        if (piece.problem.kind != Kind::kNone) {
            RecordFileResult bad = failed(layout.form, piece.problem.kind);
            bad.problem = piece.problem;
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
        // converted recording writes it.
        BoxClock clock(BoxClock::Steps::Forward);
        for (double& t : time) {
            clock.advanceMicroseconds(static_cast<std::uint32_t>(t));
            t = static_cast<double>(clock.elapsedMicroseconds()) / 1e6;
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
    return result;
}

RecordFileResult readRecordFile(const std::string& path, const RecordReadOptions& options)
{
    const MappedFile file(path);
    if (!file.ok()) {
        RecordFileResult result = failed(RecordFileForm::kUnknown, Kind::kCannotRead);
        result.problem.errorNumber = file.errorNumber();
        return result;
    }
    return readRecordText(file.bytes(), options);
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
    case Kind::kEmpty:
        return "Le fichier est vide.";
    case Kind::kUnknownHeader:
        return line + " : un en-tête « Temps [s]; nom [unité]; nom [unité] » ou « timeUs;raw1;raw2 » est attendu.";
    case Kind::kNoData:
        return "Le fichier ne contient aucune ligne de données entière après son en-tête.";
    case Kind::kNotANumber:
        return column + "un nombre est attendu.";
    case Kind::kOutOfRange:
        return column + (problem.column == 1 ? "un temps en µs entre 0 et 4294967295 est attendu."
                                             : "une valeur brute entre 0 et 65535 est attendue.");
    case Kind::kTooFewColumns:
        return line + " : " + std::to_string(problem.columns) + " colonnes sont attendues, " +
               std::to_string(problem.column) + (problem.column > 1 ? " trouvées." : " trouvée.");
    case Kind::kTooManyColumns:
        return line + " : " + std::to_string(problem.columns) + " colonnes sont attendues, davantage trouvées.";
    case Kind::kTimeBackwards:
        return line + " : un temps au moins égal à celui de la ligne précédente est attendu.";
    case Kind::kCancelled:
        return "Le chargement a été annulé.";
    }
    return {};
}

}  // namespace tramilo
