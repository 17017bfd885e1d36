#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "avrbox/options.h"
#include "avrbox/simulated_board.h"
#include "boxsim/transports.h"

namespace tramilo::avrbox {

// Runs the simulated board against the monotonic clock and carries its
// serial line to a pseudo-terminal: simulated time keeps pace with the wall
// clock (times --speed), a reader that opens the device restarts the board,
// and what the line sends while nobody has the device open is lost, as with
// a real board on USB.
//
// The pty is the box simulator's own (boxsim::PtyDevice) rather than
// simavr's uart_pty part: that part cannot tell when a reader opens the
// device, which the restart needs, runs a thread of its own against a
// simulation that this loop paces, and comes in a library that drags
// OpenGL along.
class BoxRunner {
public:
    using Clock = std::chrono::steady_clock;

    explicit BoxRunner(const Options& options);

    // Sets up, prints "pty DEVICE" on out, and runs until stopped (SIGINT,
    // SIGTERM, --seconds) or until the firmware crashes. Returns the exit status.
    int run(std::FILE* out, std::FILE* log);

private:
    void watchReader();
    void sendToReader();
    std::uint64_t pacedCycle(Clock::time_point now) const;
    void waitForWork(Clock::time_point until);

    Options options_;
    std::unique_ptr<SimulatedBoard> board_;
    std::optional<boxsim::PtyDevice> pty_;
    std::FILE* adcLog_ = nullptr;
    std::FILE* log_ = stderr;

    // Simulated cycle `originCycle_` fell due at `originTime_`.
    Clock::time_point originTime_{};
    std::uint64_t originCycle_ = 0;
    bool readerPresent_ = false;
    std::vector<std::uint8_t> pending_;  // sent by the board, not yet taken by the pty
    std::size_t pendingFrom_ = 0;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesUnheard_ = 0;
    std::uint64_t restarts_ = 0;
};

}  // namespace tramilo::avrbox
