#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/serial_line_settings.h"

namespace tramilo {

namespace {
constexpr int kReadWaitMs = 2;
}

const char* serialOpenMessage(SerialOpenStep step)
{
    switch (step) {
    case SerialOpenStep::None: return "";
    case SerialOpenStep::OpenPort: return "Failed to open Port !";
    case SerialOpenStep::GetState: return "Failed to get state !";
    case SerialOpenStep::SetState: return "Failed to set state !";
    case SerialOpenStep::SetMask: return "Failed to set mask !";
    case SerialOpenStep::SetTimeouts: return "Failed to time-outs !";
    }
    return "";
}

std::unique_ptr<SerialPort> SerialPort::open(const std::string& devicePath, int baudRate,
                                             SerialOpenError* error)
{
    auto fail = [&](int fd, SerialOpenStep step, int err) -> std::unique_ptr<SerialPort> {
        if (fd >= 0) ::close(fd);
        if (error) *error = SerialOpenError{step, err};
        return nullptr;
    };

    // O_NONBLOCK so that a modem line without carrier cannot hang the open.
    const int fd = ::open(devicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(-1, SerialOpenStep::OpenPort, errno);
    // Exclusive use. TIOCEXCL keeps other users out but not root, so an
    // advisory lock, which every well-behaved serial program takes, backs it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(fd, SerialOpenStep::OpenPort, errno);
    // Something that is no terminal at all has no line settings to read.
    if (const int err = detail::readLineSettings(fd)) return fail(fd, SerialOpenStep::GetState, err);
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(fd, SerialOpenStep::OpenPort, errno);

    if (baudRate <= 0) return fail(fd, SerialOpenStep::SetState, EINVAL);
    if (const int err = detail::applyLineSettings(fd, baudRate))
        return fail(fd, SerialOpenStep::SetState, err);

    // RTS held off. A pseudo-terminal has no modem lines, so its refusal is no failure.
    int rts = TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &rts) != 0 && errno != ENOTTY && errno != EINVAL)
        return fail(fd, SerialOpenStep::SetState, errno);

    // Reads wait through poll(); the descriptor itself never blocks.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(fd, SerialOpenStep::SetTimeouts, errno);

    if (error) *error = SerialOpenError{};
    return std::unique_ptr<SerialPort>(new SerialPort(fd, devicePath));
}

SerialPort::~SerialPort()
{
    // Exclusive mode belongs to the terminal, not to this descriptor: left set,
    // it would shut out the next program while anyone else still holds the line.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

int SerialPort::queuedBytes()
{
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0) return -1;
    return queued;
}

int SerialPort::read(std::uint8_t* dst, int n)
{
    if (n <= 0) return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, dst, static_cast<size_t>(n));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return -1;  // hang-up: the device went away
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -1;
        break;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, kReadWaitMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    if (p.revents & POLLIN) {
        const ssize_t got = ::read(fd_, dst, static_cast<size_t>(n));
        if (got > 0) return static_cast<int>(got);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return -1;
    }
    return -1;  // POLLHUP, POLLERR or POLLNVAL without data
}

}  // namespace tramilo
