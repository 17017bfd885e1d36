#include "analysis/envelope_pyramid.h"

#include <algorithm>
#include <limits>

namespace tramilo {

namespace {

constexpr std::size_t F = EnvelopePyramid::kFactor;

EnvelopePyramid::Block emptyBlock()
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {inf, -inf, 0.0, 0.0};
}

}  // namespace

EnvelopePyramid::EnvelopePyramid(std::span<const double> samples) : samples_(samples)
{
    if (samples.empty()) return;
    std::vector<Block> level((samples.size() + F - 1) / F);
    for (std::size_t b = 0; b < level.size(); ++b) {
        const std::size_t from = b * F;
        const std::size_t to = std::min(from + F, samples.size());
        double lo = samples[from], hi = samples[from], sum = 0.0, squares = 0.0;
        for (std::size_t i = from; i < to; ++i) {
            const double v = samples[i];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
            squares += v * v;
        }
        level[b] = {lo, hi, sum, squares};
    }
    levels_.push_back(std::move(level));
    // Up to a level of one block: a whole-record query then reads a single block.
    while (levels_.back().size() > 1) {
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
        levels_.push_back(std::move(above));
    }
}

template <class OnSamples, class OnBlocks>
void EnvelopePyramid::decompose(std::size_t first, std::size_t last, OnSamples onSamples, OnBlocks onBlocks) const
{
    last = std::min(last, samples_.size());
    if (first >= last) return;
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
        const std::size_t up = (lo + F - 1) / F;
        const std::size_t down = hi / F;
        if (level == levels_.size() || up >= down) {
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
            for (std::size_t i = from; i < to; ++i) {
                const double v = samples_[i];
                acc.min = std::min(acc.min, v);
                acc.max = std::max(acc.max, v);
                acc.sum += v;
                acc.sumOfSquares += v * v;
            }
        },
        [&](std::size_t level, std::size_t from, std::size_t to) {
            const std::vector<Block>& blocks = levels_[level];
            for (std::size_t b = from; b < to; ++b) {
                acc.min = std::min(acc.min, blocks[b].min);
                acc.max = std::max(acc.max, blocks[b].max);
                acc.sum += blocks[b].sum;
                acc.sumOfSquares += blocks[b].sumOfSquares;
            }
        });
    SpanSums s;
    last = std::min(last, samples_.size());
    s.count = first < last ? last - first : 0;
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
    for (std::size_t c = 0; c < out.size() && c + 1 < edges.size(); ++c) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        bool any = false;
        decompose(
            edges[c], edges[c + 1],
            [&](std::size_t from, std::size_t to) {
                any = true;
                for (std::size_t i = from; i < to; ++i) {
                    lo = std::min(lo, samples_[i]);
                    hi = std::max(hi, samples_[i]);
                }
            },
            [&](std::size_t level, std::size_t from, std::size_t to) {
                any = true;
                const std::vector<Block>& blocks = levels_[level];
                for (std::size_t b = from; b < to; ++b) {
                    lo = std::min(lo, blocks[b].min);
                    hi = std::max(hi, blocks[b].max);
                }
            });
        out[c] = any ? Envelope{lo, hi} : Envelope{nan, nan};
    }
}

void EnvelopePyramid::columns(std::size_t first, std::size_t last, std::span<Envelope> out) const
{
    last = std::min(last, samples_.size());
    first = std::min(first, last);
    const std::size_t n = last - first;
    std::vector<std::size_t> edges(out.size() + 1);
    for (std::size_t c = 0; c < edges.size(); ++c) edges[c] = first + n * c / out.size();
    columns(edges, out);
}

}  // namespace tramilo
