/*
 * Passes the session's calls to one of two readers, the serial or the network one, picked by
 * kind_, which only connect() changes. Frame queues go the other way: they are attached to the
 * fan-outs of both readers, so a subscriber keeps its queue when the kind of source changes.
 */
#include "acquisition/acquisition_link.h"

namespace tramilo {

ReaderThread& AcquisitionLink::activeReader()
{
    if (kind_ == SourceKind::Serial) return serial_;
    return network_;
}

const ReaderThread& AcquisitionLink::activeReader() const
{
    if (kind_ == SourceKind::Serial) return serial_;
    return network_;
}

bool AcquisitionLink::connect(SourceKind kind, std::int32_t resolution)
{
    // Set before the open, so after a failed connect stats() already answers for the kind just
    // tried.
    kind_ = kind;
    bool started;
    if (kind_ == SourceKind::Serial) {
        // The subscribers' queues take one producer at a time: the other reader
        // must have ended (it always has, as the window disconnects first).
        network_.close();
        if (!serial_.open(settings_.comPort, settings_.baudRate)) return false;
        started = serial_.start(false);
    } else {
        serial_.close();
        if (!network_.open(settings_.serverIp, settings_.serverPort)) return false;
        started = network_.start(false);
    }
    if (!started) {
        disconnect();
        return false;
    }
    // Has to follow a successful start, as there is no ring while no reader runs.
    activeRing()->setStride(resolution);
    return true;
}

void AcquisitionLink::setRunning(bool running) { activeReader().start(running); }

void AcquisitionLink::disconnect()
{
    if (kind_ == SourceKind::Serial)
        serial_.close();
    else
        network_.close();
}

void AcquisitionLink::teardown()
{
    network_.close();
    serial_.close();
}

SampleRing* AcquisitionLink::activeRing() { return activeReader().ring(); }

const SampleRing* AcquisitionLink::activeRing() const { return activeReader().ring(); }

const LinkStats& AcquisitionLink::stats() const { return activeReader().stats(); }

std::shared_ptr<FrameQueue> AcquisitionLink::subscribe(std::size_t capacity)
{
    auto queue = FrameQueue::create(capacity);
    if (!queue || !resubscribe(queue)) return nullptr;
    return queue;
}

bool AcquisitionLink::resubscribe(const std::shared_ptr<FrameQueue>& queue)
{
    // A queue sits in both fan-outs or in neither. Left in the serial one alone, it would miss all
    // network frames, and a later attempt would be refused as already attached.
    if (!serial_.fanOut().subscribe(queue)) return false;
    if (!network_.fanOut().subscribe(queue)) {
        serial_.fanOut().unsubscribe(queue.get());
        return false;
    }
    return true;
}

void AcquisitionLink::unsubscribe(const std::shared_ptr<FrameQueue>& queue)
{
    // Each call waits out a delivery in progress in its own fan-out.
    serial_.fanOut().unsubscribe(queue.get());
    network_.fanOut().unsubscribe(queue.get());
}

int AcquisitionLink::queuedBytes()
{
    return kind_ == SourceKind::Serial ? serial_.queuedBytes() : network_.queuedBytes();
}

bool AcquisitionLink::copyActiveRing(SampleRing::Snapshot& dest)
{
    SampleRing* ring = activeRing();
    // Without a ring, dest stays as it was.
    if (!ring) return false;
    ring->copyAll(dest);
    return true;
}

}  // namespace tramilo
