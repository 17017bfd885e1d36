#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tramilo {

class SerialByteSource;

// What listening to one port gave.
enum class PortProbeVerdict {
    ValidFrames,  // the box is there
    NoData,       // nothing came
    BadData,      // bytes came, but no frames at the speed tried
    Busy,         // another program holds the port
    OpenFailed,   // the port would not open for another reason (errorNumber)
    Failed,       // the device failed while listened to
    Cancelled,
};

struct PortProbeResult {
    int portNumber = -1;
    std::string devicePath;
    PortProbeVerdict verdict = PortProbeVerdict::Cancelled;
    int errorNumber = 0;
};

// How long a probe listens after the port has opened. An Arduino restarts
// when its port opens and talks again after a second or two; its first frames
// then take a few milliseconds to be trusted.
inline constexpr std::chrono::milliseconds kProbeListen{3000};

// Listens to an open port until the frame scanner trusts a boundary (valid
// frames), the deadline passes, the device fails or cancel is set.
PortProbeVerdict listenForFrames(SerialByteSource& port, std::chrono::steady_clock::time_point deadline,
                                 const std::atomic<bool>& cancel);

// Opens port number portNumber as the serial reader does, at baudRate, and
// listens to it for at most `listen`. A port held elsewhere is reported at
// once, not waited for.
PortProbeResult probeSerialPort(int portNumber, int baudRate, std::chrono::milliseconds listen,
                                const std::atomic<bool>& cancel);

// One line of the search's log: "COM3 (/dev/ttyACM3) : trames valides".
std::string probeLogLine(const PortProbeResult& result);

// Looks for the box on several ports at once: each is probed on a thread of
// its own, so the search lasts as long as one probe, however many ports
// there are. The owner polls finished() from its own thread; the destructor
// cancels what still runs and waits for it.
class SerialPortSearch {
public:
    SerialPortSearch(std::vector<int> portNumbers, int baudRate, std::chrono::milliseconds listen = kProbeListen);
    ~SerialPortSearch();
    SerialPortSearch(const SerialPortSearch&) = delete;
    SerialPortSearch& operator=(const SerialPortSearch&) = delete;

    bool finished() const;
    // Makes every probe end within a few milliseconds.
    void cancel();

    // Once finished: one result per port, in the order given.
    const std::vector<PortProbeResult>& results() const { return results_; }
    // Once finished: the lowest port number that sent valid frames.
    std::optional<int> found() const;

private:
    std::vector<PortProbeResult> results_;
    std::vector<std::thread> threads_;
    std::atomic<bool> cancel_{false};
    std::atomic<std::size_t> done_{0};
};

}  // namespace tramilo
