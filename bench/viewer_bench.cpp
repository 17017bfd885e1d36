// The record viewer on an hour of samples: 7.2 million lines of CSV (about
// 250 MB, as the converted recorder writes them), made here in a temporary
// folder. It measures, offscreen:
// - opening: from asking for the window to its first picture, through the
//   real path (parse on the loading thread, pyramids, both charts drawn);
// - the heap (operator new) the open window keeps, per sample, pyramids included;
// - a redraw of both charts, their plots 1920 px wide, after a zoom or a pan,
//   from the whole hour down to a few samples, and after wheel turns as the
//   mouse gives them;
// - the statistics of a span between two cursors.
// It prints each figure beside its goal and never decides anything itself.
//
// With --hours H it measures instead a record of H hours opened through its
// index (see viewer_index_bench.cpp).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "heap_meter.h"
#include "viewer_index_bench.h"
#include "record/csv_format.h"
#include "ui/viewer/record_chart.h"
#include "ui/viewer/record_viewer.h"

namespace {

using namespace tramilo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSamples = 7'200'000;  // one hour at 500 µs
constexpr int kPlotWidth = 1920;
constexpr int kOpenRuns = 5;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

ChannelSettings channel(const wchar_t* name, const wchar_t* unit)
{
    ChannelSettings c;
    c.name = name;
    c.unit = unit;
    return c;
}

// Two channels that look like measurements: a slow sine with noise on one,
// a fast one on the other, and a few single-sample glitches.
void writeHour(const std::filesystem::path& path)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::mt19937 gen(18);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::string text = csv::plainHeader(channel(L"Tension", L"mV"), channel(L"Courant", L"mA"));
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / 2000.0;
        double v1 = 512.0 + 400.0 * std::sin(2.0 * M_PI * 0.05 * t) + noise(gen);
        if (i % 1'000'003 == 500'000) v1 += 300.0;
        const double v2 = -3.3 * std::cos(2.0 * M_PI * 50.0 * t);
        csv::appendPlainLine(text, t, v1, v2);
        if (text.size() > (8u << 20)) {
            std::fwrite(text.data(), 1, text.size(), out);
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

// Counts the paints of the widgets it watches: a redraw is over when the picture is on the window.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++painted;
        return false;
    }
    int painted = 0;
};

// The machine is shared: each figure comes with how busy it was.
std::string loadAverage()
{
    std::ifstream loadavg("/proc/loadavg");
    std::string one;
    loadavg >> one;
    return one.empty() ? "?" : one;
}

bool waitFor(CRecordViewer& viewer)
{
    if (viewer.isLoaded()) return true;
    QEventLoop loop;
    QObject::connect(&viewer, &CRecordViewer::loaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    return viewer.isLoaded();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--hours") return bench::runIndexedViewerBench(std::atof(argv[2]));

    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tramilo-bench-viewer-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "une-heure.csv";
    auto t0 = Clock::now();
    writeHour(path);
    std::printf("load average before: %s on %u processors\n", loadAverage().c_str(),
                std::max(1u, std::thread::hardware_concurrency()));
    std::printf("record: %zu samples, %.1f MB of CSV, written in %.0f ms (the file is in the system's cache)\n",
                kSamples, static_cast<double>(std::filesystem::file_size(path)) / 1e6, msSince(t0));

    const ChannelSettings c1 = channel(L"Data1", L"[]"), c2 = channel(L"Data2", L"[]");
    const QString file = QString::fromStdString(path.string());

    // The window's width for plots of 1920 px: its frame and side panel
    // around them, first guessed, then corrected from each open to the next
    // (the value axis's labels take their own width).
    int windowWidth = 2300;

    // Without the window: what reading, and reading with the pyramids, take on their own.
    std::vector<double> parseMs, loadMs;
    for (int run = 0; run < 3; ++run) {
        RecordReadOptions options;
        options.channel1 = c1;
        options.channel2 = c2;
        t0 = Clock::now();
        const RecordFileResult read = readRecordFile(path.string(), options);
        parseMs.push_back(msSince(t0));
        if (!read.ok() || read.record.size() != kSamples) {
            std::printf("the record did not read back whole\n");
            return 1;
        }
    }
    for (int run = 0; run < 3; ++run) {
        t0 = Clock::now();
        const auto loaded = loadViewedRecord(path.string(), {});
        loadMs.push_back(msSince(t0));
    }
    std::printf("without the window (%u threads): reading median %.0f ms; reading and both pyramids median %.0f ms\n",
                std::max(1u, std::thread::hardware_concurrency()), median(parseMs), median(loadMs));

    // The real path, as the main window opens the viewer.
    std::vector<double> openMs;
    std::unique_ptr<CRecordViewer> viewer;
    std::int64_t heapBytes = 0;
    for (int run = 0; run < kOpenRuns; ++run) {
        viewer.reset();
        QCoreApplication::processEvents();
        const std::int64_t heapBefore = bench::liveHeapBytes();
        t0 = Clock::now();
        // The hour read whole, as the viewer reads records of moderate size.
        viewer = std::make_unique<CRecordViewer>(
            QFile::encodeName(file), c1, c2, DisplaySettings{},
            [](const QString& text) { std::printf("viewer says: %s\n", qPrintable(text)); }, nullptr,
            openerOfFile(path.string(), std::numeric_limits<std::uint64_t>::max()));
        viewer->resize(windowWidth, 1000);
        viewer->show();
        if (!waitFor(*viewer)) {
            std::printf("the viewer did not load the record\n");
            return 1;
        }
        openMs.push_back(msSince(t0));
        heapBytes = bench::liveHeapBytes() - heapBefore;
        if (run + 1 < kOpenRuns) windowWidth += kPlotWidth - viewer->chart(1)->axisRect()->width();
    }
    std::printf("open (parse + pyramids + first picture of both charts), %d runs:", kOpenRuns);
    for (double ms : openMs) std::printf(" %.0f", ms);
    std::printf(" ms; median %.0f ms (goal: under 1500 ms)\n", median(openMs));

    const std::size_t n = viewer->samples()->size();
    const double dataBytes = static_cast<double>(3 * n * sizeof(double));
    std::printf("memory: the open window holds %.1f MB more through operator new = %.2f bytes per sample "
                "(goal: at most 32)\n",
                static_cast<double>(heapBytes) / 1e6, static_cast<double>(heapBytes) / static_cast<double>(n));
    std::printf("        of which the samples (time and both channels, exact as read) %.2f B; the pyramids and the "
                "window's objects the other %.2f B (the pictures' pixels, a few MB whatever the record, come from "
                "malloc and are not in it)\n",
                dataBytes / static_cast<double>(n),
                static_cast<double>(heapBytes) / static_cast<double>(n) - dataBytes / static_cast<double>(n));

    // Redraws at every zoom: 24 places along the hour for each span, each a
    // pan or a zoom from the one before, both charts drawn at once.
    RecordChart* chart1 = viewer->chart(1);
    RecordChart* chart2 = viewer->chart(2);
    std::printf("plots: %d px wide\n", chart1->axisRect()->width());
    std::printf("redraw of both charts after a zoom or pan (goal: under 20 ms):\n");
    double worst = 0;
    for (const double span : {3600.0, 600.0, 60.0, 10.0, 1.0, 0.1, 0.01, 0.004}) {
        std::vector<double> ms;
        for (int place = 0; place < 24; ++place) {
            const double centre = 3600.0 * (place + 0.5) / 24.0;
            t0 = Clock::now();
            chart1->xAxis->setRange(centre - span / 2, centre + span / 2);
            chart1->replot(QCustomPlot::rpImmediateRefresh);
            chart2->replot(QCustomPlot::rpImmediateRefresh);
            ms.push_back(msSince(t0));
        }
        worst = std::max(worst, *std::max_element(ms.begin(), ms.end()));
        const EnvelopeBand* drawn = chart1->trace();
        std::printf("  span %9.3f s (%9zu samples in view, drawn as %4zu %s): median %5.2f ms, worst %5.2f ms\n",
                    span, static_cast<std::size_t>(span * 2000),
                    drawn->showsSamples() ? static_cast<std::size_t>(drawn->samples().size()) : drawn->columns().size(),
                    drawn->showsSamples() ? "samples" : "columns", median(ms), *std::max_element(ms.begin(), ms.end()));
    }

    // Wheel turns as the mouse gives them, through the event queue until both
    // charts have drawn and painted their new pictures.
    int drawn = 0;
    QObject::connect(chart1, &QCustomPlot::afterReplot, [&drawn] { ++drawn; });
    QObject::connect(chart2, &QCustomPlot::afterReplot, [&drawn] { ++drawn; });
    PaintCounter paints;
    chart1->installEventFilter(&paints);
    chart2->installEventFilter(&paints);
    viewer->showAll();
    QCoreApplication::processEvents();
    std::vector<double> wheelMs;
    std::mt19937 gen(7);
    for (int turn = 0; turn < 60; ++turn) {
        const QRect plot = chart1->axisRect()->rect();
        const QPoint at(plot.left() + static_cast<int>(gen() % static_cast<unsigned>(plot.width())), plot.center().y());
        // Forty turns in, down to a few samples a column, then twenty out.
        const int delta = turn < 40 ? 120 : -240;
        QWheelEvent wheel(at, chart1->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        drawn = 0;
        paints.painted = 0;
        t0 = Clock::now();
        QApplication::sendEvent(chart1, &wheel);
        while (drawn < 2 || paints.painted < 2) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        wheelMs.push_back(msSince(t0));
    }
    worst = std::max(worst, *std::max_element(wheelMs.begin(), wheelMs.end()));
    std::printf("  60 wheel turns, through the event queue: median %.2f ms, worst %.2f ms\n", median(wheelMs),
                *std::max_element(wheelMs.begin(), wheelMs.end()));
    std::printf("  worst redraw of all: %.2f ms\n", worst);

    // Statistics of spans as the cursors give them: both channels, as a readout update computes them.
    viewer.reset();
    const auto data = loadViewedRecord(path.string(), {});
    std::uniform_int_distribution<std::size_t> index(0, n);
    // Each span three times: the best of the three is the span's cost, the
    // others may include the moments another process held the processor.
    std::vector<double> statsUs, everyUs;
    volatile double sink = 0;
    auto measure = [&](std::size_t a, std::size_t b) {
        double best = 1e30;
        for (int again = 0; again < 3; ++again) {
            const auto s0 = Clock::now();
            const SpanSums s1 = data->pyramid(1).statistics(std::min(a, b), std::max(a, b));
            const SpanSums s2 = data->pyramid(2).statistics(std::min(a, b), std::max(a, b));
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - s0).count();
            everyUs.push_back(us);
            best = std::min(best, us);
            sink = sink + s1.rms() + s2.mean();
        }
        statsUs.push_back(best);
    };
    measure(0, n);
    measure(1, n - 1);
    measure(12345, 12346);
    for (int i = 0; i < 100'000; ++i) measure(index(gen), index(gen));
    std::printf("statistics of a span, both channels, %zu spans (best of 3 each): mean %.2f us, 99.9th percentile "
                "%.2f us, worst %.2f us (goal: under 1000 us)\n",
                statsUs.size(),
                std::accumulate(statsUs.begin(), statsUs.end(), 0.0) / static_cast<double>(statsUs.size()),
                percentile(statsUs, 0.999), *std::max_element(statsUs.begin(), statsUs.end()));
    std::printf("  every one of the %zu calls: 99.9th percentile %.2f us, worst %.2f us\n", everyUs.size(),
                percentile(everyUs, 0.999), *std::max_element(everyUs.begin(), everyUs.end()));

    // What the redraw of the whole hour spends on the envelopes themselves.
    std::vector<Envelope> columns(kPlotWidth);
    std::vector<double> envelopeMs;
    for (int run = 0; run < 20; ++run) {
        t0 = Clock::now();
        data->pyramid(1).columns(0, n, columns);
        data->pyramid(2).columns(0, n, columns);
        envelopeMs.push_back(msSince(t0));
    }
    std::printf("envelopes of both channels, whole hour in %d columns: median %.2f ms (the rest of a redraw is "
                "drawing)\n",
                kPlotWidth, median(envelopeMs));

    std::printf("load average after: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
