/*
 * Pushes batches of frames onto a link in the piece sizes the shaper picks, and keeps what must
 * not be lost when the link fills up. Each write sends the held-back tail first and touches the
 * new batch only once that tail is gone, so bytes stay in order and no frame starts inside
 * another. The push step reports exactly how many bytes the link took, and the write step splits
 * the batch at that count.
 */
#include "boxsim/stream_writer.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tramilo::boxsim {

StreamWriter::StreamWriter(ByteStreamShaper& shaper, WhenFull whenFull, bool pauses,
                           std::function<bool()> stopRequested)
    : shaper_(shaper), whenFull_(whenFull), pauses_(pauses), stopRequested_(std::move(stopRequested))
{
    tail_.reserve(64);
}

StreamWriter::Pushed StreamWriter::push(const std::uint8_t* data, std::size_t size, Link& link,
                                        Clock::time_point pauseUntil)
{
    Pushed result;
    while (result.bytes < size) {
        const std::size_t piece = shaper_.nextPieceSize(size - result.bytes);
        std::size_t taken = 0;
        while (taken < piece) {
            const long n = link.writeSome(data + result.bytes + taken, piece - taken);
            // Bytes of this piece taken before the failure still count as sent.
            if (n < 0) {
                result.readerGone = true;
                result.bytes += taken;
                return result;
            }
            taken += static_cast<std::size_t>(n);
            if (taken == piece) break;
            if (whenFull_ != WhenFull::Wait || stopRequested_()) {
                result.bytes += taken;
                return result;
            }
            // The timeout bounds how long a stop request can go unnoticed; the result is not
            // needed, since the next writeSome shows whether there is room.
            link.waitWritable(std::chrono::milliseconds(50));
        }
        result.bytes += piece;

        if (pauses_ && shaper_.splitting() && result.bytes < size) {
            const auto pause = shaper_.nextPause();
            // A pause that would reach pauseUntil is skipped whole, not shortened.
            if (Clock::now() + pause < pauseUntil) std::this_thread::sleep_for(pause);
        }
    }
    return result;
}

WriteOutcome StreamWriter::write(const OutgoingBatch& batch, Link& link, Clock::time_point pauseUntil)
{
    WriteOutcome outcome;

    if (!tail_.empty()) {
        const Pushed pushed = push(tail_.data(), tail_.size(), link, pauseUntil);
        outcome.bytesWritten += pushed.bytes;
        tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(pushed.bytes));
        if (pushed.readerGone) {
            outcome.readerGone = true;
            tail_.clear();
        }
        // Queued frames count as written now, so a later write that flushes them adds only bytes.
        if (!tail_.empty() && whenFull_ == WhenFull::Hold && !outcome.readerGone) {
            tail_.insert(tail_.end(), batch.bytes().begin(), batch.bytes().end());
            outcome.framesWritten = batch.frameCount();
            return outcome;
        }
        // New frames sent now would land in the middle of the torn one.
        if (!tail_.empty() || outcome.readerGone) {
            outcome.framesDropped = batch.frameCount();
            return outcome;
        }
    }

    const auto bytes = batch.bytes();
    const Pushed pushed = push(bytes.data(), bytes.size(), link, pauseUntil);
    outcome.bytesWritten += pushed.bytes;
    outcome.readerGone = pushed.readerGone;
    if (pushed.bytes == bytes.size()) {
        outcome.framesWritten = batch.frameCount();
        return outcome;
    }
    if (whenFull_ == WhenFull::Hold && !outcome.readerGone) {
        tail_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pushed.bytes), bytes.end());
        outcome.framesWritten = batch.frameCount();
        return outcome;
    }

    // The first frame not completely on the wire.
    const auto ends = batch.frameEnds();
    // With frame ends 10, 20, 30 and 25 bytes taken, cut is 2 and cutStart 20: bytes 25 to 30
    // become the tail and three frames count as written. With 20 taken, nothing is torn and the
    // third frame is dropped.
    const std::size_t cut = static_cast<std::size_t>(
        std::upper_bound(ends.begin(), ends.end(), pushed.bytes) - ends.begin());
    const std::size_t cutStart = cut == 0 ? 0 : ends[cut - 1];
    std::size_t whole = cut;
    if (pushed.bytes > cutStart && !outcome.readerGone) {
        tail_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pushed.bytes),
                     bytes.begin() + static_cast<std::ptrdiff_t>(ends[cut]));
        ++whole;
    }
    outcome.framesWritten = whole;
    outcome.framesDropped = batch.frameCount() - whole;
    return outcome;
}

}  // namespace tramilo::boxsim
