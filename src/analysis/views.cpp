/*
 * Thins a record to points for display and derives curves and values from sampled points. Decimate
 * takes its starting index from alignmentOffset and applies it to both channels; the other
 * functions do not call one another and keep no state. Results go into spans the caller has sized,
 * with no bounds checks here. The derivative, integral and averaging loops read neighbours of y
 * after writing out, so the two must not overlap.
 */
#include "analysis/views.h"

#include <algorithm>
#include <cmath>

#include "protocol/box.h"

namespace tramilo {

std::int32_t alignmentOffset(std::span<const double> captureTime, std::int32_t viewStep)
{
    // Sample numbers that run on without a gap meet a multiple within viewStep tries: numbers 3,
    // 4, 5 with step 4 give offset 1.
    for (std::int32_t i = 0; i < viewStep && i < static_cast<std::int32_t>(captureTime.size()); ++i) {
        // Times in sample periods; rounding absorbs the representation error of the product.
        const auto q = static_cast<std::int32_t>(std::lround(captureTime[i] * kSamplesPerSecond));
        if (q % viewStep == 0) return i;
    }
    return 0;
}

std::int32_t Decimate(std::span<const double> captureTime, std::span<const double> captureValue1,
                      std::span<const double> captureValue2, std::int32_t viewStep, std::span<double> viewTime,
                      std::span<double> viewValue1, std::span<double> viewValue2)
{
    const auto count = static_cast<std::int32_t>(captureTime.size());
    const std::int32_t offset = alignmentOffset(captureTime, viewStep);
    // The samples before the offset are dropped, so the view may be a point shorter than viewCount.
    const std::int32_t n = count > offset ? (count - offset + viewStep - 1) / viewStep : 0;
    // With 10 samples, step 4 and offset 1, n is 3 and samples 1, 5 and 9 are kept; offset 3
    // leaves only 3 and 7.
    for (std::int32_t j = 0; j < n; ++j) {
        const std::size_t k = static_cast<std::size_t>(offset + viewStep * j);
        viewTime[j] = captureTime[k];
        viewValue1[j] = captureValue1[k];
        viewValue2[j] = captureValue2[k];
    }
    return n;
}

void centredDerivative(std::span<const double> t, std::span<const double> y, std::span<double> out)
{
    const std::size_t n = y.size();
    if (n < 2) {
        if (n == 1) out[0] = 0.0;
        return;
    }
    out[0] = (y[1] - y[0]) / (t[1] - t[0]);
    for (std::size_t i = 1; i + 1 < n; ++i) out[i] = (y[i + 1] - y[i - 1]) / (t[i + 1] - t[i - 1]);
    out[n - 1] = (y[n - 1] - y[n - 2]) / (t[n - 1] - t[n - 2]);
}

void trapezoidalIntegral(std::span<const double> t, std::span<const double> y, std::span<double> out)
{
    if (y.empty()) return;
    out[0] = 0.0;
    for (std::size_t i = 1; i < y.size(); ++i) out[i] = (t[i] - t[i - 1]) * ((y[i] + y[i - 1]) * 0.5) + out[i - 1];
}

void lowPass(std::span<const double> y, std::int32_t window, std::int32_t viewStep, std::span<double> out)
{
    const auto n = static_cast<std::int64_t>(y.size());
    // Past this test w is at least 1, so the average below never divides by zero.
    if (window <= viewStep) {
        for (std::int64_t i = 0; i < n; ++i) out[i] = y[i];
        return;
    }
    const std::int64_t w = window / viewStep;
    const std::int64_t h = w / 2;
    for (std::int64_t i = 0; i < n; ++i) {
        // The window is cut at both ends of the record; what is left is summed
        // in ascending order, so every value is the same to the last bit.
        const std::int64_t first = std::max<std::int64_t>(i - h, 0);
        // An even w reaches one point further back than forward: w = 4 averages i - 2 to i + 1, w
        // = 5 averages i - 2 to i + 2.
        const std::int64_t last = std::min<std::int64_t>(i + (w - h) - 1, n - 1);
        double sum = 0.0;
        for (std::int64_t j = first; j <= last; ++j) sum += y[j];
        out[i] = sum / static_cast<double>(last - first + 1);
    }
}

std::uint32_t ShadeColor(std::uint32_t c, bool darker)
{
    // For 0x40 (64), darker gives 32 and lighter 255 - 191 / 2 = 160.
    auto shade = [darker](std::uint32_t v) { return darker ? v / 2 : 255 - (255 - v) / 2; };
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= shade((c >> shift) & 0xFFu) << shift;
    return out;
}

double InterpolateAt(std::span<const double> x, std::span<const double> y, double t)
{
    const std::size_t n = x.size();
    if (n == 0) return 0.0;
    std::size_t lo = 0;
    std::size_t hi = n;
    // Keeps x[lo] <= t unless lo is still 0, and x[hi] > t unless hi is still n.
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (x[mid] <= t)
            lo = mid;
        else
            hi = mid;
    }
    if (hi == n) return y[n - 1];
    // Reached with equal x only when t lies before a doubled first point; dividing would then be
    // by zero.
    if (x[lo] == x[hi]) return y[lo];
    return (y[hi] - y[lo]) * (t - x[lo]) / (x[hi] - x[lo]) + y[lo];
}

}  // namespace tramilo
