/*
 * Reads two columns of numbers out of loosely formatted text, from memory or from a file. Both
 * readers feed a TableParser, which gathers bytes into one pending line, parses it at each line
 * end and adds at most one row. The first problem stops the parser, and finish then hands it back
 * with empty columns. The file reader adds problems of its own, for a file that cannot be read or
 * that shrinks.
 */
#include "record/plain_table.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>

#include "platform/regular_file.h"

namespace tramilo {
namespace {

using Kind = PlainTableProblem::Kind;

// A line that straddles two chunks is joined in pending_, so this size does not change the result.
constexpr std::size_t kChunkBytes = 1u << 20;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ';' || c == ','; }

enum class Number { kOk, kNotANumber, kNotFinite };

// Reads the whole field or refuses it: 12abc stops at the a and is not a number. from_chars takes
// no leading '+', so one is removed first. It does read nan and inf, which the last line turns
// into kNotFinite.
Number parseNumber(std::string_view field, double& out)
{
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    if (field.empty() || field.front() == '+') return Number::kNotANumber;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    if (ec != std::errc() || end != field.data() + field.size()) {
        // A number beyond the doubles is still a number, and not a finite one.
        if (ec == std::errc::result_out_of_range && end == field.data() + field.size()) return Number::kNotFinite;
        return Number::kNotANumber;
    }
    return std::isfinite(out) ? Number::kOk : Number::kNotFinite;
}

// Lines in, the two columns out: fed the text in pieces of any size.
class TableParser {
public:
    explicit TableParser(std::size_t column) : column_(column) {}

    // False once a problem stops the reading.
    bool feed(std::string_view bytes)
    {
        // Fed 1;2, a line end and 3; and then 4 and a line end, this gives the rows (1, 2) and (3,
        // 4): the piece after the last line end waits in pending_ for the next call.
        while (!bytes.empty() && table_.ok()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, end);
            append(piece);
            if (end == std::string_view::npos) break;
            endLine();
            bytes.remove_prefix(end + 1);
        }
        return table_.ok();
    }

    // Call it once, after the last feed, as it moves the table out. A last line without a line end
    // is still pending and is parsed here.
    PlainTable finish()
    {
        if (table_.ok() && (!pending_.empty() || overlong_)) endLine();
        if (table_.ok() && table_.x.empty()) table_.problem = {Kind::kNoData, 0, 0, 0};
        // No partial table leaves with a problem, but skippedLines keeps its count.
        if (!table_.ok()) {
            table_.x.clear();
            table_.y.clear();
        }
        return std::move(table_);
    }

private:
    void append(std::string_view piece)
    {
        if (overlong_) return;
        // pending_ never grows beyond the bound: with 65000 bytes held and 1000 more coming, 536
        // are kept. A line of exactly 65536 bytes still passes, a final CR being counted among
        // them.
        if (pending_.size() + piece.size() > kMaxTableLineBytes) {
            // Kept no further: what it starts with decides whether it was data.
            pending_.append(piece.substr(0, kMaxTableLineBytes - pending_.size()));
            overlong_ = true;
            return;
        }
        pending_.append(piece);
    }

    void endLine()
    {
        // Blank and skipped lines count too, so a reported number is the line's place in the text.
        ++line_;
        std::string_view text = pending_;
        // CR is not a separator, so left in place it would spoil the last number. In an overlong
        // line the last byte kept is not the line's end, and stays.
        if (!text.empty() && text.back() == '\r' && !overlong_) text.remove_suffix(1);
        parseLine(text);
        // text is a view of pending_, so the clearing has to wait until the line is parsed.
        pending_.clear();
        overlong_ = false;
    }

    void fail(Kind kind, std::size_t column) { table_.problem = {kind, line_, column, 0}; }

    void parseLine(std::string_view text)
    {
        std::size_t i = 0, field = 0;
        double x = 0, y = 0;
        while (true) {
            while (i < text.size() && isSeparator(text[i])) ++i;
            if (i >= text.size()) break;
            std::size_t end = i;
            while (end < text.size() && !isSeparator(text[end])) ++end;
            // A field cut by the bound of the line is not read as a number.
            const bool cut = overlong_ && end == text.size();
            ++field;
            const std::string_view word = text.substr(i, end - i);
            if (field == 1) {
                double v = 0;
                // A first field such as Temps or -x skips the line, while 12abc or -.5x looks like
                // data and is an error. A first field of nan is kNotFinite, not kNotANumber, so it
                // passes this test and stops the reading below.
                if (cut || parseNumber(word, v) == Number::kNotANumber) {
                    // The first character tells a data line from a title.
                    if (word.empty() || !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.' ||
                                          ((word[0] == '-' || word[0] == '+') && word.size() > 1 &&
                                           (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.')))) {
                        ++table_.skippedLines;
                        return;
                    }
                    if (cut) return fail(Kind::kLineTooLong, 0);
                    return fail(Kind::kNotANumber, 1);
                }
                // Past this point the line is whole, so the column asked for cannot be a cut
                // field.
                if (overlong_) return fail(Kind::kLineTooLong, 0);
                if (parseNumber(word, x) == Number::kNotFinite) return fail(Kind::kNotFinite, 1);
            } else if (field == column_) {
                const Number r = parseNumber(word, y);
                if (r == Number::kNotANumber) return fail(Kind::kNotANumber, field);
                if (r == Number::kNotFinite) return fail(Kind::kNotFinite, field);
                break;
            }
            i = end;
        }
        if (field == 0) return;  // a blank line
        if (field < column_) return fail(Kind::kTooFewColumns, field);
        // Tested before the row is added, so a table of exactly kMaxTableRows rows is accepted.
        if (table_.x.size() == kMaxTableRows) return fail(Kind::kTooManyLines, 0);
        table_.x.push_back(x);
        table_.y.push_back(y);
    }

    std::size_t column_;
    PlainTable table_;
    std::string pending_;
    bool overlong_ = false;
    std::size_t line_ = 0;
};

}  // namespace

PlainTable readPlainTableText(std::string_view text, std::size_t column)
{
    // Field 1 always goes to x, so a column of 0 or 1 would never be reached; both are raised to
    // 2.
    TableParser parser(std::max<std::size_t>(column, 2));
    // The result can be ignored, because finish reports any problem feed met.
    parser.feed(text);
    return parser.finish();
}

PlainTable readPlainTableFile(const std::string& path, std::size_t column)
{
    PlainTable failed;
    RegularFile file = openRegularFile(path);
    if (!file.ok()) {
        failed.problem = {file.notRegular ? Kind::kNotRegularFile : Kind::kCannotRead, 0, 0, file.errorNumber};
        return failed;
    }
    TableParser parser(std::max<std::size_t>(column, 2));
    std::string chunk(kChunkBytes, '\0');
    std::uint64_t offset = 0;
    while (offset < file.size) {
        // The minimum is taken in 64 bits before narrowing: a file of 2.5 MiB is read as 1, 1 and
        // 0.5 MiB.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, file.size - offset));
        const long long got = readFileAt(file.handle.get(), offset, chunk.data(), want);
        if (got < 0) {
            failed.problem = {Kind::kCannotRead, 0, 0, errno};
            return failed;
        }
        // The size was taken at opening, so a short read means the file has shrunk. The rows
        // parsed so far are dropped with the parser.
        if (static_cast<std::size_t>(got) < want) {
            failed.problem = {Kind::kFileChanged, 0, 0, 0};
            return failed;
        }
        offset += static_cast<std::uint64_t>(got);
        if (!parser.feed(std::string_view(chunk.data(), want))) break;
    }
    return parser.finish();
}

std::string describeTableProblem(const PlainTableProblem& p)
{
    const std::string line = "ligne " + std::to_string(p.line);
    const std::string column = ", colonne " + std::to_string(p.column);
    switch (p.kind) {
    case Kind::kNone:
        return {};
    case Kind::kCannotRead:
        return std::string("lecture impossible : ") + std::strerror(p.errorNumber);
    case Kind::kNotRegularFile:
        return "ce n'est pas un fichier ordinaire (tube, périphérique ou dossier)";
    case Kind::kFileChanged:
        return "le fichier a raccourci pendant la lecture";
    case Kind::kLineTooLong:
        return line + " : ligne de données de plus de " + std::to_string(kMaxTableLineBytes) + " octets";
    case Kind::kNotANumber:
        return line + column + " : un nombre est attendu";
    case Kind::kNotFinite:
        return line + column + " : nombre non fini (nan, inf ou trop grand)";
    case Kind::kTooFewColumns:
        // p.column is a count of fields here, not a position.
        return line + " : " + std::to_string(p.column) + " colonne(s) seulement";
    case Kind::kTooManyLines:
        return "plus de " + std::to_string(kMaxTableRows) + " lignes de données";
    case Kind::kNoData:
        return "aucune ligne de données (lignes commençant par un nombre)";
    }
    return {};
}

}  // namespace tramilo
