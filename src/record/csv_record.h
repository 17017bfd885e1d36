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

// A record as a file gives it back: its time and both channels, the derived
// columns dropped.
struct LoadedRecord {
    std::wstring name1, unit1, name2, unit2;
    std::vector<double> time, value1, value2;
    // Where channel 2's values stand in each data line, and the index of the last column.
    std::size_t channel2Column = 0;
    std::size_t lastColumn = 0;
};

// Reads a record file. Nothing comes back when the header cannot be taken
// apart (no "Temps [s];" at the start, a word longer than kMaxHeaderWord, no
// unit for channel 2, no line end) or when not one data line is whole. Data
// end at the first place that does not hold the number expected there; the
// lines before it are kept.
std::optional<LoadedRecord> readRecord(std::string_view bytes);

// The loaded columns as a record whose channels are `channel1` and `channel2`
// with the file's names and units: a file holds no gain, offset or colour, so
// those stay as the caller had them.
Record toRecord(LoadedRecord loaded, ChannelSettings channel1, ChannelSettings channel2);

}  // namespace tramilo::csv
