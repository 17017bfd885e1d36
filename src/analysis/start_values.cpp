#include "analysis/start_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

namespace tramilo {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Start values need the shape, not every sample: this many, taken evenly.
constexpr std::size_t kLookedAt = 4096;

struct Samples {
    std::vector<double> t, y;
};

Samples thin(std::span<const double> t, std::span<const double> y)
{
    Samples s;
    const std::size_t n = std::min(t.size(), y.size());
    const std::size_t m = std::min(n, kLookedAt);
    s.t.resize(m);
    s.y.resize(m);
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t i = m > 1 ? j * (n - 1) / (m - 1) : 0;
        s.t[j] = t[i];
        s.y[j] = y[i];
    }
    return s;
}

// Least squares over a few columns by the normal equations, solved with
// pivoting: start values are rough anyway, and the columns here are few and
// of similar size. Returns false when they are dependent.
template <std::size_t P>
bool leastSquares(std::size_t n, const auto& column, std::span<const double> y, std::array<double, P>& out,
                  double* rss = nullptr)
{
    std::array<std::array<double, P + 1>, P> a{};
    std::array<double, P> row{};
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < P; ++k) row[k] = column(k, i);
        for (std::size_t j = 0; j < P; ++j) {
            for (std::size_t k = 0; k < P; ++k) a[j][k] += row[j] * row[k];
            a[j][P] += row[j] * y[i];
        }
    }
    for (std::size_t c = 0; c < P; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < P; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        if (!(std::fabs(a[c][c]) > 1e-300)) return false;
        for (std::size_t r = 0; r < P; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k <= P; ++k) a[r][k] -= f * a[c][k];
        }
    }
    for (std::size_t c = 0; c < P; ++c) out[c] = a[c][P] / a[c][c];
    if (rss) {
        double s = 0;
        for (std::size_t i = 0; i < n; ++i) {
            double v = y[i];
            for (std::size_t k = 0; k < P; ++k) v -= out[k] * column(k, i);
            s += v * v;
        }
        *rss = s;
    }
    return std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); });
}

double mean(std::span<const double> v)
{
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// The frequency of the highest peak of the spectrum of y, its samples taken
// as evenly spaced over their time span (a record's are), by a transform
// padded four times for a finer grid.
double spectrumPeak(const Samples& s)
{
    const std::size_t m = s.t.size();
    const double dt = (s.t.back() - s.t.front()) / static_cast<double>(m - 1);
    std::size_t n = 1;
    while (n < 4 * m) n <<= 1;
    std::vector<std::complex<double>> x(n);
    const double mu = mean(s.y);
    for (std::size_t i = 0; i < m; ++i) x[i] = s.y[i] - mu;
    // Iterative radix-2 transform: small, and free of any planner's state.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -kTwoPi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                wk *= w;
            }
        }
    }
    // Past the lobe of 0 Hz, which the mean's removal leaves a little of.
    std::size_t best = 2;
    for (std::size_t k = 2; k <= n / 2; ++k)
        if (std::norm(x[k]) > std::norm(x[best])) best = k;
    return static_cast<double>(best) / (static_cast<double>(n) * dt);
}

// A sine's amplitude, phase and offset at frequency f, and how far it misses.
struct SineFit {
    double a = 0, phi = 0, b = 0, rss = 0;
    bool ok = false;
};

SineFit sineAt(const Samples& s, double f, double tau = 0)
{
    SineFit r;
    std::array<double, 3> c{};
    auto column = [&](std::size_t k, std::size_t i) {
        const double e = tau != 0 ? std::exp(-s.t[i] / tau) : 1.0;
        const double th = kTwoPi * f * s.t[i];
        return k == 0 ? e * std::sin(th) : k == 1 ? e * std::cos(th) : 1.0;
    };
    r.ok = leastSquares<3>(s.t.size(), column, s.y, c, &r.rss);
    r.a = std::hypot(c[0], c[1]);
    r.phi = std::atan2(c[1], c[0]);
    r.b = c[2];
    return r;
}

// The spectrum's peak, then the frequency whose sine leaves the least
// residual within a bin of it (golden section).
double sineFrequency(const Samples& s)
{
    const double f0 = spectrumPeak(s);
    const double bin = 1.0 / (s.t.back() - s.t.front());
    double lo = std::max(f0 - 0.75 * bin, 0.25 * f0), hi = f0 + 0.75 * bin;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double r1 = sineAt(s, x1).rss, r2 = sineAt(s, x2).rss;
    // A thousandth of a bin is far closer than the fit needs to start.
    for (int k = 0; k < 16; ++k) {
        if (r1 < r2) {
            hi = x2, x2 = x1, r2 = r1;
            x1 = hi - g * (hi - lo);
            r1 = sineAt(s, x1).rss;
        } else {
            lo = x1, x1 = x2, r1 = r2;
            x2 = lo + g * (hi - lo);
            r2 = sineAt(s, x2).rss;
        }
    }
    return 0.5 * (lo + hi);
}

StartValues exponential(const Samples& s)
{
    const std::size_t m = s.t.size();
    std::vector<double> integral(m, 0.0);
    for (std::size_t i = 1; i < m; ++i)
        integral[i] = integral[i - 1] + 0.5 * (s.y[i] + s.y[i - 1]) * (s.t[i] - s.t[i - 1]);
    const double span = s.t.back() - s.t.front();
    std::array<double, 3> c{};
    auto column = [&](std::size_t k, std::size_t i) {
        return k == 0 ? 1.0 : k == 1 ? integral[i] : s.t[i] - s.t.front();
    };
    double tau = span / 3.0;
    if (leastSquares<3>(m, column, s.y, c) && c[1] != 0.0 && std::fabs(-1.0 / c[1]) < 1e3 * span) tau = -1.0 / c[1];
    std::array<double, 2> ab{};
    auto column2 = [&](std::size_t k, std::size_t i) { return k == 0 ? std::exp(-s.t[i] / tau) : 1.0; };
    if (!leastSquares<2>(m, column2, s.y, ab)) ab = {s.y.front() - s.y.back(), s.y.back()};
    return {{ab[0], tau, ab[1]}, {}};
}

StartValues firstOrder(const Samples& s)
{
    const std::size_t m = s.t.size();
    const std::size_t edge = std::max<std::size_t>(3, m / 20);
    const double before = mean(std::span(s.y).first(std::min(edge, m)));
    const double after = mean(std::span(s.y).last(std::min(edge, m)));
    const double rise = after - before;
    const double span = s.t.back() - s.t.front();
    StartValues v{{rise, span / 5.0, s.t.front(), before}, {false, false, false, false}};
    if (rise == 0.0) return v;

    // A moving mean over a hundredth of the span, so that noise does not cross early.
    const std::size_t w = std::max<std::size_t>(1, m / 100);
    std::vector<double> smooth(m);
    double sum = 0;
    for (std::size_t i = 0; i < m; ++i) {
        sum += s.y[i];
        if (i >= w) sum -= s.y[i - w];
        smooth[i] = sum / static_cast<double>(std::min(i + 1, w));
    }
    // Where the curve rises fastest: just after the step for a first-order
    // response. Within the first smoothing widths, the step came before the
    // span, and only the tail of the curve is seen.
    std::size_t steepest = w;
    double steepestSlope = -1;
    for (std::size_t i = w; i < m; ++i) {
        const double dt = s.t[i] - s.t[i - w];
        const double slope = dt > 0 ? (smooth[i] - smooth[i - w]) / dt / rise : 0;
        if (slope > steepestSlope) {
            steepestSlope = slope;
            steepest = i;
        }
    }
    if (steepest <= 3 * w) {
        // The tail as an exponential, y = a·exp(−t/τ) + c, held from the span's start.
        const StartValues tail = exponential(s);
        const double tau = tail.values[1], c = tail.values[2];
        const double atStart = tail.values[0] * std::exp(-s.t.front() / tau) + c;
        return {{c - atStart, tau, s.t.front(), atStart}, {false, false, true, false}};
    }

    auto crossing = [&](double fraction, std::size_t from) -> std::pair<double, std::size_t> {
        for (std::size_t i = std::max<std::size_t>(from, 1); i < m; ++i) {
            const double a = (smooth[i - 1] - before) / rise, b = (smooth[i] - before) / rise;
            if (b >= fraction) {
                const double x = b != a ? (fraction - a) / (b - a) : 1.0;
                // The moving mean lags by half its width.
                const double lag = 0.5 * (s.t[std::min(i, w - 1)] - s.t[0]);
                return {s.t[i - 1] + std::clamp(x, 0.0, 1.0) * (s.t[i] - s.t[i - 1]) - lag, i};
            }
        }
        return {s.t.back(), m};
    };
    const auto [t20, i20] = crossing(0.2, 1);
    const auto [t80, i80] = crossing(0.8, i20);
    if (i80 >= m || t80 <= t20) return v;
    const double tau = (t80 - t20) / std::log(4.0);
    v.values[1] = tau;
    v.values[2] = std::max(t20 - tau * std::log(1.0 / 0.8), s.t.front());
    return v;
}

StartValues dampedSine(const Samples& s)
{
    const double f = sineFrequency(s);
    const double span = s.t.back() - s.t.front();
    const double period = 1.0 / f;
    double tau = 5.0 * span;
    // The amplitude period after period: its logarithm falls by 1/τ a second.
    const double mid = mean(s.y);
    std::vector<double> times, logs;
    std::size_t i = 0;
    while (i < s.t.size()) {
        const double end = s.t[i] + period;
        double sq = 0;
        std::size_t count = 0;
        const double start = s.t[i];
        for (; i < s.t.size() && s.t[i] < end; ++i, ++count) sq += (s.y[i] - mid) * (s.y[i] - mid);
        if (count >= 4 && s.t[i - 1] - start > 0.9 * period * (1.0 - 1.0 / static_cast<double>(count))) {
            times.push_back(start + 0.5 * period);
            logs.push_back(0.5 * std::log(2.0 * sq / static_cast<double>(count) + 1e-300));
        }
    }
    if (times.size() >= 2) {
        std::array<double, 2> c{};
        auto column = [&](std::size_t k, std::size_t j) { return k == 0 ? 1.0 : times[j]; };
        if (leastSquares<2>(times.size(), column, logs, c) && c[1] < -1e-12 / span) tau = -1.0 / c[1];
    }
    const SineFit sf = sineAt(s, f, tau);
    return {{sf.a, tau, f, sf.phi, sf.b}, {}};
}

}  // namespace

StartValues estimateStartValues(const FitModel& model, std::span<const double> t, std::span<const double> y)
{
    const std::size_t p = model.parameterCount();
    StartValues fallback{std::vector<double>(p, model.isFormula() ? 1.0 : 0.0), std::vector<bool>(p, false)};
    const std::size_t n = std::min(t.size(), y.size());
    if (n < 4 || !(t[n - 1] > t[0]) || model.isLinear() || model.isFormula()) return fallback;

    const Samples s = thin(t.first(n), y.first(n));
    StartValues v;
    switch (model.choice().kind) {
    case ModelKind::kExponential:
        v = exponential(s);
        break;
    case ModelKind::kFirstOrder:
        v = firstOrder(s);
        break;
    case ModelKind::kSine: {
        const double f = sineFrequency(s);
        const SineFit sf = sineAt(s, f);
        v.values = {sf.a, f, sf.phi, sf.b};
        break;
    }
    case ModelKind::kDampedSine:
        v = dampedSine(s);
        break;
    default:
        return fallback;
    }
    if (v.suggestFixed.size() != p) v.suggestFixed.assign(p, false);
    if (v.values.size() != p || !std::all_of(v.values.begin(), v.values.end(), [](double x) { return std::isfinite(x); }))
        return fallback;
    return v;
}

}  // namespace tramilo
