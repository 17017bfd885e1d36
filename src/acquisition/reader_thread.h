#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "acquisition/sample_ring.h"

namespace tramilo {

// The start/stop handshake shared by both readers. The thread only pushes into
// the ring; the user-interface thread switches it between acquiring (push every
// frame) and idle (throw input away) and stops it.
class ReaderThread {
public:
    virtual ~ReaderThread();
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Sets the mode. The first call after an open also creates the ring and the
    // thread; false when the ring's storage cannot be had (nothing is started).
    bool start(bool acquire);

    // Ends the thread and frees the ring. Nothing happens without a thread.
    void stop();

    bool running() const { return thread_.joinable(); }
    SampleRing* ring() { return ring_.get(); }
    const SampleRing* ring() const { return ring_.get(); }

protected:
    ReaderThread() = default;

    // The thread's routine. It must watch stopRequested() at least every few
    // milliseconds; acknowledgeStop() is the last thing it does.
    virtual void run() = 0;

    bool acquiring() const { return acquire_.load(std::memory_order_acquire) != 0; }
    bool stopRequested() const { return stopRequest_.load(std::memory_order_acquire) != 0; }
    void acknowledgeStop() { acquire_.store(1, std::memory_order_release); }

private:
    std::atomic<int> acquire_{0};
    std::atomic<int> stopRequest_{0};
    std::unique_ptr<SampleRing> ring_;
    std::thread thread_;
};

}  // namespace tramilo
