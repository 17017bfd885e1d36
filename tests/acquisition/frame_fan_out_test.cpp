#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/frame_fan_out.h"
#include "acquisition/sample_ring.h"
#include "support/link_fixtures.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using testing::waitFor;

RawSample frameNo(std::uint32_t n) { return RawSample{static_cast<std::uint16_t>(n), 0, n}; }

// What the queue holds now: a producer at full speed could otherwise keep it
// from ever being empty.
std::vector<std::uint32_t> numbersIn(FrameQueue& queue)
{
    std::vector<std::uint32_t> out;
    for (std::size_t n = queue.size(); n > 0; --n) out.push_back(queue.pop()->timeUs);
    return out;
}

std::vector<std::uint32_t> numbersFrom(std::uint32_t first, std::uint32_t count)
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t n = first; n < first + count; ++n) out.push_back(n);
    return out;
}

// One row: the display's budget for a step of 300 frames (more than two
// batches), and how many the ring must take.
struct BudgetCase {
    std::string name;
    int budget;
    int ringTakes;

    friend void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }
};

class FanOutBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(FanOutBudget, RingTakesItsBudgetAndSubscribersEveryFrame)
{
    const auto& c = GetParam();
    auto ring = SampleRing::create();
    auto queue = FrameQueue::create(1024);
    FrameFanOut fanOut;
    fanOut.setRing(ring.get());
    ASSERT_TRUE(fanOut.subscribe(queue));

    fanOut.beginStep(c.budget);
    for (std::uint32_t n = 0; n < 300; ++n) fanOut.push(frameNo(n));
    EXPECT_EQ(fanOut.endStep(), c.ringTakes);

    EXPECT_EQ(ring->fillLevel(), c.ringTakes);
    for (std::uint32_t n = 0; n < static_cast<std::uint32_t>(c.ringTakes); ++n) EXPECT_EQ(ring->pop()->timeUs, n);
    EXPECT_EQ(numbersIn(*queue), numbersFrom(0, 300));
    EXPECT_EQ(queue->lost(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, FanOutBudget,
                         ::testing::Values(BudgetCase{"Acquiring", FrameFanOut::kUnlimited, 300},
                                           BudgetCase{"FirstFrameAfterConnect", 1, 1},
                                           BudgetCase{"Paused", 0, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(FrameFanOut, PlacesAreLimitedFreedAgainAndNeverHoldAQueueTwice)
{
    FrameFanOut fanOut;
    std::vector<std::shared_ptr<FrameQueue>> queues;
    for (int i = 0; i < FrameFanOut::kMaxSubscribers; ++i) {
        queues.push_back(FrameQueue::create(16));
        ASSERT_TRUE(fanOut.subscribe(queues.back())) << i;
    }
    auto extra = FrameQueue::create(16);
    EXPECT_FALSE(fanOut.subscribe(extra)) << "every place is taken";
    EXPECT_FALSE(fanOut.subscribe(nullptr));

    std::weak_ptr<FrameQueue> gone = queues[3];
    fanOut.unsubscribe(queues[3].get());
    queues[3].reset();
    EXPECT_TRUE(gone.expired()) << "the fan-out still holds an unsubscribed queue";
    EXPECT_TRUE(fanOut.subscribe(extra)) << "an unsubscribe frees its place";
    EXPECT_FALSE(fanOut.subscribe(extra)) << "a queue attached twice would take every frame twice";

    fanOut.beginStep(0);
    fanOut.push(frameNo(7));
    fanOut.endStep();
    EXPECT_EQ(numbersIn(*extra), std::vector<std::uint32_t>{7});
    fanOut.unsubscribe(extra.get());
    fanOut.unsubscribe(extra.get());  // a second time does nothing
    fanOut.beginStep(0);
    fanOut.push(frameNo(8));
    fanOut.endStep();
    EXPECT_TRUE(numbersIn(*extra).empty());
    EXPECT_EQ(numbersIn(*queues[0]), (std::vector<std::uint32_t>{7, 8}));
}

// A recording kept across an unplug: its queue is let go, then attached again,
// and holds the frames of both attachments as one stream, none from between.
TEST(FrameFanOut, AQueueLetGoCanBeAttachedAgain)
{
    FrameFanOut fanOut;
    auto queue = FrameQueue::create(64);
    const auto deliver = [&](std::uint32_t from, std::uint32_t to) {
        fanOut.beginStep(0);
        for (std::uint32_t n = from; n < to; ++n) fanOut.push(frameNo(n));
        fanOut.endStep();
    };
    ASSERT_TRUE(fanOut.subscribe(queue));
    deliver(0, 10);
    fanOut.unsubscribe(queue.get());
    deliver(10, 20);
    EXPECT_EQ(queue->pushed(), 10u) << "where the next frame will go, exactly, while detached";
    ASSERT_TRUE(fanOut.subscribe(queue));
    deliver(20, 30);

    std::vector<std::uint32_t> expected = numbersFrom(0, 10);
    const auto after = numbersFrom(20, 10);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(numbersIn(*queue), expected);
    EXPECT_EQ(queue->lost(), 0u);
}

// A producer thread delivers without pause while queues are attached and
// released one after another: each queue sees an unbroken run of frames, and
// none is written after it is let go (the sanitizer build watches for that).
TEST(FrameFanOut, QueuesComeAndGoWhileTheProducerDelivers)
{
    FrameFanOut fanOut;
    auto steady = FrameQueue::create(1 << 16);
    ASSERT_TRUE(fanOut.subscribe(steady));
    std::atomic<bool> stop{false};
    std::uint32_t sent = 0;  // read after the join
    std::thread producer([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            fanOut.beginStep(0);
            for (int k = 0; k < 50; ++k) fanOut.push(frameNo(sent++));
            fanOut.endStep();
            std::this_thread::yield();
        }
    });

    std::vector<std::uint32_t> steadyFrames;
    auto takeSteady = [&] {
        auto more = numbersIn(*steady);
        steadyFrames.insert(steadyFrames.end(), more.begin(), more.end());
    };
    int served = 0;
    for (int round = 0; round < 400; ++round) {
        auto queue = FrameQueue::create(256);
        ASSERT_TRUE(fanOut.subscribe(queue)) << round;
        // Most rounds leave at once, likely in the middle of a delivery; some wait to be served.
        if (round % 10 == 0 && waitFor([&] { return queue->size() > 0; }, 2s)) ++served;
        fanOut.unsubscribe(queue.get());
        std::weak_ptr<FrameQueue> released = queue;
        const auto got = numbersIn(*queue);
        queue.reset();
        ASSERT_TRUE(released.expired());
        for (std::size_t k = 1; k < got.size(); ++k) ASSERT_EQ(got[k], got[k - 1] + 1) << round;
        takeSteady();
    }
    stop = true;
    producer.join();
    takeSteady();

    EXPECT_EQ(served, 40);
    // The steady queue may overflow now and then; what it kept stays in order.
    EXPECT_EQ(steadyFrames.size() + steady->lost(), sent);
    for (std::size_t k = 1; k < steadyFrames.size(); ++k) ASSERT_GT(steadyFrames[k], steadyFrames[k - 1]);
}

}  // namespace
}  // namespace tramilo
