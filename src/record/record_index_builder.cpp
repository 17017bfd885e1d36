/*
 * Turns a record's text into an index of fixed-size sample blocks, each with its file offset,
 * first and last time, and per-channel minimum, maximum and sums. Bytes go through add(), which
 * sets the header aside, holds back an unfinished line and hands whole lines to parseLines and
 * takeParsed; takeSample then folds the samples into pieces and blocks. buildIndex drives this
 * over a file and, once the header is taken, may run parseLines on several threads, with addParsed
 * taking the results in file order. That order matters, because offsets, line numbers, the raw
 * clock and the rising-time check all carry over from one run to the next. The first problem found
 * is kept and ends the indexing.
 */
#include "record/record_index_builder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <thread>

#include <fcntl.h>

#include "platform/regular_file.h"

namespace tramilo {
namespace {

using Kind = RecordFileProblem::Kind;

// Must divide RecordIndex::kBlockSamples: a piece reaches its block only when it is full, and
// closeBlock() does not look at a partial one.
constexpr std::size_t kPiece = 16;  // EnvelopePyramid::kFactor: the first level's block
constexpr std::size_t kFirstDataLine = 2;
constexpr std::size_t kChunkBytes = 1u << 20;
constexpr double kInf = std::numeric_limits<double>::infinity();

RecordFileProblem problemOf(Kind kind, std::size_t line = 0, std::size_t column = 0)
{
    return RecordFileProblem{.kind = kind, .line = line, .column = column};
}

// True for empty text too, which index() relies on when no line is pending.
bool blankOnly(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

// Takes over just the two channels' settings; the other options, such as progress and cancel,
// concern a whole reading and not the small parses made here.
RecordIndexBuilder::RecordIndexBuilder(const RecordReadOptions& conversion)
{
    conversion_.channel1 = conversion.channel1;
    conversion_.channel2 = conversion.channel2;
    // A batch of lines is small: one thread parses it where it stands.
    conversion_.threads = 1;
}

// Returns false so that a caller can record the problem and leave in one statement. add() and
// addParsed() stop at a recorded problem, so a later one does not replace it.
bool RecordIndexBuilder::fail(RecordFileProblem problem)
{
    problem_ = problem;
    return false;
}

// Runs before the problem check in both add() and addParsed(), so given_ counts the bytes even
// after a failure. The tail is cut back only once it exceeds twice kEndBytes, which spares
// shifting the string for every small piece.
void RecordIndexBuilder::keepEnds(std::string_view bytes)
{
    given_ += bytes.size();
    if (head_.size() < RecordIndex::kEndBytes)
        head_.append(bytes.substr(0, RecordIndex::kEndBytes - head_.size()));
    tail_.append(bytes.substr(bytes.size() - std::min(bytes.size(), RecordIndex::kEndBytes)));
    if (tail_.size() > 2 * RecordIndex::kEndBytes) tail_.erase(0, tail_.size() - RecordIndex::kEndBytes);
}

// Works in three steps: finish the header, finish the line left over from the last call, then take
// the whole lines in one parse and keep the rest as pending_. A piece may end anywhere, even
// inside the header.
bool RecordIndexBuilder::add(std::string_view bytes)
{
    // Read before keepEnds() moves given_ on: this is the file offset of the first byte of
    // `bytes`.
    const std::uint64_t at = given_;
    keepEnds(bytes);
    if (problem_.kind != Kind::kNone) return false;

    std::uint64_t next = at;
    if (!headerDone_) {
        const std::size_t before = bytes.size();
        if (!takeHeader(bytes)) return false;
        next += before - bytes.size();
        if (!headerDone_) return true;
    }
    if (!pending_.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
        // The line began in an earlier piece: with 10 bytes pending and next at 100, it starts at
        // offset 90.
        const std::uint64_t lineAt = next - pending_.size();
        pending_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        next += take;
        if (end == std::string_view::npos) {
            if (pending_.size() > kMaxLineBytes) return fail(problemOf(Kind::kLineTooLong, kFirstDataLine + lines_));
            return true;
        }
        const std::string line = std::move(pending_);
        // A moved-from string has no guaranteed content, so it is emptied explicitly before new
        // bytes are put in it.
        pending_.clear();
        if (!takeLines(line, lineAt)) return false;
    }
    const std::size_t lastEnd = bytes.rfind('\n');
    const std::size_t whole = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    if (whole > 0 && !takeLines(bytes.substr(0, whole), next)) return false;
    pending_.assign(bytes.substr(whole));
    if (pending_.size() > kMaxLineBytes) return fail(problemOf(Kind::kLineTooLong, kFirstDataLine + lines_));
    return true;
}

// Moves the caller's view past what it takes, which is how add() learns where the data begins.
// Returning true does not mean the header is complete; headerDone_ tells that.
bool RecordIndexBuilder::takeHeader(std::string_view& bytes)
{
    const std::size_t end = bytes.find('\n');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    header_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (end == std::string_view::npos) {
        // A byte order mark may stand before a line of the longest length.
        if (header_.size() > kMaxLineBytes + 3) return fail(problemOf(Kind::kLineTooLong, 1));
        return true;
    }
    // The reader judges the header as it would judge the whole file's.
    const RecordFileResult alone = readRecordText(header_, conversion_);
    // A header without data lines should give exactly kNoData; any other answer is about the
    // header itself.
    if (alone.problem.kind != Kind::kNoData) return fail(alone.problem);
    form_ = alone.form;
    headerDone_ = true;
    // An empty data range until the first data line is taken.
    dataBegin_ = dataEnd_ = header_.size();
    return true;
}

RecordIndexBuilder::ParsedLines RecordIndexBuilder::parseLines(std::string_view text) const
{
    ParsedLines parsed;
    const std::string_view lines = text.substr(header_.size());
    parsed.lineCount = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    parsed.blank = blankOnly(lines);
    // Left out of the reader's hands: whether blank lines are allowed depends on what follows
    // them, which only takeParsed() can tell.
    if (parsed.blank) return parsed;
    parsed.read = readRecordText(text, conversion_);
    if (!parsed.read.ok()) return parsed;
    const std::size_t n = parsed.read.record.size();
    parsed.lineStarts.reserve(n + 1);
    if (form_ == RecordFileForm::kRaw) parsed.stamps.reserve(n);
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        parsed.lineStarts.push_back(lineStart);
        if (form_ == RecordFileForm::kRaw) {
            // The stamps unwrap from the record's first line, not this run's:
            // only the builder, taking runs in order, can unwrap them.
            const char* p = lines.data() + lineStart;
            while (*p == ' ' || *p == '\t') ++p;
            // from_chars skips no leading blanks, hence the loop before it. The number is read
            // into 64 bits and its low 32 are kept.
            std::uint64_t stamp = 0;
            std::from_chars(p, lines.data() + lines.size(), stamp);
            parsed.stamps.push_back(static_cast<std::uint32_t>(stamp));
        }
        // Needs every data line to end in a newline: without one, find() gives npos, and npos + 1
        // wraps to 0.
        lineStart = lines.find('\n', lineStart) + 1;
    }
    // One entry more than there are samples: the end of the last data line, from which dataEnd_ is
    // set.
    parsed.lineStarts.push_back(lineStart);
    return parsed;
}

// The reader expects a complete record, so the header is put before each batch of lines.
bool RecordIndexBuilder::takeLines(std::string_view lines, std::uint64_t at)
{
    std::string text = header_;
    text.append(lines);
    return takeParsed(parseLines(text), at);
}

// Runs must come in file order with nothing pending, since their offset is taken from given_.
// `parsed` must be the result for these same lines.
bool RecordIndexBuilder::addParsed(std::string_view lines, const ParsedLines& parsed)
{
    const std::uint64_t at = given_;
    keepEnds(lines);
    if (problem_.kind != Kind::kNone) return false;
    return takeParsed(parsed, at);
}

bool RecordIndexBuilder::takeParsed(const ParsedLines& parsed, std::uint64_t at)
{
    if (parsed.blank) {
        lines_ += parsed.lineCount;
        blankAfterData_ += parsed.lineCount;
        return true;
    }
    // A blank line followed by data: the reader takes it for a line without its numbers.
    if (blankAfterData_ > 0) return fail(problemOf(Kind::kNotANumber, kFirstDataLine + samples_, 1));
    if (!parsed.read.ok()) {
        RecordFileProblem problem = parsed.read.problem;
        if (problem.line > 0) problem.line += lines_;
        return fail(problem);
    }
    const Record& record = parsed.read.record;
    const std::size_t n = record.size();
    const std::span<const double> time = record.time();
    const std::span<const double> value1 = record.value1();
    const std::span<const double> value2 = record.value2();
    for (std::size_t i = 0; i < n; ++i) {
        double t = time[i];
        if (form_ == RecordFileForm::kRaw) {
            // The clock keeps its state between runs, so a stamp that wraps at a run's edge is
            // unwrapped like one in the middle.
            clock_.advanceMicroseconds(parsed.stamps[i]);
            t = static_cast<double>(clock_.elapsedMicroseconds()) / 1e6;
        }
        // Written as a negation so that a NaN time is refused too. It also compares a run's first
        // sample with the last of the run before, which the parsing of a single run cannot do.
        if (samples_ > 0 && !(t > lastTime_)) {
            RecordFileProblem problem = problemOf(Kind::kTimeNotRising, kFirstDataLine + lines_ + i, 1);
            problem.columns = 3;
            return fail(problem);
        }
        takeSample(t, value1[i], value2[i], at + parsed.lineStarts[i]);
    }
    // Moved on only after the loop, whose line numbers count from the run's start.
    lines_ += parsed.lineCount;
    blankAfterData_ = parsed.lineCount - n;
    // Leaves trailing blank lines out: for a run at offset 1000 with three lines of 20 bytes and
    // then a blank one, this is 1060.
    dataEnd_ = at + parsed.lineStarts[n];
    return true;
}

void RecordIndexBuilder::takeSample(double t, double v1, double v2, std::uint64_t lineAt)
{
    // The offset and first time are stored when a block opens, the last time and sums when it
    // closes. While a block is open, those first two lists are therefore one entry longer, which
    // index() and indexSoFar() depend on.
    if (inBlock_ == 0) {
        index_.blockOffset.push_back(lineAt);
        index_.blockFirstTime.push_back(t);
        block_.fill(Sums{kInf, -kInf, 0.0, 0.0});
    }
    const double v[2] = {v1, v2};
    for (std::size_t k = 0; k < 2; ++k) {
        Sums& p = piece_[k];
        // The first sample of a piece replaces the finished piece before it, already folded into
        // the block.
        if (inBlock_ % kPiece == 0) p = Sums{v[k], v[k], 0.0, 0.0};
        p.min = std::min(p.min, v[k]);
        p.max = std::max(p.max, v[k]);
        p.sum += v[k];
        p.sumOfSquares += v[k] * v[k];
    }
    // Counted before the tests below, so that the 16th sample gives 16 % 16 == 0 and completes its
    // piece. lastTime_ must also be set before closeBlock() reads it.
    ++inBlock_;
    ++samples_;
    lastTime_ = t;
    // Floating-point sums depend on how they are grouped, so samples are added by piece and not
    // straight to the block.
    if (inBlock_ % kPiece == 0) {
        for (std::size_t k = 0; k < 2; ++k) {
            block_[k].min = std::min(block_[k].min, piece_[k].min);
            block_[k].max = std::max(block_[k].max, piece_[k].max);
            block_[k].sum += piece_[k].sum;
            block_[k].sumOfSquares += piece_[k].sumOfSquares;
        }
    }
    if (inBlock_ == RecordIndex::kBlockSamples) closeBlock();
}

void RecordIndexBuilder::closeBlock()
{
    index_.blockLastTime.push_back(lastTime_);
    for (std::size_t k = 0; k < 2; ++k)
        index_.channel[k].push_back({block_[k].min, block_[k].max, block_[k].sum, block_[k].sumOfSquares});
    inBlock_ = 0;
}

// Closes the open block in copies only, so the builder can go on taking bytes afterwards and be
// asked again.
bool RecordIndexBuilder::index(RecordIndex& out, RecordFileProblem& problem) const
{
    if (problem_.kind != Kind::kNone) {
        problem = problem_;
        return false;
    }
    if (samples_ == 0) {
        problem = problemOf(headerDone_ || given_ > 0 ? Kind::kNoData : Kind::kEmpty);
        return false;
    }
    out = index_;
    if (inBlock_ > 0) {
        // The block still open closes here as the pyramid closes its last one.
        std::array<Sums, 2> block = block_;
        // With 21 samples in the open block, block_ covers 16 and piece_ the other 5, which are
        // added here. At a multiple of 16 the piece is already in block_ and would be counted
        // twice.
        if (inBlock_ % kPiece != 0) {
            for (std::size_t k = 0; k < 2; ++k) {
                block[k].min = std::min(block[k].min, piece_[k].min);
                block[k].max = std::max(block[k].max, piece_[k].max);
                block[k].sum += piece_[k].sum;
                block[k].sumOfSquares += piece_[k].sumOfSquares;
            }
        }
        out.blockLastTime.push_back(lastTime_);
        for (std::size_t k = 0; k < 2; ++k)
            out.channel[k].push_back({block[k].min, block[k].max, block[k].sum, block[k].sumOfSquares});
    }
    out.form = form_;
    out.gain = {conversion_.channel1.gain, conversion_.channel2.gain};
    out.offset = {conversion_.channel1.offset, conversion_.channel2.offset};
    out.recordBytes = given_;
    out.headChecksum = recordChecksum(head_);
    // tail_ may hold up to twice kEndBytes, so just its last part is summed; a record shorter than
    // kEndBytes is summed whole.
    const std::size_t tailBytes = static_cast<std::size_t>(std::min<std::uint64_t>(given_, RecordIndex::kEndBytes));
    out.tailChecksum = recordChecksum(std::string_view(tail_).substr(tail_.size() - tailBytes));
    out.dataBegin = dataBegin_;
    out.dataEnd = dataEnd_;
    out.samples = samples_;
    out.cutLine = blankOnly(pending_) ? 0 : kFirstDataLine + lines_;
    return true;
}

// blockLastTime grows only when a block closes, so its size is the number of closed blocks. The
// checksums and cutLine are left at their defaults.
bool RecordIndexBuilder::indexSoFar(RecordIndex& out) const
{
    const std::size_t closed = index_.blockLastTime.size();
    if (problem_.kind != Kind::kNone || closed == 0) return false;
    out = RecordIndex{};
    out.form = form_;
    out.gain = {conversion_.channel1.gain, conversion_.channel2.gain};
    out.offset = {conversion_.channel1.offset, conversion_.channel2.offset};
    const auto upTo = [closed](const auto& v) { return std::vector(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(closed)); };
    out.blockOffset = upTo(index_.blockOffset);
    out.blockFirstTime = upTo(index_.blockFirstTime);
    out.blockLastTime = index_.blockLastTime;
    out.channel = index_.channel;
    out.recordBytes = given_;
    out.dataBegin = dataBegin_;
    // The first line of the open block starts where the last closed block ends.
    out.dataEnd = closed < index_.blockOffset.size() ? index_.blockOffset[closed] : dataEnd_;
    out.samples = std::uint64_t{closed} * RecordIndex::kBlockSamples;
    return true;
}

namespace {

// As the reader shares out its lines: a thread is worth its start only with
// a few megabytes to parse.
constexpr std::uint64_t kBytesPerThread = 4u << 20;
constexpr unsigned kMaxThreads = 16;

// A thread count given in the options is only capped. Otherwise 10 MiB gives 10 / 4 = 2 threads,
// processors permitting, and 1 MiB gives 0, raised to 1. hardware_concurrency() may return 0 when
// it does not know.
unsigned buildThreads(const RecordReadOptions& options, std::uint64_t bytes)
{
    if (options.threads) return std::min(options.threads, kMaxThreads);
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(bytes / kBytesPerThread, 1, std::min(processors, kMaxThreads)));
}

}  // namespace

BuiltIndex buildIndex(const std::string& path, const RecordReadOptions& options, const IndexBuildWatch& watch)
{
    BuiltIndex built;
    const RegularFile file = openRegularFile(path);
    if (file.notRegular) {
        built.problem = problemOf(Kind::kNotRegularFile);
        return built;
    }
    if (!file.ok()) {
        built.problem = problemOf(Kind::kCannotRead);
        built.problem.errorNumber = file.errorNumber;
        return built;
    }
    const int fd = file.handle.get();
    // Taken before the first byte is read: a record changed while it is
    // indexed no longer has this stamp, and the index is not believed.
    RecordFileStamp stamp;
    stampOfRecord(fd, stamp);
    // Read once, front to back: the pages read are of no use once parsed, and
    // are handed back so that a day's record does not push everything else
    // out of memory.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    RecordIndexBuilder builder(options);

    using Clock = std::chrono::steady_clock;
    Clock::time_point shown = Clock::now();
    // When no block has closed yet, `shown` stays as it was, so the next call tries again at once.
    const auto showSoFar = [&] {
        if (!watch.soFar || Clock::now() - shown < watch.every) return;
        RecordIndex soFar;
        if (!builder.indexSoFar(soFar)) return;
        watch.soFar(soFar);
        shown = Clock::now();
    };

    // Runs of whole lines, each parsed on a thread of its own while this one
    // reads the next and sums the oldest: the sums are taken in the lines'
    // order, as one thread would take them. Declared after the builder, whose
    // header the parsing threads read: they are waited for before it goes.
    struct Run {
        std::string text;  // the header, then the lines
        std::future<RecordIndexBuilder::ParsedLines> parsed;
    };
    // A deque, because the parsing threads hold views into the runs' texts: adding at the back and
    // removing at the front leaves the other elements where they are.
    std::deque<Run> running;
    const unsigned threads = buildThreads(options, file.size);
    // Waits for the oldest run even if later ones are ready. The run is removed only after
    // addParsed(), which reads its text.
    const auto takeOldest = [&] {
        Run& run = running.front();
        const RecordIndexBuilder::ParsedLines parsed = run.parsed.get();
        const bool taken = builder.addParsed(std::string_view(run.text).substr(builder.header().size()), parsed);
        running.pop_front();
        showSoFar();
        return taken;
    };
    const auto takeAll = [&] {
        while (!running.empty())
            if (!takeOldest()) return false;
        return true;
    };

    const std::size_t chunk = options.chunkBytes ? options.chunkBytes : kChunkBytes;
    std::string carry;  // a line not yet ended
    bool going = true;
    for (std::uint64_t at = 0; at < file.size && going;) {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
            built.problem = problemOf(Kind::kCancelled);
            return built;
        }
        // The first chunks go through add() until the header is taken, as parseLines() needs the
        // header and its form.
        const bool sideBySide = threads > 1 && builder.wholeLinesOnly();
        // Side by side, `text` is laid out as header, carry, new bytes, ready for parseLines();
        // otherwise it has no header, since add() must not be given it twice.
        const std::size_t prefix = sideBySide ? builder.header().size() : 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, file.size - at));
        std::string text;
        text.reserve(prefix + carry.size() + n);
        if (sideBySide) text = builder.header();
        text += carry;
        const std::size_t from = text.size();
        text.resize(from + n);
        const long long got = readFileAt(fd, at, text.data() + from, n);
        // Fewer bytes than the size found at opening means that the file has become shorter
        // meanwhile.
        if (got != static_cast<long long>(n)) {
            built.problem = problemOf(got < 0 ? Kind::kCannotRead : Kind::kFileChanged);
            if (got < 0) built.problem.errorNumber = errno;
            return built;
        }
        ::posix_fadvise(fd, static_cast<off_t>(at), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
        at += n;
        if (options.progress) options.progress(static_cast<double>(at) / static_cast<double>(file.size));

        // Searched after the prefix, so that the header's own newline is not taken for the end of
        // a data line; the position found counts from there.
        const std::size_t lastEnd = std::string_view(text).substr(prefix).rfind('\n');
        if (lastEnd == std::string_view::npos) {
            carry.assign(text, prefix);
            // No line of a record is that long: the builder says where it starts.
            if (carry.size() > kMaxLineBytes + 3) {
                // The runs before it are taken first, so that the builder's line count is right
                // when it reports this line.
                going = takeAll() && builder.add(carry);
                carry.clear();
            }
            continue;
        }
        // Saved before the resize below cuts it off.
        carry.assign(text, prefix + lastEnd + 1);
        text.resize(prefix + lastEnd + 1);
        if (!sideBySide) {
            going = builder.add(text);
            showSoFar();
            continue;
        }
        running.push_back(Run{std::move(text), {}});
        // The view is made from the run in its place in the deque: moving a short string copies
        // its characters, so a view of the local `text` could be left pointing at the wrong
        // buffer.
        running.back().parsed = std::async(std::launch::async, [&builder, text = std::string_view(running.back().text)] {
            return builder.parseLines(text);
        });
        // Bounds the memory held: with 4 threads, the eighth waiting run makes this thread take
        // the oldest before it reads on.
        if (running.size() >= 2 * threads) going = takeOldest();
    }
    // A last line without its newline goes in after all runs and stays pending, so index() reports
    // it as cutLine and not as a sample.
    if (going && takeAll() && !carry.empty()) builder.add(carry);
    if (file.size == 0) built.problem = problemOf(Kind::kEmpty);
    else builder.index(built.index, built.problem);
    built.index.stamp = stamp;
    return built;
}

}  // namespace tramilo
