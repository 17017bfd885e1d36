#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "boxsim/byte_stream_shaper.h"

namespace tramilo::boxsim {

// Where the bytes go: a TCP client or the pty master, or a fake in tests.
class Link {
public:
    virtual ~Link() = default;

    // Hands over up to size bytes without blocking. Returns how many were
    // taken (0 when the reader's buffer is full), or -1 when the reader is gone.
    virtual long writeSome(const std::uint8_t* data, std::size_t size) = 0;

    // Waits until there is room to write or timeout passes; false on timeout.
    virtual bool waitWritable(std::chrono::milliseconds timeout) = 0;
};

// What to do when the reader does not keep up.
enum class WhenFull {
    DropFrames,  // as a wire does: frames nobody takes are lost, whole
    Wait,        // as fast as the reader takes them (flood mode)
    // Paced to the reader: what the link has no room for waits in the
    // writer, in order, and goes first at the next write. A reader that is
    // not scheduled for a while then loses nothing, however small its
    // buffer; the caller makes no new frames while any wait (holding()).
    Hold,
};

struct WriteOutcome {
    // Frames handed over whole, counting those whose bytes still wait in the writer.
    std::uint64_t framesWritten = 0;
    std::uint64_t framesDropped = 0;
    std::uint64_t bytesWritten = 0;
    bool readerGone = false;
};

// Puts batches on a link. A link that takes only part of a frame would leave a
// torn frame on the wire, which a real box never sends; so the writer keeps
// that frame's tail, sends it first next time, and drops whole frames until
// the tail is gone (or, holding, keeps them behind it).
class StreamWriter {
public:
    using Clock = std::chrono::steady_clock;

    // pauses: sleep between the pieces of a split stream, so the reader really
    // sees them one by one. stopRequested ends a wait for room.
    StreamWriter(ByteStreamShaper& shaper, WhenFull whenFull, bool pauses,
                 std::function<bool()> stopRequested = [] { return false; });

    // Pauses between pieces never reach past pauseUntil, so that splitting
    // does not make the box fall behind its period. An empty batch sends
    // what is held back, if anything.
    WriteOutcome write(const OutgoingBatch& batch, Link& link,
                       Clock::time_point pauseUntil = Clock::time_point::max());

    // A new reader: the held-back bytes belonged to the last one.
    void reset() { tail_.clear(); }
    std::size_t heldBackBytes() const { return tail_.size(); }
    bool holding() const { return !tail_.empty(); }

private:
    struct Pushed {
        std::size_t bytes = 0;
        bool readerGone = false;
    };
    Pushed push(const std::uint8_t* data, std::size_t size, Link& link, Clock::time_point pauseUntil);

    ByteStreamShaper& shaper_;
    WhenFull whenFull_;
    bool pauses_;
    std::function<bool()> stopRequested_;
    std::vector<std::uint8_t> tail_;
};

}  // namespace tramilo::boxsim
