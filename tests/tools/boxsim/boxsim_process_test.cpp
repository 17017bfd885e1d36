// The built simulator, run as a child process and read the way Tramilo reads
// the box: over a TCP socket and through the serial device of a pty.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "analysis/waveform_measurements.h"
#include "boxsim/unique_fd.h"
#include "protocol/counter_pattern.h"
#include "protocol/sample_frame.h"
#include "support/boxsim_process.h"
#include "support/wait_until.h"

extern char** environ;

namespace tramilo {
namespace {

using boxsim::UniqueFd;
using test::BoxsimProcess;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kFrame = SampleFrame::kSize;

UniqueFd connectTo(const BoxsimProcess& box)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(box.host().c_str(), std::to_string(box.port()).c_str(), &hints, &found) != 0) return {};
    UniqueFd fd(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd && ::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0) fd.reset();
    ::freeaddrinfo(found);
    return fd;
}

UniqueFd openPty(const BoxsimProcess& box)
{
    return UniqueFd(::open(box.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

// What a reader got, read by read as it came.
struct Received {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> readSizes;
    std::vector<Clock::time_point> readTimes;
    bool ended = false;  // end of stream, or the device hung up

    // When the byteCount-th byte arrived.
    Clock::time_point timeOfByte(std::size_t byteCount) const
    {
        std::size_t total = 0;
        for (std::size_t i = 0; i < readSizes.size(); ++i) {
            total += readSizes[i];
            if (total >= byteCount) return readTimes[i];
        }
        return Clock::time_point::max();
    }
};

// Reads until want bytes are in (never more), the stream ends or timeout passes.
Received receive(int fd, std::size_t want, std::chrono::milliseconds timeout)
{
    Received r;
    const auto deadline = Clock::now() + timeout;
    std::array<std::uint8_t, 4096> buffer;
    while (r.bytes.size() < want && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0) continue;
        const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), want - r.bytes.size()));
        if (n > 0) {
            r.bytes.insert(r.bytes.end(), buffer.begin(), buffer.begin() + n);
            r.readSizes.push_back(static_cast<std::size_t>(n));
            r.readTimes.push_back(Clock::now());
        } else if (n == 0 || errno == EIO) {
            r.ended = true;  // a pty slave whose master has gone reads 0 or EIO
            break;
        }
    }
    return r;
}

// The whole frames in bytes from offset on, in the given form. A torn or
// misaligned frame fails the test through its sync byte or the counter.
std::vector<RawSample> frames(const std::vector<std::uint8_t>& bytes, bool serial, std::size_t offset = 0)
{
    std::vector<RawSample> out;
    for (std::size_t at = offset; at + kFrame <= bytes.size(); at += kFrame) {
        const std::uint8_t* f = &bytes[at];
        EXPECT_EQ(f[serial ? SampleFrame::kSerialSyncOffset : SampleFrame::kNetworkSyncOffset], SampleFrame::kSync)
            << "frame at byte " << at;
        out.push_back(serial ? SampleFrame::decodeSerial(f) : SampleFrame::decodeNetwork(f));
    }
    return out;
}

// Counter frames in order with nothing lost, each stamped 500 µs after the
// last (the box's clock starts at 0 and the counter is the frame number).
void expectUnbrokenCounterRun(const std::vector<RawSample>& run)
{
    for (std::size_t i = 0; i < run.size(); ++i) {
        ASSERT_TRUE(counter_pattern::matches(run[i].raw1, run[i].raw2)) << "frame " << i;
        ASSERT_EQ(run[i].timeUs, run[i].raw1 * 500u) << "frame " << i;
        if (i > 0) {
            ASSERT_TRUE(counter_pattern::follows(run[i - 1].raw1, run[i].raw1)) << "frame " << i;
        }
    }
}

bool isCleanExit(const std::optional<int>& status)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "boxsim-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool pathExists(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// --- TCP ---

TEST(BoxsimTcp, StreamsCounterFramesAtThePeriod)
{
    BoxsimProcess box({"--port", "0", "--signal", "counter"});
    ASSERT_TRUE(box.isTcp());
    EXPECT_EQ(box.startLine(), "tcp 127.0.0.1 " + std::to_string(box.port()));
    const UniqueFd fd = connectTo(box);
    ASSERT_TRUE(fd);

    const Received r = receive(fd.get(), 2100 * kFrame, 8s);
    ASSERT_GE(r.bytes.size(), 2100 * kFrame);
    const std::vector<RawSample> run = frames(r.bytes, false);
    expectUnbrokenCounterRun(run);

    // 2000 periods of 500 µs, measured after a short settling-in.
    const auto took = r.timeOfByte(2100 * kFrame) - r.timeOfByte(100 * kFrame);
    EXPECT_GT(took, 500ms);
    EXPECT_LT(took, 3s);
}

TEST(BoxsimTcp, NextReaderJoinsTheRunningStream)
{
    BoxsimProcess box({"--port", "0", "--signal", "counter"});
    std::vector<RawSample> first;
    {
        const UniqueFd fd = connectTo(box);
        ASSERT_TRUE(fd);
        first = frames(receive(fd.get(), 50 * kFrame, 5s).bytes, false);
    }
    // Nobody listens for a while: how far the box's clock ran meanwhile is what is checked.
    std::this_thread::sleep_for(50ms);
    const UniqueFd fd = connectTo(box);
    ASSERT_TRUE(fd);
    const std::vector<RawSample> second = frames(receive(fd.get(), 50 * kFrame, 5s).bytes, false);

    ASSERT_EQ(first.size(), 50u);
    ASSERT_EQ(second.size(), 50u);
    expectUnbrokenCounterRun(first);
    expectUnbrokenCounterRun(second);
    // The box ran on while nobody listened: its clock did not start again.
    EXPECT_GT(second.front().raw1, first.back().raw1 + 20);
}

struct ConnectionStartCase {
    const char* name;
    std::vector<std::string> args;
    std::size_t cut;
    bool badSync;
};

void PrintTo(const ConnectionStartCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxsimConnectionStart : public ::testing::TestWithParam<ConnectionStartCase> {};

TEST_P(BoxsimConnectionStart, AppliesToEveryConnection)
{
    const ConnectionStartCase& c = GetParam();
    std::vector<std::string> args{"--port", "0", "--signal", "counter"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    BoxsimProcess box(args);

    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        const UniqueFd fd = connectTo(box);
        ASSERT_TRUE(fd);
        const std::size_t head = kFrame - c.cut;
        const Received r = receive(fd.get(), head + 20 * kFrame, 5s);
        ASSERT_GE(r.bytes.size(), head + 20 * kFrame);
        const std::vector<RawSample> run = frames(r.bytes, false, head);
        expectUnbrokenCounterRun(run);

        // The head is what is left of the frame before the first whole one.
        const auto n = static_cast<std::uint16_t>(run.front().raw1 - 1);
        std::array<std::uint8_t, kFrame> expected{};
        SampleFrame::encodeNetwork(RawSample{counter_pattern::ch1(n), counter_pattern::ch2(n), n * 500u},
                                   expected.data());
        if (c.badSync) expected[0] = 0xAA;
        EXPECT_TRUE(std::equal(expected.begin() + static_cast<std::ptrdiff_t>(c.cut), expected.end(), r.bytes.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BoxsimConnectionStart,
                         ::testing::Values(ConnectionStartCase{"MidFrame", {"--start-mid-frame", "4"}, 4, false},
                                           ConnectionStartCase{"FirstByteNotU", {"--first-byte-not-u"}, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoxsimTcp, CloseAfterHangsUpAndStopsListening)
{
    BoxsimProcess box({"--port", "0", "--signal", "counter", "--close-after", "120"});
    const UniqueFd fd = connectTo(box);
    ASSERT_TRUE(fd);

    const Received r = receive(fd.get(), SIZE_MAX, 5s);
    EXPECT_TRUE(r.ended);
    ASSERT_EQ(r.bytes.size(), 120 * kFrame);
    expectUnbrokenCounterRun(frames(r.bytes, false));

    EXPECT_FALSE(connectTo(box));  // nobody answers any more
    EXPECT_TRUE(box.running());
    EXPECT_TRUE(isCleanExit(box.stop()));
}

TEST(BoxsimTcp, SplitStreamArrivesInPiecesButWhole)
{
    BoxsimProcess box({"--port", "0", "--signal", "counter", "--split", "5", "--seed", "7"});
    const UniqueFd fd = connectTo(box);
    ASSERT_TRUE(fd);

    const Received r = receive(fd.get(), 300 * kFrame, 5s);
    ASSERT_GE(r.bytes.size(), 300 * kFrame);
    expectUnbrokenCounterRun(frames(r.bytes, false));
    const auto partial = std::count_if(r.readSizes.begin(), r.readSizes.end(), [](std::size_t n) { return n % kFrame != 0; });
    EXPECT_GT(partial, 0);
}

TEST(BoxsimTcp, FloodKeepsEveryFrameForASteadyReader)
{
    BoxsimProcess box({"--port", "0", "--signal", "counter", "--period-us", "0"});
    const UniqueFd fd = connectTo(box);
    ASSERT_TRUE(fd);

    // Paced, this many frames would take ten seconds.
    const Received r = receive(fd.get(), 20000 * kFrame, 5s);
    ASSERT_GE(r.bytes.size(), 20000 * kFrame);
    expectUnbrokenCounterRun(frames(r.bytes, false));
}

// --- pseudo-terminal ---

TEST(BoxsimPty, StreamsSerialFramesThroughARawLine)
{
    TempDir dir;
    const std::string link = dir.file("COM3");
    BoxsimProcess box({"--pty", "--signal", "counter", "--link", link});
    ASSERT_EQ(box.startLine(), "pty " + box.ptyPath());
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), box.ptyPath());

    const UniqueFd fd = openPty(box);
    ASSERT_TRUE(fd) << box.ptyPath() << ": " << std::strerror(errno);
    // 600 frames put every byte value in the counter's low byte: a line left in
    // cooked mode would turn some of them into something else.
    const Received r = receive(fd.get(), 600 * kFrame, 5s);
    ASSERT_GE(r.bytes.size(), 600 * kFrame);
    const std::vector<RawSample> run = frames(r.bytes, true);
    EXPECT_EQ(run.front().raw1, 0);  // the box restarted when the device was opened
    expectUnbrokenCounterRun(run);

    EXPECT_TRUE(isCleanExit(box.stop()));
    EXPECT_FALSE(pathExists(link));
}

int queuedOn(int fd)
{
    int queued = -1;
    ::ioctl(fd, FIONREAD, &queued);
    return queued;
}

// As a closed USB serial port: what the box sent while nobody had the device
// open is gone, and the box restarts when it is opened.
TEST(BoxsimPty, KeepsNothingWhileTheDeviceIsClosed)
{
    // A second of frames would have filled the line's buffer several times:
    // the time the device stays closed is the case.
    BoxsimProcess box({"--pty", "--signal", "counter", "--period-us", "100"});
    std::this_thread::sleep_for(1s);
    const auto openedAt = Clock::now();
    const UniqueFd fd = openPty(box);
    ASSERT_TRUE(fd) << box.ptyPath() << ": " << std::strerror(errno);
    EXPECT_EQ(queuedOn(fd.get()), 0);

    // Quiet while it restarts (300 ms by default), then its frames from the first one.
    EXPECT_TRUE(receive(fd.get(), SIZE_MAX, 200ms).bytes.empty());
    const Received r = receive(fd.get(), 200 * kFrame, 3s);
    ASSERT_GE(r.bytes.size(), 200 * kFrame);
    EXPECT_GE(r.readTimes.front() - openedAt, 300ms);
    const std::vector<RawSample> run = frames(r.bytes, true);
    EXPECT_EQ(run.front().raw1, 0);
    EXPECT_EQ(run.front().timeUs, 0u);
    for (std::size_t i = 1; i < run.size(); ++i) {
        ASSERT_TRUE(counter_pattern::follows(run[i - 1].raw1, run[i].raw1)) << "frame " << i;
        ASSERT_EQ(run[i].timeUs, run[i].raw1 * 100u) << "frame " << i;
    }
}

TEST(BoxsimPty, RestartsFromItsFirstFrameEachTimeTheDeviceIsOpened)
{
    BoxsimProcess box({"--pty", "--signal", "counter", "--reset-delay-ms", "150", "--start-time-us", "7000"});
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        const auto openedAt = Clock::now();
        UniqueFd fd = openPty(box);
        ASSERT_TRUE(fd) << box.ptyPath() << ": " << std::strerror(errno);
        const Received r = receive(fd.get(), 40 * kFrame, 3s);
        ASSERT_GE(r.bytes.size(), 40 * kFrame);
        EXPECT_GE(r.readTimes.front() - openedAt, 150ms);
        const std::vector<RawSample> run = frames(r.bytes, true);
        EXPECT_EQ(run.front().raw1, 0);
        EXPECT_EQ(run.front().timeUs, 7000u);
        for (std::size_t i = 1; i < run.size(); ++i)
            ASSERT_TRUE(counter_pattern::follows(run[i - 1].raw1, run[i].raw1)) << "frame " << i;

        // Frames left unread in the device do not wait there for the next reader.
        EXPECT_TRUE(test::waitUntil([&] { return queuedOn(fd.get()) > 0; }, 3s));
        fd.reset();
        // The box looks for a closed device every few milliseconds and tells
        // nobody: the pause lets it see this one closed before the next opening.
        std::this_thread::sleep_for(50ms);
    }
}

// --close-after and --silent-after count the frames of each opening.
TEST(BoxsimPty, FaultsCountFromEachOpening)
{
    BoxsimProcess box({"--pty", "--signal", "counter", "--silent-after", "50", "--reset-delay-ms", "50"});
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        UniqueFd fd = openPty(box);
        ASSERT_TRUE(fd) << box.ptyPath() << ": " << std::strerror(errno);
        const Received r = receive(fd.get(), SIZE_MAX, 600ms);
        EXPECT_FALSE(r.ended);
        ASSERT_EQ(r.bytes.size(), 50 * kFrame);
        const std::vector<RawSample> run = frames(r.bytes, true);
        EXPECT_EQ(run.front().raw1, 0);
        expectUnbrokenCounterRun(run);
        fd.reset();
        // As above: the box must see the device closed before the next opening.
        std::this_thread::sleep_for(50ms);
    }
}

// The old way, for tests that need a backlog: the box runs on without
// restarting and the device keeps what came while nobody had it open.
TEST(BoxsimPty, KeepBacklogKeepsWhatCameWhileTheDeviceWasClosed)
{
    BoxsimProcess box({"--pty", "--signal", "counter", "--keep-backlog"});
    // What the box sends while the device stays closed is the backlog under test.
    std::this_thread::sleep_for(300ms);
    const UniqueFd fd = openPty(box);
    ASSERT_TRUE(fd) << box.ptyPath() << ": " << std::strerror(errno);
    EXPECT_GE(queuedOn(fd.get()), static_cast<int>(100 * kFrame));
    const Received r = receive(fd.get(), 1000 * kFrame, 5s);
    ASSERT_GE(r.bytes.size(), 1000 * kFrame);
    const std::vector<RawSample> run = frames(r.bytes, true);
    EXPECT_EQ(run.front().raw1, 0);  // the port kept what came before we opened it
    expectUnbrokenCounterRun(run);
    // Those came at once, not at the box's pace.
    EXPECT_LT(r.timeOfByte(100 * kFrame) - r.readTimes.front(), 20ms);
}

TEST(BoxsimPty, CloseAfterLooksLikeAnUnpluggedDevice)
{
    TempDir dir;
    const std::string link = dir.file("COM3");
    BoxsimProcess box({"--pty", "--signal", "counter", "--close-after", "2000", "--link", link});
    const UniqueFd fd = openPty(box);
    ASSERT_TRUE(fd) << box.ptyPath() << ": " << std::strerror(errno);

    const Received r = receive(fd.get(), SIZE_MAX, 5s);
    EXPECT_TRUE(r.ended);
    // A hang-up may throw away what was still unread, never more than was sent.
    const std::vector<RawSample> run = frames(r.bytes, true);
    EXPECT_LE(run.size(), 2000u);
    expectUnbrokenCounterRun(run);

    EXPECT_FALSE(pathExists(link));  // gone with the device
    EXPECT_TRUE(box.running());
}

// A reader kept off its processor for a while, as on a busy machine: the box
// waits for it, then sends what fell due, and nothing is lost.
TEST(BoxsimPty, AReaderThatFallsBehindLosesNothing)
{
    // At ten times the rate the line's buffer is full within a tenth of a second.
    BoxsimProcess box({"--pty", "--signal", "counter", "--period-us", "50", "--reset-delay-ms", "0"});
    const UniqueFd fd = openPty(box);
    ASSERT_TRUE(fd) << box.ptyPath() << ": " << std::strerror(errno);
    // The reader kept away for a second: the length of the stall is the case.
    std::this_thread::sleep_for(1s);

    const Received r = receive(fd.get(), 30000 * kFrame, 10s);
    ASSERT_GE(r.bytes.size(), 30000 * kFrame);
    const std::vector<RawSample> run = frames(r.bytes, true);
    EXPECT_EQ(run.front().raw1, 0);
    for (std::size_t i = 1; i < run.size(); ++i) {
        ASSERT_TRUE(counter_pattern::follows(run[i - 1].raw1, run[i].raw1)) << "frame " << i;
        ASSERT_EQ(run[i].timeUs, run[i].raw1 * 50u) << "frame " << i;
    }
}

TEST(BoxsimPty, DropsWholeFramesWhileNobodyReads)
{
    // At ten times the rate the port's buffer is full long before we open it.
    BoxsimProcess box({"--pty", "--signal", "counter", "--period-us", "50", "--keep-backlog"});
    // Nobody reads for a second: the time is the case.
    std::this_thread::sleep_for(1s);
    const UniqueFd fd = openPty(box);
    ASSERT_TRUE(fd) << box.ptyPath() << ": " << std::strerror(errno);

    const Received r = receive(fd.get(), 12000 * kFrame, 5s);
    ASSERT_GE(r.bytes.size(), 12000 * kFrame);
    const std::vector<RawSample> run = frames(r.bytes, true);
    EXPECT_EQ(run.front().raw1, 0);
    std::size_t gaps = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        ASSERT_TRUE(counter_pattern::matches(run[i].raw1, run[i].raw2)) << "frame " << i;
        if (i > 0 && !counter_pattern::follows(run[i - 1].raw1, run[i].raw1)) ++gaps;
    }
    EXPECT_GE(gaps, 1u);
}

// --- the process ---

struct StopCase {
    const char* name;
    std::vector<std::string> args;
    int signo;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxsimStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(BoxsimStop, EndsCleanlyOnSignal)
{
    const StopCase& c = GetParam();
    BoxsimProcess box(c.args);
    UniqueFd fd = box.isTcp() ? connectTo(box) : openPty(box);
    ASSERT_TRUE(fd);
    ASSERT_GE(receive(fd.get(), 10 * kFrame, 5s).bytes.size(), 10 * kFrame);  // in mid-stream

    box.sendSignal(c.signo);
    EXPECT_TRUE(isCleanExit(box.waitForExit(3s)));
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxsimStop,
                         ::testing::Values(StopCase{"TcpTerm", {"--port", "0"}, SIGTERM},
                                           StopCase{"TcpInt", {"--port", "0"}, SIGINT},
                                           StopCase{"PtyTerm", {"--pty"}, SIGTERM},
                                           StopCase{"FloodTerm", {"--port", "0", "--period-us", "0"}, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoxsimRun, DurationEndsTheRun)
{
    const auto start = Clock::now();
    BoxsimProcess box({"--port", "0", "--duration", "0.3"});
    EXPECT_TRUE(isCleanExit(box.waitForExit(5s)));
    EXPECT_GE(Clock::now() - start, 250ms);
}

// Runs the simulator to its end with its output thrown away; its exit status.
std::optional<int> runToEnd(std::vector<std::string> args)
{
    const std::string program = BoxsimProcess::executable();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;

    const auto deadline = Clock::now() + 5s;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
    return status;
}

TEST(BoxsimRun, ExitStatusTellsUsageFromHelp)
{
    const struct {
        std::vector<std::string> args;
        int exitStatus;
    } cases[] = {
        {{"--help"}, 0},
        {{"--no-such-option"}, 2},
        {{"--split", "0"}, 2},
        {{"--pty", "--port", "5005"}, 2},
    };
    for (const auto& c : cases) {
        const auto status = runToEnd(c.args);
        ASSERT_TRUE(status && WIFEXITED(*status)) << c.args.front();
        EXPECT_EQ(WEXITSTATUS(*status), c.exitStatus) << c.args.front();
    }
}

TEST(BoxsimRun, HelperReportsASimulatorThatWillNotStart)
{
    EXPECT_THROW(BoxsimProcess({"--no-such-option"}), std::runtime_error);
    // A port already taken by another box.
    BoxsimProcess first({"--port", "0"});
    EXPECT_THROW(BoxsimProcess({"--port", std::to_string(first.port())}), std::runtime_error);
}

}  // namespace
}  // namespace tramilo

namespace tramilo {
namespace {

// What one channel of the simulator sent, as the measurement panel will see
// it: measured over whole periods from the frames' own time stamps.
struct ChannelExpect {
    double frequencyHz;
    std::uint16_t low, high;  // the readings at the wave's extremes
    double duty;
};

struct WaveRunCase {
    const char* name;
    std::vector<std::string> args;
    ChannelExpect channel1, channel2;
};

void PrintTo(const WaveRunCase& c, std::ostream* os) { *os << c.name; }

class BoxsimWaves : public ::testing::TestWithParam<WaveRunCase> {};

TEST_P(BoxsimWaves, ComeOutAsAsked)
{
    const WaveRunCase& c = GetParam();
    BoxsimProcess box(c.args);
    const UniqueFd fd = box.isTcp() ? connectTo(box) : openPty(box);
    ASSERT_TRUE(fd);
    constexpr std::size_t kFrames = 8000;
    const Received r = receive(fd.get(), kFrames * kFrame, 10s);
    ASSERT_GE(r.bytes.size(), kFrames * kFrame);
    const std::vector<RawSample> run = frames(r.bytes, !box.isTcp());

    std::vector<double> t, y1, y2;
    for (const RawSample& s : run) {
        t.push_back(static_cast<double>(s.timeUs) / 1e6);
        y1.push_back(s.raw1);
        y2.push_back(s.raw2);
    }
    for (const auto& [y, expect] : {std::pair{&y1, c.channel1}, std::pair{&y2, c.channel2}}) {
        const WaveformMeasurements m = measureWaveform(t, *y);
        EXPECT_EQ(m[Measurement::kMin].value, expect.low);
        EXPECT_EQ(m[Measurement::kMax].value, expect.high);
        ASSERT_TRUE(m[Measurement::kFrequency].defined()) << undefinedReason(m[Measurement::kFrequency].why);
        EXPECT_NEAR(m[Measurement::kFrequency].value, expect.frequencyHz, expect.frequencyHz * 1e-3);
        EXPECT_NEAR(m[Measurement::kDutyCycle].value, expect.duty, 0.005);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BoxsimWaves,
    ::testing::Values(
        // Flooded, so that 4 s of the box's time arrive at once.
        WaveRunCase{"SquareOverTcp",
                    {"--port", "0", "--period-us", "0", "--signal", "square", "--duty", "25,60", "--frequency", "50,20",
                     "--amplitude", "300,200", "--offset", "400,600"},
                    {50, 100, 700, 0.25},
                    {20, 400, 800, 0.60}},
        WaveRunCase{"TriangleOverAPty",
                    {"--pty", "--period-us", "50", "--reset-delay-ms", "0", "--signal", "triangle", "--frequency", "40",
                     "--amplitude", "450", "--offset", "500"},
                    {40, 50, 950, 0.5},
                    {40, 50, 950, 0.5}},
        WaveRunCase{"SineOverTcp",
                    {"--port", "0", "--period-us", "0", "--frequency", "123,7", "--amplitude", "100,500", "--offset",
                     "300"},
                    {123, 200, 400, 0.5},
                    // Clipped at the converter's zero, as a real input would be:
                    // its flat bottom is its low level, so the middle between
                    // 0 and 800 lies 100 counts above the sine's own and it
                    // spends less than half its time above that.
                    {7, 0, 800, 0.5 - std::asin(100.0 / 500.0) / std::numbers::pi}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
