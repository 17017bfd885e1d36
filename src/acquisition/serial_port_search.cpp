/*
 * Probes several serial ports in parallel and sorts each into a verdict. The constructor starts a
 * thread per port; probeSerialPort opens the device and hands it to listenForFrames, which runs a
 * frame scanner between a byte counter and a frame counter until one of them settles the matter.
 * The threads share cancel_, which ends the listening early, and done_, which must reach the
 * number of ports before the owner reads results() or calls found().
 */
#include "acquisition/serial_port_search.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "protocol/frame_sink.h"
#include "protocol/serial_byte_source.h"
#include "protocol/serial_frame_scanner.h"
#include "platform/serial_open_reason.h"
#include "platform/serial_port.h"
#include "platform/serial_port_table.h"

namespace tramilo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Counts what the scanner gets, so that noise is told from silence.
class CountingSource final : public SerialByteSource {
public:
    explicit CountingSource(SerialByteSource& inner) : inner_(inner) {}
    int queuedBytes() override { return inner_.queuedBytes(); }
    int read(std::uint8_t* dst, int n) override
    {
        const int got = inner_.read(dst, n);
        // Zero and negative results add nothing, so a failed read cannot pass for noise.
        if (got > 0) bytes_ += got;
        return got;
    }
    long long bytes() const { return bytes_; }

private:
    // Borrowed: the wrapped source must outlive this object.
    SerialByteSource& inner_;
    long long bytes_ = 0;
};

class CountingSink final : public FrameSink {
public:
    void push(const RawSample&) override { ++frames_; }
    int frames() const { return frames_; }

private:
    int frames_ = 0;
};

}  // namespace

PortProbeVerdict listenForFrames(SerialByteSource& port, Clock::time_point deadline, const std::atomic<bool>& cancel)
{
    CountingSource source(port);
    CountingSink sink;
    SerialFrameScanner scanner;
    // The scanner trusts a boundary only once the frames after it agree, so
    // its first push is proof enough: one 'U' in the right place is not.
    while (!cancel.load(std::memory_order_relaxed)) {
        const long long before = source.bytes();
        const auto step = scanner.step(source, sink, std::numeric_limits<int>::max());
        // Failure is looked at first: a device that fails in the same step as its first frame
        // still counts as failed.
        if (step.deviceFailed) return PortProbeVerdict::Failed;
        if (sink.frames() > 0) return PortProbeVerdict::ValidFrames;
        // Checked after the step, so a deadline already past still allows one scan, and frames
        // found in that scan win. The byte count runs from the start of listening: a single stray
        // byte early on makes the verdict BadData.
        if (Clock::now() >= deadline) return source.bytes() > 0 ? PortProbeVerdict::BadData : PortProbeVerdict::NoData;
        // A port's read waits for bytes by itself; this is for one that does not.
        if (source.bytes() == before) std::this_thread::sleep_for(1ms);
    }
    return PortProbeVerdict::Cancelled;
}

PortProbeResult probeSerialPort(int portNumber, int baudRate, std::chrono::milliseconds listen,
                                const std::atomic<bool>& cancel)
{
    PortProbeResult result;
    result.portNumber = portNumber;
    const auto path = serialDevicePath(portNumber);
    if (!path) {
        result.verdict = PortProbeVerdict::OpenFailed;
        // No open was tried here; the error number is supplied so that the log line has a reason
        // to give.
        result.errorNumber = ENOENT;
        return result;
    }
    result.devicePath = *path;

    SerialOpenError error;
    const auto port = SerialPort::open(*path, baudRate, &error);
    if (!port) {
        // Exclusive mode refuses a second opener with EBUSY, the advisory lock
        // with EWOULDBLOCK; either way the port is someone else's.
        const bool held = error.step == SerialOpenStep::OpenPort &&
                          (error.errorNumber == EBUSY || error.errorNumber == EWOULDBLOCK);
        result.verdict = held ? PortProbeVerdict::Busy : PortProbeVerdict::OpenFailed;
        result.errorNumber = error.errorNumber;
        return result;
    }
    // The deadline is taken after the open, so a slow open does not shorten the listening time.
    result.verdict = listenForFrames(*port, Clock::now() + listen, cancel);
    return result;
}

std::string probeLogLine(const PortProbeResult& result)
{
    std::string line = "COM" + std::to_string(result.portNumber);
    if (!result.devicePath.empty()) line += " (" + result.devicePath + ")";
    line += " : ";
    switch (result.verdict) {
    case PortProbeVerdict::ValidFrames: return line + "trames valides";
    case PortProbeVerdict::NoData: return line + "aucune donnée";
    case PortProbeVerdict::BadData: return line + "données incorrectes";
    case PortProbeVerdict::Busy: return line + "occupé par un autre programme";
    case PortProbeVerdict::OpenFailed: return line + "ouverture impossible. " + serialOpenReason(result.errorNumber);
    case PortProbeVerdict::Failed: return line + "le port ne répond plus";
    case PortProbeVerdict::Cancelled: return line + "recherche interrompue";
    }
    return line;
}

SerialPortSearch::SerialPortSearch(std::vector<int> portNumbers, int baudRate, std::chrono::milliseconds listen)
{
    // Sized before the first thread starts and not resized afterwards: the threads write into its
    // elements by index, and a reallocation would move them away.
    results_.resize(portNumbers.size());
    threads_.reserve(portNumbers.size());
    for (std::size_t i = 0; i < portNumbers.size(); ++i) {
        results_[i].portNumber = portNumbers[i];
        try {
            // Each thread writes its own result only; done_ publishes it.
            threads_.emplace_back([this, i, port = portNumbers[i], baudRate, listen] {
                results_[i] = probeSerialPort(port, baudRate, listen, cancel_);
                done_.fetch_add(1, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            // No thread to be had: that port is reported as not tried.
            results_[i].verdict = PortProbeVerdict::Cancelled;
            // Counted as done too, or finished() would never become true.
            done_.fetch_add(1, std::memory_order_release);
        }
    }
}

SerialPortSearch::~SerialPortSearch()
{
    // Must come before the joins, which would otherwise wait out the listening time. The joins in
    // turn keep the members alive until no thread uses them.
    cancel();
    for (std::thread& t : threads_) t.join();
}

// The acquire pairs with the release of each fetch_add, so a true result makes the threads' writes
// to results_ visible. An empty port list is finished from the start.
bool SerialPortSearch::finished() const { return done_.load(std::memory_order_acquire) == results_.size(); }

// Relaxed is enough: the flag carries no other data with it.
void SerialPortSearch::cancel() { cancel_.store(true, std::memory_order_relaxed); }

std::optional<int> SerialPortSearch::found() const
{
    std::optional<int> lowest;
    // The order of the results does not matter: valid frames on ports 7 and 3 give 3.
    for (const PortProbeResult& r : results_)
        if (r.verdict == PortProbeVerdict::ValidFrames && (!lowest || r.portNumber < *lowest)) lowest = r.portNumber;
    return lowest;
}

}  // namespace tramilo
