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
    FrameFanOut& frames = fanOut();
    SerialFrameScanner scanner;
    bool first = true;  // until the ring has its first frame: the window's time origin

    for (;;) {
        bool failed = false;
        // What queued while idle is thrown away so that the display resumes on
        // fresh data, unless subscribers are attached: it is theirs, and they
        // must not see a gap for a pause of the display.
        if (!frames.hasSubscribers()) {
            scanner.reset();
            failed = !scanner.discardQueued(source);
        }
        while ((acquiring() || first || frames.hasSubscribers()) && !stopRequested() && !failed) {
            // A fresh start gives the ring one frame, then idles until it is told to acquire.
            frames.beginStep(displayBudget(first));
            const auto result = scanner.step(source, frames, std::numeric_limits<int>::max());
            if (frames.endStep() > 0) first = false;
            publishedStats().publish(scanner.counts());
            failed = result.deviceFailed;
            std::this_thread::sleep_for(1ms);
        }
        // A failed queue query or read is a device gone (a pulled-out board's
        // line is hung up for good): the window learns it and closes the link.
        if (failed) publishedStats().markLinkLost();
        std::this_thread::sleep_for(failed ? kFailedDeviceWait : 1ms);
        if (stopRequested()) {
            acknowledgeStop();
            return;
        }
    }
}

}  // namespace tramilo
