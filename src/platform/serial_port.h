#pragma once

#include <memory>
#include <string>

#include "protocol/serial_byte_source.h"

namespace tramilo {

// The step of opening a port that failed. The window shows the message of the
// step; the errno tells the reason (a missing device, a port held elsewhere,
// a user not in the dialout group).
enum class SerialOpenStep { None, OpenPort, GetState, SetState, SetMask, SetTimeouts };

struct SerialOpenError {
    SerialOpenStep step = SerialOpenStep::None;
    int errorNumber = 0;
};

// "Failed to open Port !" and the others, as the window shows them.
const char* serialOpenMessage(SerialOpenStep step);

// A serial device opened for exclusive reading: 8N1, no flow control, RTS off,
// raw bytes. Reads return at once with what is queued, or wait at most 2 ms.
class SerialPort final : public SerialByteSource {
public:
    static std::unique_ptr<SerialPort> open(const std::string& devicePath, int baudRate,
                                            SerialOpenError* error = nullptr);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int queuedBytes() override;
    int read(std::uint8_t* dst, int n) override;

    const std::string& devicePath() const { return path_; }

private:
    SerialPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
};

}  // namespace tramilo
