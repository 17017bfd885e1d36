#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/sample_frame.h"
#include "settings/settings.h"
#include "record/csv_format.h"
#include "record/record.h"
#include "record/record_file_reader.h"

namespace tramilo::csv {

// The derived views of one chart that go into an export, in file order.
struct ViewChoice {
    bool derivative = false;
    bool integral = false;
    bool lowPass = false;
};

// What one chart contributes to an export: its channel's name and unit, and
// its view arrays, read only where the views are ticked.
struct ChartColumns {
    const ChannelSettings* channel = nullptr;
    ViewChoice views;
    std::span<const double> value;
    std::span<const double> derivative;
    std::span<const double> integral;
    std::span<const double> filtered;
};

// The header line of an export with these views, line end included.
std::string recordHeader(const ChartColumns& chart1, const ChartColumns& chart2);

// A whole export: the header, then one line per view point whose time lies
// within [timeMin, timeMax], bounds included. Every span holds at least
// viewTime.size() entries.
std::string writeRecord(std::span<const double> viewTime, const ChartColumns& chart1, const ChartColumns& chart2,
                        double timeMin, double timeMax);

// A loaded file is shown as one capture; a longer file gives its first points.
inline constexpr std::size_t kRecordCapacity = kCaptureSamples;
// The header scanner takes each word into a buffer of this size.
inline constexpr std::size_t kMaxHeaderWord = 31;
// The longest line the import reads: nine columns of the widest "%lf"
// number (a sign, 309 digits, a point and six decimals) fit in it.
inline constexpr std::size_t kMaxImportLineBytes = 4096;
// All of a file the import can use: its header and kRecordCapacity data
// lines at their longest, each with its line end.
inline constexpr std::size_t kMaxImportBytes = (kRecordCapacity + 1) * (kMaxImportLineBytes + 1);

// A record as a file gives it back: its time and both channels, the derived
// columns dropped.
struct LoadedRecord {
    std::wstring name1, unit1, name2, unit2;
    std::vector<double> time, value1, value2;
    // Where channel 2's values stand in each data line, and the index of the last column.
    std::size_t channel2Column = 0;
    std::size_t lastColumn = 0;
};

// A record read from a file, or why there is none.
struct RecordLoad {
    std::optional<LoadedRecord> record;
    // kNone with a record. Lines count from 1 as the file's lines go, a
    // header being allowed to spread over several.
    RecordFileProblem problem;
};

// Reads a record file. Nothing comes back when the header cannot be taken
// apart (kUnknownHeader: no "Temps [s];" at the start, no unit for channel 2,
// no line end; kHeaderWordTooLong: a word longer than kMaxHeaderWord;
// kCrLineEnds), when not one data line is whole (kNoData), when a line is
// longer than kMaxImportLineBytes (kLineTooLong), or when a number read is
// nan or infinite (kNotFinite) or a time is not after the one before it
// (kTimeNotRising): those would leave the window's statistics and views
// without meaning. Otherwise data end at the first place that does not hold
// the number expected there, and the lines before it are kept.
RecordLoad readRecord(std::string_view bytes);

// The same for the file at `path`, which must be a regular file
// (kNotRegularFile otherwise, without waiting on it), of which no more than
// kMaxImportBytes are read; kCannotRead says why it could not be opened.
RecordLoad loadRecordFile(const std::string& path);

// The loaded columns as a record whose channels are `channel1` and `channel2`
// with the file's names and units: a file holds no gain, offset or colour, so
// those stay as the caller had them.
Record toRecord(LoadedRecord loaded, ChannelSettings channel1, ChannelSettings channel2);

}  // namespace tramilo::csv
