#include "record/recorder.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <system_error>

namespace tramilo::record {
namespace {

// The longest line a formatter writes: a time and two values of "%lf", each
// under 330 characters even for the largest gain a settings file may hold.
constexpr std::size_t kMaxLineBytes = 1024;

// Writes all of `bytes`, or as much as the system took before it refused.
// Returns the count written; errorNumber is set when it is short.
std::size_t writeFully(int fd, const char* bytes, std::size_t size, int& errorNumber)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A regular file that takes nothing without saying why has no room left.
        errorNumber = n < 0 ? errno : ENOSPC;
        break;
    }
    return done;
}

}  // namespace

std::unique_ptr<Recorder> Recorder::start(std::shared_ptr<FrameQueue> queue, RecordFormatter format, Output output,
                                          Limits limits)
{
    if (!queue || output.fd < 0) {
        if (output.owned && output.fd >= 0) ::close(output.fd);
        return nullptr;
    }
    std::unique_ptr<Recorder> recorder(new Recorder(std::move(queue), std::move(format), output, limits));
    try {
        recorder->thread_ = std::thread([r = recorder.get()] { r->run(); });
        // Named, so that top -H and the benchmarks tell its share.
        ::pthread_setname_np(recorder->thread_.native_handle(), kThreadName);
    } catch (const std::system_error&) {
        if (output.owned) ::close(output.fd);
        // Nothing to join: the destructor finds no thread.
        recorder->state_.store(State::Stopped, std::memory_order_release);
        return nullptr;
    }
    return recorder;
}

Recorder::Recorder(std::shared_ptr<FrameQueue> queue, RecordFormatter format, Output output, Limits limits)
    : queue_(std::move(queue)),
      format_(std::move(format)),
      output_(std::move(output)),
      limits_(limits),
      startedAt_(Clock::now()),
      lastWrite_(startedAt_)
{
    // The one block for the whole recording: a line is added only while a
    // whole line still fits, so it never grows.
    block_.reserve(kBlockBytes + kMaxLineBytes);
}

Recorder::~Recorder() { stop(); }

Recorder::Progress Recorder::progress() const
{
    Progress p;
    p.state = state_.load(std::memory_order_acquire);
    p.frames = frames_.load(std::memory_order_acquire);
    p.bytes = bytes_.load(std::memory_order_acquire);
    p.boxMicroseconds = boxUs_.load(std::memory_order_acquire);
    p.restarts = restarts_.load(std::memory_order_acquire);
    p.lost = gapLostWritten_.load(std::memory_order_acquire);
    if (p.state == State::Recording) {
        p.lost += queue_->lost();
        p.elapsed = Clock::now() - startedAt_;
    } else {
        p.lost += lostAtEnd_.load(std::memory_order_acquire);
        p.elapsed = Clock::duration(endedAfter_.load(std::memory_order_acquire));
        p.errorNumber = errorNumber_.load(std::memory_order_acquire);
    }
    return p;
}

void Recorder::noteGap(std::chrono::microseconds gap)
{
    std::lock_guard lock(gapMutex_);
    // No producer is attached, so this is exactly where the next frame will go.
    const std::uint64_t before = queue_->pushed();
    if (gapCount_ > 0 && (gaps_[gapCount_ - 1].before == before || gapCount_ == gaps_.size()))
        gaps_[gapCount_ - 1].us += gap.count();
    else
        gaps_[gapCount_++] = Gap{before, gap.count()};
    gapsNoted_.store(true, std::memory_order_release);
}

void Recorder::lookForGaps()
{
    if (!gapsNoted_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(gapMutex_);
    gapsNoted_.store(false, std::memory_order_relaxed);
    nextGapAt_ = gapCount_ > 0 ? gaps_[0].before : kNoGap;
}

std::int64_t Recorder::takeGapsBefore(std::uint64_t at)
{
    std::lock_guard lock(gapMutex_);
    std::int64_t us = 0;
    std::size_t passed = 0;
    while (passed < gapCount_ && gaps_[passed].before <= at) us += gaps_[passed++].us;
    std::move(gaps_.begin() + static_cast<std::ptrdiff_t>(passed),
              gaps_.begin() + static_cast<std::ptrdiff_t>(gapCount_), gaps_.begin());
    gapCount_ -= passed;
    nextGapAt_ = gapCount_ > 0 ? gaps_[0].before : kNoGap;
    return us;
}

Recorder::Progress Recorder::stop()
{
    stopRequest_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
    return progress();
}

void Recorder::end(State state, int errorNumber)
{
    // Before the end is published: whoever sees it ended finds the index in place.
    if (index_) saveIndexNow();
    // Frames the queue refuses from now on come after the last line in the
    // stream, and are not the recording's to miss. (The queue counts losses
    // without their places: a recording that ends at its limit while the queue
    // is full also counts those refused after its last frame but before now.)
    lostAtEnd_.store(queue_->lost(), std::memory_order_release);
    endedAfter_.store((Clock::now() - startedAt_).count(), std::memory_order_release);
    // Some file systems (over a network, on a stick) tell of a lost write
    // only when the file is closed.
    if (output_.owned && ::close(output_.fd) != 0 && state != State::Failed && errno != EINTR) {
        state = State::Failed;
        errorNumber = errno;
    }
    errorNumber_.store(errorNumber, std::memory_order_release);
    state_.store(state, std::memory_order_release);
}

std::string Recorder::indexProblem() const
{
    const std::lock_guard lock(indexMutex_);
    return indexProblem_;
}

void Recorder::indexBytes(std::string_view bytes)
{
    if (!index_) return;
    index_->add(bytes);
    if (Clock::now() - lastIndexSave_ >= kIndexPeriod) saveIndexNow();
}

void Recorder::saveIndexNow()
{
    lastIndexSave_ = Clock::now();
    RecordIndex index;
    RecordFileProblem problem;
    // Not one line yet: no index to write.
    if (!index_->index(index, problem)) return;
    // Every byte given is in the file: the index describes it as it stands now.
    stampOfRecord(output_.fd, index.stamp);
    std::string why = saveIndex(index, output_.indexPath);
    const std::lock_guard lock(indexMutex_);
    indexProblem_ = std::move(why);
}

bool Recorder::writeHeader()
{
    const std::string& header = format_.header();
    int error = 0;
    const std::size_t written = writeFully(output_.fd, header.data(), header.size(), error);
    if (written == header.size()) {
        bytes_.store(written, std::memory_order_release);
        if (!output_.indexPath.empty()) {
            index_ = std::make_unique<RecordIndexBuilder>();
            lastIndexSave_ = Clock::now();
            index_->add(header);
        }
        return true;
    }
    // Half a header is no file to read back.
    if (written > 0) (void)::ftruncate(output_.fd, 0);
    end(State::Failed, error);
    return false;
}

void Recorder::run()
{
    if (!writeHeader()) return;
    // Once a stop is asked for, what the queue holds then is the rest of the
    // recording: a producer still attached could otherwise keep us forever.
    std::size_t drainLeft = 0;
    bool stopping = false;
    for (;;) {
        if (!stopping && stopRequest_.load(std::memory_order_acquire)) {
            stopping = true;
            drainLeft = queue_->size();
        }
        std::span<RawSample> room(batch_);
        if (stopping) room = room.first(std::min(room.size(), drainLeft));
        const std::uint64_t first = queue_->taken();
        const std::size_t n = room.empty() ? 0 : queue_->popInto(room);
        if (stopping) drainLeft -= n;

        const Taken taken = n > 0 ? take(first, n) : Taken::All;
        if (taken == Taken::WriteFailed) return;  // flush() has ended the recording
        const bool limitReached = taken == Taken::UpToLimit;
        const bool finishing = limitReached || (stopping && drainLeft == 0);
        const bool quiet = n == 0 && !block_.empty() && Clock::now() - lastWrite_ >= kFlushPeriod;
        if ((quiet || finishing) && !flush()) return;
        if (finishing) {
            end(limitReached ? State::Complete : State::Stopped);
            return;
        }
        if (n == 0) std::this_thread::sleep_for(kIdleWait);
    }
}

Recorder::Taken Recorder::take(std::uint64_t first, std::size_t count)
{
    // Frames popped after a gap was noted were queued after it, so the gap is
    // known here before its frame is reached.
    lookForGaps();
    for (std::size_t i = 0; i < count; ++i) {
        const RawSample& s = batch_[i];
        std::uint64_t skipped = 0;
        if (first + i >= nextGapAt_) {
            const std::int64_t gapUs = takeGapsBefore(first + i);
            if (anyFrame_) {
                // The box has been away: its clock says nothing of how long,
                // so the time goes on by the gap and the clock begins again here.
                const std::int64_t periods =
                    std::max<std::int64_t>(1, (gapUs + BoxClock::kPeriodUs / 2) / BoxClock::kPeriodUs);
                skipped = static_cast<std::uint64_t>(periods - 1);
                earlierRestarts_ += clock_.restarts();
                clock_.reset();
                clockOffsetUs_ = lastUs_ + static_cast<std::uint64_t>(periods) * BoxClock::kPeriodUs;
            }
        }
        clock_.advanceMicroseconds(s.timeUs);
        const std::uint64_t elapsedUs = clockOffsetUs_ + static_cast<std::uint64_t>(clock_.elapsedMicroseconds());
        if (limits_.boxMicroseconds != 0 && elapsedUs >= limits_.boxMicroseconds) return Taken::UpToLimit;
        format_.appendLine(block_, s, elapsedUs);
        anyFrame_ = true;
        lastUs_ = elapsedUs;
        gapLost_ += skipped;
        ++blockFrames_;
        blockLastUs_ = elapsedUs;
        blockRestarts_ = earlierRestarts_ + clock_.restarts();
        blockGapLost_ = gapLost_;
        if (limits_.frames != 0 && ++framesTaken_ == limits_.frames) return Taken::UpToLimit;
        // The block was reserved a line larger than this, so it never grows.
        if (block_.size() >= kBlockBytes && !flush()) return Taken::WriteFailed;
    }
    return Taken::All;
}

bool Recorder::flush()
{
    lastWrite_ = Clock::now();
    if (block_.empty()) return true;
    int error = 0;
    const std::size_t written = writeFully(output_.fd, block_.data(), block_.size(), error);
    const std::uint64_t fileBytes = bytes_.load(std::memory_order_relaxed);
    if (written == block_.size()) {
        indexBytes(block_);
        bytes_.store(fileBytes + written, std::memory_order_release);
        frames_.store(frames_.load(std::memory_order_relaxed) + blockFrames_, std::memory_order_release);
        boxUs_.store(blockLastUs_, std::memory_order_release);
        restarts_.store(blockRestarts_, std::memory_order_release);
        gapLostWritten_.store(blockGapLost_, std::memory_order_release);
        block_.clear();
        blockFrames_ = 0;
        return true;
    }

    // The system took part of the block: keep its whole lines, cut the rest.
    const std::string_view taken(block_.data(), written);
    const std::size_t lineEnd = taken.rfind('\n');
    const std::size_t whole = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    if (whole < written) (void)::ftruncate(output_.fd, static_cast<off_t>(fileBytes + whole));
    const auto lines = static_cast<std::uint64_t>(std::count(taken.begin(), taken.begin() + whole, '\n'));
    if (index_) index_->add(taken.substr(0, whole));
    bytes_.store(fileBytes + whole, std::memory_order_release);
    frames_.store(frames_.load(std::memory_order_relaxed) + lines, std::memory_order_release);
    block_.clear();
    blockFrames_ = 0;
    end(State::Failed, error);
    return false;
}

}  // namespace tramilo::record
