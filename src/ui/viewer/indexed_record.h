#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/regular_file.h"
#include "record/record_index.h"
#include "ui/viewer/record_samples.h"

namespace tramilo {

// A record read through its index: the pyramids come from the index, and the
// samples themselves are parsed from the file a block at a time, only when a
// picture or a measure needs them (the edges of the pixel columns and of the
// cursors' span, a zoom to single samples, "Traiter", an export). The most
// recent blocks are kept, a bounded number of them: memory stays that of the
// index, about 1 % of the file, whatever the record's length.
//
// The file is read, never mapped: a file cut short while it is shown makes a
// read come back short, where a mapping would kill the program. The blocks
// then read as NaN and fileChanged() says so.
class IndexedRecord : public RecordSamples {
public:
    // Blocks parsed and kept: 12 MB of samples.
    static constexpr std::size_t kKeptBlocks = 2048;

    // Takes the record open in `file` and its index, checked against it.
    // Nothing, and `problem` set, when its first block cannot be read.
    static std::shared_ptr<IndexedRecord> open(RegularFile file, RecordIndex index,
                                               const RecordReadOptions& conversion, RecordFileProblem& problem);

    std::size_t size() const override { return static_cast<std::size_t>(index_.samples); }
    const ChannelSettings& channel(int k) const override { return k == 1 ? channel1_ : channel2_; }
    const EnvelopePyramid& pyramid(int k) const override { return k == 1 ? pyramid1_ : pyramid2_; }
    double time(std::size_t i) const override;
    double value(int k, std::size_t i) const override;
    std::size_t lowerBound(double t, std::size_t from, std::size_t to) const override;
    Record slice(std::size_t first, std::size_t last) const override;
    bool fileChanged() const override { return changed_; }

    // The line the record ends inside, 0 when it does not.
    std::size_t cutLine() const { return static_cast<std::size_t>(index_.cutLine); }

private:
    struct Block {
        std::vector<double> time, value1, value2;
    };
    IndexedRecord() = default;
    const Block& block(std::size_t b) const;
    Block parse(std::size_t b) const;

    RegularFile file_;
    RecordIndex index_;
    RecordReadOptions conversion_;
    std::string header_;
    ChannelSettings channel1_, channel2_;
    EnvelopePyramid pyramid1_, pyramid2_;

    // Most recently used first.
    mutable std::list<std::pair<std::size_t, Block>> kept_;
    mutable std::unordered_map<std::size_t, std::list<std::pair<std::size_t, Block>>::iterator> where_;
    mutable bool changed_ = false;
};

// The viewer's way into a record file: read whole below `indexFromBytes`, as
// it always was; from that size on, through its index, found beside it or in
// the cache folder and checked, or else made now (progress and cancel as for
// the reader) and kept beside it, or in the cache folder when its folder
// cannot be written.
struct OpenedRecord {
    std::shared_ptr<const RecordSamples> samples;  // nothing when problem is set
    RecordFileProblem problem;
    std::size_t cutLine = 0;  // the record ends inside this line, left out; 0 when it does not
    bool throughIndex = false;
};

// 64 MB of CSV: some 30 minutes at 2000 frames a second, 50 MB in memory read whole.
inline constexpr std::uint64_t kIndexedFromBytes = std::uint64_t{64} << 20;

OpenedRecord openRecordForViewing(const std::string& path, const RecordReadOptions& options,
                                  std::uint64_t indexFromBytes = kIndexedFromBytes);

}  // namespace tramilo
