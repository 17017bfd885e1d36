// Export and import (the reader's import mode) of a full record (8000 lines, all six views): the format
// goes through std::to_chars and std::from_chars so that neither takes longer
// than a few milliseconds. Prints the best of several runs of each.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "record/csv_record.h"
#include "record/record_file_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the shortest run, since interruptions by the system can only lengthen one. Calls f anew
// each time, so whatever it stores in captured variables is that of the last run; with runs at 0
// the result stays 1e9.
template <class F>
double bestMs(int runs, F&& f)
{
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        best = ms < best ? ms : best;
    }
    return best;
}

}  // namespace

int main()
{
    constexpr std::size_t n = 8000;
    std::vector<double> time(n), v1(n), v2(n), d1(n), d2(n), i1(n), i2(n), f1(n), f2(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 0.0005 * static_cast<double>(i);
        time[i] = t;
        v1[i] = 512.0 + 400.0 * std::sin(2.0 * M_PI * 5.0 * t);
        v2[i] = -3.3 * std::cos(2.0 * M_PI * 50.0 * t);
        d1[i] = 4000.0 * std::cos(t);
        d2[i] = -17.0 * std::sin(t);
        i1[i] = 12.5 * t * t;
        i2[i] = -0.125 * t;
        f1[i] = v1[i] * 0.99;
        f2[i] = v2[i] * 0.99;
    }
    tramilo::ChannelSettings c1, c2;
    c1.name = L"Tension";
    c1.unit = L"mV";
    c2.name = L"Courant";
    c2.unit = L"mA";
    // Four columns per channel, which with the shared time column make the nine reported below.
    const tramilo::csv::ChartColumns chart1{&c1, {true, true, true}, v1, d1, i1, f1};
    const tramilo::csv::ChartColumns chart2{&c2, {true, true, true}, v2, d2, i2, f2};

    std::string text;
    const double writeMs = bestMs(20, [&] { text = tramilo::csv::writeRecord(time, chart1, chart2, 0.0, 4.0); });
    std::size_t lines = 0;
    // Parses the text left by the last export, so the export has to run first. The loaded record
    // is destroyed inside the lambda, which puts its release in the measured time too.
    const double readMs = bestMs(20, [&] {
        const tramilo::RecordFileResult loaded = tramilo::readRecordText(text, tramilo::importOptions(c1, c2));
        lines = loaded.ok() ? loaded.record.size() : 0;
    });
    std::printf("csv export, 8000 lines x 9 columns: %.2f ms (%zu bytes; goal < 10 ms)\n", writeMs, text.size());
    std::printf("csv import, %zu lines: %.2f ms (goal < 10 ms)\n", lines, readMs);
    // The status rests on the line count alone: a failed import leaves 0 lines and gives 1, while
    // the times are only printed.
    return lines == n ? 0 : 1;
}
