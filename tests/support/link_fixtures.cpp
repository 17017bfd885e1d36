#include "support/link_fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "protocol/counter_pattern.h"
#include "support/wait_until.h"

namespace tramilo::testing {

PtyPair::PtyPair()
{
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    slavePath_ = name;
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (slave_ >= 0) ::close(slave_);
}

bool PtyPair::write(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void PtyPair::closeMaster()
{
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

LocalTcpServer::LocalTcpServer(Session session)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(kLoopback);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 4) != 0)
        throw std::runtime_error("listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, session = std::move(session)] {
        pollfd p{listenFd_, POLLIN, 0};
        while (!stopping_) {
            if (::poll(&p, 1, 10) <= 0) continue;
            const int client = ::accept(listenFd_, nullptr, nullptr);
            if (client < 0) continue;
            session(client, [this] { return stopping_.load(); });
            ::close(client);
        }
    });
}

LocalTcpServer::~LocalTcpServer()
{
    stopping_ = true;
    thread_.join();
    ::close(listenFd_);
}

bool LocalTcpServer::sendAll(int fd, const std::uint8_t* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::uint16_t unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(kLoopback);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // bound but never listening: connections to it are refused meanwhile
    return ntohs(addr.sin_port);
}

namespace {

std::vector<std::uint8_t> frames(std::uint32_t firstCounter, int count, std::uint32_t startUs,
                                 std::uint32_t periodUs, void (*encode)(const RawSample&, std::uint8_t*))
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * SampleFrame::kSize);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t n = firstCounter + static_cast<std::uint32_t>(i);
        encode(RawSample{counter_pattern::ch1(n), counter_pattern::ch2(n), startUs + n * periodUs},
               bytes.data() + static_cast<std::size_t>(i) * SampleFrame::kSize);
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> serialFrames(std::uint32_t firstCounter, int count, std::uint32_t startUs,
                                       std::uint32_t periodUs)
{
    return frames(firstCounter, count, startUs, periodUs, &SampleFrame::encodeSerial);
}

std::vector<std::uint8_t> networkFrames(std::uint32_t firstCounter, int count, std::uint32_t startUs,
                                        std::uint32_t periodUs)
{
    return frames(firstCounter, count, startUs, periodUs, &SampleFrame::encodeNetwork);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return test::waitUntil(condition, limit);
}

bool finishesWithin(const std::function<void()>& call, std::chrono::milliseconds limit)
{
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::thread worker([call, done] {
        call();
        done->set_value();
    });
    if (future.wait_for(limit) == std::future_status::ready) {
        worker.join();
        return true;
    }
    worker.detach();  // the test fails; leaving the hung call behind beats hanging the suite
    return false;
}

std::vector<RawSample> drain(SampleRing& ring)
{
    std::vector<RawSample> out;
    while (auto s = ring.pop()) out.push_back(*s);
    return out;
}

std::vector<RawSample> drain(FrameQueue& queue)
{
    std::vector<RawSample> out;
    std::array<RawSample, 512> chunk;
    while (const std::size_t n = queue.popInto(chunk)) out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    return out;
}

}  // namespace tramilo::testing
