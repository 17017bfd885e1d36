#include "acquisition/reader_thread.h"

namespace tramilo {

ReaderThread::~ReaderThread()
{
    // Derived readers stop in their own destructors, while run() still has its object.
    stop();
}

bool ReaderThread::start(bool acquire)
{
    acquire_.store(acquire ? 1 : 0, std::memory_order_release);
    if (thread_.joinable()) return true;
    ring_ = SampleRing::create();
    if (!ring_) return false;
    fanOut_.setRing(ring_.get());
    stats_.reset();
    stopRequest_.store(0, std::memory_order_release);
    thread_ = std::thread([this] { run(); });
    return true;
}

void ReaderThread::stop()
{
    if (!thread_.joinable()) return;
    acquire_.store(0, std::memory_order_release);
    stopRequest_.store(1, std::memory_order_release);
    thread_.join();  // the thread's acknowledgement is its end
    fanOut_.setRing(nullptr);
    SampleRing::destroy(ring_);
}

}  // namespace tramilo
