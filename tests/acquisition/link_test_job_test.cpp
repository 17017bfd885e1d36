#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "acquisition/link_test_job.h"
#include "acquisition/link_test_procedures.h"
#include "protocol/sample_frame.h"
#include "protocol/serial_byte_source.h"
#include "support/link_fixtures.h"
#include "support/port_folder.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 9;  // the port number the serial cases stand behind
const LinkTestLimits kShortLimits{200ms, 200ms, 2000};

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A box that sends one byte every millisecond for ever, frame after frame:
// each read finds a byte within the 2 ms it may wait, so a test of it never
// meets an empty read, and its measurement of about 9000 bytes lasts 9 s.
class TricklingBox : public SerialByteSource {
public:
    int queuedBytes() override { return static_cast<int>(arrived() - taken_); }

    int read(std::uint8_t* dst, int n) override
    {
        if (arrived() == taken_) std::this_thread::sleep_until(start_ + std::chrono::milliseconds(taken_ + 1));
        int got = 0;
        for (const std::size_t until = arrived(); got < n && taken_ < until; ++got) dst[got] = byteAt(taken_++);
        return got;
    }

private:
    std::size_t arrived() const
    {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
        return static_cast<std::size_t>(since.count());
    }
    std::uint8_t byteAt(std::size_t i)
    {
        const auto k = static_cast<std::uint32_t>(i / SampleFrame::kSize);
        SampleFrame::encodeSerial(RawSample{static_cast<std::uint16_t>(k), 7, 10000 + 500 * k}, frame_.data());
        return frame_[i % SampleFrame::kSize];
    }

    Clock::time_point start_ = Clock::now();
    std::size_t taken_ = 0;
    std::array<std::uint8_t, SampleFrame::kSize> frame_{};
};

// A server that is there but whose queue is full and which never accepts, as
// a box too busy to answer: connection requests beyond the one queued go
// unanswered until the client gives up.
class FullListener {
public:
    FullListener()
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(testing::kLoopback);
        socklen_t len = sizeof addr;
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 0) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("listen");
        port_ = ntohs(addr.sin_port);
        queued_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(queued_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect");
    }
    ~FullListener()
    {
        ::close(queued_);
        ::close(listen_);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int listen_ = -1;
    int queued_ = -1;
    std::uint16_t port_ = 0;
};

// What stands behind a test's port or address, kept for as long as the test
// runs, and the test itself, both to run directly and as a job.
struct Rig {
    std::shared_ptr<void> keep;
    std::function<LinkTestOutcome(LinkTestLog&)> direct;
    LinkTestRun run;
};

Rig serialRig(std::shared_ptr<void> keep, LinkTestLimits limits = kShortLimits)
{
    return {std::move(keep),
            [limits](LinkTestLog& log) { return runSerialLinkTest(kPort, 250000, log, limits); },
            serialLinkTestRun(kPort, 250000, limits)};
}

Rig tcpRig(std::shared_ptr<void> keep, std::uint16_t port, LinkTestLimits limits = kShortLimits)
{
    return {std::move(keep),
            [port, limits](LinkTestLog& log) { return runTcpLinkTest(testing::kLoopback, port, log, limits); },
            tcpLinkTestRun(testing::kLoopback, port, limits)};
}

// A port folder whose entry for kPort leads to `target`, with what stands behind it.
template <class Behind>
std::shared_ptr<void> portLeadingTo(std::shared_ptr<Behind> behind, const std::string& target)
{
    struct Entry {
        std::shared_ptr<Behind> behind;
        test::PortFolder ports;
    };
    auto entry = std::make_shared<Entry>();
    entry->behind = std::move(behind);
    entry->ports.link(kPort, target);
    return entry;
}

std::shared_ptr<void> silentLine()
{
    auto pty = std::make_shared<testing::PtyPair>();
    const std::string path = pty->slavePath();
    return portLeadingTo(std::move(pty), path);
}

// A server that sends `frames` frames to each client, then nothing until the client leaves.
std::shared_ptr<testing::LocalTcpServer> quietServer(int frames)
{
    return std::make_shared<testing::LocalTcpServer>([frames](int fd, const std::function<bool()>& stopping) {
        const auto bytes = testing::networkFrames(0, frames);
        if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return;
        pollfd gone{fd, POLLRDHUP, 0};
        while (!stopping() && ::poll(&gone, 1, 5) == 0) {
        }
    });
}

bool runsOut(const LinkTestJob& job, std::chrono::milliseconds limit)
{
    return testing::waitFor([&] { return job.finished(); }, limit);
}

struct CancelCase {
    const char* name;
    std::function<Rig()> rig;
    std::function<bool(const std::string&)> waiting;  // whether the log shows the wait the cancel must cut short

    friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

class LinkTestJobCancel : public ::testing::TestWithParam<CancelCase> {};

// Every wait of a test looks at the cancel flag: cancelled in the middle of
// one, the test ends within 100 ms, says so, and has not passed.
TEST_P(LinkTestJobCancel, EndsWithin100MillisecondsWithTheCancelLine)
{
    const Rig rig = GetParam().rig();
    LinkTestJob job(rig.run);
    ASSERT_TRUE(testing::waitFor([&] { return GetParam().waiting(job.log()); }, 5000ms)) << job.log();
    // Well inside the wait, and still in it: a cancel that falls some time
    // into a wait, not at its start, is the case, so the time is kept.
    std::this_thread::sleep_for(50ms);
    const std::string before = job.log();
    ASSERT_TRUE(GetParam().waiting(before)) << before;
    ASSERT_FALSE(job.finished()) << before;

    const auto cancelledAt = Clock::now();
    job.cancel();
    ASSERT_TRUE(runsOut(job, 5000ms)) << job.log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(job.finishedAt() - cancelledAt);
    EXPECT_LT(took, 100ms);
    // The lines written since the last step shown come with it, never a verdict.
    const std::string after = job.log();
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_TRUE(endsWith(after, kCancelledLine)) << after;
    EXPECT_EQ(after.find('[', before.size()), std::string::npos) << after;
    EXPECT_FALSE(job.outcome().passed);
    EXPECT_TRUE(job.outcome().cancelled);
    EXPECT_FALSE(job.outcome().averageUs.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LinkTestJobCancel,
    ::testing::Values(
        // The default limits: a silent board is waited for four seconds.
        CancelCase{"SerialFirstData", [] { return serialRig(silentLine(), {}); },
                   [](const std::string& log) { return endsWith(log, "Attente réception données..."); }},
        CancelCase{"SerialMeasurementOfABoxThatKeepsSending",
                   [] {
                       auto box = std::make_shared<TricklingBox>();
                       return Rig{box, {}, [box](LinkTestLog& log, const std::atomic<bool>& cancel) {
                                      LinkTestLimits limits;
                                      limits.cancel = &cancel;
                                      return runSerialLinkTestOn(*box, log, limits);
                                  }};
                   },
                   [](const std::string& log) { return endsWith(log, "Connexion par liaison série réussie !"); }},
        CancelCase{"TcpConnection",
                   [] {
                       auto listener = std::make_shared<FullListener>();
                       return tcpRig(listener, listener->port(), {});
                   },
                   [](const std::string& log) { return endsWith(log, "Connexion au socket..."); }},
        CancelCase{"TcpFirstData",
                   [] {
                       auto server = quietServer(0);
                       return tcpRig(server, server->port(), {});
                   },
                   [](const std::string& log) { return endsWith(log, "Connexion au socket réussie !"); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct CompletionCase {
    const char* name;
    std::function<Rig()> rig;

    friend void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }
};

class LinkTestJobCompletion : public ::testing::TestWithParam<CompletionCase> {};

// Run as a job to its end, a test writes what it writes when run directly, word for word.
TEST_P(LinkTestJobCompletion, LeavesTheLogAndVerdictOfTheDirectRun)
{
    const Rig rig = GetParam().rig();
    LinkTestLog direct;
    const LinkTestOutcome expected = rig.direct(direct);

    LinkTestJob job(rig.run);
    ASSERT_TRUE(runsOut(job, 10000ms)) << job.log();
    EXPECT_EQ(job.log(), direct.text());
    EXPECT_EQ(job.outcome().passed, expected.passed);
    EXPECT_EQ(job.outcome().averageUs, expected.averageUs);
    EXPECT_FALSE(job.outcome().cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LinkTestJobCompletion,
    ::testing::Values(
        CompletionCase{"SerialNoDevice",
                       [] { return serialRig(portLeadingTo(std::make_shared<int>(0), "/nonexistent/ttyACM9")); }},
        CompletionCase{"SerialSilentLine", [] { return serialRig(silentLine()); }},
        CompletionCase{"TcpNoServer", [] { return tcpRig(nullptr, testing::unusedPort()); }},
        CompletionCase{"TcpServerFallsSilent",
                       [] {
                           auto server = quietServer(5);
                           return tcpRig(server, server->port());
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// The window may close while a test runs: the job goes at once, its thread with it.
TEST(LinkTestJob, DestroyedWhileRunningCancelsAndJoins)
{
    const Rig rig = serialRig(silentLine(), {});
    auto job = std::make_unique<LinkTestJob>(rig.run);
    ASSERT_TRUE(testing::waitFor([&] { return endsWith(job->log(), "Attente réception données..."); }, 5000ms));
    const auto start = Clock::now();
    job.reset();
    EXPECT_LT(Clock::now() - start, 1s);
}

}  // namespace
}  // namespace tramilo
