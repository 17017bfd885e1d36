#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "settings/settings.h"
#include "protocol/frame_queue.h"
#include "acquisition/link_stats.h"
#include "acquisition/network_reader.h"
#include "acquisition/sample_ring.h"
#include "acquisition/serial_reader.h"

namespace tramilo {

enum class LinkState : std::int32_t { NotConfigured = 0, Configured = 1, Connected = 2 };
enum class SourceKind : std::int32_t { Tcp = 0, Serial = 1 };

// The link that the source dialogs hand back when the user saves one: which
// kind of source, and its endpoints (only those of that kind are meant).
struct ChosenLink {
    SourceKind kind = SourceKind::Serial;
    LinkSettings endpoints;
};

// The main window's one handle on the acquisition: the state of the link, the
// kind of source chosen, the paused flag, and one reader of each kind, of
// which only the chosen one is ever opened. Used on the user-interface thread
// only, but for the queues it hands out, each read by its consumer's thread.
class AcquisitionLink {
public:
    // The endpoints are read from these settings each time connect() runs.
    explicit AcquisitionLink(const LinkSettings& settings) : settings_(settings) {}
    ~AcquisitionLink() { teardown(); }
    AcquisitionLink(const AcquisitionLink&) = delete;
    AcquisitionLink& operator=(const AcquisitionLink&) = delete;

    LinkState state = LinkState::NotConfigured;
    SourceKind kind = SourceKind::Serial;
    bool paused = true;  // no acquisition running: paused, or not connected yet

    // Opens the reader of the current kind and leaves it discarding after its
    // first frame; the ring's stride becomes the display resolution (in samples)
    // when that is a valid stride. Leaves both readers closed on failure.
    bool connect(std::int32_t resolution);
    void setRunning(bool running);
    void disconnect();
    void teardown();

    SampleRing* activeRing();
    const SampleRing* activeRing() const;
    // The link's health as the reader of the current kind knows it.
    const LinkStats& stats() const;

    // A queue that receives every frame of whichever reader runs, at full rate,
    // paused display or not, until unsubscribed. capacity is a power of two
    // (see FrameQueue); nothing when it is not, or when all places are taken.
    // Only one reader runs at a time, so the queue keeps a single producer.
    std::shared_ptr<FrameQueue> subscribe(std::size_t capacity);
    // Attaches again a queue that was unsubscribed, so that its consumer goes
    // on with the frames it had and those to come, in one stream (a recording
    // kept across an unplug and a replug of the box). False when the queue is
    // none, still attached, or all places are taken.
    bool resubscribe(const std::shared_ptr<FrameQueue>& queue);
    // Returns once no reader can touch the queue any more.
    void unsubscribe(const std::shared_ptr<FrameQueue>& queue);
    int queuedBytes();
    bool copyActiveRing(SampleRing::Snapshot& dest);

    // Why the last serial open failed, for the window's message.
    const SerialOpenError& serialOpenError() const { return serial_.lastOpenError(); }
    int networkOpenErrorNumber() const { return network_.lastOpenErrorNumber(); }

    // For tests and the tools: which reader holds a connection.
    const SerialReader& serialReader() const { return serial_; }
    const NetworkReader& networkReader() const { return network_; }

private:
    ReaderThread& activeReader();
    const ReaderThread& activeReader() const;

    const LinkSettings& settings_;
    SerialReader serial_;
    NetworkReader network_;
};

}  // namespace tramilo
