#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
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

    // The closed blocks so far, as the index of a record that ended with
    // them: a picture of the part already read while the rest is indexed.
    // False before the first block closes.
    bool indexSoFar(RecordIndex& out) const;

    // Whole lines parsed apart from the builder, on any thread, for
    // addParsed to take in their order.
    struct ParsedLines {
        RecordFileResult read;
        std::vector<std::uint32_t> stamps;      // a raw record's, as written
        std::vector<std::size_t> lineStarts;    // each sample's line, then the end of the last
        std::size_t lineCount = 0;
        bool blank = false;
    };
    // Once the header is taken and nothing is pending (wholeLinesOnly()):
    // `text` is header() followed by whole lines. Reads nothing the builder
    // changes as it takes lines, so several runs may be parsed at once.
    ParsedLines parseLines(std::string_view text) const;
    // Takes `lines` (text without its header), parsed by parseLines, as add() would.
    bool addParsed(std::string_view lines, const ParsedLines& parsed);
    bool wholeLinesOnly() const { return headerDone_ && pending_.empty(); }
    const std::string& header() const { return header_; }

    const RecordFileProblem& problem() const { return problem_; }
    std::uint64_t bytesGiven() const { return given_; }
    std::uint64_t samples() const { return samples_; }

private:
    struct Sums {
        double min = 0.0, max = 0.0, sum = 0.0, sumOfSquares = 0.0;
    };

    bool takeHeader(std::string_view& bytes);
    bool takeLines(std::string_view lines, std::uint64_t at);
    bool takeParsed(const ParsedLines& parsed, std::uint64_t at);
    void keepEnds(std::string_view bytes);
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

struct BuiltIndex {
    RecordIndex index;
    RecordFileProblem problem;

    bool ok() const { return problem.kind == RecordFileProblem::Kind::kNone; }
};
// What is shown of an index while it is made: soFar gets the closed blocks
// (RecordIndexBuilder::indexSoFar) at most once every `every`, on the
// building thread.
struct IndexBuildWatch {
    std::chrono::milliseconds every{250};
    std::function<void(const RecordIndex& soFar)> soFar;
};

// Builds the index of the record at `path` a chunk at a time, never holding
// it. progress, cancel, threads and chunkBytes as in the reader's options:
// with more than one thread, runs of whole lines are parsed side by side and
// summed in their order, so that the index is the same to the last bit.
BuiltIndex buildIndex(const std::string& path, const RecordReadOptions& options, const IndexBuildWatch& watch = {});

}  // namespace tramilo
