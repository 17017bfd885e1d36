#include "record/record_import.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/csv_format.h"
#include "settings/text_codec.h"

namespace tramilo::detail {
namespace {

using Kind = RecordFileProblem::Kind;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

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

    // What comes after blanks and tabs, without moving: a line end, the end
    // of the file, or something else.
    enum class Next { kLineEnd, kEnd, kOther };

    Next nextAfterBlanks()
    {
        fill(kLookahead);
        std::size_t at = pos_;
        while (at < held_ && (buffer_[at] == ' ' || buffer_[at] == '\t')) ++at;
        if (at == held_) return held_ - pos_ < kLookahead ? Next::kEnd : Next::kOther;
        return buffer_[at] == '\r' || buffer_[at] == '\n' ? Next::kLineEnd : Next::kOther;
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

// "[mV];" gives mV: the word without its first character and its last two.
std::string_view innerOfTerminated(std::string_view word)
{
    return word.size() >= 3 ? word.substr(1, word.size() - 3) : std::string_view{};
}

struct Header {
    std::string name1, unit1, name2, unit2;
    std::size_t channel2Column = 2;
    std::size_t lastColumn = 0;
};

// The header, as words: "Temps [s];", channel 1's name and "[unit];", the
// words of chart 1's views, each ending with ';' and moving channel 2 one
// column on, channel 2's name and "[unit]", then the rest of the line, whose
// ';' count the last columns.
Kind readHeader(Cursor& in, Header& header, std::size_t& line)
{
    line = 1;
    if (!in.literal("Temps [s];")) return Kind::kUnknownHeader;
    std::string word;
    auto next = [&] {
        switch (in.word(word)) {
        case Cursor::Word::kRead:
            return Kind::kNone;
        case Cursor::Word::kTooLong:
            line = in.line();
            return Kind::kHeaderWordTooLong;
        case Cursor::Word::kEnd:
            break;
        }
        return Kind::kUnknownHeader;
    };
    if (const Kind kind = next(); kind != Kind::kNone) return kind;
    header.name1 = word;
    if (const Kind kind = next(); kind != Kind::kNone) return kind;
    header.unit1 = innerOfTerminated(word);
    if (const Kind kind = next(); kind != Kind::kNone) return kind;
    for (;;) {
        std::string candidate = std::move(word);
        if (const Kind kind = next(); kind != Kind::kNone) return kind;
        if (candidate.back() == ';') ++header.channel2Column;
        if (word.front() != '[') continue;
        header.name2 = std::move(candidate);
        if (word.back() == ']') {
            header.unit2 = word.substr(1, word.size() - 2);
            header.lastColumn = header.channel2Column;
        } else {
            header.unit2 = innerOfTerminated(word);
            header.lastColumn = header.channel2Column + 1;
        }
        break;
    }
    if (!in.restOfLine(header.lastColumn)) return in.loneCr() ? Kind::kCrLineEnds : Kind::kUnknownHeader;
    return Kind::kNone;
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

    Header header;
    std::size_t headerLine = 1;
    if (const Kind kind = readHeader(in, header, headerLine); kind != Kind::kNone) return refuse(kind, headerLine);
    result.form = RecordFileForm::kCsv;
    result.columns = header.lastColumn + 1;
    result.channel2Column = header.channel2Column;

    std::vector<double> time, value1, value2;
    for (std::size_t k = 0; k < kImportCapacity; ++k) {
        double t = 0.0, a = 0.0, b = 0.0;
        std::size_t timeLine = 0;
        bool whole = true;
        // The data end inside this line: at the end of the file, or at
        // something else than what the header promises there.
        auto cutHere = [&] {
            whole = false;
            result.cut = true;
            result.cutLine = timeLine;
        };
        auto stopHere = [&](Kind kind, std::size_t column) {
            whole = false;
            result.stop = problemOf(kind, in.line(), column);
            result.stop.columns = result.columns;
        };
        for (std::size_t c = 0; c <= header.lastColumn && whole; ++c) {
            double v = 0.0;
            const Cursor::Number read = in.number(v);
            if (read == Cursor::Number::kNotFinite) return refuse(Kind::kNotFinite, in.line(), c + 1);
            if (read == Cursor::Number::kNone) {
                if (!in.atEnd())
                    stopHere(c == 0 && in.character(';') ? Kind::kTooManyColumns : Kind::kNotANumber, c + 1);
                else if (c > 0)
                    cutHere();
                whole = false;
                break;
            }
            if (c == 0) {
                t = v;
                timeLine = in.line();
            }
            if (c == 1) a = v;
            if (c == header.channel2Column) b = v;
            if (c == header.lastColumn || in.character(';')) continue;
            switch (in.nextAfterBlanks()) {
            case Cursor::Next::kEnd:
                cutHere();
                break;
            case Cursor::Next::kLineEnd:
                stopHere(Kind::kTooFewColumns, c + 1);
                break;
            case Cursor::Next::kOther:
                stopHere(Kind::kNotANumber, c + 1);
                break;
            }
        }
        if (in.tooLongLine()) return refuse(Kind::kLineTooLong);
        if (!whole) break;
        if (!time.empty() && !(t > time.back())) return refuse(Kind::kTimeNotRising, timeLine, 1);
        time.push_back(t);
        value1.push_back(a);
        value2.push_back(b);
    }
    if (in.readProblem().kind != Kind::kNone) return refuse(Kind::kNone);
    if (RecordFileProblem changed; !source.stillWhole(changed)) return refuse(changed.kind);
    if (time.empty()) return refuse(Kind::kNoData);

    ChannelSettings channel1 = options.channel1;
    ChannelSettings channel2 = options.channel2;
    channel1.name = decodeWindows1252(header.name1);
    channel1.unit = decodeWindows1252(header.unit1);
    channel2.name = decodeWindows1252(header.name2);
    channel2.unit = decodeWindows1252(header.unit2);
    result.record = Record(std::move(time), std::move(value1), std::move(value2), std::move(channel1),
                           std::move(channel2));
    return result;
}

}  // namespace tramilo::detail
