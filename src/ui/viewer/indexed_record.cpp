/*
 * Serves the samples of a large record from its file by way of an index, instead of holding them
 * all in memory. Opening parses only the header and the first block, and builds both pyramids from
 * the sums the index holds for each block. Later requests for samples go through block(), which
 * returns a kept block or has parse() read one and check it against the index. The const getters
 * change that cache without a lock, so one thread at a time may use a record. The function at the
 * end chooses by file size between this path and a whole reading.
 */
#include "ui/viewer/indexed_record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "record/record_index_builder.h"

namespace tramilo {
namespace {

constexpr std::size_t kBlockSamples = RecordIndex::kBlockSamples;

// Block b of the index becomes block b of the pyramid. The braces fill the fields by position, so
// min, max, sum and sumOfSquares must keep this order.
std::vector<EnvelopePyramid::Block> pyramidBlocks(const std::vector<IndexBlock>& blocks)
{
    std::vector<EnvelopePyramid::Block> out(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b)
        out[b] = {blocks[b].min, blocks[b].max, blocks[b].sum, blocks[b].sumOfSquares};
    return out;
}

// The tolerance is relative above 1 and absolute below: two sums near 5e6 may differ by 0.005, two
// near 0 by 1e-9. A NaN on either side compares false, which makes the block count as changed.
bool near(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}); }

// A block edited in place (same size, ends untouched) escapes the checksums
// of the record's ends; its own sums in the index give it away once read.
bool sameSums(std::span<const double> values, const IndexBlock& indexed)
{
    const SpanSums s = EnvelopePyramid(values).statistics(0, values.size());
    // The extremes are samples themselves and must match exactly; the sums carry rounding from
    // their additions, hence near().
    return s.min == indexed.min && s.max == indexed.max && near(s.sum, indexed.sum) &&
           near(s.sumOfSquares, indexed.sumOfSquares);
}

}  // namespace

std::shared_ptr<IndexedRecord> IndexedRecord::open(RegularFile file, RecordIndex index,
                                                   const RecordReadOptions& conversion, RecordFileProblem& problem)
{
    // The constructor is private, out of reach of std::make_shared.
    std::shared_ptr<IndexedRecord> r(new IndexedRecord);
    r->file_ = std::move(file);
    r->conversion_.channel1 = conversion.channel1;
    r->conversion_.channel2 = conversion.channel2;
    r->conversion_.threads = 1;
    // The header, every byte before the first data line, is kept because each block is parsed
    // behind a copy of it: the reader then sees a small but complete record text.
    r->header_.resize(static_cast<std::size_t>(index.dataBegin));
    if (readFileAt(r->file_.handle.get(), 0, r->header_.data(), r->header_.size()) !=
        static_cast<long long>(r->header_.size())) {
        problem.kind = RecordFileProblem::Kind::kFileChanged;
        return nullptr;
    }
    // From here on only r->index_ may be used; blockEnd() and size() below depend on this move
    // having been made.
    r->index_ = std::move(index);
    // The first block gives the names and units, as a whole reading would.
    const RecordFileResult first = [&] {
        std::string text = r->header_;
        text.resize(text.size() + static_cast<std::size_t>(r->index_.blockEnd(0) - r->index_.blockOffset[0]));
        const long long n = readFileAt(r->file_.handle.get(), r->index_.blockOffset[0], text.data() + r->header_.size(),
                                       text.size() - r->header_.size());
        // A short read leaves the header alone, so the unfilled tail of the buffer never reaches
        // the reader.
        if (n != static_cast<long long>(text.size() - r->header_.size())) text.resize(r->header_.size());
        return readRecordText(text, r->conversion_);
    }();
    if (!first.ok()) {
        // The index vouched for these bytes: they changed since.
        problem.kind = RecordFileProblem::Kind::kFileChanged;
        return nullptr;
    }
    r->channel1_ = first.record.channel1();
    r->channel2_ = first.record.channel2();
    // The readers hold a plain pointer: a shared_ptr kept inside the record's own pyramids would
    // make the record own itself, and it would never be freed.
    IndexedRecord* self = r.get();
    auto reader = [self](int k) {
        // from and to must lie in one block, as only the block of `from` is looked up: from =
        // kBlockSamples + 5 and to = kBlockSamples + 9 give four values at offset 5 of block 1.
        // The span points into the kept block and dies when that block is dropped.
        return [self, k](std::size_t from, std::size_t to) {
            const Block& b = self->block(from / kBlockSamples);
            const std::vector<double>& v = k == 1 ? b.value1 : b.value2;
            const std::size_t at = from % kBlockSamples;
            return std::span<const double>(v).subspan(at, to - from);
        };
    };
    const std::size_t n = r->size();
    r->pyramid1_ = EnvelopePyramid(n, pyramidBlocks(r->index_.channel[0]), reader(1));
    r->pyramid2_ = EnvelopePyramid(n, pyramidBlocks(r->index_.channel[1]), reader(2));
    return r;
}

IndexedRecord::Block IndexedRecord::parse(std::size_t b) const
{
    // The last block may be short: with two and a half blocks of samples, b = 2 counts half a
    // block. b must be an existing block, or the unsigned subtraction wraps.
    const std::size_t count = std::min<std::size_t>(kBlockSamples, size() - b * kBlockSamples);
    Block out;
    std::string text = header_;
    const auto bytes = static_cast<std::size_t>(index_.blockEnd(b) - index_.blockOffset[b]);
    text.resize(header_.size() + bytes);
    const bool read = readFileAt(file_.handle.get(), index_.blockOffset[b], text.data() + header_.size(), bytes) ==
                      static_cast<long long>(bytes);
    RecordFileResult lines;
    if (read) lines = readRecordText(text, conversion_);
    // The count is compared before the sums, so that the sums are taken over as many samples as
    // the index summed.
    if (!lines.ok() || lines.record.size() != count || !sameSums(lines.record.value1(), index_.channel[0][b]) ||
        !sameSums(lines.record.value2(), index_.channel[1][b])) {
        // The NaN block still has its full count, so each index into it stays valid. The flag is
        // not cleared again for the life of the record.
        changed_ = true;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        out.time.assign(count, nan);
        out.value1.assign(count, nan);
        out.value2.assign(count, nan);
        return out;
    }
    const Record& r = lines.record;
    out.time.assign(r.time().begin(), r.time().end());
    out.value1.assign(r.value1().begin(), r.value1().end());
    out.value2.assign(r.value2().begin(), r.value2().end());
    if (index_.form == RecordFileForm::kRaw) {
        // A raw block's stamps start again from 0 here: in whole microseconds
        // from the record's start, as the whole reading divides them.
        const auto start = std::llround(index_.blockFirstTime[b] * 1e6);
        // With a block starting at 16.384 s, a stamp of 0.0005 s becomes 16384000 + 500 = 16384500
        // µs, thus 16.3845 s. Adding the two doubles directly could give a neighbouring value.
        for (double& t : out.time) t = static_cast<double>(start + std::llround(t * 1e6)) / 1e6;
    }
    return out;
}

// The reference returned stays good while the block is kept, since list nodes do not move; it ends
// when enough other blocks have been asked for to push this one out.
const IndexedRecord::Block& IndexedRecord::block(std::size_t b) const
{
    if (const auto found = where_.find(b); found != where_.end()) {
        // splice relinks the node without invalidating its iterator, so where_ needs no update.
        kept_.splice(kept_.begin(), kept_, found->second);
        return found->second->second;
    }
    if (kept_.size() >= kKeptBlocks) {
        // The map entry goes first: its key is read from the node that pop_back() destroys.
        where_.erase(kept_.back().first);
        kept_.pop_back();
    }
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

// Finds the first sample in [from, to) whose time is not below t, or `to` when there is none,
// parsing one block at most.
std::size_t IndexedRecord::lowerBound(double t, std::size_t from, std::size_t to) const
{
    to = std::min(to, size());
    // std::clamp at the end needs from <= to.
    if (from >= to) return from;
    const std::vector<double>& firsts = index_.blockFirstTime;
    // Every time of block j - 1 is below block j's first one: the answer is
    // block j's start, unless block j - 1 reaches t.
    const auto j = static_cast<std::size_t>(std::lower_bound(firsts.begin(), firsts.end(), t) - firsts.begin());
    std::size_t at = std::min(j * kBlockSamples, size());
    if (j > 0 && index_.blockLastTime[j - 1] >= t) {
        // If that block has changed its times are NaN, none of them below t, and the search ends
        // on its first sample.
        const std::vector<double>& times = block(j - 1).time;
        at = (j - 1) * kBlockSamples +
             static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
    }
    return std::clamp(at, from, to);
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
        // Ten samples starting four before a block's end are copied as four, then six from the
        // next block.
        const std::size_t to = std::min(b.time.size(), from + (last - i));
        time.insert(time.end(), b.time.begin() + static_cast<std::ptrdiff_t>(from),
                    b.time.begin() + static_cast<std::ptrdiff_t>(to));
        value1.insert(value1.end(), b.value1.begin() + static_cast<std::ptrdiff_t>(from),
                      b.value1.begin() + static_cast<std::ptrdiff_t>(to));
        value2.insert(value2.end(), b.value2.begin() + static_cast<std::ptrdiff_t>(from),
                      b.value2.begin() + static_cast<std::ptrdiff_t>(to));
        i += to - from;
    }
    return Record(std::move(time), std::move(value1), std::move(value2), channel1_, channel2_);
}

OpenedRecord openRecordForViewing(const std::string& path, const RecordReadOptions& options,
                                  std::uint64_t indexFromBytes)
{
    OpenedRecord opened;
    RegularFile file = openRegularFile(path);
    // Dropping the file makes ok() false below, which leads to the whole reading; a file that
    // failed to open has already returned by then.
    if (file.ok() && file.size < indexFromBytes) file = RegularFile();
    else if (!file.ok()) {
        opened.problem.kind = file.notRegular ? RecordFileProblem::Kind::kNotRegularFile
                                              : RecordFileProblem::Kind::kCannotRead;
        opened.problem.errorNumber = file.errorNumber;
        return opened;
    }
    if (!file.ok()) {
        std::shared_ptr<ViewedRecord> whole = loadViewedRecord(path, options);
        opened.problem = whole->file.problem;
        opened.cutLine = whole->file.cut ? whole->file.cutLine : 0;
        // Moved last, because the problem and the cut line are read through `whole` first.
        if (whole->file.ok()) opened.samples = std::move(whole);
        return opened;
    }

    const std::string beside = indexPathBeside(path);
    const std::string cached = indexPathInCache(path);
    LoadedIndex found = loadIndex(beside, file.handle.get(), file.size, options);
    if (!found.ok()) found = loadIndex(cached, file.handle.get(), file.size, options);
    RecordIndex index;
    if (found.ok()) {
        index = std::move(found.index);
    } else {
        BuiltIndex built = buildIndex(path, options);
        if (!built.ok()) {
            opened.problem = built.problem;
            return opened;
        }
        // A record that grew meanwhile is read as far as the index goes.
        // Without a place to keep it the index still serves this opening.
        if (!saveIndex(built.index, beside).empty()) saveIndex(built.index, cached);
        index = std::move(built.index);
    }
    // Read before the index is moved away on the next line.
    opened.cutLine = static_cast<std::size_t>(index.cutLine);
    opened.samples = IndexedRecord::open(std::move(file), std::move(index), options, opened.problem);
    opened.throughIndex = opened.samples != nullptr;
    return opened;
}

}  // namespace tramilo
