#pragma once

#include <span>
#include <string>

#include "settings/settings.h"
#include "record/csv_format.h"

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

}  // namespace tramilo::csv
