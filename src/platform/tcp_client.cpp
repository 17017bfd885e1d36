/*
 * Opens an IPv4 TCP connection within a time limit and reads from it without blocking in recv().
 * connect() starts a non-blocking handshake, waits for it with poll() and hands the descriptor to
 * a TcpClient, which closes it when destroyed. receive() then polls up to the caller's timeout,
 * while pendingBytes() asks the kernel what is queued.
 */
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace tramilo {

std::string formatIpv4(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                  (address >> 8) & 0xFFu, address & 0xFFu);
    return text;
}

std::unique_ptr<TcpClient> TcpClient::connect(std::uint32_t address, std::uint16_t port,
                                              int connectTimeoutMs, int* errorNumber,
                                              const std::atomic<bool>* cancel)
{
    auto fail = [&](int fd, int err) -> std::unique_ptr<TcpClient> {
        // The caller's errno was copied into err before this close(), which could otherwise
        // overwrite the cause being reported.
        if (fd >= 0) ::close(fd);
        if (errorNumber) *errorNumber = err;
        return nullptr;
    };

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    if (::inet_pton(AF_INET, formatIpv4(address).c_str(), &server.sin_addr) != 1) return fail(-1, EINVAL);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return fail(-1, errno);

    const unsigned userTimeout = static_cast<unsigned>(connectTimeoutMs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);  // best effort

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        if (errno != EINPROGRESS) return fail(fd, errno);
        // Waited for in slices when it may be cancelled, the whole time at once otherwise.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs);
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        while (ready <= 0) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return fail(fd, ECANCELED);
            // Worked out afresh on each pass, so slices and interrupted polls do not extend the
            // deadline. Rounding up turns a remaining 0.4 ms into 1 ms; rounding down would give 0
            // and time out early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return fail(fd, ETIMEDOUT);
            const int wait = cancel ? std::min<int>(static_cast<int>(left.count()), kCancelLookMs)
                                    : static_cast<int>(left.count());
            ready = ::poll(&p, 1, wait);
            if (ready < 0 && errno != EINTR) return fail(fd, errno);
        }
        // A ready socket only means the handshake has ended, well or badly; SO_ERROR holds the
        // outcome, for example ECONNREFUSED.
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return fail(fd, errno);
        if (soError != 0) return fail(fd, soError);
    }

    // Receives wait through poll(); the socket stays non-blocking so that a
    // silent server never holds the reader thread past a stop request.
    if (errorNumber) *errorNumber = 0;
    return std::unique_ptr<TcpClient>(new TcpClient(fd));
}

TcpClient::~TcpClient() { ::close(fd_); }

int TcpClient::pendingBytes()
{
    int pending = 0;
    if (::ioctl(fd_, FIONREAD, &pending) != 0) return -1;
    return pending;
}

int TcpClient::receive(std::uint8_t* dst, int n, int timeoutMs)
{
    if (n <= 0) return 0;
    // The first pass takes bytes already queued without a poll(); the second reads what the poll()
    // announced. An interrupted recv() uses up a pass too.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t got = ::recv(fd_, dst, static_cast<size_t>(n), 0);
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return -1;  // orderly close by the server
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (attempt == 1) return 0;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        // A signal during the wait reads as no data yet, so the caller does not take the
        // connection for lost.
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (ready == 0) return 0;
    }
    return 0;
}

}  // namespace tramilo
