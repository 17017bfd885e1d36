/*
 * Measures how an index changes the cost of viewing a long record. A synthetic CSV is written, the
 * bare reading and index-making steps are timed, and then the same file goes twice through a real
 * viewer window: once with the index beside it removed, once after that first opening has run.
 * Order matters, since the second opening relies on what the first one kept, and the redraw
 * figures use the second viewer. Time comes from a steady clock and memory from the kernel's own
 * counters for the process; the results are only printed, never checked against the goals.
 */
#include "viewer_index_bench.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <qcustomplot.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "record/csv_format.h"
#include "record/record_file_reader.h"
#include "record/record_index.h"
#include "record/record_index_builder.h"
#include "ui/viewer/record_chart.h"
#include "ui/viewer/record_viewer.h"

namespace tramilo::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Samples a second: turns hours into a sample count, and a sample's number into its time in
// seconds.
constexpr double kRate = 2000.0;
constexpr int kPlotWidth = 1920;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A field of /proc/self/status or smaps_rollup, in kB.
long long procField(const char* file, const std::string& name)
{
    std::ifstream in(file);
    std::string key;
    long long value = 0;
    while (in >> key) {
        // The names in these files end in a colon, so it is part of the match. On any other line
        // only the first word is read and the rest skipped; a name that never turns up gives -1.
        if (key == name + ":") {
            in >> value;
            return value;
        }
        in.ignore(1 << 16, '\n');
    }
    return -1;
}

double privateMb()
{
    // Pages shared with other processes are left out, so mapped libraries weigh little here.
    return static_cast<double>(procField("/proc/self/smaps_rollup", "Private_Clean") +
                               procField("/proc/self/smaps_rollup", "Private_Dirty")) /
           1024.0;
}
double peakResidentMb() { return static_cast<double>(procField("/proc/self/status", "VmHWM")) / 1024.0; }
// The peak starts again from what is resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

ChannelSettings channel(const wchar_t* name, const wchar_t* unit)
{
    ChannelSettings c;
    c.name = name;
    c.unit = unit;
    return c;
}

// Synthetic frames written straight to the file, as the converted recorder
// writes them: a slow sine with a ripple, a 50 Hz wave, a glitch now and then.
bool writeRecord(const fs::path& path, std::size_t samples)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string text = csv::plainHeader(channel(L"Tension", L"mV"), channel(L"Courant", L"mA"));
    // The text is flushed once past 8 MiB, so the extra room lets the last line fit without
    // growing the buffer.
    text.reserve(9u << 20);
    bool ok = true;
    for (std::size_t i = 0; i < samples && ok; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The ripple depends only on i, so every run writes the same values: a remainder of 0 to
        // 16, hence 0 to 4 added.
        double v1 = 512.0 + 400.0 * std::sin(0.314 * t) + static_cast<double>((i * 2654435761u) % 17) * 0.25;
        // The first glitch is at sample 500,000, or 250 s, and the next ones follow about 500 s
        // apart: seven in a one-hour record.
        if (i % 1'000'003 == 500'000) v1 += 300.0;
        const double v2 = -3.3 * std::cos(314.159 * t);
        csv::appendPlainLine(text, t, v1, v2);
        if (text.size() > (8u << 20)) {
            // A short write counts as a failure and ends the loop; it is not resumed.
            ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            text.clear();
        }
    }
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the test so that the descriptor is released even after a failed write.
    return ::close(fd) == 0 && ok;
}

bool waitFor(CRecordViewer& viewer)
{
    // The signal may already have gone out; waiting for it then would last until the timeout.
    if (viewer.isLoaded()) return true;
    QEventLoop loop;
    QObject::connect(&viewer, &CRecordViewer::loaded, &loop, &QEventLoop::quit);
    // Gives up after ten minutes. Both ways out end the same loop, so the result is asked of the
    // viewer afterwards.
    QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
    loop.exec();
    return viewer.isLoaded();
}

struct Opening {
    double ms = 0, privateMb = 0, peakMb = 0;
    // Stays 0 when no partial picture was seen before loading ended.
    double firstPartMs = 0;  // the part already indexed first on the charts
};

std::unique_ptr<CRecordViewer> open(const fs::path& path, Opening& figures)
{
    // Without this the peak would still include the earlier steps.
    resetPeak();
    const auto t0 = Clock::now();
    // Through the index, whatever the record's size.
    auto viewer = std::make_unique<CRecordViewer>(
        QFile::encodeName(QString::fromStdString(path.string())), channel(L"Data1", L"[]"), channel(L"Data2", L"[]"),
        DisplaySettings{}, [](const QString& text) { std::printf("viewer says: %s\n", qPrintable(text)); }, nullptr,
        openerOfFile(path.string(), 0));
    viewer->resize(2300, 1000);
    viewer->show();
    // Looks every 5 ms while the event loop runs, so the time of the first part is known to about
    // that step.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (figures.firstPartMs == 0 && viewer->shown() && !viewer->isLoaded()) figures.firstPartMs = msSince(t0);
    });
    watch.start(5);
    if (!waitFor(*viewer)) return nullptr;
    // Taken before the memory figures, so that reading them does not count as opening time.
    figures.ms = msSince(t0);
    figures.privateMb = privateMb();
    figures.peakMb = peakResidentMb();
    return viewer;
}

}  // namespace

// Needs a QApplication already made by the caller, since it shows widgets and runs event loops.
// Returns 0 when done, 2 for a bad duration and 1 when a step fails.
int runIndexedViewerBench(double hours)
{
    // Written as a negation so that NaN is refused too.
    if (!(hours > 0) || hours > 48) {
        std::printf("--hours wants a duration of 0 to 48 hours\n");
        return 2;
    }
    const auto samples = static_cast<std::size_t>(hours * 3600.0 * kRate);
    // The process number keeps two runs at once out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("tramilo-bench-index-" + std::to_string(::getpid()));
    // Some 36 bytes a line, and room to spare.
    const double needed = static_cast<double>(samples) * 36.0 * 1.2;
    // One hour is 7,200,000 samples, so about 311 MB must be free. Checked before the folder
    // exists, so there is nothing to remove on refusal.
    if (static_cast<double>(fs::space(fs::temp_directory_path()).available) < needed) {
        std::printf("not enough free space in %s for %.1f GB\n", fs::temp_directory_path().c_str(), needed / 1e9);
        return 1;
    }
    fs::create_directories(folder);
    const fs::path path = folder / "record.csv";
    auto t0 = Clock::now();
    if (!writeRecord(path, samples)) {
        std::printf("cannot write %s\n", path.c_str());
        fs::remove_all(folder);
        return 1;
    }
    const double fileMb = static_cast<double>(fs::file_size(path)) / 1e6;
    std::printf("record: %.1f h, %zu samples, %.0f MB of CSV, written in %.1f s\n", hours, samples, fileMb,
                msSince(t0) / 1000.0);
    std::printf("private memory before opening: %.0f MB\n", privateMb());

    // Today's whole reading, for the rate the index must keep up with: only
    // while the record fits in memory.
    if (hours <= 4.0) {
        t0 = Clock::now();
        const RecordFileResult whole = readRecordFile(path.string(), {});
        const double readMs = msSince(t0);
        std::printf("whole reading (reader, its threads): %.1f s, %.3f us a sample%s\n", readMs / 1000.0,
                    readMs * 1000.0 / static_cast<double>(samples), whole.ok() ? "" : " (failed)");
    }
    // The index alone, made from the file a chunk at a time, in one thread
    // and then in as many as the reader takes.
    {
        RecordReadOptions one;
        one.threads = 1;
        t0 = Clock::now();
        const BuiltIndex single = buildIndex(path.string(), one);
        const double singleMs = msSince(t0);
        std::printf("index made alone in one thread: %.1f s, %.3f us a sample%s\n", singleMs / 1000.0,
                    singleMs * 1000.0 / static_cast<double>(samples), single.ok() ? "" : " (failed)");
    }
    t0 = Clock::now();
    const BuiltIndex built = buildIndex(path.string(), {});
    const double buildMs = msSince(t0);
    // Unlike the timings above, which only mark a failure, this one ends the run.
    if (!built.ok()) {
        std::printf("the index could not be made: %s\n", describeProblem(built.problem).c_str());
        fs::remove_all(folder);
        return 1;
    }
    std::printf("index made alone: %.1f s, %.3f us a sample, %.0f MB/s; the index is %.1f MB (%.2f %% of the record)\n",
                buildMs / 1000.0, buildMs * 1000.0 / static_cast<double>(samples), fileMb / (buildMs / 1000.0),
                static_cast<double>(serializeIndex(built.index).size()) / 1e6,
                100.0 * static_cast<double>(serializeIndex(built.index).size()) / (fileMb * 1e6));

    // The viewer without an index: it makes one on the way and keeps it.
    fs::remove(indexPathBeside(path.string()));
    Opening first;
    auto viewer = open(path, first);
    if (!viewer) {
        std::printf("the viewer did not open the record\n");
        fs::remove_all(folder);
        return 1;
    }
    std::printf("open without an index (made and kept on the way): part already read first drawn at %.0f ms "
                "(goal: within 1000 ms); whole picture %.1f s (%.3f us a sample); "
                "private memory %.0f MB, peak resident %.0f MB (goal: under 1000 MB)\n",
                first.firstPartMs, first.ms / 1000.0, first.ms * 1000.0 / static_cast<double>(samples), first.privateMb, first.peakMb);
    // The first viewer must be gone before the second opens, or its memory would count in the
    // second's figures.
    viewer.reset();
    QCoreApplication::processEvents();

    Opening again;
    viewer = open(path, again);
    if (!viewer) {
        std::printf("the viewer did not open the record again\n");
        fs::remove_all(folder);
        return 1;
    }
    std::printf("open with its index: first picture %.0f ms (goal: under 2000 ms); private memory %.0f MB (goal: "
                "under 300 MB), peak resident %.0f MB (goal: under 1000 MB)\n",
                again.ms, again.privateMb, again.peakMb);

    RecordChart* chart1 = viewer->chart(1);
    RecordChart* chart2 = viewer->chart(2);
    const double length = static_cast<double>(samples) / kRate;
    std::printf("redraw of both charts after a zoom or pan, plots %d px wide:\n", chart1->axisRect()->width());
    for (const double span : {length, 3600.0, 600.0, 60.0, 10.0, 1.0, 0.1, 0.004}) {
        std::vector<double> ms;
        for (int place = 0; place < 24; ++place) {
            // Centres sit in the middle of 24 equal slices: for one hour, 75 s, 225 s and so on to
            // 3525 s. Near the ends a wide span runs past the record.
            const double centre = span >= length ? length / 2 : length * (place + 0.5) / 24.0;
            t0 = Clock::now();
            chart1->xAxis->setRange(centre - span / 2, centre + span / 2);
            // An immediate refresh paints before returning; a queued one would fall outside the
            // measured time.
            chart1->replot(QCustomPlot::rpImmediateRefresh);
            chart2->replot(QCustomPlot::rpImmediateRefresh);
            ms.push_back(msSince(t0));
        }
        std::sort(ms.begin(), ms.end());
        // With 24 sorted times, the median printed is the thirteenth, the upper of the middle two.
        std::printf("  span %9.3f s: median %6.2f ms, worst %6.2f ms\n", span, ms[ms.size() / 2], ms.back());
    }
    std::printf("private memory after the redraws: %.0f MB; peak resident since the second opening %.0f MB\n",
                privateMb(), peakResidentMb());
    // The chart pointers end with the viewer, which is closed before its file is removed.
    viewer.reset();
    fs::remove_all(folder);
    return 0;
}

}  // namespace tramilo::bench
