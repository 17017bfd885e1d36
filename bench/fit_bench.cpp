// Model fits at the sizes the windows meet: a capture's sine (8000 points,
// goal < 20 ms) and a first-order response over a million samples, the most
// the record viewer fits without reducing (goal < 1 s). Each fit starts from
// the values the engine finds in the data, as "Modéliser" does, on noisy
// signals. Prints the best and the median wall time of several runs and the
// median processor time of the fitting thread (on a shared machine the wall
// clock counts the waits for a core), and exits non-zero when a fit fails or
// misses its parameters.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/model_fit.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tramilo;

struct Timing {
    double best = 0, median = 0, cpuMedian = 0;
};

// The processor time of this thread, which a shared machine does not inflate as it does the wall clock.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <class F>
Timing timeRuns(int runs, F&& f)
{
    std::vector<double> ms, cpu;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        f();
        cpu.push_back(threadCpuMs() - c0);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms.front(), ms[ms.size() / 2], cpu[cpu.size() / 2]};
}

ModelChoice choice(ModelKind kind, std::string formula = {})
{
    ModelChoice s;
    s.kind = kind;
    s.formula = std::move(formula);
    return s;
}

bool report(const char* what, const Timing& t, double goalMs, const FitResult& r, double expected, std::size_t k)
{
    const bool right = r.ok() && std::fabs(r.parameters[k].value - expected) < 5 * r.parameters[k].uncertainty;
    std::printf("%-32s best %8.2f ms  median %8.2f ms  processor %8.2f ms  (goal < %g ms; %zu iterations)%s\n",
                what, t.best, t.median, t.cpuMedian, goalMs, r.iterations, right ? "" : "  WRONG RESULT");
    return right;
}

}  // namespace

int main()
{
    std::mt19937_64 rng(42);
    std::normal_distribution<double> noise(0.0, 2.0);
    bool ok = true;

    // A capture: 8000 samples 500 µs apart, 5 Hz, in readings.
    {
        constexpr std::size_t n = 8000;
        std::vector<double> t(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = 0.0005 * static_cast<double>(i);
            y[i] = 512.0 + 400.0 * std::sin(2 * std::numbers::pi * 5.0 * t[i] + 0.3) + noise(rng);
        }
        FitRequest request;
        request.choice = choice(ModelKind::kSine);
        request.t = t;
        request.y = y;
        FitResult r;
        Timing timing = timeRuns(30, [&] { r = fitModel(request); });
        ok &= report("sine, 8000 points", timing, 20, r, 5.0, 1);

        // The same, dying away over a second.
        std::vector<double> damped(n);
        for (std::size_t i = 0; i < n; ++i)
            damped[i] = 512.0 + 400.0 * std::exp(-t[i]) * std::sin(2 * std::numbers::pi * 5.0 * t[i] + 0.3) + noise(rng);
        request.choice = choice(ModelKind::kDampedSine);
        request.y = damped;
        timing = timeRuns(30, [&] { r = fitModel(request); });
        ok &= report("damped sine, 8000 points", timing, 20, r, 1.0, 1);
    }
    {
        constexpr std::size_t n = 8000;
        std::vector<double> t(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = 0.0005 * static_cast<double>(i);
            y[i] = 512.0 + 400.0 * std::sin(2 * std::numbers::pi * 5.0 * t[i] + 0.3) + noise(rng);
        }
        // A formula: compiled once, finite differences for the Jacobian.
        FitRequest request;
        request.compiled = FitModel::make(choice(ModelKind::kFormula, "A*sin(2*_pi*f*t + phi) + B"));
        request.t = t;
        request.y = y;
        request.start = {350, 4.98, 0.0, 500};
        FitResult r;
        const Timing timing = timeRuns(30, [&] { r = fitModel(request); });
        ok &= report("formula sine, 8000 points", timing, 20, r, 5.0, 1);
    }

    // A million samples of a capacitor's charge: a step at 100 s, τ = 60 s.
    {
        constexpr std::size_t n = 1'000'000;
        std::vector<double> t(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = 0.0005 * static_cast<double>(i);
            const double u = t[i] - 100.0;
            y[i] = 1.0 + (u < 0 ? 0.0 : 4.0 * -std::expm1(-u / 60.0)) + 0.01 * noise(rng);
        }
        FitRequest request;
        request.choice = choice(ModelKind::kFirstOrder);
        request.t = t;
        request.y = y;
        FitResult r;
        const Timing timing = timeRuns(5, [&] { r = fitModel(request); });
        ok &= report("first order, 1 000 000 points", timing, 1000, r, 60.0, 1);
        if (r.reduced) ok = false;
    }
    return ok ? 0 : 1;
}
