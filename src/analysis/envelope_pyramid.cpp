/*
 * Answers minimum, maximum and sum queries over long spans from precomputed blocks. Both
 * constructors lay down a lowest stored level and let buildUpperLevels sum the rest. A query goes
 * through decompose, which cuts the span into ragged ends and whole blocks; forSamples and
 * forBlocks then fetch these from memory, or through read_ when the samples are kept elsewhere.
 * statistics and columns differ only in what they accumulate. firstLevel_ is the offset between a
 * level's number and its place in levels_.
 */
#include "analysis/envelope_pyramid.h"

#include <algorithm>
#include <limits>

namespace tramilo {

namespace {

constexpr std::size_t F = EnvelopePyramid::kFactor;

EnvelopePyramid::Block emptyBlock()
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The neutral start for merging: any finite value replaces the infinities, and the sums begin
    // at zero.
    return {inf, -inf, 0.0, 0.0};
}

// The first level's block over these samples: the one place it is summed.
EnvelopePyramid::Block firstLevelBlock(std::span<const double> samples)
{
    // Reads samples[0] straight away, so the span must not be empty.
    double lo = samples[0], hi = samples[0], sum = 0.0, squares = 0.0;
    for (const double v : samples) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        squares += v * v;
    }
    return {lo, hi, sum, squares};
}

}  // namespace

EnvelopePyramid::EnvelopePyramid(std::span<const double> samples) : size_(samples.size()), samples_(samples)
{
    if (samples.empty()) return;
    // Rounded up: 100 samples give 7 blocks, the last one over 4 samples.
    std::vector<Block> level((samples.size() + F - 1) / F);
    for (std::size_t b = 0; b < level.size(); ++b) {
        const std::size_t from = b * F;
        level[b] = firstLevelBlock(samples.subspan(from, std::min(from + F, samples.size()) - from));
    }
    levels_.push_back(std::move(level));
    buildUpperLevels();
}

// secondLevel must hold one block per 256 samples, rounded up, since decompose works out its
// indexes from size alone. It becomes levels_[0] but keeps the level number 1.
EnvelopePyramid::EnvelopePyramid(std::size_t size, std::vector<Block> secondLevel, SampleReader read)
    : size_(size), read_(std::move(read)), firstLevel_(1)
{
    if (size == 0) return;
    levels_.push_back(std::move(secondLevel));
    buildUpperLevels();
}

void EnvelopePyramid::buildUpperLevels()
{
    // Up to a level of one block: a whole-record query then reads a single block.
    while (levels_.back().size() > 1) {
        // This reference dies with the push_back below, which may move the levels; each turn of
        // the loop takes a new one.
        const std::vector<Block>& below = levels_.back();
        std::vector<Block> above((below.size() + F - 1) / F);
        for (std::size_t b = 0; b < above.size(); ++b) {
            Block acc = emptyBlock();
            const std::size_t to = std::min((b + 1) * F, below.size());
            for (std::size_t i = b * F; i < to; ++i) {
                acc.min = std::min(acc.min, below[i].min);
                acc.max = std::max(acc.max, below[i].max);
                acc.sum += below[i].sum;
                acc.sumOfSquares += below[i].sumOfSquares;
            }
            above[b] = acc;
        }
        // A million samples give levels of 62500, 3907, 245, 16 and 1 blocks.
        levels_.push_back(std::move(above));
    }
}

template <class Fn>
void EnvelopePyramid::forSamples(std::size_t first, std::size_t last, Fn fn) const
{
    if (!read_) {
        fn(samples_.subspan(first, last - first));
        return;
    }
    // The reader gives no run across the edge of a second-level block.
    for (std::size_t from = first; from < last;) {
        // Samples 250 to 600 are asked for as 250 to 256, 256 to 512 and 512 to 600.
        const std::size_t to = std::min(last, (from / (F * F) + 1) * (F * F));
        fn(read_(from, to));
        from = to;
    }
}

// A level below firstLevel_ is not stored, and its blocks are summed anew from the samples. That
// can only be level 0, as firstLevel_ is 0 or 1.
template <class Fn>
void EnvelopePyramid::forBlocks(std::size_t level, std::size_t from, std::size_t to, Fn fn) const
{
    if (level >= firstLevel_) {
        const std::vector<Block>& blocks = levels_[level - firstLevel_];
        for (std::size_t b = from; b < to; ++b) fn(blocks[b]);
        return;
    }
    forSamples(from * F, std::min(to * F, size_), [&fn](std::span<const double> run) {
        // Runs begin at a multiple of F, since they start on a block or on a second-level edge, so
        // cutting them every F samples gives the same blocks as the in-memory constructor.
        for (std::size_t at = 0; at < run.size(); at += F) fn(firstLevelBlock(run.subspan(at, std::min(F, run.size() - at))));
    });
}

template <class OnSamples, class OnBlocks>
void EnvelopePyramid::decompose(std::size_t first, std::size_t last, OnSamples onSamples, OnBlocks onBlocks) const
{
    last = std::min(last, size_);
    if (first >= last) return;
    const std::size_t levelCount = levels_.size() + firstLevel_;
    // [lo, hi) in units of the current level: samples first, then blocks of
    // level 0, 1, … Each step up keeps the ragged ends at the current level and
    // passes the whole blocks above them on.
    std::size_t lo = first, hi = last;
    auto take = [&](std::size_t level, std::size_t from, std::size_t to) {
        if (from >= to) return;
        if (level == 0)
            onSamples(from, to);
        else
            onBlocks(level - 1, from, to);
    };
    for (std::size_t level = 0;; ++level) {  // level 0 = samples, level k = blocks of levels_[k - 1]
        // lo rounds up and hi rounds down, so only whole blocks go up a level. For samples 5 to
        // 100, up is 1 and down is 6: samples 5 to 16 and 96 to 100 are taken here, and blocks 1
        // to 6 of level 0 on the next turn.
        const std::size_t up = (lo + F - 1) / F;
        const std::size_t down = hi / F;
        // Without a whole block between the ends, the rest is taken in one piece. Samples 5 to 20
        // give up = down = 1; splitting them when up exceeds down would count samples twice.
        if (level == levelCount || up >= down) {
            take(level, lo, hi);
            return;
        }
        take(level, lo, up * F);
        take(level, down * F, hi);
        lo = up;
        hi = down;
    }
}

SpanSums EnvelopePyramid::statistics(std::size_t first, std::size_t last) const
{
    Block acc = emptyBlock();
    decompose(
        first, last,
        [&](std::size_t from, std::size_t to) {
            forSamples(from, to, [&acc](std::span<const double> run) {
                for (const double v : run) {
                    acc.min = std::min(acc.min, v);
                    acc.max = std::max(acc.max, v);
                    acc.sum += v;
                    acc.sumOfSquares += v * v;
                }
            });
        },
        [&](std::size_t level, std::size_t from, std::size_t to) {
            forBlocks(level, from, to, [&acc](const Block& b) {
                acc.min = std::min(acc.min, b.min);
                acc.max = std::max(acc.max, b.max);
                acc.sum += b.sum;
                acc.sumOfSquares += b.sumOfSquares;
            });
        });
    SpanSums s;
    // decompose clamped its own copy of last; the count needs the same clamp.
    last = std::min(last, size_);
    s.count = first < last ? last - first : 0;
    // Returns the zeros of SpanSums rather than the infinities still in acc.
    if (s.count == 0) return s;
    s.min = acc.min;
    s.max = acc.max;
    s.sum = acc.sum;
    s.sumOfSquares = acc.sumOfSquares;
    return s;
}

void EnvelopePyramid::columns(std::span<const std::size_t> edges, std::span<Envelope> out) const
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Stops at the shorter of the two spans; columns without a pair of edges are left as they
    // were.
    for (std::size_t c = 0; c < out.size() && c + 1 < edges.size(); ++c) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        // decompose calls neither function for an empty span, so this stays false exactly then.
        bool any = false;
        decompose(
            edges[c], edges[c + 1],
            [&](std::size_t from, std::size_t to) {
                any = true;
                forSamples(from, to, [&](std::span<const double> run) {
                    for (const double v : run) {
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                });
            },
            [&](std::size_t level, std::size_t from, std::size_t to) {
                any = true;
                forBlocks(level, from, to, [&](const Block& b) {
                    lo = std::min(lo, b.min);
                    hi = std::max(hi, b.max);
                });
            });
        out[c] = any ? Envelope{lo, hi} : Envelope{nan, nan};
    }
}

void EnvelopePyramid::columns(std::size_t first, std::size_t last, std::span<Envelope> out) const
{
    last = std::min(last, size_);
    first = std::min(first, last);
    const std::size_t n = last - first;
    std::vector<std::size_t> edges(out.size() + 1);
    // Multiplying before dividing spreads the remainder: 10 samples over 4 columns give edges 0,
    // 2, 5, 7, 10. With fewer samples than columns some edges coincide, and those columns get NaN.
    for (std::size_t c = 0; c < edges.size(); ++c) edges[c] = first + n * c / out.size();
    columns(edges, out);
}

}  // namespace tramilo
