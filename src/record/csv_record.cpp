#include "record/csv_record.h"

#include <charconv>
#include <utility>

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

// A cursor over the file's bytes with the few scanning steps the format needs.
class Scanner {
public:
    explicit Scanner(std::string_view bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ >= bytes_.size(); }

    void skipBlanks()
    {
        while (!atEnd() && isBlank(bytes_[pos_])) ++pos_;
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
        if (atEnd()) return Word::kEnd;
        const std::size_t first = pos_;
        while (!atEnd() && !isBlank(bytes_[pos_])) ++pos_;
        out = bytes_.substr(first, pos_ - first);
        return out.size() > kMaxHeaderWord ? Word::kTooLong : Word::kRead;
    }

    // The rest of the line, up to and with its line end; counts its ';'.
    bool restOfLine(std::size_t& semicolons)
    {
        while (!atEnd()) {
            const char c = bytes_[pos_++];
            if (c == '\n') return true;
            if (c == ';') ++semicolons;
        }
        return false;
    }

    bool number(double& v)
    {
        skipBlanks();
        const char* first = bytes_.data() + pos_;
        const char* last = bytes_.data() + bytes_.size();
        // A leading '+' is a number's sign to a C scanner; from_chars wants none.
        if (first != last && *first == '+' && (last - first < 2 || first[1] != '-')) ++first;
        const auto [end, ec] = std::from_chars(first, last, v);
        // A number beyond the doubles is not one we can store: the data end there too.
        if (ec != std::errc{}) return false;
        pos_ = static_cast<std::size_t>(end - bytes_.data());
        return true;
    }

    bool character(char c)
    {
        if (atEnd() || bytes_[pos_] != c) return false;
        ++pos_;
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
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

std::optional<LoadedRecord> readRecord(std::string_view bytes)
{
    using Word = Scanner::Word;
    Scanner in(bytes);
    LoadedRecord record;
    if (!in.literal("Temps [s];")) return std::nullopt;

    std::string_view word;
    if (in.word(word) != Word::kRead) return std::nullopt;
    record.name1 = decoded(word);
    if (in.word(word) != Word::kRead) return std::nullopt;
    record.unit1 = decoded(innerOfTerminated(word));

    // Channel 2's name is the word before the first one that opens with '['; every
    // field of chart 1's views ends with ';' and moves channel 2 one column on.
    std::size_t column2 = 2;
    std::size_t lastColumn = 0;
    if (in.word(word) != Word::kRead) return std::nullopt;
    for (;;) {
        const std::string_view candidate = word;
        if (in.word(word) != Word::kRead) return std::nullopt;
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
    if (!in.restOfLine(lastColumn)) return std::nullopt;
    record.channel2Column = column2;
    record.lastColumn = lastColumn;

    for (std::size_t k = 0; k < kRecordCapacity; ++k) {
        double time = 0.0, value1 = 0.0, value2 = 0.0;
        bool whole = true;
        for (std::size_t c = 0; c <= lastColumn && whole; ++c) {
            double v = 0.0;
            whole = in.number(v) && (c == lastColumn || in.character(';'));
            if (c == 0) time = v;
            if (c == 1) value1 = v;
            if (c == column2) value2 = v;
        }
        if (!whole) break;
        record.time.push_back(time);
        record.value1.push_back(value1);
        record.value2.push_back(value2);
    }
    if (record.time.empty()) return std::nullopt;
    return record;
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
