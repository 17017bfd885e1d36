#include "protocol/serial_frame_scanner.h"

#include <algorithm>
#include <cstring>

#include "protocol/frame_sink.h"
#include "protocol/serial_byte_source.h"
#include "protocol/serial_frame_search.h"

namespace tramilo {
namespace {

constexpr int kFrame = static_cast<int>(SampleFrame::kSize);
constexpr int kSyncAt = static_cast<int>(SampleFrame::kSerialSyncOffset);

// The largest time step among the frames that start at `first`.
std::uint32_t largestStep(const std::uint8_t* first, int frames)
{
    std::uint32_t largest = 0;
    for (int k = 1; k < frames; ++k)
        largest = std::max(largest, SampleFrame::decodeSerial(first + k * kFrame).timeUs -
                                        SampleFrame::decodeSerial(first + (k - 1) * kFrame).timeUs);
    return largest;
}

}  // namespace

void SerialFrameScanner::reset()
{
    held_ = 0;
    synced_ = false;
    tally_.restart();
}

bool SerialFrameScanner::discardQueued(SerialByteSource& source)
{
    held_ = 0;
    const int queued = source.queuedBytes();
    if (queued < 0) return false;
    std::array<std::uint8_t, kDiscardChunk> sink;
    int left = std::min(queued, kDiscardChunk);
    while (left > 0) {
        const int got = source.read(sink.data(), left);
        if (got < 0) return false;
        if (got == 0) break;  // the queue shrank under us (line errors): nothing more to throw
        left -= got;
    }
    return true;
}

SerialFrameScanner::StepResult SerialFrameScanner::step(SerialByteSource& source, FrameSink& sink,
                                                        int maxPush)
{
    const int queued = source.queuedBytes();
    if (queued < 0) return StepResult{0, true};
    return synced_ ? block(source, sink, maxPush, queued) : search(source, sink, maxPush, queued);
}

void SerialFrameScanner::consume(int n)
{
    n = std::min(n, held_);
    std::memmove(pending_.data(), pending_.data() + n, static_cast<std::size_t>(held_ - n));
    held_ -= n;
}

void SerialFrameScanner::drop(int n)
{
    tally_.dropped(static_cast<std::uint64_t>(std::min(n, held_)));
    consume(n);
}

SerialFrameScanner::StepResult SerialFrameScanner::search(SerialByteSource& source, FrameSink& sink,
                                                          int maxPush, int queued)
{
    StepResult result;
    const int room = kCapacity - held_;
    const int want = std::clamp(queued, 1, std::min(room, kSearchRead));
    const int got = source.read(pending_.data() + held_, want);
    if (got < 0) {
        result.deviceFailed = true;
        return result;
    }
    held_ += got;

    const int confirmBytes = kConfirmFrames * kFrame;
    int from = 0;
    for (;;) {
        const auto* begin = pending_.data() + from;
        const auto* end = pending_.data() + held_;
        const auto* u = std::find(begin, end, SampleFrame::kSync);
        if (u == end) {
            // No candidate yet, but the last bytes may open a frame whose 'U' is
            // still on its way (a read can end anywhere in a frame): they stay.
            drop(held_ - std::min(held_, kSyncAt));
            return result;
        }
        const int syncPos = static_cast<int>(u - pending_.data());
        const int boundary = syncPos + 1;
        // Held bytes are consecutive in the stream, so the 9 bytes up to the 'U'
        // form the frame before the boundary once that many have been read.
        const bool wholeBefore = syncPos >= kSyncAt;
        if (boundary + confirmBytes > held_) {
            // Keep the candidate (and the frame before it) until its confirmation has arrived.
            const int keepFrom = wholeBefore ? syncPos - kSyncAt : syncPos;
            drop(keepFrom);
            return result;
        }

        std::array<const std::uint8_t*, kConfirmFrames + 1> frames{};
        int n = 0;
        if (wholeBefore) frames[n++] = pending_.data() + syncPos - kSyncAt;
        bool agrees = true;
        for (int k = 0; k < kConfirmFrames && agrees; ++k) {
            const std::uint8_t* f = pending_.data() + boundary + k * kFrame;
            agrees = closesSerialFrame(f);
            frames[n++] = f;
        }
        for (int k = 1; k < n && agrees; ++k)
            agrees = plausibleStep(SampleFrame::decodeSerial(frames[k - 1]).timeUs,
                                   SampleFrame::decodeSerial(frames[k]).timeUs);
        if (!agrees) {
            from = syncPos + 1;  // a lost boundary: search again from the next byte
            continue;
        }

        // A second column of sync bytes through the same frames means a second
        // boundary that agrees as well: one of the two columns is data (a reading
        // or a time-stamp byte that stays 0x55 for a while). Read one frame out
        // of step, the box's clock moves by hundreds of times its true step, so
        // the boundary with the smaller steps is the true one.
        const std::uint8_t* confirmed = pending_.data() + boundary;
        bool otherIsTrue = false;
        bool waitForOther = false;
        for (int j = 0; j < kSyncAt && !otherIsTrue && !waitForOther; ++j) {
            bool column = true;
            for (int k = 0; k < kConfirmFrames && column; ++k) column = confirmed[k * kFrame + j] == SampleFrame::kSync;
            if (!column) continue;
            const int other = boundary + j + 1;
            if (other + confirmBytes > held_) {
                waitForOther = true;
                break;
            }
            const std::uint8_t* alternative = pending_.data() + other;
            bool alternativeAgrees = true;
            for (int k = 0; k < kConfirmFrames && alternativeAgrees; ++k)
                alternativeAgrees = closesSerialFrame(alternative + k * kFrame);
            for (int k = 1; k < kConfirmFrames && alternativeAgrees; ++k)
                alternativeAgrees = plausibleStep(SampleFrame::decodeSerial(alternative + (k - 1) * kFrame).timeUs,
                                                  SampleFrame::decodeSerial(alternative + k * kFrame).timeUs);
            otherIsTrue = alternativeAgrees &&
                          largestStep(alternative, kConfirmFrames) < largestStep(confirmed, kConfirmFrames);
        }
        if (waitForOther) {
            drop(wholeBefore ? syncPos - kSyncAt : syncPos);
            return result;
        }
        if (otherIsTrue) {
            from = syncPos + 1;
            continue;
        }

        // What lies before the first frame is dropped before the boundary counts as
        // found, so that the frame reading began in is forgiven.
        tally_.dropped(static_cast<std::uint64_t>(frames[0] - pending_.data()));
        tally_.boundaryFound();
        for (int k = 0; k < n; ++k) {
            tally_.frame();
            if (result.pushed < maxPush) {
                sink.push(SampleFrame::decodeSerial(frames[k]));
                ++result.pushed;
            }
        }
        consume(boundary + confirmBytes);
        synced_ = true;
        return result;
    }
}

SerialFrameScanner::StepResult SerialFrameScanner::block(SerialByteSource& source, FrameSink& sink,
                                                         int maxPush, int queued)
{
    StepResult result;
    const int frames = std::min(kMaxBlockFrames, (held_ + queued) / kFrame);
    if (frames == 0) return result;
    const int need = frames * kFrame - held_;
    if (need > 0) {
        const int got = source.read(pending_.data() + held_, need);
        if (got < 0) {
            result.deviceFailed = true;
            return result;
        }
        held_ += got;
    }

    // Only bytes actually read are decoded; a tail shorter than a frame waits for the next step.
    const int whole = held_ / kFrame;
    for (int k = 0; k < whole; ++k) {
        const std::uint8_t* f = pending_.data() + k * kFrame;
        if (!closesSerialFrame(f)) {
            // Boundary lost: this frame and the rest of the block go, a new search begins.
            synced_ = false;
            tally_.boundaryLost();
            tally_.dropped(static_cast<std::uint64_t>(held_ - k * kFrame));
            held_ = 0;
            return result;
        }
        tally_.frame();
        if (result.pushed < maxPush) {
            sink.push(SampleFrame::decodeSerial(f));
            ++result.pushed;
        }
    }
    consume(whole * kFrame);
    return result;
}

}  // namespace tramilo
