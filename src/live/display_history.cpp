/*
 * Keeps the points in parallel arrays used as one circle: append() writes slot next_ and moves it
 * on modulo capacity_, so a full circle loses its oldest point. resize() changes that modulus,
 * first moving the newest points to the front when next_ no longer fits.
 */
#include "live/display_history.h"

#include <algorithm>

namespace tramilo {

void DisplayHistory::reset(int capacity)
{
    next_ = 0;
    pointCount_ = 0;
    // At least 1, or the modulo in append() would divide by zero.
    capacity_ = std::clamp(capacity, 1, kMaxPoints);
}

void DisplayHistory::append(double t, double y1, double y2) { append(t, y1, y2, {y1, y1, y2, y2}); }

void DisplayHistory::append(double t, double y1, double y2, const ValueBand& band)
{
    min1_[next_] = band.min1;
    max1_[next_] = band.max1;
    min2_[next_] = band.min2;
    max2_[next_] = band.max2;
    times_[next_] = t;
    values1_[next_] = y1;
    values2_[next_] = y2;
    next_ = (next_ + 1) % capacity_;
    pointCount_ = std::min(pointCount_ + 1, capacity_);
}

void DisplayHistory::move(int from, int to, int count)
{
    std::copy_n(times_.begin() + from, count, times_.begin() + to);
    std::copy_n(values1_.begin() + from, count, values1_.begin() + to);
    std::copy_n(values2_.begin() + from, count, values2_.begin() + to);
    for (auto* band : {&min1_, &max1_, &min2_, &max2_}) std::copy_n(band->begin() + from, count, band->begin() + to);
}

void DisplayHistory::resize(int capacity)
{
    capacity_ = std::clamp(capacity, 1, kMaxPoints);
    if (next_ >= capacity_) {
        const int d = next_ - capacity_;
        if (d <= capacity_) {
            // From next_ = 130 to a capacity of 80, slots 80..129 go to 0..49; slots 50..79 stay
            // and hold the oldest points, so next_ = 50.
            move(capacity_, 0, d);
            next_ = d;
        } else {
            // From next_ = 200 to 80, only slots 120..199 are kept, and the circle starts again at
            // 0.
            move(d, 0, capacity_);
            next_ = 0;
        }
        pointCount_ = capacity_;
    } else {
        pointCount_ = next_;
    }
}

}  // namespace tramilo
