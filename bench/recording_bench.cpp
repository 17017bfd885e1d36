// tramilo-bench-recording: what a recording costs.
//
// 1. Rate: a producer thread feeds a Recorder's queue as fast as the queue
//    makes room (so that nothing is lost), the recorder writes converted lines
//    into a file on disk; the figure is frames a second from the start to the
//    end of stop(), the file complete. The same run counts operator new
//    between the moment the recorder has settled and the end of the producer:
//    heap allocations per recorded frame.
// 2. Window: the main window connected to the box simulator over TCP at the
//    box's rate (2000 frames a second), the live chart at 1 ms, on the
//    offscreen platform. The process's CPU time is measured over windows of
//    the same length, taken in turn without and with a recording from
//    "Enregistrer" under way; the figure is the difference of the means, in
//    percent of one core.
//
// Exit status: 0 when every figure meets its goal, 1 otherwise.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "event_loop_clock.h"
#include "private_user_settings.h"
#include "protocol/frame_queue.h"
#include "counting_allocator.h"
#include "protocol/counter_pattern.h"
#include "record/recorder.h"
#include "support/boxsim_process.h"
#include "support/window_driver.h"
#include "ui/main/main_window.h"

namespace {

using namespace tramilo;
using Clock = std::chrono::steady_clock;
using bench::processCpuSeconds;
using bench::runEventsFor;
using test::control;

constexpr double kRateGoalFps = 200'000;
constexpr double kCpuGoalPercent = 3.0;
constexpr std::size_t kQueueFrames = std::size_t{1} << 16;

// Processor time of this process's thread of that name, from the system's
// scheduler statistics (nanoseconds on the processor); 0 when there is none.
double threadCpuSeconds(const char* name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string shown;
        std::getline(comm, shown);
        if (shown != name) continue;
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long ns = 0;
        schedstat >> ns;
        return static_cast<double>(ns) * 1e-9;
    }
    return 0;
}

// ---- 1. Rate and allocations ----------------------------------------------

struct RateFigures {
    double framesPerSecond = 0;
    double allocationsPerFrame = 0;
    std::uint64_t written = 0;
    std::uint64_t lost = 0;
    std::uint64_t bytes = 0;
    bool ok = false;
};

RateFigures measureRate(const std::filesystem::path& file, std::uint32_t frames)
{
    RateFigures f;
    // Readings of a box with 5 V on 1024 steps, and one centred on 512: the
    // numbers carry decimals as a real recording's do.
    ChannelSettings volts;
    volts.name = L"Tension";
    volts.unit = L"V";
    volts.gain = 5.0 / 1024.0;
    ChannelSettings centred;
    centred.name = L"Courant";
    centred.unit = L"mA";
    centred.gain = 0.1;
    centred.offset = 512;

    auto queue = FrameQueue::create(kQueueFrames);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!queue || fd < 0) return f;

    std::atomic<std::uint32_t> pushed{0};
    std::atomic<bool> go{false};
    std::thread producer([&] {
        std::array<RawSample, 128> batch;
        std::uint32_t n = 0;
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        while (n < frames) {
            const std::size_t room = queue->capacity() - queue->size();
            const std::size_t count = std::min({room, batch.size(), static_cast<std::size_t>(frames - n)});
            if (count == 0) {
                std::this_thread::yield();
                continue;
            }
            for (std::size_t k = 0; k < count; ++k, ++n)
                batch[k] = RawSample{counter_pattern::ch1(n), counter_pattern::ch2(n), n * 500u};
            queue->pushSome(std::span(batch.data(), count));
            pushed.store(n, std::memory_order_release);
        }
    });

    const auto t0 = Clock::now();
    auto recorder = record::Recorder::start(
        queue, record::RecordFormatter::converted(volts, centred), {fd, true, file.string()});
    if (!recorder) {
        go.store(true);
        producer.join();
        return f;
    }
    go.store(true, std::memory_order_release);

    // Settled: the recorder has written a few blocks, its buffers are all had.
    const std::uint32_t settled = frames / 10;
    while (pushed.load(std::memory_order_acquire) < settled) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const std::uint64_t allocationsBefore = bench::allocationCount();
    const std::uint32_t pushedBefore = pushed.load(std::memory_order_acquire);
    producer.join();
    const std::uint64_t allocations = bench::allocationCount() - allocationsBefore;
    const std::uint32_t counted = frames - pushedBefore;

    const record::Recorder::Progress end = recorder->stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    f.written = end.frames;
    f.lost = end.lost;
    f.bytes = end.bytes;
    f.framesPerSecond = static_cast<double>(end.frames) / seconds;
    f.allocationsPerFrame = counted ? static_cast<double>(allocations) / counted : 0;
    f.ok = end.state == record::Recorder::State::Stopped && end.frames == frames && end.lost == 0 &&
           std::filesystem::file_size(file) == end.bytes;
    return f;
}

// ---- 2. The window's processor time ------------------------------------------

struct CpuShare {
    double process = 0;
    double recorder = 0;  // the recorder's own thread
};

CpuShare cpuShareOver(int seconds)
{
    const double cpu0 = processCpuSeconds();
    const double recorder0 = threadCpuSeconds(record::Recorder::kThreadName);
    QElapsedTimer wall;
    wall.start();
    runEventsFor(seconds * 1000);
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
    return {(processCpuSeconds() - cpu0) / elapsed,
            (threadCpuSeconds(record::Recorder::kThreadName) - recorder0) / elapsed};
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const tramilo::bench::PrivateUserSettings userSettings;
    QApplication app(argc, argv);
    int seconds = 10;
    int rounds = 3;
    std::uint32_t frames = 4'000'000;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
        if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        if (a == "--frames") frames = static_cast<std::uint32_t>(std::max(100'000, std::atoi(argv[i + 1])));
    }

    // The recordings go to a scratch folder on the disk of the current one.
    QTemporaryDir scratch(QDir::current().filePath(QStringLiteral("tramilo-bench-recording-XXXXXX")));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "tramilo-bench-recording: no scratch folder in %s\n", qPrintable(QDir::currentPath()));
        return 1;
    }
    QDir::setCurrent(scratch.path());

    bool ok = true;
    const RateFigures rate = measureRate(std::filesystem::path(scratch.path().toStdString()) / "rate.csv", frames);
    std::printf("recorder into a file: %u frames, %llu written, %llu lost, %.1f MB, %.0f frames/s (goal >= %.0f)  %s\n",
                frames, static_cast<unsigned long long>(rate.written), static_cast<unsigned long long>(rate.lost),
                static_cast<double>(rate.bytes) / 1e6, rate.framesPerSecond, kRateGoalFps,
                rate.ok && rate.framesPerSecond >= kRateGoalFps ? "PASS" : "FAIL");
    std::printf("heap allocations per recorded frame: %.6f (goal 0)  %s\n", rate.allocationsPerFrame,
                rate.allocationsPerFrame == 0 ? "PASS" : "FAIL");
    ok = ok && rate.ok && rate.framesPerSecond >= kRateGoalFps && rate.allocationsPerFrame == 0;
    std::filesystem::remove(std::filesystem::path(scratch.path().toStdString()) / "rate.csv");

    test::BoxsimProcess box({"--port", "0"});
    CTramiloDlg window(nullptr, [](QMessageBox::Icon, const QString& text) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    });
    window.show();
    window.settings.display.resolution = 2;  // 1 ms
    ChosenLink chosen{SourceKind::Tcp, window.settings.link};
    chosen.endpoints.serverIp = 0x7F000001u;
    chosen.endpoints.serverPort = box.port();
    window.useLink(chosen);
    window.onConnect();
    // The box's first sample, with the event loop turning.
    for (int waited = 0; window.session().state() == LiveSession::State::Connecting && waited < 6000; waited += 10)
        runEventsFor(10);
    auto* record = control<QAbstractButton>(window, QStringLiteral("Enregistrer"));
    auto* label = control<QLabel>(window, QStringLiteral("Durée d'enregistrement"));
    if (window.link.state != LinkState::Connected || !record || !label) {
        std::fprintf(stderr, "tramilo-bench-recording: the window could not connect to the simulator\n");
        return 1;
    }
    runEventsFor(1000);  // settle

    // The TCP limit of 120 s would end the connection: RAZ before each window.
    double without = 0, with = 0, writer = 0;
    std::printf("%-6s %14s %14s %18s\n", "round", "cpu % without", "cpu % with", "writer thread %");
    for (int r = 0; r < rounds; ++r) {
        window.onRaz();
        const CpuShare off = cpuShareOver(seconds);
        window.onRaz();
        record->click();
        const CpuShare on = cpuShareOver(seconds);
        record->click();
        // A recording that lost frames measured something else.
        if (!window.recording() && window.link.state == LinkState::Connected && !label->text().contains("perdus")) {
            without += off.process;
            with += on.process;
            writer += on.recorder;
        } else {
            std::printf("round %d: %s\n", r + 1, qPrintable(label->text()));
            ok = false;
        }
        std::printf("%-6d %14.2f %14.2f %18.3f\n", r + 1, 100 * off.process, 100 * on.process, 100 * on.recorder);
    }
    without /= rounds;
    with /= rounds;
    writer /= rounds;
    const double cost = 100 * (with - without);
    std::printf("live chart at 1 ms, 2000 frames/s: cpu %.2f %% without, %.2f %% with a recording: "
                "%+.2f %% of one core (goal < %.1f)  %s\n",
                100 * without, 100 * with, cost, kCpuGoalPercent, cost < kCpuGoalPercent ? "PASS" : "FAIL");
    std::printf("  of which the recorder's own thread: %.3f %% of one core\n", 100 * writer);
    ok = ok && cost < kCpuGoalPercent;

    // What the window recorded: every frame the box sent meanwhile.
    for (const QString& name : QDir().entryList({QStringLiteral("enregistrement-*.csv")}, QDir::Files)) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = file.readAll();
        std::printf("  %s: %lld lines of frames\n", qPrintable(name), static_cast<long long>(text.count('\n') - 1));
    }
    window.onConnect();  // disconnect
    std::printf("recording goals: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
