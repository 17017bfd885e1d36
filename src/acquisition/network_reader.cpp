#include "acquisition/network_reader.h"

#include <array>
#include <chrono>
#include <limits>
#include <thread>

namespace tramilo {
namespace {

using namespace std::chrono_literals;

// A receive waits this long at most, so a stop is seen within a few ms even
// when the server has fallen silent.
constexpr int kReceiveWaitMs = 2;
// After the server has closed the connection the thread idles until stopped.
constexpr auto kClosedWait = 10ms;
constexpr int kBlock = 4095;  // a multiple of the frame size

}  // namespace

NetworkReader::~NetworkReader() { close(); }

bool NetworkReader::open(std::uint32_t serverIp, std::int32_t serverPort)
{
    close();
    client_ = TcpClient::connect(serverIp, static_cast<std::uint16_t>(serverPort & 0xFFFF),
                                 kConnectTimeoutMs, &openError_);
    return client_ != nullptr;
}

void NetworkReader::close()
{
    stop();
    client_.reset();
}

int NetworkReader::queuedBytes()
{
    if (!client_) return 0;
    const int pending = client_->pendingBytes();
    return pending < 0 ? 0 : pending;
}

void NetworkReader::run()
{
    if (!client_ || stopRequested()) {
        acknowledgeStop();
        return;
    }
    TcpClient& client = *client_;
    FrameFanOut& frames = fanOut();
    NetworkFrameAssembler assembler;
    std::array<std::uint8_t, kBlock> buffer;
    bool first = true;  // until the ring has its first frame: the window's time origin
    bool closed = false;

    for (;;) {
        // Throw away what has arrived meanwhile, whole frames only; subscribers
        // take every frame, so with any attached nothing is thrown away.
        const bool discarding = !closed && !frames.hasSubscribers();
        int pending = discarding ? client.pendingBytes() : 0;
        while (pending > 0) {
            const int got = client.receive(buffer.data(), std::min(pending, kBlock), 0);
            if (got < 0) closed = true;
            if (got <= 0) break;
            assembler.feed(buffer.data(), static_cast<std::size_t>(got), frames, 0);
            publishedStats().publish(assembler.counts());
            pending -= got;
        }
        // Nothing pending says nothing of a server that has closed: only a
        // receive tells, and a paused display must learn it too.
        if (discarding && pending == 0 && !closed) {
            const int got = client.receive(buffer.data(), kBlock, 0);
            if (got < 0) closed = true;
            if (got > 0) {
                assembler.feed(buffer.data(), static_cast<std::size_t>(got), frames, 0);
                publishedStats().publish(assembler.counts());
            }
        }
        while ((acquiring() || first || frames.hasSubscribers()) && !stopRequested()) {
            if (closed) {
                std::this_thread::sleep_for(kClosedWait);
                continue;
            }
            const int got = client.receive(buffer.data(), kBlock, kReceiveWaitMs);
            if (got < 0) {
                closed = true;
                publishedStats().markLinkLost();
                continue;
            }
            if (got == 0) continue;
            // A fresh start gives the ring one frame, then idles until it is told to acquire.
            frames.beginStep(displayBudget(first));
            assembler.feed(buffer.data(), static_cast<std::size_t>(got), frames, std::numeric_limits<int>::max());
            if (frames.endStep() > 0) first = false;
            publishedStats().publish(assembler.counts());
        }
        if (closed) publishedStats().markLinkLost();
        std::this_thread::sleep_for(closed ? kClosedWait : 1ms);
        if (stopRequested()) {
            acknowledgeStop();
            return;
        }
    }
}

}  // namespace tramilo
