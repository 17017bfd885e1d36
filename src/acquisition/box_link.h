#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "acquisition/link_stats.h"
#include "acquisition/sample_ring.h"
#include "platform/serial_port.h"
#include "protocol/frame_queue.h"

namespace tramilo {

enum class LinkState : std::int32_t { NotConfigured = 0, Configured = 1, Connected = 2 };
enum class SourceKind : std::int32_t { Tcp = 0, Serial = 1 };

// The link to the box as the live session drives it: open a reader of one
// kind, let it acquire or throw its input away, close it; its ring, its
// health, and the queues that take every frame at full rate. AcquisitionLink
// is the one over the real readers; a test puts a scripted one in its place,
// so that the session's states are walked without a box or real time.
class BoxLink {
public:
    virtual ~BoxLink() = default;

    // Opens the reader of `kind` and leaves it discarding after its first
    // frame; the ring's stride becomes `resolution` (samples per point) when
    // that is a valid stride. False, with nothing left open, when it cannot.
    virtual bool connect(SourceKind kind, std::int32_t resolution) = 0;
    // The reader acquires (its ring takes every frame), or throws its input away.
    virtual void setRunning(bool running) = 0;
    virtual void disconnect() = 0;
    // A reader is open, whether its first frame came or not.
    virtual bool isOpen() const = 0;

    // Nothing while no reader runs.
    virtual SampleRing* activeRing() = 0;
    virtual const SampleRing* activeRing() const = 0;
    // The link's health as the open reader (or the last one) knows it.
    virtual const LinkStats& stats() const = 0;
    // Bytes the system holds for the reader, not read yet.
    virtual int queuedBytes() = 0;
    virtual bool copyActiveRing(SampleRing::Snapshot& dest) = 0;
    // Why the last serial open failed, for the window's message.
    virtual const SerialOpenError& serialOpenError() const = 0;

    // A queue that receives every frame of whichever reader runs, at full
    // rate, paused display or not, until unsubscribed. capacity is a power of
    // two (see FrameQueue); nothing when it is not, or all places are taken.
    virtual std::shared_ptr<FrameQueue> subscribe(std::size_t capacity) = 0;
    // Attaches again a queue that was unsubscribed, so that its consumer goes
    // on with the frames it had and those to come, in one stream. False when
    // the queue is none, still attached, or all places are taken.
    virtual bool resubscribe(const std::shared_ptr<FrameQueue>& queue) = 0;
    // Returns once no reader can touch the queue any more.
    virtual void unsubscribe(const std::shared_ptr<FrameQueue>& queue) = 0;
};

}  // namespace tramilo
