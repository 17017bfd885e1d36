#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "acquisition/frame_queue.h"
#include "protocol/sample_frame.h"
#include "record/box_clock.h"
#include "record/record_writer.h"

namespace tramilo::record {

// A recording of a given length ends by itself; 0 is no bound.
struct RecordingLimits {
    std::uint64_t frames = 0;
    // Box time from the first frame: a frame this far or further is not written.
    std::uint64_t boxMicroseconds = 0;
};

// Writes a recording of any length: every frame that a subscriber's queue
// receives becomes one line of the file, in the order the box sent them.
//
// A thread of its own drains the queue into a fixed buffer, formats the lines
// into one reused block and writes the block with write(2) when it is large,
// or when the stream is quiet and a while has passed, so that the file grows
// steadily without a system call per frame. Nothing is allocated once the
// recording runs, and the reader that feeds the queue never waits for us: what
// does not fit in the queue is lost there, counted, and shown as lost.
//
// Only whole lines reach the file. A write that fails (disk full, file too
// large, medium gone) ends the recording: the file is cut back to its last
// whole line, and the reason is kept for whoever shows it.
class Recorder {
public:
    using Clock = std::chrono::steady_clock;

    using Limits = RecordingLimits;

    enum class State {
        Recording,
        Complete,  // a limit was reached: everything up to it is written
        Failed,    // a write failed: see errorNumber
        Stopped,   // stop() was called: everything queued before is written
    };

    struct Progress {
        State state = State::Recording;
        std::uint64_t frames = 0;     // lines in the file, the header aside
        std::uint64_t bytes = 0;      // size of the file
        std::uint64_t lost = 0;       // frames the queue had no room for, until the end
        std::uint64_t boxMicroseconds = 0;  // box time of the last line written, from the first
        Clock::duration elapsed{};    // since the start, until the end once ended
        int errorNumber = 0;          // errno of the write that failed
    };

    // Where the lines go: a descriptor open for writing. The recorder closes
    // it at the end when it owns it (a file), and leaves it open otherwise
    // (standard output).
    struct Output {
        int fd = -1;
        bool owned = true;
        std::string name;  // for messages
    };

    // The writer thread's name, as the system shows it.
    static constexpr const char* kThreadName = "tramilo-rec";
    // Popped from the queue at once.
    static constexpr std::size_t kBatchFrames = 2048;
    // A block reaches the file when it holds this much...
    static constexpr std::size_t kBlockBytes = std::size_t{64} * 1024;
    // ...or when lines have waited this long: a slow box still sees its file grow.
    static constexpr auto kFlushPeriod = std::chrono::milliseconds(200);
    // How long the thread sleeps when the queue is empty. The queue holds far
    // longer than this at any rate a box sends.
    static constexpr auto kIdleWait = std::chrono::milliseconds(5);

    // Starts the writer thread, which writes the header first. Nothing when
    // the thread cannot be started (the descriptor is then closed if owned).
    static std::unique_ptr<Recorder> start(std::shared_ptr<FrameQueue> queue, RecordFormatter format,
                                           Output output, Limits limits = {});

    // Stops as stop() does.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Any thread, at any time.
    Progress progress() const;
    bool ended() const { return state_.load(std::memory_order_acquire) != State::Recording; }
    const std::string& name() const { return output_.name; }

    // Writes what the queue holds at this moment (within the limits), closes
    // the file and returns the final figures. Detach the queue from its
    // producer first, so that this is everything the producer gave. Calling
    // it again returns the same figures.
    Progress stop();

private:
    Recorder(std::shared_ptr<FrameQueue> queue, RecordFormatter format, Output output, Limits limits);

    enum class Taken { All, UpToLimit, WriteFailed };

    void run();
    // Formats the first `count` frames of the batch into the block, writing
    // the block out whenever it is full.
    Taken take(std::size_t count);
    // Writes the block; false when a write failed, which ends the recording.
    bool flush();
    bool writeHeader();
    void end(State state, int errorNumber = 0);

    const std::shared_ptr<FrameQueue> queue_;
    const RecordFormatter format_;
    const Output output_;
    const Limits limits_;
    const Clock::time_point startedAt_;

    // Writer thread only.
    std::array<RawSample, kBatchFrames> batch_{};
    std::string block_;
    std::uint64_t blockFrames_ = 0;
    std::uint64_t blockLastUs_ = 0;
    std::uint64_t framesTaken_ = 0;
    // The file's time column only ever grows: a box that restarts, or whose
    // 32-bit counter wraps, reads as time going on (see BoxClock::Steps::Forward).
    BoxClock clock_{BoxClock::Steps::Forward};
    Clock::time_point lastWrite_;

    // Published by the writer thread.
    std::atomic<State> state_{State::Recording};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> boxUs_{0};
    std::atomic<std::uint64_t> lostAtEnd_{0};
    std::atomic<Clock::rep> endedAfter_{0};
    std::atomic<int> errorNumber_{0};

    std::atomic<bool> stopRequest_{false};
    std::thread thread_;
};

}  // namespace tramilo::record
