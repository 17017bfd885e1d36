#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <thread>

#include "protocol/counter_pattern.h"
#include "acquisition/network_reader.h"
#include "support/link_fixtures.h"
#include "platform/tcp_client.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::finishesWithin;
using testing::kLoopback;
using testing::LocalTcpServer;
using testing::networkFrames;
using testing::waitFor;

TEST(NetworkReader, AddressIsWrittenMostSignificantOctetFirst)
{
    EXPECT_EQ(formatIpv4(0x0A010203u), "10.1.2.3");
    EXPECT_EQ(formatIpv4(0xC0A801B1u), "192.168.1.177");
}

// The box's stream cut into random small writes: frames cross receive boundaries everywhere.
void splitStream(LocalTcpServer& server, int fd, const std::function<bool()>& stopping)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> piece(1, 13);
    std::uint32_t n = 0;
    while (!stopping() && n < 60000) {
        const auto bytes = networkFrames(n, 20);
        n += 20;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t len = std::min(piece(random), bytes.size() - at);
            if (!server.sendAll(fd, bytes.data() + at, len)) return;
            at += len;
        }
        std::this_thread::sleep_for(1ms);
    }
}

TEST(NetworkReader, SplitWritesAndPauseResumeCyclesNeverMisalignTheStream)
{
    LocalTcpServer* self = nullptr;
    LocalTcpServer server([&](int fd, const auto& stopping) { splitStream(*self, fd, stopping); });
    self = &server;

    NetworkReader reader;
    ASSERT_TRUE(reader.open(kLoopback, server.port()));
    ASSERT_TRUE(reader.start(false));
    SampleRing& ring = *reader.ring();
    ASSERT_TRUE(waitFor([&] { return ring.peekTime().has_value(); }, 3s));

    std::vector<RawSample> got = drain(ring);
    int resumes = 0;
    for (int cycle = 0; cycle < 6; ++cycle) {
        reader.start(true);
        ++resumes;
        // A run lasts until the ring has taken a good stretch of the stream.
        ASSERT_TRUE(waitFor([&] { return ring.fillLevel() >= 60; }, 5s)) << cycle;
        reader.start(false);
        // A pause until the reader has thrown frames away (an idle TCP reader
        // still decodes them), so that the next run resumes in the middle of
        // the stream.
        const std::uint64_t decodedAtPause = reader.stats().framesDecoded();
        ASSERT_TRUE(waitFor([&] { return reader.stats().framesDecoded() >= decodedAtPause + 40; }, 5s)) << cycle;
        auto more = drain(ring);
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_GT(got.size(), 200u);
    int gaps = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(counter_pattern::matches(got[i].raw1, got[i].raw2)) << "garbage at " << i;
        ASSERT_EQ(got[i].timeUs, 10000u + 500u * got[i].raw1) << "misaligned at " << i;
        if (i > 0 && !counter_pattern::follows(got[i - 1].raw1, got[i].raw1)) ++gaps;
    }
    // Samples are lost only while paused, never inside a run.
    EXPECT_LE(gaps, resumes);
    EXPECT_TRUE(finishesWithin([&] { reader.close(); }, 2s));
}

// Sends count counter frames, one a millisecond, each with the given sync byte.
void pacedFrames(LocalTcpServer& server, int fd, const std::function<bool()>& stopping, int count,
                 std::uint8_t sync)
{
    for (int n = 0; n < count && !stopping(); ++n) {
        auto bytes = networkFrames(static_cast<std::uint32_t>(n), 1);
        if (n % 2 == 0) bytes[0] = sync;
        if (!server.sendAll(fd, bytes.data(), bytes.size())) return;
        std::this_thread::sleep_for(1ms);
    }
}

TEST(NetworkReader, WrongSyncBytesInStepStillGiveSamples)
{
    LocalTcpServer* self = nullptr;
    LocalTcpServer server([&](int fd, const auto& stopping) { pacedFrames(*self, fd, stopping, 3000, 'X'); });
    self = &server;
    NetworkReader reader;
    ASSERT_TRUE(reader.open(kLoopback, server.port()));
    ASSERT_TRUE(reader.start(true));
    ASSERT_TRUE(waitFor([&] { return reader.ring()->fillLevel() >= 10; }, 3s));
    // Every other frame starts with a wrong byte; none is lost for it.
    const auto got = drain(*reader.ring());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(counter_pattern::matches(got[i].raw1, got[i].raw2));
        ASSERT_EQ(got[i].timeUs, 10000u + 500u * got[i].raw1);
        if (i > 0) {
            ASSERT_TRUE(counter_pattern::follows(got[i - 1].raw1, got[i].raw1));
        }
    }
}

TEST(NetworkReader, RefusedServerFailsAndTheNextOpenStartsAfresh)
{
    NetworkReader reader;
    EXPECT_FALSE(reader.open(kLoopback, testing::unusedPort()));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.lastOpenErrorNumber(), ECONNREFUSED);

    LocalTcpServer server([](int, const auto& stopping) {
        while (!stopping()) std::this_thread::sleep_for(1ms);
    });
    EXPECT_TRUE(reader.open(kLoopback, server.port()));
}

TEST(NetworkReader, StopEndsPromptlyWhenTheServerIsSilentOrGone)
{
    for (bool closes : {false, true}) {
        LocalTcpServer* self = nullptr;
        std::atomic<bool> done{false};
        LocalTcpServer server([&](int fd, const auto& stopping) {
            pacedFrames(*self, fd, stopping, 100, 'U');
            done = true;
            if (closes) return;
            while (!stopping()) std::this_thread::sleep_for(1ms);
        });
        self = &server;
        NetworkReader reader;
        ASSERT_TRUE(reader.open(kLoopback, server.port()));
        ASSERT_TRUE(reader.start(true));
        ASSERT_TRUE(waitFor([&] { return done.load(); }, 3s));
        // Every frame sent has been read, and a closed connection seen as such.
        EXPECT_TRUE(waitFor([&] { return reader.stats().framesDecoded() >= 100 && (!closes || reader.stats().linkLost()); },
                            3s))
            << closes;
        const int level = reader.ring()->fillLevel();
        EXPECT_GT(level, 50) << closes;
        // Nothing more comes for a while: the time is what is checked.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(reader.ring()->fillLevel(), level) << closes;
        EXPECT_TRUE(finishesWithin([&] { reader.stop(); }, 1s)) << closes;
    }
}

TEST(NetworkReader, ServerThatNeverAnswersFailsWithinTheConnectBound)
{
    // A listener whose accept queue is full drops further connection requests
    // unanswered, as an unreachable box does.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(kLoopback);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    // Full once the first request has been taken into the queue (its socket connected).
    ASSERT_TRUE(waitFor(
        [&] {
            pollfd p{fillers.front(), POLLOUT, 0};
            return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
        },
        3s));

    NetworkReader reader;
    bool opened = true;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(finishesWithin([&] { opened = reader.open(kLoopback, ntohs(addr.sin_port)); }, 6s));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(opened);
    EXPECT_EQ(reader.lastOpenErrorNumber(), ETIMEDOUT);
    EXPECT_GE(took, 1500ms) << "failed before giving the server its time";

    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

}  // namespace
}  // namespace tramilo
