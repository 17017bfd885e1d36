#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/box.h"
#include "record/record.h"
#include "record/record_file_problem.h"
#include "settings/settings.h"

namespace tramilo {

// The two kinds of record file the program writes, whatever their length:
// - kCsv: the CSV export ("Temps [s]; name [unit]; name [unit]", then
//   "t; v1; v2" lines), possibly with the columns of derived views, which are
//   checked and dropped;
// - kRaw: tramilo-record --raw ("timeUs;raw1;raw2", then "stamp;raw1;raw2"
//   lines), the box's own 32-bit stamps and readings.
enum class RecordFileForm { kUnknown, kCsv, kRaw };

struct RecordFileResult {
    RecordFileForm form = RecordFileForm::kUnknown;
    // The whole record when problem is kNone, otherwise empty.
    Record record;
    RecordFileProblem problem;
    // The file ends inside a line (a recording cut short, a copy that stopped):
    // the record holds every whole line before it, and cutLine says which line
    // was left out.
    bool cut = false;
    std::size_t cutLine = 0;
    // In the import mode only: the data end early, at a place that does not
    // hold what the header promises. The record holds the lines before it,
    // and `stop` says where and what, as a refusal in the viewer mode would.
    RecordFileProblem stop;
    // How the header lays the lines out: their number of columns, and where
    // channel 2 stands among them (from 0). Set with a header that was read.
    std::size_t columns = 0;
    std::size_t channel2Column = 0;

    bool ok() const { return problem.kind == RecordFileProblem::Kind::kNone; }
    // The record is not all the file held: cut, or stopped at a fault.
    bool endedEarly() const { return cut || stop.kind != RecordFileProblem::Kind::kNone; }
};

// How strict the reading is.
// - kViewer: every line is checked; any fault refuses the whole file.
// - kImport: the processing window's "Load CSV", which takes back what "Save
//   CSV" writes and what a spreadsheet makes of it: CSV only; a header of
//   words separated by any white space, each at most kMaxHeaderWord bytes long,
//   which may spread over several lines; data as numbers each after any white
//   space, line ends included, and each but the last of a line followed
//   directly by ';'. At most kImportCapacity lines are read, from no more than
//   kMaxImportBytes of the file. Data end at the first place that does not
//   hold the number expected: the lines before it are kept, and the result
//   says where (stop, or cut when the file ends inside a line). Refused as in
//   the viewer mode: nan and inf, a time not after the one before it, a line
//   beyond kMaxImportLineBytes, CR-only line ends, a file without one whole
//   data line.
enum class RecordReadMode { kViewer, kImport };

// The processing window shows a capture: a loaded file gives as many points.
inline constexpr std::size_t kImportCapacity = kCaptureSamples;
// The import's header words are at most this long, as the files it takes
// back were always written for a reader with buffers of this size.
inline constexpr std::size_t kMaxHeaderWord = 31;
// The longest line the import reads: nine columns of the widest "%lf"
// number (a sign, 309 digits, a point and six decimals) fit in it.
inline constexpr std::size_t kMaxImportLineBytes = 4096;
// All of a file the import can use: its header and kImportCapacity data
// lines at their longest, each with its line end.
inline constexpr std::size_t kMaxImportBytes = (kImportCapacity + 1) * (kMaxImportLineBytes + 1);

struct RecordReadOptions {
    RecordReadMode mode = RecordReadMode::kViewer;
    // A raw file is converted with these, value = (raw - offset) x gain. A CSV
    // file brings its names and units; the rest (gain, offset, axis range,
    // colour) comes from here all the same, as the processing window's import does.
    ChannelSettings channel1;
    ChannelSettings channel2;
    // How far the reading has got, from 0 to 1, called now and then on the
    // thread that called the reader.
    std::function<void(double fraction)> progress;
    // Set by anyone, at any time: the reader stops soon after with kCancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Threads that parse side by side, each its own piece of the lines; 0
    // takes one per processor, fewer for a file of a few megabytes.
    unsigned threads = 0;
    // Bytes each thread reads at a time; 0 takes kReadChunkBytes. Whatever
    // it is, a line may straddle two chunks, and lines up to kMaxLineBytes
    // long are read.
    std::size_t chunkBytes = 0;
};

// The options of "Load CSV" into a window whose channels are `channel1` and
// `channel2`: the file brings their names and units, they keep the rest.
RecordReadOptions importOptions(const ChannelSettings& channel1, const ChannelSettings& channel2);

// What a thread reads of the file at a time: its memory, whatever the file's length.
inline constexpr std::size_t kReadChunkBytes = 1u << 20;
// No line of a record comes near this (nine columns of the widest number
// take 3 kB); a longer one is refused rather than held.
inline constexpr std::size_t kMaxLineBytes = 64u << 10;

// Reads a whole record file held in memory. The lines are split into as many
// pieces as there are threads, each read a chunk at a time and parsed on its
// own into the final columns; every number is kept exactly as std::from_chars
// reads it. Line ends are CR LF or LF; blanks around fields are allowed; blank
// lines at the very end are ignored. Times must rise from line to line: a
// time that stands still has no duration, and the derivative and the
// spectrum divide by it. A raw file's stamps are unwrapped forwards
// (BoxClock::Steps::Forward) and start at t = 0.
RecordFileResult readRecordText(std::string_view bytes, const RecordReadOptions& options);

// The same, for the file at `path`, which must be a regular file. It is read
// a chunk at a time, never held whole, and as long as it was when opened: a
// recording still being written opens as far as it had got. A file that
// shrinks under the reader (truncated, replaced in place) gives kFileChanged.
RecordFileResult readRecordFile(const std::string& path, const RecordReadOptions& options);

}  // namespace tramilo
