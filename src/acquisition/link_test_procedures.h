#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/box.h"

namespace tramilo {

class SerialByteSource;

// The box is good when its average period lies within 100 µs of the nominal
// 500 µs, bounds excluded: 401 and 599 pass, 400 and 600 do not.
constexpr int kPeriodToleranceUs = 100;
bool periodWithinBounds(long long averageUs);

// How long a link test waits before it calls the box silent. An Arduino
// restarts when its serial port is opened and sends nothing for a second or
// two, hence the longer wait for the first data.
struct LinkTestLimits {
    std::chrono::milliseconds firstData{4000};
    std::chrono::milliseconds silence{2000};
    int connectTimeoutMs = 2000;
    // Set from another thread to end the test early: every wait of the test
    // looks at it at least every kCancelLook, so the test ends within that
    // (plus the time to close what it opened) with kCancelledLine in its log.
    const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::chrono::milliseconds kCancelLook{10};
// What a cancelled test's log ends with.
inline constexpr const char* kCancelledLine = "\r\nTest annulé.";

// The text a link test writes as it goes, lines separated by "\r\n". After
// each step the listener receives the whole text, so that a window can show
// progress while the test runs.
class LinkTestLog {
public:
    using Listener = std::function<void(const std::string& text)>;

    explicit LinkTestLog(Listener listener = {}) : listener_(std::move(listener)) {}

    void set(std::string_view text) { text_.assign(text); }
    void append(std::string_view text) { text_.append(text); }
    void show() const
    {
        if (listener_) listener_(text_);
    }
    const std::string& text() const { return text_; }

private:
    Listener listener_;
    std::string text_;
};

struct LinkTestOutcome {
    bool passed = false;
    // The measured average period, when the measurement ran to its end.
    std::optional<unsigned> averageUs;
    bool cancelled = false;
};

// Tests the serial box behind port number portNumber at baudRate: opens the
// port exactly as the serial reader does, looks for one frame, then measures
// the average period over about 1000 frames. What the port held from before
// (a backlog comes in at memory speed, not at the box's pace) is thrown away
// first, until only fresh frames come.
LinkTestOutcome runSerialLinkTest(int portNumber, int baudRate, LinkTestLog& log,
                                  const LinkTestLimits& limits = {});

// The part of the serial test that follows the opening of the port, on any
// byte source: waiting for data, the frame search and the measurement. The
// log already holds the opening lines.
LinkTestOutcome runSerialLinkTestOn(SerialByteSource& port, LinkTestLog& log,
                                    const LinkTestLimits& limits = {});

// Tests the network box at serverIp (first octet most significant):
// connects as the network reader does, shows the first frame, then measures
// the average period over 101 whole frames.
LinkTestOutcome runTcpLinkTest(std::uint32_t serverIp, std::uint16_t serverPort, LinkTestLog& log,
                               const LinkTestLimits& limits = {});

// A link test ready to run on a thread of its own: it writes into the log and
// ends early once `cancel` is set.
using LinkTestRun = std::function<LinkTestOutcome(LinkTestLog& log, const std::atomic<bool>& cancel)>;

// The serial and network tests above as such runs, with `limits.cancel` taken
// from the runner.
LinkTestRun serialLinkTestRun(int portNumber, int baudRate, LinkTestLimits limits = {});
LinkTestRun tcpLinkTestRun(std::uint32_t serverIp, std::uint16_t serverPort, LinkTestLimits limits = {});

}  // namespace tramilo
