#include "platform/serial_line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace tramilo::detail {

int readLineSettings(int fd)
{
    struct termios2 tio {};
    return ioctl(fd, TCGETS2, &tio) == 0 ? 0 : errno;
}

int applyLineSettings(int fd, int baudRate)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return errno;

    tio.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= BOTHER | CS8 | CREAD | CLOCAL;
    tio.c_ispeed = static_cast<speed_t>(baudRate);
    tio.c_ospeed = static_cast<speed_t>(baudRate);

    // Raw bytes: no parity checking, no XON/XOFF, NUL and CR bytes kept as they are.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                     INPCK | IGNPAR);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // With VMIN 0 a read of an empty queue returns 0, the same as a hang-up;
    // VMIN 1 on a non-blocking descriptor says EAGAIN instead, and the port
    // waits with poll().
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;

    if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
    return 0;
}

}  // namespace tramilo::detail
