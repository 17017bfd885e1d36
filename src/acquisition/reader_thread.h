#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "acquisition/frame_fan_out.h"
#include "acquisition/link_stats.h"
#include "acquisition/sample_ring.h"

namespace tramilo {

// The start/stop handshake shared by both readers. The thread hands every
// decoded frame to its fan-out: into the display's ring as the mode allows,
// and to every subscriber. The user-interface thread switches it between
// acquiring (the ring takes every frame) and idle (the ring takes none; input
// is thrown away unless subscribers want it) and stops it.
class ReaderThread {
public:
    virtual ~ReaderThread();
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Sets the mode. The first call after an open also creates the ring, resets
    // the link statistics and starts the thread; false when the ring's storage
    // cannot be had (nothing is started).
    bool start(bool acquire);

    // Ends the thread and frees the ring. Nothing happens without a thread.
    void stop();

    bool running() const { return thread_.joinable(); }
    SampleRing* ring() { return ring_.get(); }
    const SampleRing* ring() const { return ring_.get(); }

    // Subscribers may come and go at any time, thread running or not.
    FrameFanOut& fanOut() { return fanOut_; }
    const LinkStats& stats() const { return stats_; }

protected:
    ReaderThread() = default;

    // The thread's routine. It must watch stopRequested() at least every few
    // milliseconds; acknowledgeStop() is the last thing it does.
    virtual void run() = 0;

    bool acquiring() const { return acquire_.load(std::memory_order_acquire) != 0; }
    bool stopRequested() const { return stopRequest_.load(std::memory_order_acquire) != 0; }
    void acknowledgeStop() { acquire_.store(1, std::memory_order_release); }

    // How many frames of the next step the display's ring takes: all while
    // acquiring, else the first frame of the connection (the window's time origin).
    int displayBudget(bool firstPending) const
    {
        return acquiring() ? FrameFanOut::kUnlimited : (firstPending ? 1 : 0);
    }
    LinkStats& publishedStats() { return stats_; }

private:
    std::atomic<int> acquire_{0};
    std::atomic<int> stopRequest_{0};
    std::unique_ptr<SampleRing> ring_;
    FrameFanOut fanOut_;
    LinkStats stats_;
    std::thread thread_;
};

}  // namespace tramilo
