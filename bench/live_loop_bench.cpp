// The live window fed at the box's rate through a real TCP reader and ring, on
// the offscreen platform, at every display resolution: how far the display
// lags behind the ring, how often the chart is repainted, and how much
// processor the whole program takes. Then the same with peak detection, which
// also follows every frame, and what its bookkeeping allocates per frame.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "acquisition/sample_ring.h"
#include "counting_allocator.h"
#include "event_loop_clock.h"
#include "live/live_acquisition.h"
#include "live/stride_peaks.h"
#include "private_user_settings.h"
#include "ui/main/main_window.h"
#include "support/boxsim_process.h"

namespace {

using tramilo::bench::processCpuSeconds;
using tramilo::bench::runEventsFor;

struct Figures {
    double meanLagStrides = 0;
    double maxLagStrides = 0;
    double repaintsPerSecond = 0;
    double cpuShare = 0;
    double drawingShare = 0;  // of the time, how much the chart had something new to show
    double allocationsPerFrame = 0;  // the whole program's, at the box's 2000 frames a second
};

Figures measure(tramilo::CTramiloDlg& window, std::uint16_t port, int resolution, int seconds)
{
    using namespace tramilo;
    window.settings.display.resolution = resolution;
    ChosenLink chosen{SourceKind::Tcp, window.settings.link};
    chosen.endpoints.serverIp = 0x7F000001u;
    chosen.endpoints.serverPort = port;
    window.useLink(chosen);
    window.onConnect();
    // The box's first sample, with the event loop turning.
    for (int waited = 0; window.session().state() == LiveSession::State::Connecting && waited < 6000; waited += 10)
        runEventsFor(10);
    Figures f;
    if (window.link.state != LinkState::Connected) {
        std::fprintf(stderr, "connection failed\n");
        return f;
    }
    runEventsFor(500);  // settle

    // A triggered chart changes only while a sweep is being drawn; while it
    // holds a sweep and waits for an event nothing needs repainting, so its
    // rate is taken over the time spent drawing.
    const auto drawing = [&window] {
        if (window.trigger().mode == TriggerMode::None) return true;
        const auto state = window.sweeps().state();
        return state == SweepTrigger::State::Triggered || state == SweepTrigger::State::Auto;
    };
    int repaints = 0;
    auto counter = QObject::connect(window.chart(), &QCustomPlot::afterReplot, [&] {
        if (drawing()) ++repaints;
    });
    double lagSum = 0;
    int lagSamples = 0;
    double drawingSeconds = 0;
    QElapsedTimer sinceProbe;
    sinceProbe.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double step = sinceProbe.restart() / 1000.0;
        if (drawing()) drawingSeconds += step;
        const SampleRing* ring = window.session().boxLink().activeRing();
        if (!ring) return;
        const double lag = std::max(0, ring->fillLevel()) / static_cast<double>(resolution);
        lagSum += lag;
        f.maxLagStrides = std::max(f.maxLagStrides, lag);
        ++lagSamples;
    });
    probe.start(7);

    const double cpu0 = processCpuSeconds();
    const std::uint64_t allocations0 = tramilo::bench::allocationCount();
    QElapsedTimer wall;
    wall.start();
    runEventsFor(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    f.allocationsPerFrame = static_cast<double>(tramilo::bench::allocationCount() - allocations0) / (elapsed * 2000.0);
    f.cpuShare = (processCpuSeconds() - cpu0) / elapsed;
    f.repaintsPerSecond = drawingSeconds > 0 ? repaints / drawingSeconds : 0;
    f.drawingShare = drawingSeconds / elapsed;
    f.meanLagStrides = lagSamples ? lagSum / lagSamples : 0;
    probe.stop();
    QObject::disconnect(counter);
    window.onConnect();  // disconnect
    return f;
}

// Peak detection's bookkeeping alone, as the live loop drives it: frames into
// the ring and the detector a batch at a time, a tick after each batch.
double peakBookkeepingAllocationsPerFrame(int resolution)
{
    using namespace tramilo;
    constexpr int kFrames = 1'000'000, kBatch = 64;
    std::vector<RawSample> batch(kBatch);
    auto ring = SampleRing::create();
    auto peaks = std::make_unique<StridePeaks>();
    auto live = std::make_unique<LiveAcquisition>();
    ChannelSettings c1, c2;
    live->beginConnection(resolution);
    ring->setStride(resolution);
    bool origin = false;
    const std::uint64_t before = tramilo::bench::allocationCount();
    for (int n = 0; n < kFrames; n += kBatch) {
        for (int i = 0; i < kBatch; ++i) {
            const auto k = static_cast<std::uint32_t>(n + i);
            batch[static_cast<std::size_t>(i)] = {static_cast<std::uint16_t>(k % 1024), static_cast<std::uint16_t>(k % 7),
                                                  500u * k};
            ring->push(batch[static_cast<std::size_t>(i)]);
        }
        peaks->feed(batch);
        if (!origin) origin = live->tryCaptureTimeOrigin(*ring);
        live->tick(*ring, c1, c2, false, LiveAcquisition::kMaxPointsPerTick, peaks.get());
    }
    return static_cast<double>(tramilo::bench::allocationCount() - before) / kFrames;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const tramilo::bench::PrivateUserSettings userSettings;
    QApplication app(argc, argv);
    int seconds = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));

    tramilo::test::BoxsimProcess box({"--port", "0"});
    tramilo::CTramiloDlg window(nullptr, [](QMessageBox::Icon, const QString& text) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    });
    window.show();

    bool ok = true;
    std::printf("%-8s %10s %10s %12s %10s %14s\n", "res(ms)", "lag mean", "lag max", "repaints/s", "cpu %",
                "allocs/frame");
    for (int ms : {1, 2, 5, 10, 20, 50, 100, 200}) {
        const auto f = measure(window, box.port(), 2 * ms, seconds);
        std::printf("%-8d %10.2f %10.2f %12.1f %10.1f %14.4f\n", ms, f.meanLagStrides, f.maxLagStrides,
                    f.repaintsPerSecond, 100 * f.cpuShare, f.allocationsPerFrame);
        ok = ok && f.meanLagStrides < 2.0;
        if (ms == 1) {
            const bool fast = f.repaintsPerSecond >= 50 && f.cpuShare < 0.25;
            std::printf("1 ms: repaints %.1f/s (goal >= 50), cpu %.1f %% (goal < 25)  %s\n", f.repaintsPerSecond,
                        100 * f.cpuShare, fast ? "PASS" : "FAIL");
            ok = ok && fast;
        }
    }
    // The same goals with the trigger on: every frame goes through the
    // detector as well, and the chart shows sweeps around the sine's crossings.
    for (const char* mode : {"Normal", "Auto"}) {
        for (QComboBox* list : window.findChildren<QComboBox*>())
            if (list->accessibleName() == "Mode de déclenchement") list->setCurrentText(mode);
        const auto f = measure(window, box.port(), 2, seconds);
        const bool fast = f.meanLagStrides < 2.0 && f.repaintsPerSecond >= 50 && f.cpuShare < 0.25;
        std::printf("1 ms, trigger %-6s: lag mean %.2f max %.2f, repaints %.1f/s while drawing a sweep (%.0f %% of "
                    "the time), cpu %.1f %%  %s\n",
                    mode, f.meanLagStrides, f.maxLagStrides, f.repaintsPerSecond, 100 * f.drawingShare,
                    100 * f.cpuShare, fast ? "PASS" : "FAIL");
        ok = ok && fast;
    }
    for (QComboBox* list : window.findChildren<QComboBox*>())
        if (list->accessibleName() == "Mode de déclenchement") list->setCurrentText("Aucun");

    // Peak detection: the chart draws a band per channel and every frame goes
    // by the detector; the same goals.
    for (QCheckBox* box : window.findChildren<QCheckBox*>())
        if (box->accessibleName() == "Détection de crête") box->setChecked(true);
    if (!window.session().peakDetection()) {
        std::printf("peak detection could not be switched on  FAIL\n");
        ok = false;
    }
    std::printf("peak detection:\n%-8s %10s %10s %12s %10s %14s\n", "res(ms)", "lag mean", "lag max", "repaints/s",
                "cpu %", "allocs/frame");
    for (int ms : {1, 10, 200}) {
        const auto f = measure(window, box.port(), 2 * ms, seconds);
        bool pass = f.meanLagStrides < 2.0;
        if (ms == 1) pass = pass && f.repaintsPerSecond >= 50 && f.cpuShare < 0.25;
        std::printf("%-8d %10.2f %10.2f %12.1f %10.1f %14.4f  %s\n", ms, f.meanLagStrides, f.maxLagStrides,
                    f.repaintsPerSecond, 100 * f.cpuShare, f.allocationsPerFrame, pass ? "PASS" : "FAIL");
        ok = ok && pass;
    }
    for (int ms : {1, 10, 200}) {
        const double perFrame = peakBookkeepingAllocationsPerFrame(2 * ms);
        std::printf("peak bookkeeping at %d ms: %.6f allocations per frame (goal 0)  %s\n", ms, perFrame,
                    perFrame == 0 ? "PASS" : "FAIL");
        ok = ok && perFrame == 0;
    }
    std::printf("mean lag below 2 strides at every resolution, 1 ms goals, with and without the trigger, with peak "
                "detection, no allocation per frame: %s\n",
                ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
