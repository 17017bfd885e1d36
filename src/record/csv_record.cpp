#include "record/csv_record.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/regular_file.h"
#include "settings/text_codec.h"

namespace tramilo::csv {

namespace {

void appendViewFields(std::string& line, const ChartColumns& chart, char number)
{
    const std::string name = fieldText(chart.channel->name);
    line += kSeparator;
    line += channelField(*chart.channel);
    if (chart.views.derivative) {
        line += kSeparator;
        line += "d/dt(" + name + ')';
    }
    if (chart.views.integral) {
        line += kSeparator;
        line += "integ(" + name + ')';
    }
    if (chart.views.lowPass) {
        line += kSeparator;
        // The "é" as its Latin-1 byte: a spreadsheet on a Western desktop shows it as such.
        line += "vue filtr\xE9" "e ";
        line += number;
    }
}

void appendViewValues(std::string& out, const ChartColumns& chart, std::size_t i)
{
    out += kSeparator;
    appendNumber(out, chart.value[i]);
    if (chart.views.derivative) {
        out += kSeparator;
        appendNumber(out, chart.derivative[i]);
    }
    if (chart.views.integral) {
        out += kSeparator;
        appendNumber(out, chart.integral[i]);
    }
    if (chart.views.lowPass) {
        out += kSeparator;
        appendNumber(out, chart.filtered[i]);
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A cursor over the file's bytes with the few scanning steps the format
// needs. It knows the line it stands on, and stops for good at a line longer
// than kMaxImportLineBytes.
class Scanner {
public:
    explicit Scanner(std::string_view bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ >= bytes_.size(); }
    std::size_t line() const { return line_; }
    // The line found too long, or 0.
    std::size_t tooLongLine() const { return tooLong_ ? line_ : 0; }

    void skipBlanks()
    {
        while (!atEnd() && !tooLong_ && isBlank(bytes_[pos_])) step();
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
            if (atEnd() || bytes_[pos_] != c) return false;
            ++pos_;
        }
        return true;
    }

    enum class Word { kRead, kEnd, kTooLong };

    Word word(std::string_view& out)
    {
        skipBlanks();
        if (atEnd() || tooLong_) return Word::kEnd;
        const std::size_t first = pos_;
        while (!atEnd() && !isBlank(bytes_[pos_])) ++pos_;
        out = bytes_.substr(first, pos_ - first);
        if (out.size() > kMaxHeaderWord) return Word::kTooLong;
        return withinLine() ? Word::kRead : Word::kEnd;
    }

    // The rest of the line, up to and with its line end; counts its ';'.
    bool restOfLine(std::size_t& semicolons)
    {
        while (!atEnd() && !tooLong_) {
            const char c = bytes_[pos_];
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
        const char* first = bytes_.data() + pos_;
        const char* last = bytes_.data() + bytes_.size();
        // A leading '+' is a number's sign to a C scanner; from_chars wants none.
        if (first != last && *first == '+' && (last - first < 2 || first[1] != '-')) ++first;
        const auto [end, ec] = std::from_chars(first, last, v);
        // A number beyond the doubles is not one we can store: the data end there too.
        if (ec != std::errc{}) return Number::kNone;
        pos_ = static_cast<std::size_t>(end - bytes_.data());
        if (!withinLine()) return Number::kNone;
        return std::isfinite(v) ? Number::kRead : Number::kNotFinite;
    }

    bool character(char c)
    {
        if (atEnd() || bytes_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // Whether the text holds a CR followed by something else than LF: lines
    // ended the old Mac OS way.
    bool crAlone() const
    {
        for (std::size_t at = bytes_.find('\r'); at != std::string_view::npos; at = bytes_.find('\r', at + 1))
            if (at + 1 < bytes_.size() && bytes_[at + 1] != '\n') return true;
        return false;
    }

private:
    // Past one byte; a line end closes its line, which must not have been too long.
    void step()
    {
        if (bytes_[pos_] == '\n' && withinLine()) {
            ++line_;
            lineStart_ = pos_ + 1;
        }
        ++pos_;
    }

    bool withinLine()
    {
        if (pos_ - lineStart_ > kMaxImportLineBytes) tooLong_ = true;
        return !tooLong_;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t lineStart_ = 0;
    bool tooLong_ = false;
};

std::wstring decoded(std::string_view word) { return decodeWindows1252(word); }

// "[mV];" gives mV: the word without its first character and its last two.
std::string_view innerOfTerminated(std::string_view word)
{
    return word.size() >= 3 ? word.substr(1, word.size() - 3) : std::string_view{};
}

}  // namespace

std::string recordHeader(const ChartColumns& chart1, const ChartColumns& chart2)
{
    std::string line(kTimeField);
    appendViewFields(line, chart1, '1');
    appendViewFields(line, chart2, '2');
    line += kLineEnd;
    return line;
}

std::string writeRecord(std::span<const double> viewTime, const ChartColumns& chart1, const ChartColumns& chart2,
                        double timeMin, double timeMax)
{
    std::string out = recordHeader(chart1, chart2);
    // Nine columns of at most a dozen characters each for the usual values.
    out.reserve(out.size() + viewTime.size() * 120);
    for (std::size_t i = 0; i < viewTime.size(); ++i) {
        const double t = viewTime[i];
        if (!(timeMin <= t && t <= timeMax)) continue;
        appendNumber(out, t);
        appendViewValues(out, chart1, i);
        appendViewValues(out, chart2, i);
        out += kLineEnd;
    }
    return out;
}

RecordLoad readRecord(std::string_view bytes)
{
    using Kind = RecordFileProblem::Kind;
    using Word = Scanner::Word;
    using Number = Scanner::Number;
    Scanner in(bytes);
    RecordLoad result;
    auto refuse = [&](Kind kind, std::size_t line = 0, std::size_t column = 0) {
        if (in.tooLongLine()) {
            kind = Kind::kLineTooLong;
            line = in.tooLongLine();
            column = 0;
        }
        result.problem.kind = kind;
        result.problem.line = line;
        result.problem.column = column;
        return result;
    };
    // Any word of the header may be the one too long; it ends the reading either way.
    auto wordOrRefusal = [&](std::string_view& word) {
        const Word read = in.word(word);
        if (read == Word::kTooLong) refuse(Kind::kHeaderWordTooLong, in.line());
        else if (read == Word::kEnd) refuse(Kind::kUnknownHeader, 1);
        return read == Word::kRead;
    };

    LoadedRecord record;
    if (!in.literal("Temps [s];")) return refuse(Kind::kUnknownHeader, 1);

    std::string_view word;
    if (!wordOrRefusal(word)) return result;
    record.name1 = decoded(word);
    if (!wordOrRefusal(word)) return result;
    record.unit1 = decoded(innerOfTerminated(word));

    // Channel 2's name is the word before the first one that opens with '['; every
    // field of chart 1's views ends with ';' and moves channel 2 one column on.
    std::size_t column2 = 2;
    std::size_t lastColumn = 0;
    if (!wordOrRefusal(word)) return result;
    for (;;) {
        const std::string_view candidate = word;
        if (!wordOrRefusal(word)) return result;
        if (candidate.back() == ';') ++column2;
        if (word.front() != '[') continue;
        record.name2 = decoded(candidate);
        if (word.back() == ']') {
            record.unit2 = decoded(word.substr(1, word.size() - 2));
            lastColumn = column2;
        } else {
            record.unit2 = decoded(innerOfTerminated(word));
            lastColumn = column2 + 1;
        }
        break;
    }
    if (!in.restOfLine(lastColumn)) return refuse(in.crAlone() ? Kind::kCrLineEnds : Kind::kUnknownHeader, 1);
    record.channel2Column = column2;
    record.lastColumn = lastColumn;

    for (std::size_t k = 0; k < kRecordCapacity; ++k) {
        double time = 0.0, value1 = 0.0, value2 = 0.0;
        std::size_t timeLine = 0;
        bool whole = true;
        for (std::size_t c = 0; c <= lastColumn && whole; ++c) {
            double v = 0.0;
            const Number read = in.number(v);
            if (read == Number::kNotFinite) return refuse(Kind::kNotFinite, in.line(), c + 1);
            whole = read == Number::kRead && (c == lastColumn || in.character(';'));
            if (c == 0) {
                time = v;
                timeLine = in.line();
            }
            if (c == 1) value1 = v;
            if (c == column2) value2 = v;
        }
        if (in.tooLongLine()) return refuse(Kind::kLineTooLong);
        if (!whole) break;
        if (!record.time.empty() && !(time > record.time.back())) return refuse(Kind::kTimeNotRising, timeLine, 1);
        record.time.push_back(time);
        record.value1.push_back(value1);
        record.value2.push_back(value2);
    }
    if (record.time.empty()) return refuse(Kind::kNoData);
    result.record = std::move(record);
    return result;
}

RecordLoad loadRecordFile(const std::string& path)
{
    RecordLoad result;
    const RegularFile file = openRegularFile(path);
    if (!file.ok()) {
        result.problem.kind =
            file.notRegular ? RecordFileProblem::Kind::kNotRegularFile : RecordFileProblem::Kind::kCannotRead;
        result.problem.errorNumber = file.errorNumber;
        return result;
    }
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kMaxImportBytes)), '\0');
    const long long read = readFileAt(file.handle.get(), 0, bytes.data(), bytes.size());
    if (read != static_cast<long long>(bytes.size())) {
        result.problem.kind =
            read < 0 ? RecordFileProblem::Kind::kCannotRead : RecordFileProblem::Kind::kFileChanged;
        result.problem.errorNumber = read < 0 ? errno : 0;
        return result;
    }
    // What lies beyond holds nothing the import could use. A line cut at the
    // edge would read as shorter numbers, so it goes too, unless it is
    // already longer than a line may be, which the reader then says.
    if (file.size > kMaxImportBytes) {
        const std::size_t lastEnd = bytes.rfind('\n');
        const std::size_t cutLine = lastEnd == std::string::npos ? 0 : lastEnd + 1;
        bytes.resize(bytes.size() - cutLine > kMaxImportLineBytes ? cutLine + kMaxImportLineBytes + 1 : cutLine);
    }
    return readRecord(bytes);
}

Record toRecord(LoadedRecord loaded, ChannelSettings channel1, ChannelSettings channel2)
{
    channel1.name = std::move(loaded.name1);
    channel1.unit = std::move(loaded.unit1);
    channel2.name = std::move(loaded.name2);
    channel2.unit = std::move(loaded.unit2);
    return Record(std::move(loaded.time), std::move(loaded.value1), std::move(loaded.value2), std::move(channel1),
                  std::move(channel2));
}

}  // namespace tramilo::csv
