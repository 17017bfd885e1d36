#include "analysis/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tramilo {

void windowCoefficients(SpectrumWindow window, std::span<double> out)
{
    const std::size_t n = out.size();
    // Cosine sums a0 - a1 cos x + a2 cos 2x - a3 cos 3x over one period.
    double a[4] = {1.0, 0.0, 0.0, 0.0};
    switch (window) {
    case SpectrumWindow::kRectangular:
        break;
    case SpectrumWindow::kHann:
        a[0] = 0.5;
        a[1] = 0.5;
        break;
    case SpectrumWindow::kHamming:
        a[0] = 0.54;
        a[1] = 0.46;
        break;
    case SpectrumWindow::kBlackmanHarris:
        a[0] = 0.35875;
        a[1] = 0.48829;
        a[2] = 0.14128;
        a[3] = 0.01168;
        break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        out[i] = a[0] - a[1] * std::cos(x) + a[2] * std::cos(2.0 * x) - a[3] * std::cos(3.0 * x);
    }
}

namespace {

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

}  // namespace

struct amplitudeSpectrum::Plan {
    explicit Plan(std::size_t size)
        : n(size),
          in(static_cast<double*>(fftw_malloc(sizeof(double) * size))),
          out(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (size / 2 + 1)))),
          coefficients(size)
    {
        // FFTW_ESTIMATE plans without running trial transforms: a few microseconds,
        // and the buffers are left alone.
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE);
    }
    ~Plan() { fftw_destroy_plan(plan); }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    void useWindow(SpectrumWindow w)
    {
        if (window == w) return;
        windowCoefficients(w, coefficients);
        double s = 0.0;
        for (double c : coefficients) s += c;
        sum = s;
        window = w;
    }

    std::size_t n;
    std::unique_ptr<double, FftwFree> in;
    std::unique_ptr<fftw_complex, FftwFree> out;
    fftw_plan plan = nullptr;
    std::vector<double> coefficients;
    std::optional<SpectrumWindow> window;
    double sum = 0.0;
};

amplitudeSpectrum::amplitudeSpectrum() = default;
amplitudeSpectrum::~amplitudeSpectrum() = default;

amplitudeSpectrum::Plan& amplitudeSpectrum::planFor(std::size_t n)
{
    auto it = plans_.find(n);
    if (it == plans_.end()) it = plans_.emplace(n, std::make_unique<Plan>(n)).first;
    return *it->second;
}

std::span<const double> amplitudeSpectrum::compute(std::span<const double> y, SpectrumWindow window)
{
    const std::size_t n = y.size();
    if (n == 0) return {};
    Plan& p = planFor(n);
    p.useWindow(window);
    double* in = p.in.get();
    for (std::size_t i = 0; i < n; ++i) in[i] = y[i] * p.coefficients[i];
    fftw_execute(p.plan);

    const std::size_t bins = n / 2 + 1;
    amplitude_.resize(bins);
    const fftw_complex* out = p.out.get();
    // Each bin between 0 and half the sampling rate stands for itself and its
    // mirror image at the negative frequency, hence twice; those two do not.
    const double scale = 1.0 / p.sum;
    for (std::size_t k = 0; k < bins; ++k) {
        const bool alone = k == 0 || (n % 2 == 0 && k == n / 2);
        amplitude_[k] = std::hypot(out[k][0], out[k][1]) * scale * (alone ? 1.0 : 2.0);
    }
    return amplitude_;
}

void toDecibels(std::span<const double> amplitude, std::span<double> out)
{
    double largest = 0.0;
    for (double a : amplitude) largest = std::max(largest, a);
    const double floor = std::max(largest * 1e-10, std::pow(10.0, kDecibelFloor / 20.0));
    for (std::size_t k = 0; k < amplitude.size(); ++k)
        out[k] = std::max(20.0 * std::log10(std::max(amplitude[k], floor)), kDecibelFloor);
}

std::optional<double> peakFrequency(std::span<const double> amplitude, std::size_t n, double sampleRate,
                                    SpectrumWindow window)
{
    const std::size_t bins = amplitude.size();
    const std::size_t lobe = window == SpectrumWindow::kRectangular      ? 1
                             : window == SpectrumWindow::kBlackmanHarris ? 4
                                                                         : 2;
    std::optional<std::size_t> peak;
    for (std::size_t k = lobe; k < bins; ++k) {
        const bool rises = amplitude[k] > amplitude[k - 1];
        const bool holds = k + 1 == bins || amplitude[k] >= amplitude[k + 1];
        if (rises && holds && (!peak || amplitude[k] > amplitude[*peak])) peak = k;
    }
    // What rises 200 dB under the largest bin is the transform's rounding, not a signal.
    double largest = 0.0;
    for (double a : amplitude) largest = std::max(largest, a);
    if (!peak || amplitude[*peak] <= largest * 1e-10) return std::nullopt;
    const std::size_t k = *peak;
    double offset = 0.0;
    if (k + 1 < bins && window == SpectrumWindow::kRectangular) {
        // Without a window the main lobe is a sinc, whose two highest bins
        // stand in the ratio d : 1 - d to the tone's distance d from the peak
        // bin: exact for a lone tone, where a parabola errs by up to a sixth of a bin.
        const bool right = amplitude[k + 1] >= amplitude[k - 1];
        const double side = right ? amplitude[k + 1] : amplitude[k - 1];
        const double d = side / (amplitude[k] + side);
        offset = right ? d : -d;
    } else if (k + 1 < bins) {
        // A neighbour of exactly zero (a bin-centred sine) has no logarithm.
        const double tiny = std::max(amplitude[k] * 1e-15, std::numeric_limits<double>::min());
        const double left = std::log(std::max(amplitude[k - 1], tiny));
        const double centre = std::log(amplitude[k]);
        const double right = std::log(std::max(amplitude[k + 1], tiny));
        const double curvature = left - 2.0 * centre + right;
        if (curvature < 0.0) offset = std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
    }
    return (static_cast<double>(k) + offset) * sampleRate / static_cast<double>(n);
}

}  // namespace tramilo
