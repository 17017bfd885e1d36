#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "acquisition/network_reader.h"
#include "acquisition/serial_reader.h"
#include "protocol/counter_pattern.h"
#include "support/link_fixtures.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::waitFor;

enum class Transport { Serial, Tcp };

// A box sending counter frames, 20 every millisecond (ten times the real rate),
// over a pseudo-terminal or a loopback TCP server, with the reader of that
// transport opened on it. `total` frames are sent (then nothing), or without
// end when it is 0. Frame n has the time stamp 10000 + 500 n.
class CounterBox {
public:
    CounterBox(Transport transport, std::uint32_t total) : total_(total)
    {
        if (transport == Transport::Serial) {
            pty_ = std::make_unique<testing::PtyPair>();
            opened_ = serial_.openDevice(pty_->slavePath(), 250000);
            // The first frames are queued before the reader can start, so that its
            // first read takes frame 0 whole, and the stream starts there.
            const auto write = [this](std::uint32_t n, int k) { return pty_->write(testing::serialFrames(n, k)); };
            opened_ = opened_ && write(0, kFirstBlock);
            writer_ = std::thread([this, write] { send(write, kFirstBlock); });
            reader_ = &serial_;
        } else {
            server_ = std::make_unique<testing::LocalTcpServer>([this](int fd, const auto& stopping) {
                send(
                    [&](std::uint32_t n, int k) {
                        if (stopping()) return false;
                        const auto bytes = testing::networkFrames(n, k);
                        return server_->sendAll(fd, bytes.data(), bytes.size());
                    },
                    0);
                while (!stopping()) std::this_thread::sleep_for(1ms);
            });
            opened_ = network_.open(testing::kLoopback, server_->port());
            reader_ = &network_;
        }
    }
    ~CounterBox()
    {
        stopSending();
        serial_.close();
        network_.close();
        server_.reset();
    }

    bool opened() const { return opened_; }
    ReaderThread& reader() { return *reader_; }

    // Call while the reader still runs: a pseudo-terminal that nobody reads
    // would hold its writer up for good once its buffer is full.
    void stopSending()
    {
        stop_ = true;
        if (writer_.joinable()) writer_.join();
    }

private:
    static constexpr int kFirstBlock = 20;

    template <class Write>
    void send(Write write, std::uint32_t from)
    {
        for (std::uint32_t n = from; !stop_ && (total_ == 0 || n < total_);) {
            const int k = total_ == 0 ? 20 : static_cast<int>(std::min<std::uint32_t>(20, total_ - n));
            if (!write(n, k)) return;
            n += static_cast<std::uint32_t>(k);
            std::this_thread::sleep_for(1ms);
        }
    }

    std::uint32_t total_;
    bool opened_ = false;
    std::atomic<bool> stop_{false};
    std::unique_ptr<testing::PtyPair> pty_;
    std::unique_ptr<testing::LocalTcpServer> server_;
    std::thread writer_;
    SerialReader serial_;
    NetworkReader network_;
    ReaderThread* reader_ = nullptr;
};

// Frame n of the counter box, as the reader decodes it.
RawSample counterFrame(std::uint32_t n)
{
    return RawSample{counter_pattern::ch1(n), counter_pattern::ch2(n), 10000u + 500u * n};
}

class ReaderFanOut : public ::testing::TestWithParam<Transport> {};

TEST_P(ReaderFanOut, SubscriberTakesEveryFrameInOrderWhileTheDisplayThinsAndPauses)
{
    CounterBox box(GetParam(), 0);
    ASSERT_TRUE(box.opened());
    ReaderThread& reader = box.reader();
    auto queue = FrameQueue::create(1 << 17);
    ASSERT_TRUE(reader.fanOut().subscribe(queue));
    ASSERT_TRUE(reader.start(false));
    SampleRing& ring = *reader.ring();
    ring.setStride(100);
    ASSERT_TRUE(waitFor([&] { return ring.peekTime().has_value(); }, 3s));
    ring.pop();  // the window's time origin

    std::vector<RawSample> got;
    auto take = [&] {
        const auto more = drain(*queue);
        got.insert(got.end(), more.begin(), more.end());
    };
    for (int cycle = 0; cycle < 4; ++cycle) {
        reader.start(true);
        // The display pops as the window's timer does, every millisecond, until
        // it has shown a few and caught up: each pop is 100 frames on from the
        // last, but for the first of a run, which may still be the previous run's.
        std::vector<RawSample> shown;
        waitFor(
            [&] {
                if (auto s = ring.pop()) shown.push_back(*s);
                take();
                return shown.size() >= 5 && !ring.peekTime();
            },
            5s);
        ASSERT_GE(shown.size(), 3u) << cycle;
        for (std::size_t k = 2; k < shown.size(); ++k)
            EXPECT_EQ(static_cast<std::uint16_t>(shown[k].raw1 - shown[k - 1].raw1), 100) << cycle << " " << k;

        reader.start(false);
        // The step under way ends: the reader publishes its count after it has
        // handed the step's frames out, and the box never stops sending.
        const std::uint64_t decoded = reader.stats().framesDecoded();
        ASSERT_TRUE(waitFor([&] { return reader.stats().framesDecoded() > decoded; }, 5s)) << cycle;
        const std::int32_t written = ring.writeIndex();
        const std::size_t before = got.size();
        // Paused while the subscriber takes a good many frames.
        waitFor(
            [&] {
                take();
                return got.size() >= before + 200;
            },
            5s);
        EXPECT_EQ(ring.writeIndex(), written) << "a paused display took frames, cycle " << cycle;
        EXPECT_GT(got.size(), before) << "the subscriber starved while the display was paused, cycle " << cycle;
    }
    box.stopSending();
    reader.stop();
    take();

    ASSERT_GT(got.size(), 1000u);
    EXPECT_EQ(queue->lost(), 0u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_TRUE(counter_pattern::matches(got[k].raw1, got[k].raw2)) << "garbage at " << k;
        if (k > 0) {
            ASSERT_EQ(got[k].timeUs, got[k - 1].timeUs + 500u) << "gap or repeat at " << k;
            ASSERT_TRUE(counter_pattern::follows(got[k - 1].raw1, got[k].raw1)) << k;
        }
    }
}

TEST_P(ReaderFanOut, StalledSubscriberLosesTheNewestFramesAndNothingElseSuffers)
{
    constexpr std::uint32_t kSent = 3000;
    CounterBox box(GetParam(), kSent);
    ASSERT_TRUE(box.opened());
    ReaderThread& reader = box.reader();
    auto stalled = FrameQueue::create(64);
    auto healthy = FrameQueue::create(4096);
    ASSERT_TRUE(reader.fanOut().subscribe(stalled));
    ASSERT_TRUE(reader.fanOut().subscribe(healthy));
    ASSERT_TRUE(reader.start(true));
    ASSERT_TRUE(waitFor([&] { return reader.stats().framesDecoded() >= kSent; }, 10s))
        << reader.stats().framesDecoded();

    std::vector<RawSample> expected;
    for (std::uint32_t n = 0; n < kSent; ++n) expected.push_back(counterFrame(n));
    EXPECT_EQ(reader.stats().framesDecoded(), kSent);
    EXPECT_EQ(drain(*healthy), expected);
    EXPECT_EQ(healthy->lost(), 0u);
    EXPECT_EQ(stalled->lost(), kSent - 64);
    EXPECT_EQ(drain(*stalled), std::vector<RawSample>(expected.begin(), expected.begin() + 64))
        << "a full queue keeps its oldest frames";
    EXPECT_EQ(drain(*reader.ring()), expected) << "the display missed frames for a stalled subscriber";
}

INSTANTIATE_TEST_SUITE_P(Links, ReaderFanOut, ::testing::Values(Transport::Serial, Transport::Tcp),
                         [](const auto& info) { return info.param == Transport::Serial ? "Serial" : "Tcp"; });

}  // namespace
}  // namespace tramilo
