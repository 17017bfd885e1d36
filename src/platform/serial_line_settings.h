#pragma once

namespace tramilo::detail {

// Kept apart from <termios.h>: arbitrary rates such as 250000 baud need the
// kernel's termios2, whose header clashes with the C library's.
// Each returns 0 or an errno value.
int readLineSettings(int fd);
int applyLineSettings(int fd, int baudRate);

}  // namespace tramilo::detail
