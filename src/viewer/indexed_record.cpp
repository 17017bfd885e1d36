/*
 * Serves a record's samples from its file block by block, guided by an index held in memory.
 * Sample reads, exact time searches, slices and the pyramids' readers go through block(), which
 * returns a kept block or has parse() read and check one. Since those const calls reorder and
 * evict kept blocks without a lock, one object must not be used by two threads at once.
 * openRecordForViewing() chooses between this path and reading the file whole, and gives the same
 * result type for both.
 */
#include "viewer/indexed_record.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tramilo {
namespace {

constexpr std::size_t kBlockSamples = RecordIndex::kBlockSamples;

std::vector<EnvelopePyramid::Block> pyramidBlocks(const std::vector<IndexBlock>& blocks)
{
    std::vector<EnvelopePyramid::Block> out(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b)
        out[b] = {blocks[b].min, blocks[b].max, blocks[b].sum, blocks[b].sumOfSquares};
    return out;
}

// The tolerance is relative, with a floor for magnitudes below 1: sums near 5,000,000 may differ
// by 0.005, sums near 0.2 by 1e-9. Rounding depends on the order of addition, so exact equality
// would be too strict for sums.
bool near(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}); }

// A block edited in place (same size, ends untouched) escapes the checksums
// of the record's ends; its own sums in the index give it away once read.
bool sameSums(std::span<const double> values, const IndexBlock& indexed)
{
    const SpanSums s = EnvelopePyramid(values).statistics(0, values.size());
    return s.min == indexed.min && s.max == indexed.max && near(s.sum, indexed.sum) &&
           near(s.sumOfSquares, indexed.sumOfSquares);
}

}  // namespace

IndexedRecord::IndexedRecord(std::unique_ptr<IndexedRecordFile> file) : file_(std::move(file))
{
    // The readers hold this, so the object must stay at the address where it was built. A request
    // must lie within one block, and its span points into the kept block, valid only until that
    // block is evicted.
    auto reader = [this](int k) {
        return [this, k](std::size_t from, std::size_t to) {
            const Block& b = block(from / kBlockSamples);
            const std::vector<double>& v = k == 1 ? b.value1 : b.value2;
            return std::span<const double>(v).subspan(from % kBlockSamples, to - from);
        };
    };
    const RecordIndex& index = file_->index();
    pyramid1_ = EnvelopePyramid(size(), pyramidBlocks(index.channel[0]), reader(1));
    pyramid2_ = EnvelopePyramid(size(), pyramidBlocks(index.channel[1]), reader(2));
}

IndexedRecord::Block IndexedRecord::parse(std::size_t b) const
{
    const RecordIndex& index = file_->index();
    Record r;
    // The sums are compared only after a successful read. One failure in either channel rejects
    // the whole block, and changed_ then stays set.
    if (!file_->readBlock(b, r) || !sameSums(r.value1(), index.channel[0][b]) ||
        !sameSums(r.value2(), index.channel[1][b])) {
        changed_ = true;
        // The NaN block keeps the length the index promises, so offsets into it stay valid. If
        // blocks held 400 samples, block 2 of a 1000-sample record would get 200.
        const std::size_t count = std::min<std::size_t>(kBlockSamples, size() - b * kBlockSamples);
        const std::vector<double> nan(count, std::numeric_limits<double>::quiet_NaN());
        return Block{nan, nan, nan};
    }
    return Block{std::vector<double>(r.time().begin(), r.time().end()),
                 std::vector<double>(r.value1().begin(), r.value1().end()),
                 std::vector<double>(r.value2().begin(), r.value2().end())};
}

const IndexedRecord::Block& IndexedRecord::block(std::size_t b) const
{
    if (const auto found = where_.find(b); found != where_.end()) {
        // Splicing moves the list node without copying it, so the iterator in where_ stays valid.
        kept_.splice(kept_.begin(), kept_, found->second);
        return found->second->second;
    }
    if (kept_.size() >= kKeptBlocks) {
        // The map entry goes first, because its key is read from the node about to be destroyed.
        where_.erase(kept_.back().first);
        kept_.pop_back();
    }
    // List nodes never move, so the returned reference lasts until kKeptBlocks other blocks have
    // been asked for since.
    kept_.emplace_front(b, parse(b));
    where_[b] = kept_.begin();
    return kept_.front().second;
}

double IndexedRecord::time(std::size_t i) const { return block(i / kBlockSamples).time[i % kBlockSamples]; }

double IndexedRecord::value(int k, std::size_t i) const
{
    const Block& b = block(i / kBlockSamples);
    return (k == 1 ? b.value1 : b.value2)[i % kBlockSamples];
}

std::size_t IndexedRecord::lowerBound(double t, std::size_t from, std::size_t to) const
{
    to = std::min(to, size());
    if (from >= to) return from;
    const RecordIndex& index = file_->index();
    const std::vector<double>& firsts = index.blockFirstTime;
    // Every time of block j - 1 is below block j's first one: the answer is
    // block j's start, unless block j - 1 reaches t.
    const auto j = static_cast<std::size_t>(std::lower_bound(firsts.begin(), firsts.end(), t) - firsts.begin());
    // When t is above the first time of the last block, j is the block count, and j *
    // kBlockSamples can pass the end of a short last block.
    std::size_t at = std::min(j * kBlockSamples, size());
    // With first times 0, 10 and 20 and t = 15, j is 2. If block 1 ends at 14, the answer is block
    // 2's start and nothing is parsed; if it ends at 19, block 1 is searched. A block that reads
    // as NaN gives its own start.
    if (j > 0 && index.blockLastTime[j - 1] >= t) {
        const std::vector<double>& times = block(j - 1).time;
        at = (j - 1) * kBlockSamples +
             static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
    }
    return std::clamp(at, from, to);
}

std::size_t IndexedRecord::columnEdge(double t, std::size_t from, std::size_t to, std::size_t perColumn) const
{
    // Wide columns round up to the first block starting at or after t, from the index alone: with
    // first times 0, 10 and 20, t = 12 gives block 2's start.
    if (perColumn < kWholeBlockColumn) return lowerBound(t, from, to);
    const std::vector<double>& firsts = file_->index().blockFirstTime;
    const auto j = static_cast<std::size_t>(std::lower_bound(firsts.begin(), firsts.end(), t) - firsts.begin());
    return std::clamp(std::min(j * kBlockSamples, size()), from, std::min(to, size()));
}

Record IndexedRecord::slice(std::size_t first, std::size_t last) const
{
    last = std::min(last, size());
    first = std::min(first, last);
    std::vector<double> time, value1, value2;
    time.reserve(last - first);
    value1.reserve(last - first);
    value2.reserve(last - first);
    for (std::size_t i = first; i < last;) {
        const Block& b = block(i / kBlockSamples);
        const std::size_t from = i % kBlockSamples;
        // Each turn copies up to the block's end or the slice's, whichever comes first. With
        // blocks of 400, slice(350, 900) would take 50, 400 and 100 samples.
        const std::size_t to = std::min(b.time.size(), from + (last - i));
        time.insert(time.end(), b.time.begin() + static_cast<std::ptrdiff_t>(from),
                    b.time.begin() + static_cast<std::ptrdiff_t>(to));
        value1.insert(value1.end(), b.value1.begin() + static_cast<std::ptrdiff_t>(from),
                      b.value1.begin() + static_cast<std::ptrdiff_t>(to));
        value2.insert(value2.end(), b.value2.begin() + static_cast<std::ptrdiff_t>(from),
                      b.value2.begin() + static_cast<std::ptrdiff_t>(to));
        i += to - from;
    }
    return Record(std::move(time), std::move(value1), std::move(value2), channel(1), channel(2));
}

OpenedRecord openRecordForViewing(const std::string& path, const RecordReadOptions& options,
                                  std::uint64_t indexFromBytes, const PartialRecordWatch& partial)
{
    OpenedRecord opened;
    std::error_code error;
    // Only the size is looked at here: the readers refuse what is not a regular file.
    const bool regular = std::filesystem::is_regular_file(path, error);
    const std::uintmax_t bytes = regular ? std::filesystem::file_size(path, error) : 0;
    // A path whose size cannot be had also goes to the whole-file reader, which supplies the
    // problem to report.
    if (!regular || error || bytes < indexFromBytes) {
        std::shared_ptr<ViewedRecord> whole = loadViewedRecord(path, options);
        opened.problem = whole->file.problem;
        opened.cutLine = whole->file.cut ? whole->file.cutLine : 0;
        // The problem and cut line are copied before this, as the move leaves whole empty.
        if (whole->file.ok()) opened.samples = std::move(whole);
        return opened;
    }
    IndexBuildWatch watch;
    watch.every = partial.every;
    if (partial.soFar) {
        // The part already indexed is a record of its own, read as the whole one will be.
        watch.soFar = [&](const RecordIndex& soFar) {
            IndexedRecordFile::Opened part = IndexedRecordFile::withIndex(path, soFar, options);
            // A part that cannot be opened is skipped, and indexing goes on.
            if (part.file) partial.soFar(std::make_shared<IndexedRecord>(std::move(part.file)));
        };
    }
    IndexedRecordFile::Opened file = IndexedRecordFile::open(path, options, watch);
    if (!file.file) {
        opened.problem = file.problem;
        return opened;
    }
    // Read before the next line gives the file away.
    opened.cutLine = static_cast<std::size_t>(file.file->index().cutLine);
    opened.samples = std::make_shared<IndexedRecord>(std::move(file.file));
    opened.throughIndex = true;
    return opened;
}

}  // namespace tramilo
