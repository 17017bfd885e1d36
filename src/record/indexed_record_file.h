#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/regular_file.h"
#include "record/record_file_reader.h"
#include "record/record_index.h"
#include "record/record_index_builder.h"

namespace tramilo {

// A record file opened through its index, its lines parsed a block at a time
// on demand. The file is read, never mapped: a file cut short while it is
// open makes a read come back short, where a mapping would kill the program
// with SIGBUS.
class IndexedRecordFile {
public:
    struct Opened {
        std::unique_ptr<IndexedRecordFile> file;  // nothing when problem is set
        RecordFileProblem problem;
        bool indexFound = false;  // false: it was made now
    };

    // Takes the index beside the record, or else the one in the cache folder,
    // once checked against it; or else makes it (progress and cancel as for
    // the reader) and keeps it beside the record, or in the cache folder when
    // the record's folder cannot be written, or only for this opening.
    static Opened open(const std::string& path, const RecordReadOptions& options, const IndexBuildWatch& watch = {});
    // The record at `path` through `index` as given, unchecked: the part of
    // it already indexed while the rest is (IndexBuildWatch).
    static Opened withIndex(const std::string& path, RecordIndex index, const RecordReadOptions& options);

    const RecordIndex& index() const { return index_; }
    // The names and units the header gives, the rest from the options.
    const ChannelSettings& channel(int k) const { return k == 1 ? channel1_ : channel2_; }

    // The samples of block b, times as a whole reading gives them. False when
    // its bytes are no longer those the index was made from.
    bool readBlock(std::size_t b, Record& out) const;

private:
    IndexedRecordFile() = default;
    static Opened openFile(const std::string& path, const RecordReadOptions& options,
                           std::unique_ptr<IndexedRecordFile>& r);
    // Reads the header and the first block, which give the channels' names.
    static Opened finish(std::unique_ptr<IndexedRecordFile> r, Opened opened);
    RecordFileResult parse(std::size_t b) const;

    RegularFile file_;
    RecordIndex index_;
    RecordReadOptions conversion_;
    std::string header_;
    ChannelSettings channel1_, channel2_;
};

}  // namespace tramilo
