#pragma once

#include <cstddef>
#include <string>

namespace tramilo {

// What stopped a file from giving a record. Lines count from 1, the header
// being line 1; columns count from 1.
struct RecordFileProblem {
    enum class Kind {
        kNone,
        kCannotRead,      // errorNumber says why
        kNotRegularFile,  // a FIFO, a device, a folder: refused before a byte was read
        kFileChanged,     // the file shrank while it was read
        kEmpty,           // not one byte
        kCrLineEnds,      // lines end with CR alone (old Mac OS)
        kUnknownHeader,   // line 1 is neither header
        kNameTooLong,     // line 1: a channel's name or unit beyond kMaxNameLength
        kHeaderWordTooLong,  // line: a header word beyond kMaxHeaderWord, in the import mode
        kLineTooLong,     // line: longer than any line of a record
        kNoData,          // a header, and not one whole data line after it
        kNotANumber,      // line, column: something else where a number belongs
        kNotFinite,       // line, column: nan or inf, which no measurement gives
        kOutOfRange,      // line, column: a stamp beyond 32 bits, a reading beyond 16
        kTooFewColumns,   // line: `column` numbers where the header has `columns`
        kTooManyColumns,  // line: more fields than the header's `columns`
        kTimeNotRising,   // line: its time is not after the previous line's
        kCancelled,
    };
    Kind kind = Kind::kNone;
    std::size_t line = 0;
    std::size_t column = 0;
    std::size_t columns = 0;
    int errorNumber = 0;
};

struct RecordFileResult;

// What the user reads about a problem, in French: the line, and what was expected there.
std::string describeProblem(const RecordFileProblem& problem);

// What the user reads when a record opened without all of its file (cut, or
// stopped at a fault in the import mode), in French: the line, what was
// expected there, and how many data lines were kept. Empty when it is whole.
std::string describeEarlyEnd(const RecordFileResult& result);

}  // namespace tramilo
