#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tramilo {

// The dotted form of an IPv4 address held with its first octet in the most significant byte.
std::string formatIpv4(std::uint32_t address);

// A TCP connection to the box's server.
class TcpClient {
public:
    // Gives up on a server that does not answer after connectTimeoutMs, and on
    // a connection whose sent data stays unacknowledged for as long (the box
    // never receives anything, so that only matters to the connection request).
    // When `cancel` is given, the wait looks at it every kCancelLookMs and
    // gives up with ECANCELED once it is set.
    static std::unique_ptr<TcpClient> connect(std::uint32_t address, std::uint16_t port,
                                              int connectTimeoutMs, int* errorNumber = nullptr,
                                              const std::atomic<bool>* cancel = nullptr);
    static constexpr int kCancelLookMs = 10;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Bytes received and not yet read, or -1 when the query fails.
    int pendingBytes();

    // Waits at most timeoutMs for data. Returns the bytes received, 0 when none
    // came in time, -1 once the server has closed the connection or it failed.
    int receive(std::uint8_t* dst, int n, int timeoutMs);

private:
    explicit TcpClient(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace tramilo
