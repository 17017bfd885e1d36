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
// How often a pty that nobody has open is looked at for a reader: its master
// cannot be waited on then (it reports the hang-up at once, every time).
constexpr auto kReaderLookInterval = std::chrono::milliseconds(2);

// A reader that has the box takes every frame, late if it is not scheduled
// for a while: a pseudo-terminal holds about 20 KB, a tenth of a second at
// ten times the box's rate, and a busy machine keeps a reader off its
// processor longer than that. Only a device that keeps a backlog, where
// nobody may be reading, loses what does not fit, as a wire would.
WhenFull whenFull(const Options& options)
{
    if (options.flood()) return WhenFull::Wait;
    return options.keepBacklog ? WhenFull::DropFrames : WhenFull::Hold;
}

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
      writer_(shaper_, whenFull(options), options.mode == Options::Mode::Tcp,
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
    restartSchedule(start);
    if (pty_) {
        if (options_.keepBacklog) {
            ptyReaderPresent_ = true;
            beginConnection();
        } else {
            watchPtyReader();
        }
    }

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
        pty_.emplace(options_.linkPath,
                     options_.keepBacklog ? PtyDevice::WhileClosed::KeepBacklog : PtyDevice::WhileClosed::Watched);
    else
        server_.emplace(options_.host, options_.port);
}

void Simulator::runPaced()
{
    const std::chrono::duration<double, std::micro> period(options_.periodUs);
    const auto dueAt = [&](std::uint64_t n) {
        return scheduleStart_ + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(n));
    };

    // Frame n is due n periods after the start, by the monotonic clock; each
    // wake-up sends whatever has fallen due, so late wake-ups cost no frames
    // and the average rate is exact however long the run. A restart of the
    // serial box moves the start. While the reader's buffer is full, frames
    // wait to be made until it has room: they come late, with their own time
    // stamps, and the box catches up at the reader's pace.
    while (!stopRequested()) {
        serviceLinks();
        const auto now = Clock::now();
        if (now >= endAt_) break;
        if (restarting(now)) {
            waitForEvents(std::min(scheduleStart_, endAt_));
            continue;
        }

        const auto due = static_cast<std::uint64_t>((now - scheduleStart_) / period) + 1;
        while (nextFrame_ < due && !stopRequested() && !sendHeldBack(dueAt(due))) {
            const std::uint64_t count = std::min(due - nextFrame_, kMaxPacedBatch);
            emit(nextFrame_, count, dueAt(due));
            nextFrame_ += count;
        }

        const auto wake = std::min(std::max(dueAt(nextFrame_), now + kWakeInterval), endAt_);
        waitForEvents(wake);
    }
}

bool Simulator::sendHeldBack(Clock::time_point pauseUntil)
{
    Link* link = activeLink();
    if (!writer_.holding() || link == nullptr) return false;
    const WriteOutcome outcome = writer_.write(noFrames_, *link, pauseUntil);
    stats_.bytesSent += outcome.bytesWritten;
    if (outcome.readerGone) {
        readerLeft();
        return false;
    }
    if (writer_.holding()) return true;
    if (options_.closeAfter && connectionFrames_ >= *options_.closeAfter) hangUp();
    return false;
}

void Simulator::runFlood()
{
    while (!stopRequested()) {
        serviceLinks();
        const auto now = Clock::now();
        if (now >= endAt_) break;
        if (activeLink() == nullptr || connectionLimitReached() || restarting(now)) {
            auto wake = std::min(now + kIdleWait, endAt_);
            if (restarting(now)) wake = std::min(wake, scheduleStart_);
            waitForEvents(wake);
            continue;
        }
        nextFrame_ += emit(nextFrame_, kFloodBatch, Clock::time_point::max());
    }
}

void Simulator::serviceLinks()
{
    if (client_ && !client_->drainInput()) readerLeft();
    if (!client_ && server_ && server_->listening()) {
        client_ = server_->accept();
        if (client_) beginConnection();
    }
    if (pty_ && pty_->plugged() && !options_.keepBacklog) watchPtyReader();
    if (pty_ && pty_->plugged() && ptyReaderPresent_) pty_->drainInput();
}

void Simulator::watchPtyReader()
{
    const bool present = pty_->readerPresent();
    if (present == ptyReaderPresent_) return;
    ptyReaderPresent_ = present;
    if (present) {
        // An Arduino restarts when its port is opened: quiet for a moment,
        // then its frames from the start, its clock from the start time.
        std::fprintf(log_, "tramilo-boxsim: the device was opened; the box restarts and sends in %u ms\n",
                     static_cast<unsigned>(options_.resetDelayMs));
        restartSchedule(Clock::now() + std::chrono::milliseconds(options_.resetDelayMs));
        beginConnection();
    } else {
        std::fprintf(log_, "tramilo-boxsim: the device was closed after %" PRIu64 " frames\n", connectionFrames_);
        // A closed USB serial port keeps nothing for the next program.
        pty_->clearLine();
    }
}

void Simulator::restartSchedule(Clock::time_point at)
{
    scheduleStart_ = at;
    nextFrame_ = 0;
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
        ptyReaderPresent_ = false;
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
    if (pty_) {
        pty_->unplug();
        ptyReaderPresent_ = false;
    }
}

Link* Simulator::activeLink()
{
    if (client_) return client_.get();
    if (pty_ && pty_->plugged() && ptyReaderPresent_) return &*pty_;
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
        // The frames still held back for the reader go first.
        if (!writer_.holding()) hangUp();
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
    if (pty_ && pty_->plugged()) {
        // A reader's input, or its leaving (POLLHUP). With nobody there the
        // master would report the hang-up at once: look again a little later.
        if (ptyReaderPresent_)
            fds[n++] = pollfd{pty_->masterFd(), POLLIN, 0};
        else
            until = std::min(until, Clock::now() + kReaderLookInterval);
    }

    const auto left = std::max(until - Clock::now(), Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
    ::ppoll(fds.data(), n, &timeout, nullptr);
}

}  // namespace tramilo::boxsim
