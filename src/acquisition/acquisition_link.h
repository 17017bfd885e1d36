#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "settings/settings.h"
#include "protocol/frame_queue.h"
#include "acquisition/box_link.h"
#include "acquisition/link_stats.h"
#include "acquisition/network_reader.h"
#include "acquisition/sample_ring.h"
#include "acquisition/serial_reader.h"

namespace tramilo {

// The link that the source dialogs hand back when the user saves one: which
// kind of source, and its endpoints (only those of that kind are meant).
struct ChosenLink {
    SourceKind kind = SourceKind::Serial;
    LinkSettings endpoints;
};

// The link over the real readers: one reader of each kind, of which only the
// one last connected is ever open. Whether the link is configured, connected
// or paused is the live session's to say, not the link's. Used on the
// user-interface thread only, but for the queues it hands out, each read by
// its consumer's thread.
class AcquisitionLink final : public BoxLink {
public:
    // The endpoints are read from these settings each time connect() runs.
    explicit AcquisitionLink(const LinkSettings& settings) : settings_(settings) {}
    ~AcquisitionLink() override { teardown(); }
    AcquisitionLink(const AcquisitionLink&) = delete;
    AcquisitionLink& operator=(const AcquisitionLink&) = delete;

    // The kind of the reader last connected (serial before any).
    SourceKind kind() const { return kind_; }

    bool connect(SourceKind kind, std::int32_t resolution) override;
    void setRunning(bool running) override;
    void disconnect() override;
    bool isOpen() const override { return serial_.isOpen() || network_.isOpen(); }
    void teardown();

    SampleRing* activeRing() override;
    const SampleRing* activeRing() const override;
    const LinkStats& stats() const override;

    std::shared_ptr<FrameQueue> subscribe(std::size_t capacity) override;
    bool resubscribe(const std::shared_ptr<FrameQueue>& queue) override;
    void unsubscribe(const std::shared_ptr<FrameQueue>& queue) override;
    int queuedBytes() override;
    bool copyActiveRing(SampleRing::Snapshot& dest) override;

    const SerialOpenError& serialOpenError() const override { return serial_.lastOpenError(); }
    int networkOpenErrorNumber() const { return network_.lastOpenErrorNumber(); }

    // For tests and the tools: which reader holds a connection.
    const SerialReader& serialReader() const { return serial_; }
    const NetworkReader& networkReader() const { return network_; }

private:
    ReaderThread& activeReader();
    const ReaderThread& activeReader() const;

    const LinkSettings& settings_;
    SourceKind kind_ = SourceKind::Serial;
    SerialReader serial_;
    NetworkReader network_;
};

}  // namespace tramilo
