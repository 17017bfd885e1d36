#pragma once

#include <chrono>
#include <cstdint>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "protocol/sample_frame.h"
#include "protocol/frame_queue.h"
#include "acquisition/sample_ring.h"

namespace tramilo::testing {

// A pseudo-terminal: the test writes to the master what a box would send, the
// reader opens the slave like a serial device.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    bool write(const std::vector<std::uint8_t>& bytes);  // all of them, or false
    void closeMaster();                                   // the device is unplugged

private:
    int master_ = -1;
    int slave_ = -1;  // held so that the line does not hang up between readers
    std::string slavePath_;
};

// A TCP server on 127.0.0.1 that hands each accepted socket, one at a time, to
// a routine of the test, run on a thread of its own.
class LocalTcpServer {
public:
    using Session = std::function<void(int clientFd, const std::function<bool()>& stopping)>;
    explicit LocalTcpServer(Session session);
    ~LocalTcpServer();
    LocalTcpServer(const LocalTcpServer&) = delete;
    LocalTcpServer& operator=(const LocalTcpServer&) = delete;

    std::uint16_t port() const { return port_; }
    bool sendAll(int fd, const std::uint8_t* data, std::size_t n);

private:
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// 127.0.0.1 as the settings hold it.
constexpr std::uint32_t kLoopback = 0x7F000001u;

// A free port that nothing listens on.
std::uint16_t unusedPort();

std::vector<std::uint8_t> serialFrames(std::uint32_t firstCounter, int count, std::uint32_t startUs = 10000,
                                       std::uint32_t periodUs = 500);
std::vector<std::uint8_t> networkFrames(std::uint32_t firstCounter, int count, std::uint32_t startUs = 10000,
                                        std::uint32_t periodUs = 500);

// Polls until the predicate holds or the time is up (test::waitUntil).
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Runs a call that must end within the limit (a hang fails the test instead of blocking it).
bool finishesWithin(const std::function<void()>& call, std::chrono::milliseconds limit);

std::vector<RawSample> drain(SampleRing& ring);
std::vector<RawSample> drain(FrameQueue& queue);

}  // namespace tramilo::testing
