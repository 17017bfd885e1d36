#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tramilo {

// What stopped a plain table from giving its two columns. Lines and columns count from 1.
struct PlainTableProblem {
    enum class Kind {
        kNone,
        kCannotRead,      // errorNumber says why
        kNotRegularFile,  // a FIFO, a device, a folder: refused before a byte was read
        kFileChanged,     // the file shrank while it was read
        kLineTooLong,     // line: a data line beyond kMaxTableLineBytes
        kNotANumber,      // line, column: a data line holds something else there
        kNotFinite,       // line, column: nan or inf
        kTooFewColumns,   // line: the column asked for is missing (column = the fields there are)
        kTooManyLines,    // more than kMaxTableRows data lines
        kNoData,          // not one data line
    };
    Kind kind = Kind::kNone;
    std::size_t line = 0;
    std::size_t column = 0;
    int errorNumber = 0;
};

// What the user reads, in French, with the line and column.
std::string describeTableProblem(const PlainTableProblem& problem);

// A data line longer than this is refused (a line of ten numbers takes
// under 300 bytes); a longer line that holds no data is skipped unread.
inline constexpr std::size_t kMaxTableLineBytes = 64u << 10;
// Data lines held at most: two columns of them take 512 MB.
inline constexpr std::size_t kMaxTableRows = std::size_t{1} << 25;

struct PlainTable {
    std::vector<double> x;  // the first column
    std::vector<double> y;  // the column asked for
    PlainTableProblem problem;
    std::size_t skippedLines = 0;  // lines that do not start with a number
    bool ok() const { return problem.kind == PlainTableProblem::Kind::kNone; }
};

// A table of numbers as a spreadsheet or another program writes it: fields
// separated by blanks, tabs, ';' or ',' (so the decimal separator is the
// point), lines ended by LF or CR LF. A line whose first field is not a
// number (a title, column names, a comment) is skipped; every other line is
// data and must hold a finite number in column 1 and in `column` (from 2).
// Numbers are read as std::from_chars reads them, whatever the locale, with
// an optional leading '+'.
PlainTable readPlainTableText(std::string_view text, std::size_t column = 2);

// The same from the file at `path`, which must be a regular file: read a
// chunk at a time, as long as it was when opened; memory is bounded by what
// is kept (two numbers a data line) and one line.
PlainTable readPlainTableFile(const std::string& path, std::size_t column = 2);

}  // namespace tramilo
