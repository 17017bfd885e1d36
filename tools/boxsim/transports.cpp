#include "boxsim/transports.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace tramilo::boxsim {
namespace {

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

bool waitFor(int fd, short events, std::chrono::milliseconds timeout)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

struct NumericAddress {
    std::string host;
    std::uint16_t port = 0;
};

NumericAddress numericAddress(const sockaddr* addr, socklen_t length)
{
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    NumericAddress result;
    if (::getnameinfo(addr, length, host.data(), host.size(), service.data(), service.size(),
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        result.host = host.data();
        result.port = static_cast<std::uint16_t>(std::strtoul(service.data(), nullptr, 10));
    }
    return result;
}

}  // namespace

// --- TCP ---

TcpClient::TcpClient(UniqueFd fd, std::string peer) : fd_(std::move(fd)), peer_(std::move(peer)) {}

TcpClient::~TcpClient() = default;

long TcpClient::writeSome(const std::uint8_t* data, std::size_t size)
{
    if (!fd_) return -1;
    const ssize_t n = ::send(fd_.get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

bool TcpClient::waitWritable(std::chrono::milliseconds timeout)
{
    return waitFor(fd_.get(), POLLOUT, timeout);
}

bool TcpClient::drainInput()
{
    std::array<std::uint8_t, 512> scratch;
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), scratch.data(), scratch.size(), MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void TcpClient::hangUp()
{
    if (!fd_) return;
    // Closing with unread input would reset the connection, and a reset can
    // cost the reader the last frames still on their way.
    ::shutdown(fd_.get(), SHUT_WR);
    drainInput();
    fd_.reset();
}

TcpServer::TcpServer(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw std::runtime_error("cannot use host " + host + ": " + ::gai_strerror(rc));

    int lastErrno = 0;
    for (const addrinfo* a = found; a != nullptr && !fd_; a = a->ai_next) {
        UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd) {
            lastErrno = errno;
            continue;
        }
        // A restarted simulator must get its port back at once, not after TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), 4) != 0) {
            lastErrno = errno;
            continue;
        }
        fd_ = std::move(fd);
    }
    ::freeaddrinfo(found);
    if (!fd_) {
        errno = lastErrno;
        throwErrno("cannot listen on " + host + " port " + service);
    }

    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        throwErrno("getsockname");
    const NumericAddress address = numericAddress(reinterpret_cast<sockaddr*>(&bound), length);
    boundHost_ = address.host;
    boundPort_ = address.port;
}

std::unique_ptr<TcpClient> TcpServer::accept()
{
    if (!fd_) return nullptr;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    UniqueFd fd(::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) return nullptr;
    // Small frames go out as they are made, as the box's own network chip sends
    // them, and the pieces of a split stream really arrive apart.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const NumericAddress address = numericAddress(reinterpret_cast<sockaddr*>(&peer), length);
    return std::make_unique<TcpClient>(std::move(fd), address.host + ":" + std::to_string(address.port));
}

// --- pseudo-terminal ---

namespace {

// Raw on the slave side: a cooked line would echo the frames back into the
// master and turn bytes like CR into something else.
bool makeRaw(int slaveFd)
{
    termios mode{};
    if (::tcgetattr(slaveFd, &mode) != 0) return false;
    ::cfmakeraw(&mode);
    ::cfsetspeed(&mode, B115200);
    return ::tcsetattr(slaveFd, TCSANOW, &mode) == 0;
}

}  // namespace

PtyDevice::PtyDevice(const std::string& linkPath, WhileClosed whileClosed)
{
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY));
    if (!master_) throwErrno("posix_openpt");
    ::fcntl(master_.get(), F_SETFD, FD_CLOEXEC);
    if (::grantpt(master_.get()) != 0) throwErrno("grantpt");
    if (::unlockpt(master_.get()) != 0) throwErrno("unlockpt");
    std::array<char, 128> name{};
    if (::ptsname_r(master_.get(), name.data(), name.size()) != 0) throwErrno("ptsname_r");
    slavePath_ = name.data();

    slave_.reset(::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave_) throwErrno("open " + slavePath_);
    if (!makeRaw(slave_.get())) throwErrno("raw mode on " + slavePath_);
    // Opened once and closed again, the slave shows its hang-up on the master
    // (POLLHUP) until a reader opens it; a slave never opened shows nothing.
    if (whileClosed == WhileClosed::Watched) slave_.reset();

    const int flags = ::fcntl(master_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) throwErrno("fcntl O_NONBLOCK");

    if (!linkPath.empty()) {
        struct stat st{};
        if (::lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                errno = EEXIST;
                throwErrno(linkPath + " exists and is not a symbolic link");
            }
            ::unlink(linkPath.c_str());
        }
        if (::symlink(slavePath_.c_str(), linkPath.c_str()) != 0) throwErrno("symlink " + linkPath);
        linkPath_ = linkPath;
    }
}

PtyDevice::~PtyDevice()
{
    removeLink();
}

void PtyDevice::removeLink()
{
    if (linkPath_.empty()) return;
    // Only our own link: another run may have taken the name over since.
    std::array<char, 256> target{};
    const ssize_t n = ::readlink(linkPath_.c_str(), target.data(), target.size() - 1);
    if (n > 0 && std::string(target.data(), static_cast<std::size_t>(n)) == slavePath_) ::unlink(linkPath_.c_str());
    linkPath_.clear();
}

long PtyDevice::writeSome(const std::uint8_t* data, std::size_t size)
{
    if (!master_) return -1;
    const ssize_t n = ::write(master_.get(), data, size);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

bool PtyDevice::waitWritable(std::chrono::milliseconds timeout)
{
    return waitFor(master_.get(), POLLOUT, timeout);
}

void PtyDevice::drainInput()
{
    std::array<std::uint8_t, 512> scratch;
    while (master_ && ::read(master_.get(), scratch.data(), scratch.size()) > 0) {
    }
}

bool PtyDevice::readerPresent() const
{
    if (!master_) return false;
    if (slave_) return true;
    pollfd p{master_.get(), 0, 0};
    if (::poll(&p, 1, 0) < 0) return true;  // cannot tell: nothing changes
    return (p.revents & POLLHUP) == 0;
}

void PtyDevice::clearLine()
{
    if (!master_) return;
    // What is still on its way to the line first, then what the line holds:
    // only a descriptor of the slave reaches that.
    ::tcflush(master_.get(), TCIOFLUSH);
    const UniqueFd slave(::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (slave) {
        ::tcflush(slave.get(), TCIOFLUSH);
        makeRaw(slave.get());
    }
    drainInput();
}

void PtyDevice::unplug()
{
    // A pulled-out adapter takes its device name with it; the name goes first
    // so that a reader who sees the hang-up no longer finds it.
    removeLink();
    master_.reset();
    slave_.reset();
}

}  // namespace tramilo::boxsim
