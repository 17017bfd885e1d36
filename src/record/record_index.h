#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_file_reader.h"

namespace tramilo {

// The minimum, maximum, sum and sum of squares of one block of samples of
// one channel.
struct IndexBlock {
    double min, max, sum, sumOfSquares;
};

// What a viewer needs to draw and measure a record without parsing it: per
// block of kBlockSamples lines, where the block starts in the file, the times
// of its first and last lines and the sums of each channel. A CSV line takes
// some 30 to 40 bytes, a block's entry 88: the index is about 1 % of its record.
//
// Which file, and which state of it, an index was made from, as the system
// tells it (fstat). A text editor's correction in the middle of a record keeps
// its size and its ends: its modification time moves (to the nanosecond); a
// file saved as a new one and renamed over the old has another inode, even if
// a copy put its old time back; an edit whose time was then set back still
// moves the change time, which no one can set. All zero: not known, and an
// index without it is never believed.
struct RecordFileStamp {
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool known() const { return *this != RecordFileStamp{}; }
    bool operator==(const RecordFileStamp&) const = default;
};

// The stamp of the file open on `fd`; false (and nothing known) when it cannot be had.
bool stampOfRecord(int fd, RecordFileStamp& out);

// An index says which bytes it was made from: the record's size, a checksum
// of its head and of its tail, and the file's stamp. A record appended to,
// cut, edited or replaced no longer matches, and its index is then made again
// rather than believed.
struct RecordIndex {
    // 16 x 16: a block is a second-level block of an EnvelopePyramid, summed in
    // the same order, so a span's statistics come out to the last bit the same
    // from an index as from the whole record.
    static constexpr std::uint32_t kBlockSamples = 256;
    // What the checksums cover at each end of the record.
    static constexpr std::size_t kEndBytes = 4096;

    RecordFileForm form = RecordFileForm::kUnknown;
    // A raw record's values depend on the conversion; an index made with
    // another one does not describe what the viewer would show.
    std::array<double, 2> gain{1.0, 1.0};
    std::array<double, 2> offset{0.0, 0.0};

    std::uint64_t recordBytes = 0;  // the size of the record it was made from
    std::uint64_t headChecksum = 0;
    std::uint64_t tailChecksum = 0;
    // The record as it was when its bytes were read (or written, by the recorder).
    RecordFileStamp stamp;
    std::uint64_t dataBegin = 0;    // the first data line's first byte
    std::uint64_t dataEnd = 0;      // just after the last line indexed
    std::uint64_t samples = 0;
    // The record ends inside this line (0: it does not), which is left out.
    std::uint64_t cutLine = 0;

    std::vector<std::uint64_t> blockOffset;
    std::vector<double> blockFirstTime;
    std::vector<double> blockLastTime;
    std::array<std::vector<IndexBlock>, 2> channel;

    std::size_t blocks() const { return blockOffset.size(); }
    // Where block b's lines end in the file.
    std::uint64_t blockEnd(std::size_t b) const { return b + 1 < blocks() ? blockOffset[b + 1] : dataEnd; }
};

// The checksum an index keeps of bytes at either end of its record (FNV-1a, 64 bits).
std::uint64_t recordChecksum(std::string_view bytes);

// Where a record's index goes: beside it, named after it.
std::string indexPathBeside(const std::string& recordPath);
// Where it goes when the record's folder cannot be written: the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache), named after the record's full path.
std::string indexPathInCache(const std::string& recordPath);

// The index as a file holds it: a fixed header, the arrays, and a checksum of
// all of it, little-endian as the machines we run on.
std::string serializeIndex(const RecordIndex& index);

// Writes the index to a file of its own beside `path` and renames it into
// place: a reader never sees half an index. Empty on success, otherwise what
// went wrong, naming the file.
std::string saveIndex(const RecordIndex& index, const std::string& path);

// Why an index was not taken.
enum class IndexRefusal {
    kNone,
    kMissing,         // no such file
    kNotRegularFile,  // a FIFO, a device, a folder: never opened
    kCannotRead,
    kTruncated,       // shorter than its own header says
    kForeign,         // not an index of this program, or of another version
    kDamaged,         // its checksum or its contents do not hold together
    kStale,           // made from other bytes than the record's, or another conversion
};

struct LoadedIndex {
    RecordIndex index;
    IndexRefusal refusal = IndexRefusal::kNone;

    bool ok() const { return refusal == IndexRefusal::kNone; }
};

// Reads the index at `indexPath` and checks it against the record open on
// `recordFd`, of `recordBytes` bytes (its stamp, its ends), and against the
// conversion of a raw record. An index of an older form is foreign: made
// again, never believed. Whatever the index file holds, no more is allocated than a record of
// that size could need.
LoadedIndex loadIndex(const std::string& indexPath, int recordFd, std::uint64_t recordBytes,
                      const RecordReadOptions& conversion);

// The checksums of the two ends of the record open on `fd`, as `bytes` long.
bool recordEndChecksums(int fd, std::uint64_t bytes, std::uint64_t& head, std::uint64_t& tail);

}  // namespace tramilo
