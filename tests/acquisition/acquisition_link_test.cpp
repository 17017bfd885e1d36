/*
 * Runs an AcquisitionLink against a loopback TCP server and a pseudo-terminal, checking which
 * reader is open, what the ring holds and what subscribed queues receive. The frames carry a
 * counter and a time stamp derived from it, so a test can tell lost, damaged and misaligned frames
 * apart. Queues are mostly drained after they are unsubscribed or the link is disconnected, when
 * no further frame can arrive to change the result.
 */
#include <gtest/gtest.h>

#include <thread>

#include "acquisition/acquisition_link.h"
#include "protocol/counter_pattern.h"
#include "support/link_fixtures.h"
#include "support/port_folder.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using testing::kLoopback;
using testing::LocalTcpServer;
using testing::drain;
using testing::waitFor;

// A TCP box that streams counter frames to each client until the test ends.
class AcquisitionLinkTest : public ::testing::Test {
protected:
    AcquisitionLinkTest()
        : server([this](int fd, const auto& stopping) {
              // The counter is local to the client's handler, so each connection starts again from
              // frame 0. Four frames go out per pass, with a pause of at least 1 ms, so at most
              // about 4000 frames a second.
              std::uint32_t n = 0;
              while (!stopping()) {
                  const auto bytes = testing::networkFrames(n, 4);
                  n += 4;
                  if (!server.sendAll(fd, bytes.data(), bytes.size())) return;
                  std::this_thread::sleep_for(1ms);
              }
          })
    {
        settings.serverIp = kLoopback;
        settings.serverPort = server.port();
    }

    LinkSettings settings;
    LocalTcpServer server;
};

TEST(AcquisitionLink, NewLinkIsNotConfiguredAndHoldsNothing)
{
    LinkSettings settings;
    AcquisitionLink link(settings);
    EXPECT_EQ(link.kind(), SourceKind::Serial);
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(link.activeRing(), nullptr);
    EXPECT_EQ(link.queuedBytes(), 0);
    // Tearing down a link that was never connected must be harmless and leave both readers closed.
    link.teardown();
    EXPECT_FALSE(link.serialReader().isOpen());
    EXPECT_FALSE(link.networkReader().isOpen());
}

TEST_F(AcquisitionLinkTest, ConnectTakesTheResolutionAsStrideWhenItIsOne)
{
    // 100 and 2 are strides in their own right and are taken as they are; 8000 is not one, and the
    // stride falls back to 1.
    for (auto [resolution, stride] : {std::pair{100, 100}, std::pair{8000, 1}, std::pair{2, 2}}) {
        AcquisitionLink link(settings);
        ASSERT_TRUE(link.connect(SourceKind::Tcp, resolution)) << resolution;
        ASSERT_NE(link.activeRing(), nullptr);
        EXPECT_EQ(link.activeRing()->stride(), stride) << resolution;
        link.disconnect();
        EXPECT_EQ(link.activeRing(), nullptr);
        EXPECT_FALSE(link.networkReader().isOpen());
    }
}

TEST_F(AcquisitionLinkTest, ConnectedLinkDeliversSamplesAndACopyOfItsRing)
{
    AcquisitionLink link(settings);
    ASSERT_TRUE(link.connect(SourceKind::Tcp, 1));
    // The link is not running yet, but the ring still gets one frame, the origin. Peeking leaves
    // it in place, so the copy taken later can be compared with it.
    ASSERT_TRUE(waitFor([&] { return link.activeRing()->peekTime().has_value(); }, 3s));
    const auto origin = *link.activeRing()->peekTime();
    link.setRunning(true);
    // More than 100 frames in the ring means slot 50 has been written, which the check on its time
    // stamp below relies on.
    ASSERT_TRUE(waitFor([&] { return link.activeRing()->fillLevel() > 100; }, 3s));

    auto copy = std::make_unique<SampleRing::Snapshot>();
    ASSERT_TRUE(link.copyActiveRing(*copy));
    EXPECT_EQ((*copy)[0].timeUs, origin) << "a new ring's first slot holds the origin frame";
    EXPECT_NE((*copy)[50].timeUs, 0u);
    link.teardown();
    // With no active ring after the teardown there is nothing to copy, and the call says so.
    EXPECT_FALSE(link.copyActiveRing(*copy));
}

TEST_F(AcquisitionLinkTest, SwitchingFromTcpToSerialOpensOnlyTheSerialReader)
{
    testing::PtyPair pty;
    test::PortFolder ports;
    // Makes port number 4 lead to the pseudo-terminal, so the serial reader opens it as it would a
    // real port.
    ports.link(4, pty.slavePath());

    AcquisitionLink link(settings);
    ASSERT_TRUE(link.connect(SourceKind::Tcp, 100));
    link.disconnect();

    // Set after the link was built: connect() must see the caller's settings as they are now, not
    // as they were at construction.
    settings.comPort = 4;
    ASSERT_TRUE(link.connect(SourceKind::Serial, 100));
    EXPECT_TRUE(link.serialReader().isOpen());
    EXPECT_FALSE(link.networkReader().isOpen());
    EXPECT_EQ(link.activeRing()->stride(), 100);
    link.teardown();
    EXPECT_FALSE(link.serialReader().isOpen());
}

// Counter frames in an unbroken run, each with its own time stamp.
::testing::AssertionResult unbroken(const std::vector<RawSample>& frames)
{
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (!counter_pattern::matches(frames[k].raw1, frames[k].raw2))
            return ::testing::AssertionFailure() << "garbage at " << k;
        // Counter 3 must carry 11500. A valid counter with another frame's time stamp means the
        // bytes were cut at the wrong place.
        if (frames[k].timeUs != 10000u + 500u * frames[k].raw1)
            return ::testing::AssertionFailure() << "misaligned at " << k;
        // The first frame has no predecessor to follow, so a run may begin at any count, as it
        // does for a subscriber that joins midway.
        if (k > 0 && !counter_pattern::follows(frames[k - 1].raw1, frames[k].raw1))
            return ::testing::AssertionFailure() << "gap at " << k << " of " << frames.size();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(AcquisitionLinkTest, SubscribersComeAndGoWhileTheReaderRunsAndPauses)
{
    AcquisitionLink link(settings);
    EXPECT_EQ(link.subscribe(100), nullptr) << "not a power of two";
    // Subscribed before any connection exists. At 4000 frames a second its 65536 places last some
    // 16 seconds, and it is emptied every round, so a loss would not come from a full queue.
    auto steady = link.subscribe(1 << 16);
    ASSERT_NE(steady, nullptr);
    ASSERT_TRUE(link.connect(SourceKind::Tcp, 100));
    link.setRunning(true);

    std::vector<RawSample> steadyFrames;
    int served = 0;
    for (int round = 0; round < 300; ++round) {
        // Runs for 25 rounds and pauses for 25. Waiting rounds such as 30 and 40 fall within a
        // pause and must still be served, since a pause holds back the display's ring and not the
        // subscribers.
        if (round % 50 == 0) link.setRunning(true);
        if (round % 50 == 25) link.setRunning(false);
        // More rounds than places: each unsubscribe must give its place back.
        auto queue = link.subscribe(256);
        ASSERT_NE(queue, nullptr) << round;
        if (round % 10 == 0 && waitFor([&] { return queue->size() > 0; }, 2s)) ++served;
        // Let go before it is drained, so what it holds is final. The weak pointer then expires
        // with the test's own reference, unless the link kept one.
        link.unsubscribe(queue);
        const auto got = drain(*queue);
        std::weak_ptr<FrameQueue> released = queue;
        queue.reset();
        ASSERT_TRUE(released.expired()) << "the link still holds an unsubscribed queue";
        ASSERT_TRUE(unbroken(got)) << round;

        const auto more = drain(*steady);
        steadyFrames.insert(steadyFrames.end(), more.begin(), more.end());
    }
    link.disconnect();
    const auto more = drain(*steady);
    steadyFrames.insert(steadyFrames.end(), more.begin(), more.end());

    // One round in ten waits for a frame: 30 of the 300, paused ones included.
    EXPECT_EQ(served, 30);
    EXPECT_EQ(steady->lost(), 0u);
    EXPECT_GT(steadyFrames.size(), 100u);
    EXPECT_TRUE(unbroken(steadyFrames)) << "the churn or the pauses cost the steady subscriber frames";
}

TEST_F(AcquisitionLinkTest, OneSubscriptionServesWhicheverReaderRuns)
{
    testing::PtyPair pty;
    test::PortFolder ports;
    ports.link(4, pty.slavePath());

    AcquisitionLink link(settings);
    auto queue = link.subscribe(1 << 14);
    ASSERT_NE(queue, nullptr);

    ASSERT_TRUE(link.connect(SourceKind::Tcp, 100));
    // setRunning() is not called in this test: queues fill as soon as the link is connected.
    ASSERT_TRUE(waitFor([&] { return queue->size() >= 50; }, 3s));
    EXPECT_GE(link.stats().framesDecoded(), 50u);
    link.disconnect();
    const auto overTcp = drain(*queue);
    EXPECT_TRUE(unbroken(overTcp));

    settings.comPort = 4;
    ASSERT_TRUE(link.connect(SourceKind::Serial, 100));
    // Nothing has been written to the pseudo-terminal yet, so a count other than 0 would be left
    // over from the TCP connection.
    EXPECT_EQ(link.stats().framesDecoded(), 0u) << "the serial reader's figures start with its connection";
    ASSERT_TRUE(pty.write(testing::serialFrames(100000, 200)));
    // The search may lose the frame that reading began in, should the first read split it.
    // Until the last frame sent is in the queue and the count of its step published.
    std::vector<RawSample> overSerial;
    // Each poll also drains the queue into overSerial, so frames gather across polls. The 200
    // frames count from 100000 to 100199, which puts the last time stamp at 50109500.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto more = drain(*queue);
            overSerial.insert(overSerial.end(), more.begin(), more.end());
            return !overSerial.empty() && overSerial.back().timeUs == 10000u + 500u * 100199u &&
                   link.stats().framesDecoded() >= overSerial.size();
        },
        3s));
    // 199 allows for the one frame the search may lose at the start; after it, time stamps must
    // advance by exactly 500.
    ASSERT_GE(overSerial.size(), 199u);
    EXPECT_EQ(overSerial.back().timeUs, 10000u + 500u * 100199u);
    for (std::size_t k = 1; k < overSerial.size(); ++k)
        ASSERT_EQ(overSerial[k].timeUs, overSerial[k - 1].timeUs + 500u) << k;
    EXPECT_EQ(link.stats().framesDecoded(), overSerial.size());
    EXPECT_EQ(link.stats().discardedBytes(), 0u);
    EXPECT_EQ(queue->lost(), 0u);
    link.teardown();
}

// The window keeps a recording across an unplug: it lets the queue go when
// the link is lost and attaches the same queue when the link is back. The
// queue then holds the frames of both connections, one after the other.
TEST_F(AcquisitionLinkTest, AQueueLetGoAtADisconnectIsAttachedAgainAfterTheReconnect)
{
    AcquisitionLink link(settings);
    ASSERT_TRUE(link.connect(SourceKind::Tcp, 100));
    auto queue = link.subscribe(1 << 16);
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(waitFor([&] { return queue->size() >= 50; }, 3s));
    link.unsubscribe(queue);
    link.disconnect();
    EXPECT_EQ(queue.use_count(), 1) << "the link holds a queue let go";
    // Exact, because the detached queue takes no more frames. Nothing is popped before the end
    // either, so this count is also the index where the second connection's frames begin.
    const std::uint64_t before = queue->pushed();

    ASSERT_TRUE(link.connect(SourceKind::Tcp, 100));
    ASSERT_TRUE(link.resubscribe(queue));
    EXPECT_FALSE(link.resubscribe(queue)) << "attached twice, a queue would take every frame twice";
    EXPECT_FALSE(link.resubscribe(nullptr));
    ASSERT_TRUE(waitFor([&] { return queue->pushed() >= before + 50; }, 3s));
    link.unsubscribe(queue);
    link.disconnect();

    const auto got = drain(*queue);
    ASSERT_GT(got.size(), before);
    // Checked as two runs, since the server counts from 0 again on the new connection and the seam
    // would look like a gap.
    const std::vector<RawSample> first(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
    const std::vector<RawSample> second(got.begin() + static_cast<std::ptrdiff_t>(before), got.end());
    EXPECT_TRUE(unbroken(first));
    EXPECT_TRUE(unbroken(second));
    EXPECT_EQ(queue->lost(), 0u);
}

TEST(AcquisitionLink, FailedConnectLeavesBothReadersClosed)
{
    LinkSettings settings;
    settings.serverIp = kLoopback;
    settings.serverPort = testing::unusedPort();
    settings.comPort = 19;  // /dev/ttyUSB9: not on a test machine
    AcquisitionLink link(settings);
    for (auto kind : {SourceKind::Tcp, SourceKind::Serial}) {
        EXPECT_FALSE(link.connect(kind, 100));
        EXPECT_EQ(link.activeRing(), nullptr);
        EXPECT_FALSE(link.serialReader().isOpen());
        EXPECT_FALSE(link.networkReader().isOpen());
    }
    // Serial is tried last, and its failure must be reported at the step of opening the port.
    EXPECT_EQ(link.serialOpenError().step, SerialOpenStep::OpenPort);
}

}  // namespace
}  // namespace tramilo
