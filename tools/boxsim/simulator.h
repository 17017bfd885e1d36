#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "boxsim/byte_stream_shaper.h"
#include "boxsim/frame_generator.h"
#include "boxsim/options.h"
#include "boxsim/stream_writer.h"
#include "boxsim/transports.h"

namespace tramilo::boxsim {

struct RunStats {
    std::uint64_t framesSent = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t framesDropped = 0;   // the reader did not take them in time
    std::uint64_t framesUnheard = 0;   // made while no reader was connected
};

// SIGINT and SIGTERM end run() cleanly; SIGPIPE is ignored (a reader that
// leaves shows up as a write error instead).
void installStopHandlers();
void requestStop();
bool stopRequested();

// The running box: paces the frames, serves the readers, applies the faults.
class Simulator {
public:
    using Clock = std::chrono::steady_clock;

    explicit Simulator(const Options& options);
    ~Simulator();

    // Sets up the port, prints the start line on out, and sends until the
    // duration ends or a stop is requested. Returns the exit status; messages
    // and the closing summary go to log.
    int run(std::FILE* out, std::FILE* log);

    const RunStats& stats() const { return stats_; }

private:
    void setUp();
    void runPaced();
    void runFlood();

    void serviceLinks();
    // --pty without --keep-backlog: notices a reader opening or closing the
    // device. An opening restarts the box, a closing clears the line.
    void watchPtyReader();
    // The box starts again: frame 0 falls due at `at`, nothing before.
    void restartSchedule(Clock::time_point at);
    bool restarting(Clock::time_point now) const { return now < scheduleStart_; }
    void beginConnection();
    void readerLeft();
    void hangUp();
    Link* activeLink();
    bool connectionLimitReached() const;
    void waitForEvents(Clock::time_point until);

    // Sends frames first.. (up to count) to the current reader; returns how
    // many it produced for it.
    std::uint64_t emit(std::uint64_t first, std::uint64_t count, Clock::time_point pauseUntil);
    // Sends what the writer holds back for the reader; true while some still waits.
    bool sendHeldBack(Clock::time_point pauseUntil);

    Options options_;
    FrameGenerator generator_;
    ByteStreamShaper shaper_;
    StreamWriter writer_;
    OutgoingBatch batch_;
    const OutgoingBatch noFrames_;
    std::array<std::uint8_t, SampleFrame::kSize> frame_{};

    std::optional<TcpServer> server_;
    std::unique_ptr<TcpClient> client_;
    std::optional<PtyDevice> pty_;

    // Frame n falls due n periods after scheduleStart_ (paced); nextFrame_
    // is the next one to make, in either mode.
    Clock::time_point scheduleStart_ = Clock::time_point::min();
    std::uint64_t nextFrame_ = 0;
    // A reader has the pty open (always, with --keep-backlog).
    bool ptyReaderPresent_ = false;

    std::uint64_t connectionFrames_ = 0;
    bool silenceAnnounced_ = false;
    Clock::time_point endAt_ = Clock::time_point::max();
    std::FILE* log_ = stderr;
    RunStats stats_;
};

}  // namespace tramilo::boxsim
