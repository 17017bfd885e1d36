#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "settings/settings.h"

namespace tramilo {

// Both channels of an acquisition, converted, with the two channel settings
// they were converted with: what the processing window shows, whatever its
// source (a ring copy, a file) and however long it is. The three columns
// always have the same length; times are seconds from the time origin.
class Record {
public:
    Record() = default;
    // `count` points, all at time 0 with the value 0.
    Record(std::size_t count, ChannelSettings channel1, ChannelSettings channel2);
    // Columns of different lengths are cut to the shortest: a time without its
    // two values is not a point.
    Record(std::vector<double> time, std::vector<double> value1, std::vector<double> value2,
           ChannelSettings channel1, ChannelSettings channel2);

    std::size_t size() const { return time_.size(); }
    bool empty() const { return time_.empty(); }

    // A conversion fills the columns in place; their length is fixed at
    // construction, so a time never loses its two values.
    std::span<double> time() { return time_; }
    std::span<double> value1() { return value1_; }
    std::span<double> value2() { return value2_; }
    std::span<const double> time() const { return time_; }
    std::span<const double> value1() const { return value1_; }
    std::span<const double> value2() const { return value2_; }
    // Channel k = 1 or 2.
    std::span<const double> value(int k) const { return k == 1 ? value1() : value2(); }

    const ChannelSettings& channel1() const { return channel1_; }
    const ChannelSettings& channel2() const { return channel2_; }
    const ChannelSettings& channel(int k) const { return k == 1 ? channel1_ : channel2_; }

    // The points whose times lie within [from, to], bounds included, with the
    // same settings. Times must be ascending, as a converted snapshot and a
    // written file give them.
    Record slice(double from, double to) const;

private:
    std::vector<double> time_, value1_, value2_;
    ChannelSettings channel1_, channel2_;
};

}  // namespace tramilo
