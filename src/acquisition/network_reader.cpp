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
    SampleRing& samples = *ring();
    NetworkFrameAssembler assembler;
    std::array<std::uint8_t, kBlock> buffer;
    bool first = true;  // until the first frame is pushed: the window's time origin
    bool closed = false;

    for (;;) {
        // Throw away what has arrived meanwhile, whole frames only.
        for (int pending = client.pendingBytes(); pending > 0 && !closed;) {
            const int got = client.receive(buffer.data(), std::min(pending, kBlock), 0);
            if (got < 0) closed = true;
            if (got <= 0) break;
            assembler.feed(buffer.data(), static_cast<std::size_t>(got), samples, 0);
            pending -= got;
        }
        while ((acquiring() || first) && !stopRequested()) {
            if (closed) {
                std::this_thread::sleep_for(kClosedWait);
                continue;
            }
            const int got = client.receive(buffer.data(), kBlock, kReceiveWaitMs);
            if (got < 0) {
                closed = true;
                continue;
            }
            // A fresh start pushes one frame, then idles until it is told to acquire.
            const int maxPush = acquiring() ? std::numeric_limits<int>::max() : (first ? 1 : 0);
            if (got > 0 && assembler.feed(buffer.data(), static_cast<std::size_t>(got), samples, maxPush) > 0)
                first = false;
        }
        std::this_thread::sleep_for(closed ? kClosedWait : 1ms);
        if (stopRequested()) {
            acknowledgeStop();
            return;
        }
    }
}

}  // namespace tramilo
