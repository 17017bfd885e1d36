// tramilo-bench-pipeline: how many frames a second the acquisition pipeline
// carries without losing one, and whether it allocates while it does.
//
// A writer thread sends counter-pattern frames (a TCP server on loopback, or
// the master side of a pseudo-terminal), the real reader decodes them into its
// ring, and a consumer thread pops every sample (stride 1). The counter and
// the time stamps tell every lost, repeated or damaged frame. Global operator
// new is replaced by a counting one, so the steady state's allocations per
// pushed sample can be read off.
//
// A third line runs the TCP path with two subscribers attached, each drained
// at full rate by a thread of its own, while the display's ring is thinned at
// a stride of 100 and popped once a millisecond, as the window does: there the
// figure is what both subscribers take without losing a frame.
//
// Exit status: 0 when every figure meets its goal, 1 when one does not or a
// transport cannot be set up, 2 on bad usage.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "counting_allocator.h"
#include "protocol/counter_pattern.h"
#include "protocol/frame_queue.h"
#include "acquisition/network_reader.h"
#include "protocol/sample_frame.h"
#include "acquisition/sample_ring.h"
#include "acquisition/serial_reader.h"

namespace {

using namespace tramilo;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kTcpGoalFps = 500'000;
constexpr double kPtyGoalFps = 50'000;
constexpr double kSubscribersGoalFps = 1'000'000;
constexpr int kSubscribers = 2;
// About 65 ms of frames at the goal rate: a consumer thread held off for
// longer than that by the scheduler loses frames, as a recorder would.
constexpr std::size_t kSubscriberCapacity = std::size_t{1} << 16;
constexpr std::int32_t kDisplayStride = 100;
constexpr std::uint32_t kPeriodUs = 500;
constexpr int kAttempts = 3;
// Long enough for the reader to have found its boundary, grown nothing more
// and settled into its steady loop before anything is measured.
constexpr auto kWarmUp = 500ms;

// ---- Frames -------------------------------------------------------------

// Encodes the counter pattern's frames into a reusable block.
class FrameSource {
public:
    FrameSource(bool networkForm, std::size_t framesPerBlock)
        : network_(networkForm), block_(framesPerBlock * SampleFrame::kSize)
    {
    }

    // The next block of frames, encoded in place.
    const std::vector<std::uint8_t>& next()
    {
        for (std::size_t i = 0; i < block_.size(); i += SampleFrame::kSize, ++n_) {
            const RawSample s{counter_pattern::ch1(n_), counter_pattern::ch2(n_),
                              static_cast<std::uint32_t>(n_ * kPeriodUs)};
            if (network_)
                SampleFrame::encodeNetwork(s, block_.data() + i);
            else
                SampleFrame::encodeSerial(s, block_.data() + i);
        }
        return block_;
    }

private:
    bool network_;
    std::vector<std::uint8_t> block_;
    std::uint32_t n_ = 0;
};

// Writes blocks to a non-blocking descriptor until told to stop or the other
// side is gone: at `rate` frames a second, or with rate 0 as fast as the other
// side takes them.
void writeFrames(int fd, bool networkForm, double rate, const std::atomic<bool>& stop)
{
    // About a millisecond of frames per write, and never less than the
    // reader takes in one go, so pacing does not starve a fast reader.
    const std::size_t minimum = networkForm ? 455 : 113;
    const std::size_t perBlock = std::max(minimum, static_cast<std::size_t>(rate / 1000));
    FrameSource source(networkForm, perBlock);
    const auto blockTime = rate > 0 ? std::chrono::duration<double>(static_cast<double>(perBlock) / rate)
                                    : std::chrono::duration<double>(0);
    // Late blocks are made up at once, up to a quarter of the ring's worth.
    const auto catchUpLimit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(rate > 0 ? SampleRing::kSlots / 4 / rate : 0));
    auto due = Clock::now();
    while (!stop.load(std::memory_order_relaxed)) {
        if (rate > 0) {
            std::this_thread::sleep_until(due);
            // A writer held up for long starts afresh rather than send a burst
            // that alone would fill the ring.
            const auto now = Clock::now();
            if (now - due > catchUpLimit) due = now;
            due += std::chrono::duration_cast<Clock::duration>(blockTime);
        }
        const std::vector<std::uint8_t>& block = source.next();
        std::size_t done = 0;
        while (done < block.size()) {
            if (stop.load(std::memory_order_relaxed)) return;
            const ssize_t n = networkForm
                                  ? ::send(fd, block.data() + done, block.size() - done, MSG_NOSIGNAL)
                                  : ::write(fd, block.data() + done, block.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
}

// ---- Consumer -----------------------------------------------------------

// Checks each sample against the one before.
struct Tally {
    std::atomic<std::uint64_t> taken{0};
    std::atomic<std::uint64_t> missing{0};
    std::atomic<std::uint64_t> garbage{0};
    std::atomic<std::uint64_t> ringFull{0};
};

class SampleCheck {
public:
    explicit SampleCheck(Tally& tally) : tally_(tally) {}

    void take(const RawSample& s)
    {
        if (!counter_pattern::matches(s.raw1, s.raw2)) {
            tally_.garbage.fetch_add(1, std::memory_order_relaxed);
        } else if (havePrevious_) {
            const std::uint32_t dt = s.timeUs - previous_.timeUs;
            const std::uint32_t steps = dt / kPeriodUs;
            const bool counterAgrees =
                static_cast<std::uint16_t>(s.raw1 - previous_.raw1) == static_cast<std::uint16_t>(steps);
            if (dt % kPeriodUs != 0 || steps == 0 || !counterAgrees)
                tally_.garbage.fetch_add(1, std::memory_order_relaxed);
            else if (steps > 1)
                tally_.missing.fetch_add(steps - 1, std::memory_order_relaxed);
        }
        previous_ = s;
        havePrevious_ = true;
        tally_.taken.fetch_add(1, std::memory_order_relaxed);
    }

private:
    Tally& tally_;
    bool havePrevious_ = false;
    RawSample previous_{};
};

// Pops every sample of the ring (stride 1).
void consume(SampleRing& ring, const std::atomic<bool>& stop, Tally& tally)
{
    SampleCheck check(tally);
    while (!stop.load(std::memory_order_relaxed)) {
        if (ring.fillLevel() >= SampleRing::kSlots) tally.ringFull.fetch_add(1, std::memory_order_relaxed);
        bool any = false;
        while (auto s = ring.pop()) {
            any = true;
            check.take(*s);
        }
        // An empty ring: leave the processor to the reader and the writer for a moment.
        if (!any) std::this_thread::sleep_for(50us);
    }
}

// Drains a subscriber's queue at full rate; its own losses count as missing
// frames too, as the check sees the gap they leave.
void consume(FrameQueue& queue, const std::atomic<bool>& stop, Tally& tally)
{
    SampleCheck check(tally);
    std::array<RawSample, 1024> chunk;
    while (!stop.load(std::memory_order_relaxed)) {
        const std::size_t n = queue.popInto(chunk);
        for (std::size_t k = 0; k < n; ++k) check.take(chunk[k]);
        if (n == 0) std::this_thread::sleep_for(50us);
    }
}

// The window's share: one pop a millisecond from a ring thinned by its stride.
void display(SampleRing& ring, const std::atomic<bool>& stop)
{
    while (!stop.load(std::memory_order_relaxed)) {
        ring.pop();
        std::this_thread::sleep_for(1ms);
    }
}

// ---- One run ------------------------------------------------------------

struct Figures {
    bool ok = false;  // the transport could be set up and carried frames
    double taken = 0;   // frames a second that reached the consumer
    double pushed = 0;  // frames a second the reader pushed, lost ones included
    std::uint64_t measured = 0;  // samples pushed in the measured window
    std::uint64_t missing = 0;
    std::uint64_t garbage = 0;
    std::uint64_t ringFull = 0;
    std::uint64_t allocations = 0;  // in the measured window
    std::uint64_t queueLost = 0;    // frames a subscriber's full queue dropped

    bool lossless() const { return ok && missing == 0 && garbage == 0 && queueLost == 0; }
};

// Runs the consumers (one per tally) and measures one window after the
// warm-up. Loss and garbage count over the whole run; the figures are those of
// the consumer that fared worst.
Figures measure(std::vector<Tally>& tallies, double seconds)
{
    Figures f;
    std::this_thread::sleep_for(kWarmUp);
    const auto t0 = Clock::now();
    std::vector<std::uint64_t> taken0, missing0;
    for (const auto& t : tallies) {
        taken0.push_back(t.taken.load());
        missing0.push_back(t.missing.load());
    }
    const std::uint64_t alloc0 = bench::allocationCount();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::uint64_t alloc1 = bench::allocationCount();
    std::vector<std::uint64_t> taken1, missing1;
    for (const auto& t : tallies) {
        taken1.push_back(t.taken.load());
        missing1.push_back(t.missing.load());
    }
    const auto t1 = Clock::now();

    const double elapsed = std::chrono::duration<double>(t1 - t0).count();
    f.ok = true;
    for (std::size_t i = 0; i < tallies.size(); ++i) {
        const std::uint64_t taken = taken1[i] - taken0[i];
        const std::uint64_t measured = taken + (missing1[i] - missing0[i]);
        if (i == 0 || static_cast<double>(taken) / elapsed < f.taken) {
            f.taken = static_cast<double>(taken) / elapsed;
            f.pushed = static_cast<double>(measured) / elapsed;
            f.measured = measured;
        }
        f.missing = std::max<std::uint64_t>(f.missing, tallies[i].missing.load());
        f.garbage += tallies[i].garbage.load();
        f.ringFull += tallies[i].ringFull.load();
        f.ok = f.ok && tallies[i].taken.load() > 0;
    }
    f.allocations = alloc1 - alloc0;
    return f;
}

// A started reader's ring, popped at stride 1.
Figures measureRing(SampleRing& ring, double seconds)
{
    std::atomic<bool> stop{false};
    std::vector<Tally> tallies(1);
    std::thread consumer([&] { consume(ring, stop, tallies[0]); });
    const Figures f = measure(tallies, seconds);
    stop = true;
    consumer.join();
    return f;
}

// A started reader's subscribers, each drained by a thread of its own, and
// its ring popped as the window does.
Figures measureSubscribers(SampleRing& ring, std::vector<std::shared_ptr<FrameQueue>>& queues, double seconds)
{
    std::atomic<bool> stop{false};
    std::vector<Tally> tallies(queues.size());
    std::vector<std::thread> consumers;
    for (std::size_t i = 0; i < queues.size(); ++i)
        consumers.emplace_back([&, i] { consume(*queues[i], stop, tallies[i]); });
    std::thread window([&] { display(ring, stop); });
    Figures f = measure(tallies, seconds);
    stop = true;
    for (auto& c : consumers) c.join();
    window.join();
    for (const auto& q : queues) f.queueLost = std::max(f.queueLost, q->lost());
    return f;
}

enum class Transport { Tcp, Pty, TcpSubscribers };

Figures runTcp(double rate, double seconds, int subscribers)
{
    Figures none;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::fprintf(stderr, "tcp: cannot listen on loopback: %s\n", std::strerror(errno));
        if (listener >= 0) ::close(listener);
        return none;
    }

    NetworkReader reader;
    // The connection completes in the backlog, before the accept.
    if (!reader.open(INADDR_LOOPBACK, ntohs(addr.sin_port))) {
        std::fprintf(stderr, "tcp: reader cannot connect: %s\n", std::strerror(reader.lastOpenErrorNumber()));
        ::close(listener);
        return none;
    }
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ::close(listener);
    if (peer < 0) {
        std::fprintf(stderr, "tcp: accept failed: %s\n", std::strerror(errno));
        return none;
    }

    // Subscribed before the start, so that the queues are had before anything is measured.
    std::vector<std::shared_ptr<FrameQueue>> queues;
    for (int i = 0; i < subscribers; ++i) {
        queues.push_back(FrameQueue::create(kSubscriberCapacity));
        if (!queues.back() || !reader.fanOut().subscribe(queues.back())) {
            std::fprintf(stderr, "tcp: cannot attach subscriber %d\n", i + 1);
            ::close(peer);
            return none;
        }
    }

    std::atomic<bool> stopWriter{false};
    std::thread writer([&] { writeFrames(peer, true, rate, stopWriter); });
    Figures f;
    if (reader.start(true)) {
        if (subscribers == 0) {
            f = measureRing(*reader.ring(), seconds);
        } else {
            reader.ring()->setStride(kDisplayStride);
            f = measureSubscribers(*reader.ring(), queues, seconds);
        }
    }
    stopWriter = true;
    writer.join();
    reader.close();
    ::close(peer);
    return f;
}

Figures runPty(double rate, double seconds)
{
    Figures none;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "pty: openpty failed: %s\n", std::strerror(errno));
        return none;
    }
    // The slave carries bytes untouched, as a serial line does.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    char name[64] = {};
    ::ttyname_r(slave, name, sizeof name);

    SerialReader reader;
    Figures f;
    if (!reader.openDevice(name, 250000)) {
        std::fprintf(stderr, "pty: reader cannot open %s: %s\n", name,
                     std::strerror(reader.lastOpenError().errorNumber));
    } else {
        std::atomic<bool> stopWriter{false};
        std::thread writer([&] { writeFrames(master, false, rate, stopWriter); });
        if (reader.start(true)) f = measureRing(*reader.ring(), seconds);
        stopWriter = true;
        writer.join();
        reader.close();
    }
    ::close(master);
    ::close(slave);
    return f;
}

// ---- Search and report --------------------------------------------------

void describe(const char* transport, double rate, const Figures& f)
{
    char offered[48];
    if (rate > 0)
        std::snprintf(offered, sizeof offered, "%.0f frames/s offered", rate);
    else
        std::snprintf(offered, sizeof offered, "flood");
    std::printf("  %s %-26s pushed %9.0f/s  taken %9.0f/s  missing %llu  garbage %llu  ring full %llu",
                transport, offered, f.pushed, f.taken, static_cast<unsigned long long>(f.missing),
                static_cast<unsigned long long>(f.garbage), static_cast<unsigned long long>(f.ringFull));
    if (f.queueLost > 0) std::printf("  queue lost %llu", static_cast<unsigned long long>(f.queueLost));
    std::printf("\n");
    std::fflush(stdout);
}

// The ring overwrites rather than hold the reader back, so a writer that
// outruns the consumer loses frames by design. The pipeline's figure is
// therefore the fastest rate it carries with no loss at all: first the goal
// rate, then twice as fast each time, up to an unpaced flood, stopping at the
// first rate that loses a frame in every attempt, or that the link cannot carry.
bool benchmark(Transport t, double goal, double seconds)
{
    const char* name = t == Transport::Tcp ? "tcp" : t == Transport::Pty ? "pty" : "tcp+2 subscribers";
    auto run = [&](double rate) {
        switch (t) {
        case Transport::Tcp: return runTcp(rate, seconds, 0);
        case Transport::Pty: return runPty(rate, seconds);
        case Transport::TcpSubscribers: return runTcp(rate, seconds, kSubscribers);
        }
        return Figures{};
    };

    double best = 0;
    std::uint64_t garbage = 0, allocations = 0, samples = 0;
    bool setUp = true;
    for (double rate = goal;; rate *= 2) {
        const bool flood = rate > 64 * goal;
        Figures f;
        // The consumer is an ordinary thread: another busy process on the
        // machine can hold it off long enough for the ring to fill. So a rate
        // counts as carried when one of a few runs loses nothing.
        for (int attempt = 0; attempt < kAttempts && !f.lossless(); ++attempt) {
            f = run(flood ? 0 : rate);
            if (!f.ok) break;
            describe(name, flood ? 0 : rate, f);
            garbage += f.garbage;
            allocations += f.allocations;
            samples += f.measured;
        }
        if (!f.ok) {
            setUp = false;
            break;
        }
        if (!f.lossless()) break;
        best = std::max(best, f.taken);
        // Saturated: the link itself holds the writer back, and a faster
        // offer would measure the same.
        if (flood || f.taken < 0.9 * rate) break;
    }

    const bool fast = setUp && best >= goal;
    const bool clean = setUp && garbage == 0;
    const bool noAlloc = setUp && allocations == 0;
    const double perSample = samples ? static_cast<double>(allocations) / static_cast<double>(samples) : 0.0;
    std::printf("%s lossless throughput: %.0f frames/s (goal >= %.0f)  %s\n", name, best, goal,
                fast ? "PASS" : "FAIL");
    std::printf("%s damaged samples: %llu (goal 0)  %s\n", name, static_cast<unsigned long long>(garbage),
                clean ? "PASS" : "FAIL");
    std::printf("%s heap allocations: %.6f per pushed sample (%llu in %llu samples) (goal 0)  %s\n", name,
                perSample, static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(samples),
                noAlloc ? "PASS" : "FAIL");
    std::fflush(stdout);
    return fast && clean && noAlloc;
}

void usage()
{
    std::fprintf(stderr, "usage: tramilo-bench-pipeline [--seconds S] [--tcp-only | --pty-only | --subscribers-only]\n"
                         "  S: measured seconds of each run (default 3)\n"
                         "  --tcp-only runs both TCP lines, with and without subscribers\n");
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 3.0;
    bool tcp = true, pty = true, subscribers = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            const std::string_view v = argv[++i];
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
            if (ec != std::errc{} || end != v.data() + v.size() || !(seconds > 0) || seconds > 3600) {
                usage();
                return 2;
            }
        } else if (arg == "--tcp-only") {
            pty = false;
        } else if (arg == "--pty-only") {
            tcp = false;
            subscribers = false;
        } else if (arg == "--subscribers-only") {
            tcp = false;
            pty = false;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }

    bool allMet = true;
    if (tcp) allMet = benchmark(Transport::Tcp, kTcpGoalFps, seconds) && allMet;
    if (pty) allMet = benchmark(Transport::Pty, kPtyGoalFps, seconds) && allMet;
    if (subscribers) allMet = benchmark(Transport::TcpSubscribers, kSubscribersGoalFps, seconds) && allMet;
    return allMet ? 0 : 1;
}
