#include "acquisition/link_test_procedures.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "protocol/sample_frame.h"
#include "protocol/serial_byte_source.h"
#include "protocol/serial_frame_search.h"
#include "platform/serial_open_reason.h"
#include "platform/serial_port.h"
#include "platform/serial_port_table.h"
#include "platform/tcp_client.h"

namespace tramilo {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The frame search gives up after this many single-byte reads, empty ones included.
constexpr int kSearchReads = 128;
// The serial measurement spans 999 frames from the first byte read, then ends
// on the next sync byte: about 1000 periods.
constexpr int kSerialMeasureBytes = 8991;
// A stream aligned on frames shows a sync byte within one frame; this many
// bytes without one can only be noise.
constexpr int kSyncLookLimit = 4096;
// TCP: 101 whole frames, however the stream happens to be cut into receives.
constexpr int kTcpMeasureFrames = 101;
constexpr int kDiscardLimit = 4096;
constexpr int kTcpDiscardChunk = 128;
constexpr milliseconds kQueuePoll{2};
// A backlog is thrown away until the queue has stayed this long with nothing
// more in it than a box could have sent meanwhile.
constexpr milliseconds kBacklogQuiet{20};
// What a box may send between two looks at the queue without it counting as a
// backlog: frames at four times the nominal rate, and two more for the way a
// line hands its bytes over in bursts. A backlog comes in kilobytes at a time.
constexpr double kFastestFreshFramesPerUs = 4.0 / kNominalPeriodUs;
constexpr int kFreshBurstFrames = 2;

template <class... Args>
std::string print(const char* format, Args... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

LinkTestOutcome finish(const LinkTestLog& log, LinkTestOutcome outcome)
{
    log.show();
    return outcome;
}

bool cancelRequested(const LinkTestLimits& limits)
{
    return limits.cancel != nullptr && limits.cancel->load(std::memory_order_relaxed);
}

// The line in progress stays as it was, so the log shows where the test stood.
LinkTestOutcome cancelled(LinkTestLog& log)
{
    log.append(kCancelledLine);
    LinkTestOutcome outcome;
    outcome.cancelled = true;
    return finish(log, outcome);
}

// Why a wait for the box's bytes ended without them.
enum class Stall { None, Silent, Gone, Cancelled };

std::string stallText(Stall stall, milliseconds waited, bool serial)
{
    if (stall == Stall::Gone) return serial ? "Le port série ne répond plus !" : "Connexion fermée par le serveur !";
    return print("Plus aucune donnée reçue depuis %lld ms !", static_cast<long long>(waited.count()));
}

// Reads from the serial source, giving up when no byte has come for `silence`,
// the device fails or the test is cancelled.
class SerialReads {
public:
    SerialReads(SerialByteSource& port, const LinkTestLimits& limits) : port_(port), limits_(limits) {}

    // At least one byte and at most n, or the reason there is none.
    Stall read(std::uint8_t* dst, int n, int& got)
    {
        const auto since = Clock::now();
        for (;;) {
            // Looked at before every read: a box that keeps sending never leaves a read empty.
            if (cancelRequested(limits_)) return Stall::Cancelled;
            got = port_.read(dst, n);
            if (got > 0) return Stall::None;
            if (got < 0) return Stall::Gone;
            if (Clock::now() - since >= limits_.silence) return Stall::Silent;
        }
    }

private:
    SerialByteSource& port_;
    const LinkTestLimits& limits_;
};

// Throws away what the port has queued, as the serial reader does before it
// looks for a frame. False when the device fails.
bool discardQueued(SerialByteSource& port)
{
    const int queued = port.queuedBytes();
    if (queued < 0) return false;
    std::array<std::uint8_t, kDiscardLimit> sink;
    int left = std::min(queued, kDiscardLimit);
    while (left > 0) {
        const int got = port.read(sink.data(), left);
        if (got < 0) return false;
        if (got == 0) break;  // the queue was shorter than it said
        left -= got;
    }
    return true;
}

// How throwing a backlog away ended.
enum class Drain {
    Quiet,    // only fresh frames come now
    Endless,  // bytes kept coming faster than a box sends them until the limit
    Gone,     // the device failed
    Cancelled,
};

// Throws away what was queued before the box's fresh frames: bytes left in
// the line by an earlier reader, or sent while nobody had the port open. A
// line reports at most 4 KB queued at a time and hands the rest over as it is
// read, so one look at the queue is not enough; and such a backlog arrives at
// memory speed, which a measurement would take for the box's pace. Reads
// what the queue reports until, for kBacklogQuiet, no look finds more than a
// box could have sent since the last one; gives up after the silence limit.
Drain drainBacklog(SerialByteSource& port, const LinkTestLimits& limits)
{
    std::array<std::uint8_t, kDiscardLimit> sink;
    const auto start = Clock::now();
    auto lastLook = start;
    auto quietSince = start;
    for (;;) {
        if (cancelRequested(limits)) return Drain::Cancelled;
        const int queued = port.queuedBytes();
        if (queued < 0) return Drain::Gone;
        const auto now = Clock::now();
        const double sinceLookUs = std::chrono::duration<double, std::micro>(now - lastLook).count();
        const double freshAllowance =
            (sinceLookUs * kFastestFreshFramesPerUs + kFreshBurstFrames) * static_cast<double>(SampleFrame::kSize);
        lastLook = now;
        if (static_cast<double>(queued) > freshAllowance) quietSince = now;
        int left = std::min(queued, kDiscardLimit);
        while (left > 0) {
            const int got = port.read(sink.data(), left);
            if (got < 0) return Drain::Gone;
            if (got == 0) break;  // the queue was shorter than it said
            left -= got;
        }
        if (now - quietSince >= kBacklogQuiet) return Drain::Quiet;
        if (now - start >= limits.silence) return Drain::Endless;
        if (queued <= freshAllowance) std::this_thread::sleep_for(kQueuePoll);
    }
}

// The average period over a measured span that covers `periods` periods.
unsigned averagePeriodUs(Clock::duration span, int periods)
{
    const double us = std::chrono::duration<double, std::micro>(span).count();
    return static_cast<unsigned>(us / periods);
}

LinkTestOutcome verdict(LinkTestLog& log, unsigned averageUs, const char* firmwareLine)
{
    log.append(print("\r\nPériode d'acquisition moyenne = %u µs", averageUs));
    const bool passed = periodWithinBounds(averageUs);
    if (passed) {
        log.append(" [OK]");
    } else {
        log.append(" [KO]");
        log.append(firmwareLine);
    }
    return finish(log, {passed, averageUs});
}

const std::string kMeasureStep = "\r\nMesure de la période d'acquisition...";

}  // namespace

bool periodWithinBounds(long long averageUs)
{
    return std::llabs(averageUs - kNominalPeriodUs) < kPeriodToleranceUs;
}

LinkTestOutcome runSerialLinkTest(int portNumber, int baudRate, LinkTestLog& log, const LinkTestLimits& limits)
{
    log.set(print("Test de connexion...\r\nCréation du descripteur de COM%d ...", portNumber));
    log.show();

    SerialOpenError error{SerialOpenStep::OpenPort, ENODEV};
    std::unique_ptr<SerialPort> port;
    if (const auto path = serialDevicePath(portNumber)) port = SerialPort::open(*path, baudRate, &error);

    // The port opens and takes its settings in one call; its failure is
    // reported under the step the user would have seen fail.
    if (!port && error.step == SerialOpenStep::OpenPort) {
        log.append(print("[Failed]\r\n Erreur n°%d", error.errorNumber));
        log.append("\r\n " + serialOpenReason(error.errorNumber));
        return finish(log, {});
    }
    log.append(print("\r\nConfiguration à %ld bauds...", static_cast<long>(baudRate)));
    log.show();
    if (!port && error.step != SerialOpenStep::SetTimeouts) {
        log.append(print("[Failed]\r\n Erreur %d", error.errorNumber));
        return finish(log, {});
    }
    log.append("[OK]\r\n Configuration des timeouts...");
    log.show();
    if (!port) {
        log.append(print("[Failed]\r\n Erreur %d", error.errorNumber));
        return finish(log, {});
    }
    log.append("[OK]\r\n Attente réception données...");
    log.show();
    return runSerialLinkTestOn(*port, log, limits);
}

LinkTestOutcome runSerialLinkTestOn(SerialByteSource& port, LinkTestLog& log, const LinkTestLimits& limits)
{
    auto stalled = [&](Stall stall, milliseconds waited) {
        if (stall == Stall::Cancelled) return cancelled(log);
        log.append("[Failed]\r\n");
        log.append(stallText(stall, waited, true));
        return finish(log, {});
    };

    // A board that has just restarted sends nothing for a while.
    const auto waitStart = Clock::now();
    for (;;) {
        if (cancelRequested(limits)) return cancelled(log);
        const int queued = port.queuedBytes();
        if (queued < 0) return stalled(Stall::Gone, {});
        if (queued > 0) break;
        if (Clock::now() - waitStart >= limits.firstData) {
            log.append(print("[Failed]\r\nAucune donnée reçue en %lld ms !",
                             static_cast<long long>(limits.firstData.count())));
            return finish(log, {});
        }
        std::this_thread::sleep_for(kQueuePoll);
    }
    // The frame shown and the frames timed must be the box's fresh ones. A box
    // that sends faster than any backlog drains leaves nothing to wait for:
    // it is timed as it is, once what is queued has gone.
    const Drain drained = drainBacklog(port, limits);
    if (drained == Drain::Gone) return stalled(Stall::Gone, {});
    if (drained == Drain::Cancelled) return cancelled(log);

    SerialFrameSearch search;
    bool found = false;
    for (int reads = 0; reads < kSearchReads && !found; ++reads) {
        if (cancelRequested(limits)) return cancelled(log);
        std::uint8_t byte = 0;
        const int got = port.read(&byte, 1);
        if (got < 0) return stalled(Stall::Gone, {});
        if (got > 0) found = search.take(byte);
    }
    if (!found) {
        log.append("[Failed]\r\nDonnées recues incorrectes !");
        return finish(log, {});
    }
    log.append("[OK]\r\nConnexion par liaison série réussie !");
    log.show();
    const RawSample sample = SampleFrame::decodeSerial(search.frame().data());
    log.append(print("\r\nDonnées brutes reçues : %u %u %u", static_cast<unsigned>(sample.timeUs),
                     static_cast<unsigned>(sample.raw1), static_cast<unsigned>(sample.raw2)));

    auto measureFailed = [&](Stall stall) {
        if (stall == Stall::Cancelled) return cancelled(log);
        log.append(kMeasureStep);
        return stalled(stall, limits.silence);
    };
    // What came while the frame was shown is thrown away too.
    const Drain before = drained == Drain::Endless ? (discardQueued(port) ? Drain::Quiet : Drain::Gone)
                                                   : drainBacklog(port, limits);
    if (before == Drain::Gone) return measureFailed(Stall::Gone);
    if (before == Drain::Cancelled) return cancelled(log);

    SerialReads reads(port, limits);
    std::array<std::uint8_t, SampleFrame::kSize> block;
    int got = 0;
    if (const Stall s = reads.read(block.data(), 1, got); s != Stall::None) return measureFailed(s);
    const auto t0 = Clock::now();
    int counted = got;
    while (counted < kSerialMeasureBytes) {
        const int want = std::min<int>(SampleFrame::kSize, kSerialMeasureBytes - counted);
        if (const Stall s = reads.read(block.data(), want, got); s != Stall::None) return measureFailed(s);
        counted += got;
    }
    for (int looked = 0;; ++looked) {
        if (looked == kSyncLookLimit) {
            log.append(kMeasureStep);
            log.append("[Failed]\r\nDonnées recues incorrectes !");
            return finish(log, {});
        }
        std::uint8_t byte = 0;
        if (const Stall s = reads.read(&byte, 1, got); s != Stall::None) return measureFailed(s);
        if (byte == SampleFrame::kSync) break;
    }
    const auto t1 = Clock::now();
    return verdict(log, averagePeriodUs(t1 - t0, kSerialMeasureBytes / static_cast<int>(SampleFrame::kSize) + 1),
                   "\r\nVérifiez votre firmware Arduino !)");
}

LinkTestOutcome runTcpLinkTest(std::uint32_t serverIp, std::uint16_t serverPort, LinkTestLog& log,
                               const LinkTestLimits& limits)
{
    log.set("Test de connexion...\r\nDémarrage de Ruz Ovaduved Urodudoze...");
    log.show();
    // POSIX sockets need no library start-up, and TcpClient creates its socket
    // with the reader's options as it connects.
    log.append("[OK]\r\nCréation du socket...");
    log.show();
    log.append("[OK]\r\nConnexion au socket...");
    log.show();

    int error = 0;
    const auto client = TcpClient::connect(serverIp, serverPort, limits.connectTimeoutMs, &error, limits.cancel);
    if (cancelRequested(limits)) return cancelled(log);
    if (!client) {
        log.append(print("[Failed]\r\n Erreur n°%d", error));
        return finish(log, {});
    }
    log.append("[OK]\r\nConnexion au socket réussie !");
    log.show();

    // Receives until `want` bytes have come, each wait bounded by what is left of `limit`
    // since the last byte (or the start, for the first frame). A silent server
    // is waited for in short slices, so that a cancel is seen meanwhile.
    auto receiveAll = [&](std::uint8_t* dst, int want, milliseconds limit, bool fromStart) -> Stall {
        auto since = Clock::now();
        int have = 0;
        while (have < want) {
            if (cancelRequested(limits)) return Stall::Cancelled;
            const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - since);
            if (waited >= limit) return Stall::Silent;
            const milliseconds slice = std::min(limit - waited, kCancelLook);
            const int got = client->receive(dst + have, want - have, static_cast<int>(slice.count()));
            if (got < 0) return Stall::Gone;
            have += got;
            if (got > 0 && !fromStart) since = Clock::now();
        }
        return Stall::None;
    };

    std::array<std::uint8_t, SampleFrame::kSize> first{};
    if (const Stall s = receiveAll(first.data(), static_cast<int>(first.size()), limits.firstData, true);
        s != Stall::None) {
        if (s == Stall::Cancelled) return cancelled(log);
        log.append("\r\nAttente réception données...[Failed]\r\n");
        log.append(s == Stall::Silent ? print("Aucune donnée reçue en %lld ms !",
                                              static_cast<long long>(limits.firstData.count()))
                                      : stallText(s, {}, false));
        return finish(log, {});
    }
    if (first[SampleFrame::kNetworkSyncOffset] == SampleFrame::kSync) {
        const RawSample sample = SampleFrame::decodeNetwork(first.data());
        log.append(print("\r\nDonnées brutes reçues : %u %u %u", static_cast<unsigned>(sample.timeUs),
                         static_cast<unsigned>(sample.raw1), static_cast<unsigned>(sample.raw2)));
    }

    // What has piled up meanwhile is thrown away, as the network reader does.
    std::array<std::uint8_t, kTcpDiscardChunk> sink;
    for (int pending = client->pendingBytes(); pending > 0;) {
        if (client->receive(sink.data(), std::min(pending, kTcpDiscardChunk), 0) < 0) break;
        if (pending <= kTcpDiscardChunk) break;
        pending = client->pendingBytes();
    }

    // Frames are counted in bytes: a receive may end anywhere inside one, and
    // a short receive must not stretch the span.
    std::array<std::uint8_t, kTcpMeasureFrames * SampleFrame::kSize> frames;
    const auto t0 = Clock::now();
    if (const Stall s = receiveAll(frames.data(), static_cast<int>(frames.size()), limits.silence, false);
        s != Stall::None) {
        if (s == Stall::Cancelled) return cancelled(log);
        log.append(kMeasureStep);
        log.append("[Failed]\r\n");
        log.append(stallText(s, limits.silence, false));
        return finish(log, {});
    }
    const auto t1 = Clock::now();
    // 101 frames over about 100 periods: span in seconds × 10000, truncated.
    const auto averageUs = static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / 100000);
    return verdict(log, averageUs, "\r\n Vérifiez votre firmware Arduino !)");
}

LinkTestRun serialLinkTestRun(int portNumber, int baudRate, LinkTestLimits limits)
{
    return [=](LinkTestLog& log, const std::atomic<bool>& cancel) mutable {
        limits.cancel = &cancel;
        return runSerialLinkTest(portNumber, baudRate, log, limits);
    };
}

LinkTestRun tcpLinkTestRun(std::uint32_t serverIp, std::uint16_t serverPort, LinkTestLimits limits)
{
    return [=](LinkTestLog& log, const std::atomic<bool>& cancel) mutable {
        limits.cancel = &cancel;
        return runTcpLinkTest(serverIp, serverPort, log, limits);
    };
}

}  // namespace tramilo
