#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "record/csv_format.h"
#include "record/record_file_reader.h"

// What both readers of a record file make of it: the viewer's, strict, every
// line one row of fields, and "Load CSV"'s, which takes a header as words and
// numbers after any white space. Each keeps its own strictness and limits;
// the vocabulary (csv_format.h), what a header tells, the faults a data field
// is named by and the record a reading gives are the same for both.
namespace tramilo::detail {

// How a header lays out the lines after it.
struct HeaderLayout {
    RecordFileForm form = RecordFileForm::kUnknown;
    std::size_t columns = 0;
    std::size_t channel2Column = 2;  // from 0
    // A CSV header's names and units, as its bytes (Windows-1252).
    std::string name1, unit1, name2, unit2;
};

// ---- The header as one line of fields, the viewer's reading.

// Line 1, its line end left out: the raw header, or "Temps [s]", channel 1's
// "name [unit]", the views of chart 1, channel 2's field and the views of
// chart 2. Channel 2's field is the first after channel 1's to read as one.
RecordFileProblem::Kind readHeaderLine(std::string_view line, HeaderLayout& layout);

// Why line 1 runs on past the longest line: a name of a megabyte, or fields beyond number.
RecordFileProblem::Kind overlongHeader(std::string_view start);

// ---- The header as words, the reading of "Load CSV".

// The words after "Temps [s];", one at a time: channel 1's name and
// "[unit];", the words of chart 1's views, each ending with ';' and moving
// channel 2 one column on, then channel 2's name and "[unit]". The rest of
// its line, whose separators count the last columns, the caller reads.
class HeaderWords {
public:
    // Takes a word, never empty; true once it was channel 2's unit.
    bool take(std::string word);
    // The layout, once the rest of the line held `separators` more.
    HeaderLayout layout(std::size_t separators) const;

private:
    HeaderLayout layout_;
    std::string candidate_;  // the word that is channel 2's name if the next is a unit
    std::size_t taken_ = 0;
    std::size_t lastColumn_ = 0;
};

// ---- A data line's fields: the same faults by the same names in both readings.

// A field that does not hold the number a line has there.
inline RecordFileProblem::Kind numberFault(csv::NumberRead read)
{
    return read == csv::NumberRead::kNotFinite ? RecordFileProblem::Kind::kNotFinite
                                               : RecordFileProblem::Kind::kNotANumber;
}

// `next` follows a field that is not the last, where its separator belongs.
inline RecordFileProblem::Kind missingSeparator(char next)
{
    return next == '\r' || next == '\n' ? RecordFileProblem::Kind::kTooFewColumns
                                        : RecordFileProblem::Kind::kNotANumber;
}

// `next` follows the last field, where the line should end.
inline RecordFileProblem::Kind pastLastField(char next)
{
    return next == csv::kFieldSeparator ? RecordFileProblem::Kind::kTooManyColumns
                                        : RecordFileProblem::Kind::kNotANumber;
}

// ---- What a reading gives.

// The columns read, one value per data line.
struct RecordColumns {
    std::vector<double> time, value1, value2;
};

// The record of the columns into `result`, with the layout's names and units
// for a CSV file and the caller's settings for everything else.
void giveRecord(RecordFileResult& result, const HeaderLayout& layout, RecordColumns&& columns,
                const RecordReadOptions& options);

}  // namespace tramilo::detail
