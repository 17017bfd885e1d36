#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "record/indexed_record_file.h"
#include "record/record_index.h"
#include "viewer/record_samples.h"

namespace tramilo {

// A record read through its index: the pyramids come from the index, and the
// samples themselves are parsed from the file a block at a time, only when a
// picture or a measure needs them (the edges of the pixel columns and of the
// cursors' span, a zoom to single samples, "Traiter", an export). The most
// recent blocks are kept, a bounded number of them: memory stays that of the
// index, about 1 % of the file, whatever the record's length.
//
// A block whose bytes changed since the index was made (the file cut short,
// or edited where the checksums of its ends do not reach) reads as NaN, and
// fileChanged() says so.
class IndexedRecord : public RecordSamples {
public:
    // Blocks parsed and kept: 12 MB of samples.
    static constexpr std::size_t kKeptBlocks = 2048;

    explicit IndexedRecord(std::unique_ptr<IndexedRecordFile> file);

    std::size_t size() const override { return static_cast<std::size_t>(file_->index().samples); }
    const ChannelSettings& channel(int k) const override { return file_->channel(k); }
    const EnvelopePyramid& pyramid(int k) const override { return k == 1 ? pyramid1_ : pyramid2_; }
    double time(std::size_t i) const override;
    double value(int k, std::size_t i) const override;
    std::size_t lowerBound(double t, std::size_t from, std::size_t to) const override;
    // Columns of kWholeBlockColumn samples and more take whole blocks: a pan
    // over a day then reads the index alone, and a column's envelope is still
    // that of the samples it is drawn from, only its edges a block apart from
    // the exact times (under half the column).
    std::size_t columnEdge(double t, std::size_t from, std::size_t to, std::size_t perColumn) const override;
    static constexpr std::size_t kWholeBlockColumn = 2 * RecordIndex::kBlockSamples;
    Record slice(std::size_t first, std::size_t last) const override;
    bool fileChanged() const override { return changed_; }

private:
    struct Block {
        std::vector<double> time, value1, value2;
    };
    const Block& block(std::size_t b) const;
    Block parse(std::size_t b) const;

    std::unique_ptr<IndexedRecordFile> file_;
    EnvelopePyramid pyramid1_, pyramid2_;

    // Most recently used first.
    mutable std::list<std::pair<std::size_t, Block>> kept_;
    mutable std::unordered_map<std::size_t, std::list<std::pair<std::size_t, Block>>::iterator> where_;
    mutable bool changed_ = false;
};

// The viewer's way into a record file: read whole below `indexFromBytes`, as
// it always was; from that size on, through its index (IndexedRecordFile::open).
struct OpenedRecord {
    std::shared_ptr<const RecordSamples> samples;  // nothing when problem is set
    RecordFileProblem problem;
    std::size_t cutLine = 0;  // the record ends inside this line, left out; 0 when it does not
    bool throughIndex = false;
};

// 64 MB of CSV: some 30 minutes at 2000 frames a second, 50 MB in memory read whole.
inline constexpr std::uint64_t kIndexedFromBytes = std::uint64_t{64} << 20;

// What is shown of a record while its index is made: soFar gets the part
// already indexed, at most once every `every`, on the thread that opens it.
struct PartialRecordWatch {
    std::chrono::milliseconds every{250};
    std::function<void(std::shared_ptr<const RecordSamples> soFar)> soFar;
};

OpenedRecord openRecordForViewing(const std::string& path, const RecordReadOptions& options,
                                  std::uint64_t indexFromBytes = kIndexedFromBytes,
                                  const PartialRecordWatch& partial = {});

}  // namespace tramilo
