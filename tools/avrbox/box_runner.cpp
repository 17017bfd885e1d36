#include "avrbox/box_runner.h"

#include <poll.h>

#include <algorithm>
#include <cinttypes>
#include <exception>

#include "boxsim/simulator.h"

namespace tramilo::avrbox {
namespace {

// The board runs in slices of simulated time this long between looks at the
// pty and the clock: 1 ms is two frames.
constexpr std::uint64_t kSliceCycles = 16'000;
constexpr auto kWake = std::chrono::milliseconds(1);
// A reader that falls behind holds the board back (its time stops) once
// this much waits for it, rather than losing bytes: 2 s of the line.
constexpr std::size_t kMaxPending = 40'000;
// Behind the clock by more than this, the board stops trying to catch up:
// a machine too slow for the simulation runs it slower, not in bursts.
constexpr auto kMaxLag = std::chrono::milliseconds(200);

}  // namespace

BoxRunner::BoxRunner(const Options& options) : options_(options) {}

int BoxRunner::run(std::FILE* out, std::FILE* log)
{
    log_ = log;
    try {
        board_ = std::make_unique<SimulatedBoard>(options_.elfPath, *options_.ch1, *options_.ch2);
        if (options_.startNearWrap && !board_->hasClock())
            throw std::runtime_error(options_.elfPath + " has no tramiloBoxClockUs to start near the wrap");
        if (!options_.adcLogPath.empty()) {
            adcLog_ = std::fopen(options_.adcLogPath.c_str(), "w");
            if (adcLog_ == nullptr) throw std::runtime_error("cannot write " + options_.adcLogPath);
            board_->setAdcLog(adcLog_);
        }
        pty_.emplace(options_.linkPath, boxsim::PtyDevice::WhileClosed::Watched);
    } catch (const std::exception& e) {
        std::fprintf(log_, "tramilo-avrbox: %s\n", e.what());
        if (adcLog_ != nullptr) std::fclose(adcLog_);
        return 1;
    }

    std::fprintf(out, "pty %s\n", pty_->slavePath().c_str());
    std::fflush(out);

    const std::optional<std::uint32_t> clockStart =
        options_.startNearWrap ? std::optional<std::uint32_t>(kNearWrapStartUs) : std::nullopt;
    board_->restart(0, clockStart);
    const auto start = Clock::now();
    originTime_ = start;
    originCycle_ = board_->cycle();
    const auto endAt = options_.durationS > 0
                           ? start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(options_.durationS))
                           : Clock::time_point::max();

    int status = 0;
    while (!boxsim::stopRequested()) {
        auto now = Clock::now();
        if (now >= endAt) break;
        watchReader();

        // Behind by more than kMaxLag, the debt is forgiven: the origin moves up.
        const auto maxLagCycles = static_cast<std::uint64_t>(
            std::chrono::duration<double>(kMaxLag).count() * SimulatedBoard::kHz * options_.speed);
        if (pacedCycle(now) > board_->cycle() + maxLagCycles) {
            originCycle_ = board_->cycle();
            originTime_ = now;
        }

        if (pending_.size() - pendingFrom_ >= kMaxPending) {
            // Time stands still for the board while the reader catches up.
            originCycle_ = board_->cycle();
            originTime_ = now;
        } else if (board_->cycle() < pacedCycle(now)) {
            const std::uint64_t target = std::min(pacedCycle(now), board_->cycle() + kSliceCycles);
            if (!board_->runUntil(target)) {
                std::fprintf(log_, "tramilo-avrbox: %s at %.6f s\n", board_->stopReason().c_str(), board_->seconds());
                status = 1;
                break;
            }
            board_->takeOutput(pending_);
        }
        sendToReader();

        now = Clock::now();
        if (board_->cycle() < pacedCycle(now) && pending_.size() - pendingFrom_ < kMaxPending) continue;
        // Caught up: sleep until the next slice falls due.
        const double secondsAhead =
            static_cast<double>(board_->cycle() - originCycle_) / (SimulatedBoard::kHz * options_.speed);
        const auto nextDue = originTime_ + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(secondsAhead)) + kWake;
        waitForWork(std::min(nextDue, endAt));
    }

    if (pty_) pty_->unplug();
    if (adcLog_ != nullptr) std::fclose(adcLog_);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(log_,
                 "tramilo-avrbox: ran %.3f s of the board in %.3f s, %.1f million cycles a second; "
                 "%" PRIu64 " restarts, %" PRIu64 " bytes sent, %" PRIu64 " sent with no reader\n",
                 board_->seconds(), wall, wall > 0 ? board_->seconds() * SimulatedBoard::kHz / wall / 1e6 : 0.0,
                 restarts_, bytesSent_, bytesUnheard_);
    return status;
}

std::uint64_t BoxRunner::pacedCycle(Clock::time_point now) const
{
    const double elapsed = std::chrono::duration<double>(now - originTime_).count();
    return originCycle_ + static_cast<std::uint64_t>(std::max(0.0, elapsed) * SimulatedBoard::kHz * options_.speed);
}

void BoxRunner::watchReader()
{
    if (!pty_->plugged()) return;
    const bool present = pty_->readerPresent();
    if (present == readerPresent_) return;
    readerPresent_ = present;
    pending_.clear();
    pendingFrom_ = 0;
    if (present) {
        // The DTR line of an Uno resets the board when the port is opened;
        // its bootloader then waits before it starts the firmware.
        ++restarts_;
        std::fprintf(log_, "tramilo-avrbox: the device was opened; the board restarts and sends in %u ms\n",
                     static_cast<unsigned>(options_.resetDelayMs));
        const auto hold = static_cast<std::uint64_t>(options_.resetDelayMs) * 16'000u;
        board_->restart(hold, options_.startNearWrap ? std::optional<std::uint32_t>(kNearWrapStartUs) : std::nullopt);
    } else {
        std::fprintf(log_, "tramilo-avrbox: the device was closed\n");
        pty_->clearLine();
    }
}

void BoxRunner::sendToReader()
{
    if (!readerPresent_ || !pty_->plugged()) {
        bytesUnheard_ += pending_.size() - pendingFrom_;
        pending_.clear();
        pendingFrom_ = 0;
        return;
    }
    while (pendingFrom_ < pending_.size()) {
        const long n = pty_->writeSome(pending_.data() + pendingFrom_, pending_.size() - pendingFrom_);
        if (n <= 0) break;
        pendingFrom_ += static_cast<std::size_t>(n);
        bytesSent_ += static_cast<std::uint64_t>(n);
    }
    pty_->drainInput();
    if (pendingFrom_ == pending_.size()) {
        pending_.clear();
        pendingFrom_ = 0;
    } else if (pendingFrom_ > kMaxPending) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingFrom_));
        pendingFrom_ = 0;
    }
}

void BoxRunner::waitForWork(Clock::time_point until)
{
    pollfd p{-1, 0, 0};
    nfds_t n = 0;
    // With a reader there: its input, its leaving, or room for what waits.
    // With nobody there the master reports the hang-up at once: only sleep.
    if (readerPresent_ && pty_->plugged()) {
        p = pollfd{pty_->masterFd(), static_cast<short>(POLLIN | (pendingFrom_ < pending_.size() ? POLLOUT : 0)), 0};
        n = 1;
    }
    const auto left = std::max(until - Clock::now(), Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
    ::ppoll(n ? &p : nullptr, n, &timeout, nullptr);
}

}  // namespace tramilo::avrbox
