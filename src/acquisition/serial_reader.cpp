#include "acquisition/serial_reader.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "platform/serial_port_table.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;

// After a device error (unplugged) the thread idles without spinning until stopped.
constexpr auto kFailedDeviceWait = 10ms;

}  // namespace

SerialReader::~SerialReader() { close(); }

bool SerialReader::open(int comPort, int baudRate)
{
    const auto path = serialDevicePath(comPort);
    if (!path) {
        close();
        openError_ = SerialOpenError{SerialOpenStep::OpenPort, ENOENT};
        return false;
    }
    return openDevice(*path, baudRate);
}

bool SerialReader::openDevice(const std::string& devicePath, int baudRate)
{
    close();
    port_ = SerialPort::open(devicePath, baudRate, &openError_);
    return port_ != nullptr;
}

void SerialReader::close()
{
    stop();
    port_.reset();
}

bool SerialReader::isOpen() const { return port_ != nullptr; }

int SerialReader::queuedBytes()
{
    if (!port_) return 0;
    const int queued = port_->queuedBytes();
    return queued < 0 ? 0 : queued;
}

void SerialReader::run()
{
    if (!port_ || stopRequested()) {
        acknowledgeStop();
        return;
    }
    SerialByteSource& source = *port_;
    SampleRing& samples = *ring();
    SerialFrameScanner scanner;
    bool first = true;  // until the first frame is pushed: the window's time origin

    for (;;) {
        scanner.reset();
        bool failed = !scanner.discardQueued(source);
        while ((acquiring() || first) && !stopRequested() && !failed) {
            // A fresh start pushes one frame, then idles until it is told to acquire.
            const int maxPush = acquiring() ? std::numeric_limits<int>::max() : 1;
            const auto result = scanner.step(source, samples, maxPush);
            if (result.pushed > 0) first = false;
            failed = result.deviceFailed;
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(failed ? kFailedDeviceWait : 1ms);
        if (stopRequested()) {
            acknowledgeStop();
            return;
        }
    }
}

}  // namespace tramilo
