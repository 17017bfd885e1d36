#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/box_clock.h"
#include "record/record_file_reader.h"
#include "record/record_index.h"

namespace tramilo {

// Makes a record's index from its bytes, taken in order from the first, in
// pieces of any size: a recording's blocks as they reach the file, or an
// existing file a chunk at a time. The lines are parsed by the record reader
// itself, so the index holds exactly the numbers a full reading gives. What
// it holds does not grow with the lines it has been given beyond the index
// itself and one unfinished line.
class RecordIndexBuilder {
public:
    // A raw record's values are converted with these, as the reader converts them.
    explicit RecordIndexBuilder(const RecordReadOptions& conversion = {});

    // False once the bytes are not a record (problem() says why); the rest is then ignored.
    bool add(std::string_view bytes);

    // The index of every whole line given so far, for a record of exactly the
    // bytes given. A problem, or not one data line, gives a problem instead.
    bool index(RecordIndex& out, RecordFileProblem& problem) const;

    const RecordFileProblem& problem() const { return problem_; }
    std::uint64_t bytesGiven() const { return given_; }
    std::uint64_t samples() const { return samples_; }

private:
    struct Sums {
        double min = 0.0, max = 0.0, sum = 0.0, sumOfSquares = 0.0;
    };

    bool takeHeader(std::string_view& bytes);
    bool takeLines(std::string_view lines, std::uint64_t at);
    void takeSample(double t, double v1, double v2, std::uint64_t lineAt);
    void closeBlock();
    bool fail(RecordFileProblem problem);

    RecordReadOptions conversion_;
    RecordFileProblem problem_;
    RecordFileForm form_ = RecordFileForm::kUnknown;
    std::uint64_t given_ = 0;
    std::string head_;      // the first RecordIndex::kEndBytes bytes
    std::string tail_;      // the last ones, at most twice that
    std::string header_;    // line 1 and its line end, byte order mark included
    std::string pending_;   // a line not yet ended
    std::string text_;      // header and lines, as the reader takes them
    bool headerDone_ = false;
    std::uint64_t dataBegin_ = 0;
    std::uint64_t dataEnd_ = 0;
    std::uint64_t samples_ = 0;
    std::uint64_t lines_ = 0;         // data lines seen, blank ones included
    std::uint64_t blankAfterData_ = 0;  // blank lines since the last data line
    double lastTime_ = 0.0;
    BoxClock clock_{BoxClock::Steps::Forward};

    RecordIndex index_;
    // The block being summed: its 16-sample piece, and the pieces before it,
    // as EnvelopePyramid sums its first two levels.
    std::size_t inBlock_ = 0;
    std::array<Sums, 2> piece_{};
    std::array<Sums, 2> block_{};
};

// Builds the index of the record at `path` a chunk at a time, never holding
// it. progress and cancel as in the reader's options.
struct BuiltIndex {
    RecordIndex index;
    RecordFileProblem problem;

    bool ok() const { return problem.kind == RecordFileProblem::Kind::kNone; }
};
BuiltIndex buildIndex(const std::string& path, const RecordReadOptions& options);

}  // namespace tramilo
