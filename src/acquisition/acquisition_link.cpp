#include "acquisition/acquisition_link.h"

namespace tramilo {

ReaderThread& AcquisitionLink::activeReader()
{
    if (kind == SourceKind::Serial) return serial_;
    return network_;
}

bool AcquisitionLink::connect(std::int32_t resolution)
{
    bool started;
    if (kind == SourceKind::Serial) {
        if (!serial_.open(settings_.comPort, settings_.baudRate)) return false;
        started = serial_.start(false);
    } else {
        if (!network_.open(settings_.serverIp, settings_.serverPort)) return false;
        started = network_.start(false);
    }
    if (!started) {
        disconnect();
        return false;
    }
    activeRing()->setStride(resolution);
    return true;
}

void AcquisitionLink::setRunning(bool running) { activeReader().start(running); }

void AcquisitionLink::disconnect()
{
    if (kind == SourceKind::Serial)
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

int AcquisitionLink::queuedBytes()
{
    return kind == SourceKind::Serial ? serial_.queuedBytes() : network_.queuedBytes();
}

bool AcquisitionLink::copyActiveRing(SampleRing::Snapshot& dest)
{
    SampleRing* ring = activeRing();
    if (!ring) return false;
    ring->copyAll(dest);
    return true;
}

}  // namespace tramilo
