/*
 * Keeps the three columns of a record at one length, whether they are made, taken over or cut by
 * time.
 */
#include "record/record.h"

#include <algorithm>
#include <utility>

namespace tramilo {

Record::Record(std::size_t count, ChannelSettings channel1, ChannelSettings channel2)
    : time_(count), value1_(count), value2_(count), channel1_(std::move(channel1)), channel2_(std::move(channel2))
{
}

Record::Record(std::vector<double> time, std::vector<double> value1, std::vector<double> value2,
               ChannelSettings channel1, ChannelSettings channel2)
    : time_(std::move(time)), value1_(std::move(value1)), value2_(std::move(value2)),
      channel1_(std::move(channel1)), channel2_(std::move(channel2))
{
    // The arguments have been moved from, so the lengths are read from the members.
    const std::size_t n = std::min({time_.size(), value1_.size(), value2_.size()});
    time_.resize(n);
    value1_.resize(n);
    value2_.resize(n);
}

Record Record::slice(double from, double to) const
{
    // Both ends are binary searches: with times 0, 1, 2, 3, slice(1, 2) takes indexes 1 up to but
    // not including 3. The second search starts at first, so from > to gives an empty record.
    const auto first = std::lower_bound(time_.begin(), time_.end(), from);
    const auto last = std::upper_bound(first, time_.end(), to);
    const auto begin = first - time_.begin();
    const auto end = last - time_.begin();
    return Record(std::vector<double>(first, last),
                  std::vector<double>(value1_.begin() + begin, value1_.begin() + end),
                  std::vector<double>(value2_.begin() + begin, value2_.begin() + end), channel1_, channel2_);
}

}  // namespace tramilo
