#pragma once

#include <memory>
#include <mutex>

#include "acquisition/reader_thread.h"
#include "protocol/serial_frame_scanner.h"
#include "platform/serial_port.h"

namespace tramilo {

// Receives the box's serial-form frames from a serial port.
class SerialReader final : public ReaderThread {
public:
    SerialReader() = default;
    ~SerialReader() override;

    // Opens the device behind port number comPort. On failure the reader holds
    // nothing and lastOpenError() says which step failed and why.
    bool open(int comPort, int baudRate);
    bool openDevice(const std::string& devicePath, int baudRate);
    void close();
    bool isOpen() const;

    // Bytes waiting in the port's input queue (0 when closed).
    int queuedBytes();

    const SerialOpenError& lastOpenError() const { return openError_; }

protected:
    void run() override;

private:
    std::unique_ptr<SerialPort> port_;
    SerialOpenError openError_;
};

}  // namespace tramilo
