#include "boxsim/simulator.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <exception>

namespace tramilo::boxsim {
namespace {

volatile std::sig_atomic_t gStop = 0;

void onStopSignal(int)
{
    gStop = 1;
}

// A stalled process catches up in batches this big, so a long stall does not
// grow the buffers without end.
constexpr std::uint64_t kMaxPacedBatch = 512;
constexpr std::uint64_t kFloodBatch = 1024;
constexpr auto kWakeInterval = std::chrono::milliseconds(1);
constexpr auto kIdleWait = std::chrono::milliseconds(20);

}  // namespace

void installStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a stop should cut a wait short
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void requestStop()
{
    gStop = 1;
}

bool stopRequested()
{
    return gStop != 0;
}

Simulator::Simulator(const Options& options)
    : options_(options),
      generator_(options.generatorSettings(), options.form()),
      shaper_(options.shaperSettings(), generator_.syncOffset()),
      writer_(shaper_, options.flood() ? WhenFull::Wait : WhenFull::DropFrames, options.mode == Options::Mode::Tcp,
              [this] { return stopRequested() || Clock::now() >= endAt_; })
{
    batch_.reserve(kFloodBatch, SampleFrame::kSize);
}

Simulator::~Simulator() = default;

int Simulator::run(std::FILE* out, std::FILE* log)
{
    log_ = log;
    try {
        setUp();
    } catch (const std::exception& e) {
        std::fprintf(log_, "tramilo-boxsim: %s\n", e.what());
        return 1;
    }

    if (server_)
        std::fprintf(out, "tcp %s %u\n", server_->boundHost().c_str(), static_cast<unsigned>(server_->boundPort()));
    else
        std::fprintf(out, "pty %s\n", pty_->slavePath().c_str());
    std::fflush(out);

    const auto start = Clock::now();
    if (options_.durationS)
        endAt_ = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options_.durationS));
    if (pty_) beginConnection();

    if (options_.flood())
        runFlood();
    else
        runPaced();

    if (client_) client_->hangUp();
    if (pty_) pty_->unplug();
    std::fprintf(log_,
                 "tramilo-boxsim: sent %" PRIu64 " frames (%" PRIu64 " bytes), dropped %" PRIu64
                 " frames, %" PRIu64 " more made with no reader connected\n",
                 stats_.framesSent, stats_.bytesSent, stats_.framesDropped, stats_.framesUnheard);
    return 0;
}

void Simulator::setUp()
{
    if (options_.mode == Options::Mode::Pty)
        pty_.emplace(options_.linkPath);
    else
        server_.emplace(options_.host, options_.port);
}

void Simulator::runPaced()
{
    const std::chrono::duration<double, std::micro> period(options_.periodUs);
    const auto dueAt = [&](std::uint64_t n, Clock::time_point start) {
        return start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(n));
    };

    // Frame n is due n periods after the start, by the monotonic clock; each
    // wake-up sends whatever has fallen due, so late wake-ups cost no frames
    // and the average rate is exact however long the run.
    const auto start = Clock::now();
    std::uint64_t next = 0;
    while (!stopRequested()) {
        const auto now = Clock::now();
        if (now >= endAt_) break;
        serviceLinks();

        const auto due = static_cast<std::uint64_t>((now - start) / period) + 1;
        while (next < due && !stopRequested()) {
            const std::uint64_t count = std::min(due - next, kMaxPacedBatch);
            emit(next, count, dueAt(due, start));
            next += count;
        }

        const auto wake = std::min(std::max(dueAt(next, start), now + kWakeInterval), endAt_);
        waitForEvents(wake);
    }
}

void Simulator::runFlood()
{
    std::uint64_t next = 0;
    while (!stopRequested()) {
        const auto now = Clock::now();
        if (now >= endAt_) break;
        serviceLinks();
        if (activeLink() == nullptr || connectionLimitReached()) {
            waitForEvents(std::min(now + kIdleWait, endAt_));
            continue;
        }
        next += emit(next, kFloodBatch, Clock::time_point::max());
    }
}

void Simulator::serviceLinks()
{
    if (client_ && !client_->drainInput()) readerLeft();
    if (!client_ && server_ && server_->listening()) {
        client_ = server_->accept();
        if (client_) beginConnection();
    }
    if (pty_ && pty_->plugged()) pty_->drainInput();
}

void Simulator::beginConnection()
{
    connectionFrames_ = 0;
    silenceAnnounced_ = false;
    writer_.reset();
    shaper_.beginConnection();
    if (client_) std::fprintf(log_, "tramilo-boxsim: reader %s connected\n", client_->peer().c_str());
    if (options_.closeAfter && *options_.closeAfter == 0) hangUp();
}

void Simulator::readerLeft()
{
    if (client_) {
        std::fprintf(log_, "tramilo-boxsim: reader %s left after %" PRIu64 " frames\n", client_->peer().c_str(),
                     connectionFrames_);
        client_.reset();
    } else if (pty_ && pty_->plugged()) {
        std::fprintf(log_, "tramilo-boxsim: the pseudo-terminal failed; unplugging it\n");
        pty_->unplug();
    }
}

void Simulator::hangUp()
{
    std::fprintf(log_, "tramilo-boxsim: hanging up after %" PRIu64 " frames, as asked\n", connectionFrames_);
    // Listening stops first: a reader that sees the end of its stream and
    // tries again must find the port closed.
    if (server_) server_->stopListening();
    if (client_) {
        client_->hangUp();
        client_.reset();
    }
    if (pty_) pty_->unplug();
}

Link* Simulator::activeLink()
{
    if (client_) return client_.get();
    if (pty_ && pty_->plugged()) return &*pty_;
    return nullptr;
}

bool Simulator::connectionLimitReached() const
{
    return (options_.closeAfter && connectionFrames_ >= *options_.closeAfter) ||
           (options_.silentAfter && connectionFrames_ >= *options_.silentAfter);
}

std::uint64_t Simulator::emit(std::uint64_t first, std::uint64_t count, Clock::time_point pauseUntil)
{
    Link* link = activeLink();
    if (link == nullptr) {
        stats_.framesUnheard += count;
        return 0;
    }

    batch_.clear();
    std::uint64_t made = 0;
    while (made < count && !connectionLimitReached()) {
        generator_.encode(first + made, frame_.data());
        shaper_.addFrame(first + made, frame_.data(), batch_);
        ++made;
        ++connectionFrames_;
    }

    if (made > 0) {
        const WriteOutcome outcome = writer_.write(batch_, *link, pauseUntil);
        stats_.framesSent += outcome.framesWritten;
        stats_.framesDropped += outcome.framesDropped;
        stats_.bytesSent += outcome.bytesWritten;
        if (outcome.readerGone) {
            readerLeft();
            return made;
        }
    }

    if (options_.closeAfter && connectionFrames_ >= *options_.closeAfter) {
        hangUp();
    } else if (options_.silentAfter && connectionFrames_ >= *options_.silentAfter && !silenceAnnounced_) {
        std::fprintf(log_, "tramilo-boxsim: going silent after %" PRIu64 " frames, as asked\n", connectionFrames_);
        silenceAnnounced_ = true;
    }
    return made;
}

void Simulator::waitForEvents(Clock::time_point until)
{
    std::array<pollfd, 2> fds{};
    nfds_t n = 0;
    if (client_)
        fds[n++] = pollfd{client_->fd(), POLLIN | POLLRDHUP, 0};
    else if (server_ && server_->listening())
        fds[n++] = pollfd{server_->fd(), POLLIN, 0};
    if (pty_ && pty_->plugged()) fds[n++] = pollfd{pty_->masterFd(), POLLIN, 0};

    const auto left = std::max(until - Clock::now(), Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
    ::ppoll(fds.data(), n, &timeout, nullptr);
}

}  // namespace tramilo::boxsim
