#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace tramilo {

// Minimum and maximum of the samples under one pixel column.
struct Envelope {
    double min = 0.0;
    double max = 0.0;
};

// What the samples of a span add up to. Empty spans have count 0 and zeros.
struct SpanSums {
    std::size_t count = 0;
    double min = 0.0;
    double max = 0.0;
    double sum = 0.0;
    double sumOfSquares = 0.0;

    double mean() const { return count ? sum / static_cast<double>(count) : 0.0; }
    double rms() const { return count ? std::sqrt(sumOfSquares / static_cast<double>(count)) : 0.0; }
    double peakToPeak() const { return max - min; }
};

// Levels of blocks over one channel of a long record, each block holding the
// minimum, maximum, sum and sum of squares of kFactor blocks of the level
// below (level 0: of kFactor samples). Any span [first, last) is then the
// samples at its two ragged ends plus at most 2 x (kFactor - 1) blocks of each
// level between: its envelope and statistics come in O(log n) reads, however
// long it is, and are exact, since the minimum and maximum of a block are
// samples themselves. A chart drawn from the envelope of each pixel column
// never loses a single-sample spike to decimation.
//
// The pyramid reads the samples it was built on for the ragged ends: they
// must outlive it and stay where they are (a std::vector may be moved, not
// resized).
class EnvelopePyramid {
public:
    static constexpr std::size_t kFactor = 16;

    struct Block {
        double min, max, sum, sumOfSquares;
    };

    // Gives samples [first, last) of one channel, never asked across the edge
    // of a block of the second level (kFactor x kFactor samples); the span
    // stays valid until the next call.
    using SampleReader = std::function<std::span<const double>(std::size_t first, std::size_t last)>;

    EnvelopePyramid() = default;
    explicit EnvelopePyramid(std::span<const double> samples);
    // A pyramid over `size` samples kept elsewhere (a file), of which only its
    // second level is given: the levels above are summed from it, and the
    // first level and the ragged ends are summed from the samples that `read`
    // gives, as the constructor above sums them, so that both give the same
    // results to the last bit.
    EnvelopePyramid(std::size_t size, std::vector<Block> secondLevel, SampleReader read);

    std::size_t size() const { return size_; }

    // Samples [first, last), clamped to the record.
    SpanSums statistics(std::size_t first, std::size_t last) const;

    // One envelope per column c, over samples [edges[c], edges[c + 1]):
    // out.size() + 1 edges, ascending. A column without a sample gets NaN for
    // both bounds, so that a chart can tell it from a flat one.
    void columns(std::span<const std::size_t> edges, std::span<Envelope> out) const;
    // Samples [first, last) shared among out.size() columns of equal sample counts (±1).
    void columns(std::size_t first, std::size_t last, std::span<Envelope> out) const;

private:
    // Calls onSamples(from, to) for the ragged ends and onBlocks(level, from,
    // to) for the whole blocks between, which together cover [first, last) once.
    template <class OnSamples, class OnBlocks>
    void decompose(std::size_t first, std::size_t last, OnSamples onSamples, OnBlocks onBlocks) const;

    // Adds the levels above the last one, up to a level of one block.
    void buildUpperLevels();
    // Samples [first, last), handed to fn a run at a time.
    template <class Fn>
    void forSamples(std::size_t first, std::size_t last, Fn fn) const;
    // Blocks [from, to) of `level`, handed to fn one at a time.
    template <class Fn>
    void forBlocks(std::size_t level, std::size_t from, std::size_t to, Fn fn) const;

    std::size_t size_ = 0;
    std::span<const double> samples_;
    SampleReader read_;
    // levels_[k] is level k + firstLevel_: a pyramid over a file keeps no first level.
    std::size_t firstLevel_ = 0;
    std::vector<std::vector<Block>> levels_;
};

}  // namespace tramilo
