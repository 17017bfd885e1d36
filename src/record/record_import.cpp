#include "record/record_import.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/csv_format.h"
#include "record/record_grammar.h"

namespace tramilo::detail {
namespace {

using Kind = RecordFileProblem::Kind;

using csv::isSpace;

// A number is parsed where this much of the file lies ahead of it, or all
// that is left: one that runs further is on a line longer than any record's.
constexpr std::size_t kLookahead = kMaxImportLineBytes + 2;

// The bytes the import may use: at most kMaxImportBytes, ending at the last
// line end within them, since a line cut at that edge would read as shorter
// numbers. Where no line end comes near the edge, the line there is too long
// anyway and stays for the reading to say so.
bool importedLength(const ByteSource& source, std::uint64_t& length, RecordFileProblem& problem)
{
    length = source.size();
    if (length <= kMaxImportBytes) return true;
    constexpr std::size_t kTail = kMaxImportLineBytes + 1;
    std::string block(kTail, '\0');
    if (!source.read(kMaxImportBytes - kTail, block.data(), kTail, problem)) return false;
    const std::size_t lastEnd = block.rfind('\n');
    length = lastEnd == std::string::npos ? kMaxImportBytes : kMaxImportBytes - kTail + lastEnd + 1;
    return true;
}

// The import's steps over the file, read a chunk at a time. It knows the
// line it stands on, and stops for good at a line longer than
// kMaxImportLineBytes or at a read that fails, which then stands for the end.
class Cursor {
public:
    Cursor(const ByteSource& source, std::size_t chunk)
        : source_(source), end_(source.size()), chunk_(chunk),
          capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(chunk + kLookahead, end_))),
          buffer_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(capacity_, 1)))
    {
    }

    bool atEnd()
    {
        fill(1);
        return pos_ >= held_;
    }
    std::size_t line() const { return line_; }
    // The line found too long, or 0.
    std::size_t tooLongLine() const { return tooLong_ ? line_ : 0; }
    // Why a read failed, or kNone.
    const RecordFileProblem& readProblem() const { return readProblem_; }
    // Whether a CR followed by something else than LF was passed: lines
    // ended the old Mac OS way.
    bool loneCr() const { return loneCr_; }

    void skipBlanks()
    {
        while (!atEnd() && !tooLong_ && isSpace(buffer_[pos_])) step();
        withinLine();
    }

    // The literal, where each blank stands for any run of white space, none included.
    bool literal(std::string_view text)
    {
        for (char c : text) {
            if (c == ' ') {
                skipBlanks();
                continue;
            }
            if (!character(c)) return false;
        }
        return true;
    }

    enum class Word { kRead, kEnd, kTooLong };

    Word word(std::string& out)
    {
        skipBlanks();
        if (atEnd() || tooLong_) return Word::kEnd;
        out.clear();
        while (!atEnd() && !isSpace(buffer_[pos_])) {
            if (out.size() == kMaxHeaderWord) return Word::kTooLong;
            out += buffer_[pos_++];
        }
        return withinLine() ? Word::kRead : Word::kEnd;
    }

    // The rest of the line, up to and with its line end; counts its ';'.
    bool restOfLine(std::size_t& semicolons)
    {
        while (!atEnd() && !tooLong_) {
            const char c = buffer_[pos_];
            step();
            if (c == '\n') return !tooLong_;
            if (c == ';') ++semicolons;
        }
        return false;
    }

    enum class Number { kRead, kNone, kNotFinite };

    Number number(double& v)
    {
        skipBlanks();
        if (tooLong_) return Number::kNone;
        fill(kLookahead);
        const char* p = buffer_.get() + pos_;
        const csv::NumberRead read = csv::readNumber(p, buffer_.get() + held_, v);
        // A number beyond the doubles is not one we can store: the data end there too.
        if (read == csv::NumberRead::kNotANumber) return Number::kNone;
        pos_ = static_cast<std::size_t>(p - buffer_.get());
        if (!withinLine()) return Number::kNone;
        return read == csv::NumberRead::kRead ? Number::kRead : Number::kNotFinite;
    }

    bool character(char c)
    {
        if (atEnd() || buffer_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // The next byte, without moving; 0 at the end.
    char peek() { return atEnd() ? '\0' : buffer_[pos_]; }

    // What comes after blanks and tabs, without moving: nothing at the end of
    // the file, otherwise the next byte, or a blank where blanks run on past
    // the longest line.
    std::optional<char> nextAfterBlanks()
    {
        fill(kLookahead);
        std::size_t at = pos_;
        while (at < held_ && csv::isBlank(buffer_[at])) ++at;
        if (at < held_) return buffer_[at];
        if (held_ - pos_ < kLookahead) return std::nullopt;
        return ' ';
    }

private:
    // At least n bytes ahead, or all that are left.
    void fill(std::size_t n)
    {
        if (held_ - pos_ >= n || next_ >= end_) return;
        std::memmove(buffer_.get(), buffer_.get() + pos_, held_ - pos_);
        base_ += pos_;
        held_ -= pos_;
        pos_ = 0;
        while (held_ < n && next_ < end_) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(
                {static_cast<std::uint64_t>(chunk_), end_ - next_, static_cast<std::uint64_t>(capacity_ - held_)}));
            if (!source_.read(next_, buffer_.get() + held_, count, readProblem_)) {
                end_ = next_;
                return;
            }
            next_ += count;
            held_ += count;
        }
    }

    // Past one byte; a line end closes its line, which must not have been too long.
    void step()
    {
        fill(2);
        const char c = buffer_[pos_];
        if (c == '\n' && withinLine()) {
            ++line_;
            lineStart_ = base_ + pos_ + 1;
        }
        if (c == '\r' && pos_ + 1 < held_ && buffer_[pos_ + 1] != '\n') loneCr_ = true;
        ++pos_;
    }

    bool withinLine()
    {
        if (base_ + pos_ - lineStart_ > kMaxImportLineBytes) tooLong_ = true;
        return !tooLong_;
    }

    const ByteSource& source_;
    std::uint64_t end_;
    std::size_t chunk_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t next_ = 0;  // the file's next byte to read into the buffer
    std::uint64_t base_ = 0;  // the file offset of buffer_[0]
    std::size_t pos_ = 0;
    std::size_t held_ = 0;
    std::size_t line_ = 1;
    std::uint64_t lineStart_ = 0;
    bool tooLong_ = false;
    bool loneCr_ = false;
    RecordFileProblem readProblem_;
};

// The header: "Temps [s];", then words (HeaderWords) up to channel 2's
// unit, then the rest of the line, whose ';' count the last columns.
Kind readHeader(Cursor& in, HeaderLayout& layout, std::size_t& line)
{
    line = 1;
    if (!in.literal(csv::kTimeField) || !in.character(csv::kFieldSeparator)) return Kind::kUnknownHeader;
    HeaderWords words;
    for (std::string word;;) {
        const Cursor::Word read = in.word(word);
        if (read == Cursor::Word::kTooLong) {
            line = in.line();
            return Kind::kHeaderWordTooLong;
        }
        if (read == Cursor::Word::kEnd) return Kind::kUnknownHeader;
        if (words.take(std::move(word))) break;
    }
    std::size_t separators = 0;
    if (!in.restOfLine(separators)) return in.loneCr() ? Kind::kCrLineEnds : Kind::kUnknownHeader;
    layout = words.layout(separators);
    return Kind::kNone;
}

// One data line as the import reads it.
struct DataLine {
    double time = 0.0, value1 = 0.0, value2 = 0.0;
    std::size_t timeLine = 0;  // the line its time stands on
    bool whole = false;
    RecordFileProblem refusal;  // nan or inf, which refuse the whole file
};

// The numbers of a line, as the header lays them out. Where the data end
// inside it, `result` says why: cut by the end of the file, or stopped at
// something else than what the header promises there.
DataLine readDataLine(Cursor& in, const HeaderLayout& layout, RecordFileResult& result)
{
    DataLine line;
    const std::size_t last = layout.columns - 1;
    auto cutHere = [&] {
        result.cut = true;
        result.cutLine = line.timeLine;
    };
    auto stopHere = [&](Kind kind, std::size_t column) {
        result.stop = problemOf(kind, in.line(), column);
        result.stop.columns = layout.columns;
    };
    for (std::size_t c = 0; c <= last; ++c) {
        double v = 0.0;
        const Cursor::Number read = in.number(v);
        if (read == Cursor::Number::kNotFinite) {
            line.refusal = problemOf(Kind::kNotFinite, in.line(), c + 1);
            return line;
        }
        if (read == Cursor::Number::kNone) {
            // At the end of the file before a line's time, the data end cleanly.
            if (!in.atEnd())
                stopHere(c == 0 ? pastLastField(in.peek()) : Kind::kNotANumber, c + 1);
            else if (c > 0)
                cutHere();
            return line;
        }
        if (c == 0) {
            line.time = v;
            line.timeLine = in.line();
        }
        if (c == 1) line.value1 = v;
        if (c == layout.channel2Column) line.value2 = v;
        if (c == last || in.character(csv::kFieldSeparator)) continue;
        if (const std::optional<char> next = in.nextAfterBlanks())
            stopHere(missingSeparator(*next), c + 1);
        else
            cutHere();
        return line;
    }
    line.whole = true;
    return line;
}

}  // namespace

RecordFileResult readImport(const ByteSource& whole, const RecordReadOptions& options)
{
    RecordFileResult result;
    std::uint64_t length = 0;
    if (!importedLength(whole, length, result.problem)) return result;
    const PrefixSource source(whole, length);
    Cursor in(source, options.chunkBytes ? options.chunkBytes : kReadChunkBytes);
    // A failed read explains whatever else went wrong, and a line found too
    // long explains why a word or a number was not there.
    auto refuse = [&](Kind kind, std::size_t line = 0, std::size_t column = 0) {
        if (in.readProblem().kind != Kind::kNone)
            result.problem = in.readProblem();
        else if (in.tooLongLine())
            result.problem = problemOf(Kind::kLineTooLong, in.tooLongLine());
        else
            result.problem = problemOf(kind, line, column);
        result.record = Record();
        result.cut = false;
        result.stop = {};
        return result;
    };

    HeaderLayout layout;
    std::size_t headerLine = 1;
    if (const Kind kind = readHeader(in, layout, headerLine); kind != Kind::kNone) return refuse(kind, headerLine);
    result.form = RecordFileForm::kCsv;
    result.columns = layout.columns;
    result.channel2Column = layout.channel2Column;

    RecordColumns columns;
    for (std::size_t k = 0; k < kImportCapacity; ++k) {
        const DataLine line = readDataLine(in, layout, result);
        if (line.refusal.kind != Kind::kNone) return refuse(line.refusal.kind, line.refusal.line, line.refusal.column);
        if (in.tooLongLine()) return refuse(Kind::kLineTooLong);
        if (!line.whole) break;
        if (!columns.time.empty() && !(line.time > columns.time.back()))
            return refuse(Kind::kTimeNotRising, line.timeLine, 1);
        columns.time.push_back(line.time);
        columns.value1.push_back(line.value1);
        columns.value2.push_back(line.value2);
    }
    if (in.readProblem().kind != Kind::kNone) return refuse(Kind::kNone);
    if (RecordFileProblem changed; !source.stillWhole(changed)) return refuse(changed.kind);
    if (columns.time.empty()) return refuse(Kind::kNoData);
    giveRecord(result, layout, std::move(columns), options);
    return result;
}

}  // namespace tramilo::detail
