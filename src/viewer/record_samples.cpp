#include "viewer/record_samples.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace tramilo {

std::shared_ptr<ViewedRecord> loadViewedRecord(const std::string& path, const RecordReadOptions& options)
{
    auto data = std::make_shared<ViewedRecord>();
    data->file = readRecordFile(path, options);
    if (!data->file.ok()) return data;
    // The two channels are independent: one pyramid on a thread of its own.
    std::thread second([&data] { data->pyramid2 = EnvelopePyramid(data->file.record.value2()); });
    data->pyramid1 = EnvelopePyramid(data->file.record.value1());
    second.join();
    return data;
}

std::shared_ptr<ViewedRecord> viewedRecordOf(Record record)
{
    auto data = std::make_shared<ViewedRecord>();
    data->file.record = std::move(record);
    data->pyramid1 = EnvelopePyramid(data->file.record.value1());
    data->pyramid2 = EnvelopePyramid(data->file.record.value2());
    return data;
}

// The columns' edges march forwards through an hour of times, 57 MB that a
// binary search would cross with a cache miss at each of its 23 steps, for
// every column. The guess from the mean step between here and the end is
// exact for evenly spaced samples; from it the search gallops, so an uneven
// record costs a few steps more, no more.
std::size_t ViewedRecord::lowerBound(double t, std::size_t from, std::size_t to) const
{
    const std::span<const double> time = record().time();
    to = std::min(to, time.size());
    if (from >= to || time[from] >= t) return from;
    if (time[to - 1] < t) return to;
    // time[from] < t <= time[to - 1]: the edge lies in (from, to - 1].
    const double share = (t - time[from]) / (time[to - 1] - time[from]);
    std::size_t guess = from + 1 + static_cast<std::size_t>(share * static_cast<double>(to - 1 - from));
    guess = std::min(guess, to - 1);
    std::size_t lo, hi;  // time[lo] < t <= time[hi]
    if (time[guess] >= t) {
        hi = guess;
        std::size_t step = 1;
        lo = guess - 1;
        while (lo > from && time[lo] >= t) {
            hi = lo;
            lo = lo > from + step ? lo - step : from;
            step *= 2;
        }
    } else {
        lo = guess;
        std::size_t step = 1;
        hi = guess + 1;
        while (time[hi] < t) {
            lo = hi;
            hi = std::min(hi + step, to - 1);
            step *= 2;
        }
    }
    return static_cast<std::size_t>(std::lower_bound(time.begin() + lo + 1, time.begin() + hi, t) - time.begin());
}

Record ViewedRecord::slice(std::size_t first, std::size_t last) const
{
    last = std::min(last, size());
    first = std::min(first, last);
    auto column = [first, last](std::span<const double> c) {
        return std::vector<double>(c.begin() + static_cast<std::ptrdiff_t>(first),
                                   c.begin() + static_cast<std::ptrdiff_t>(last));
    };
    const Record& r = record();
    return Record(column(r.time()), column(r.value1()), column(r.value2()), r.channel1(), r.channel2());
}

}  // namespace tramilo
