#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "protocol/frame_queue.h"
#include "protocol/sample_frame.h"
#include "protocol/box_clock.h"
#include "record/record_index_builder.h"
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
//
// The time column goes on from the first frame and never back: across a wrap
// of the box's counter, and across a restart of the box, which takes one
// period and is counted (see BoxClock::Steps::Forward). A recording may also
// outlive its link: while the queue is detached, noteGap() says how long the
// stream will have been away, and the frames that come after it go on from
// there.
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
        // Frames the queue had no room for, until the end, and the periods
        // of the gaps noted that lie between lines of the file.
        std::uint64_t lost = 0;
        std::uint64_t restarts = 0;   // restarts of the box between lines of the file
        std::uint64_t boxMicroseconds = 0;  // box time of the last line written, from the first
        Clock::duration elapsed{};    // since the start, until the end once ended
        int errorNumber = 0;          // errno of the write that failed
    };

    // Where the lines go: a descriptor open for writing. The recorder closes
    // it at the end when it owns it (a file), and leaves it open otherwise
    // (standard output).
    struct Output {
        Output() = default;
        Output(int fd, bool owned, std::string name, std::string indexPath = {})
            : fd(fd), owned(owned), name(std::move(name)), indexPath(std::move(indexPath))
        {
        }

        int fd = -1;
        bool owned = true;
        std::string name;  // for messages
        // Where the record's index goes (see RecordIndex), written beside the
        // record as it grows and when it ends; empty: no index.
        std::string indexPath;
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
    // How often the index is written again while the recording goes on: a
    // crash leaves an index of what was written by then, which the record,
    // longer by then, no longer matches, so it is made again, never believed.
    static constexpr auto kIndexPeriod = std::chrono::seconds(60);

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
    // Once ended: why the index could not be written ("file : reason"), empty when it was.
    std::string indexProblem() const;

    // Any thread, while the queue is detached from every producer (the link
    // was lost, the box is away). The frames queued before the call are
    // written as they come; the first frame queued after it is placed `gap`
    // after the last frame before it, in whole periods and at least one,
    // whatever its own stamp says (a box that comes back has restarted, its
    // clock from zero), and the periods in between count as lost. The clock
    // then goes on from that frame. Gaps noted with no frame queued between
    // them add up; a gap before the recording's first frame has nothing to
    // be measured from and is ignored.
    void noteGap(std::chrono::microseconds gap);

    // Writes what the queue holds at this moment (within the limits), closes
    // the file and returns the final figures. Detach the queue from its
    // producer first, so that this is everything the producer gave. Calling
    // it again returns the same figures.
    Progress stop();

private:
    Recorder(std::shared_ptr<FrameQueue> queue, RecordFormatter format, Output output, Limits limits);

    enum class Taken { All, UpToLimit, WriteFailed };

    // A gap noted: where it falls in the stream of frames queued, and how long it lasts.
    struct Gap {
        std::uint64_t before = 0;  // the place of the first frame after it
        std::int64_t us = 0;
    };
    // Gaps noted and not yet reached by the writer. More than this many would
    // be a link that came and went over and over while the writer was held
    // up: the last one then takes the time of the rest.
    static constexpr std::size_t kMaxPendingGaps = 16;

    void run();
    // Formats the first `count` frames of the batch, whose first frame has
    // place `first` in the stream, into the block, writing the block out
    // whenever it is full.
    Taken take(std::uint64_t first, std::size_t count);
    // Where the next gap noted falls, or kNoGap.
    void lookForGaps();
    // The length of the gaps that fall before the frame at place `at`, taken off the list.
    std::int64_t takeGapsBefore(std::uint64_t at);
    static constexpr std::uint64_t kNoGap = std::numeric_limits<std::uint64_t>::max();
    // Writes the block; false when a write failed, which ends the recording.
    bool flush();
    bool writeHeader();
    // Gives the builder bytes that reached the file, and writes the index when it is due.
    void indexBytes(std::string_view bytes);
    void saveIndexNow();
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
    // Since the last gap the clock counts from the frame after it, placed here.
    std::uint64_t clockOffsetUs_ = 0;
    // Restarts read before the clock last began again at a gap.
    std::uint64_t earlierRestarts_ = 0;
    bool anyFrame_ = false;
    std::uint64_t lastUs_ = 0;  // box time of the last frame taken
    std::uint64_t gapLost_ = 0;
    std::uint64_t blockRestarts_ = 0;
    std::uint64_t blockGapLost_ = 0;
    std::uint64_t nextGapAt_ = kNoGap;
    Clock::time_point lastWrite_;
    std::unique_ptr<RecordIndexBuilder> index_;
    Clock::time_point lastIndexSave_;
    mutable std::mutex indexMutex_;
    std::string indexProblem_;

    // Gaps noted and not yet passed, in stream order: from noteGap() to the writer.
    std::mutex gapMutex_;
    std::array<Gap, kMaxPendingGaps> gaps_{};
    std::size_t gapCount_ = 0;
    std::atomic<bool> gapsNoted_{false};  // a gap came since the writer last looked

    // Published by the writer thread.
    std::atomic<State> state_{State::Recording};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> boxUs_{0};
    std::atomic<std::uint64_t> restarts_{0};
    std::atomic<std::uint64_t> gapLostWritten_{0};
    std::atomic<std::uint64_t> lostAtEnd_{0};
    std::atomic<Clock::rep> endedAfter_{0};
    std::atomic<int> errorNumber_{0};

    std::atomic<bool> stopRequest_{false};
    std::thread thread_;
};

}  // namespace tramilo::record
