#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The whole program against a misbehaving box, for as long as asked: the main
// window (offscreen) is driven through its own controls while simulated boxes
// send a counter, fall silent, hang up, restart, wrap their clock and run at
// the wrong rate. Every sample the windows show is checked against the
// counter, every wait against its bound, and every disconnect for a reader
// thread left behind. Needs a QApplication.
namespace tramilo::soak {

enum class Transport { Tcp, Pty };

struct Phase {
    std::string name;
    Transport transport = Transport::Tcp;
    // Simulator options besides the transport and "--signal counter".
    std::vector<std::string> boxArgs;
    // µs between frames, to know how long the ring takes to fill.
    double periodUs = 500.0;
    // A ring filled while the box behaved holds consecutive frames only.
    bool lossless = false;
    // Whether the link dialogs' test is expected to pass against this box;
    // when it is not, the phase configures the link as a saved file would.
    bool dialogTestPasses = false;
};

// The faults the suite goes through, TCP and pseudo-terminal alternating.
std::vector<Phase> standardPhases();

struct Options {
    std::chrono::milliseconds phaseLength{9000};
    std::uint32_t seed = 1;
    // Told each phase and each failure as it happens.
    std::function<void(const std::string&)> log;
    // Called about once a second with the time since the run started.
    std::function<void(std::chrono::seconds)> everySecond;
};

struct Report {
    std::vector<std::string> failures;
    long actions = 0;
    long liveChecks = 0;
    long livePointsChecked = 0;
    long sweepChecks = 0;  // live checks while the chart showed a triggered sweep
    long snapshotChecks = 0;
    long losslessSnapshots = 0;
    long connects = 0;
    long failedConnects = 0;
    long disconnects = 0;
    long dialogConfigurations = 0;
    long messages = 0;
    // The longest time the window did not answer, outside the link tests.
    std::chrono::milliseconds longestStall{0};
    std::string longestStallAction;
    // The longest link test, which holds the window by design.
    std::chrono::milliseconds longestLinkTest{0};
};

// Runs the phases in order, each for options.phaseLength, as many rounds as
// fit in `total` (at least one pass over every phase).
Report run(const std::vector<Phase>& phases, std::chrono::milliseconds total, const Options& options);

// The window must answer within this time except during a link test.
inline constexpr std::chrono::milliseconds kAnswerBound{1000};
// A link test waits at most 4 s for data and 2 s of silence, plus its steps.
inline constexpr std::chrono::milliseconds kLinkTestBound{8000};

// Resident memory of this process, in KiB: now and at its peak.
long residentKiB();
long peakResidentKiB();

}  // namespace tramilo::soak
