#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame_queue.h"

namespace tramilo {
namespace {

RawSample frameNo(std::uint32_t n) { return RawSample{static_cast<std::uint16_t>(n), 0, n}; }

// One row: a queue of some capacity, a script of pushes (n > 0: the next n
// frames) and pops (n < 0: take up to -n), what comes out and what is lost.
struct QueueCase {
    std::string name;
    std::size_t capacity;
    std::vector<int> script;
    std::vector<std::uint32_t> popped;  // frame numbers, in the order they came out
    std::uint64_t lost;
    std::uint64_t lossAt;  // frames kept before the latest loss

    friend void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }
};

// Each row runs twice: frame by frame (tryPush, pop) and in batches (pushSome, popInto).
class FrameQueueScript : public ::testing::TestWithParam<std::tuple<QueueCase, bool>> {};

TEST_P(FrameQueueScript, KeepsOrderDropsTheNewestWhenFullAndCountsTheLoss)
{
    const auto& [c, batched] = GetParam();
    auto queue = FrameQueue::create(c.capacity);
    ASSERT_NE(queue, nullptr);
    std::uint32_t next = 0;
    std::vector<std::uint32_t> popped;
    for (const int step : c.script) {
        if (step > 0) {
            std::vector<RawSample> frames;
            for (int k = 0; k < step; ++k) frames.push_back(frameNo(next++));
            if (batched) {
                queue->pushSome(frames);
            } else {
                for (const auto& f : frames) queue->tryPush(f);
            }
        } else {
            std::vector<RawSample> out(static_cast<std::size_t>(-step));
            std::size_t got = 0;
            if (batched) {
                got = queue->popInto(out);
            } else {
                while (got < out.size()) {
                    const auto s = queue->pop();
                    if (!s) break;
                    out[got++] = *s;
                }
            }
            for (std::size_t k = 0; k < got; ++k) popped.push_back(out[k].timeUs);
        }
    }
    EXPECT_EQ(popped, c.popped);
    EXPECT_EQ(queue->lost(), c.lost);
    EXPECT_EQ(queue->lastLossAt(), c.lossAt);
    EXPECT_EQ(queue->taken(), popped.size());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, FrameQueueScript,
    ::testing::Combine(
        ::testing::Values(
            QueueCase{"FullQueueKeepsItsOldest", 4, {6, -10}, {0, 1, 2, 3}, 2, 4},
            QueueCase{"WrapsRoundTheEnd", 4, {3, -2, 3, -10}, {0, 1, 2, 3, 4, 5}, 0, 0},
            QueueCase{"RoomMadeByPopsIsUsedAgain", 8, {5, -3, 10, -20}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, 11},
            QueueCase{"SmallestQueueOverManyLaps", 2, {2, -1, 2, -1, 1, -5}, {0, 1, 2, 4}, 1, 3},
            QueueCase{"EmptyQueueGivesNothing", 4, {-3, 1, -3, -3}, {0}, 0, 0}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_Batched" : "_OneByOne");
    });

class FrameQueueCapacity : public ::testing::TestWithParam<std::pair<std::size_t, bool>> {};

TEST_P(FrameQueueCapacity, OnlyPowersOfTwoWithinTheLimitMakeAQueue)
{
    const auto [capacity, valid] = GetParam();
    const auto queue = FrameQueue::create(capacity);
    ASSERT_EQ(queue != nullptr, valid) << capacity;
    if (valid) {
        EXPECT_EQ(queue->capacity(), capacity);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameQueueCapacity,
                         ::testing::Values(std::pair<std::size_t, bool>{0, false}, std::pair<std::size_t, bool>{1, false},
                                           std::pair<std::size_t, bool>{3, false}, std::pair<std::size_t, bool>{96, false},
                                           std::pair<std::size_t, bool>{FrameQueue::kMaxCapacity * 2, false},
                                           std::pair<std::size_t, bool>{2, true},
                                           std::pair<std::size_t, bool>{4096, true}));

// Two threads at full speed over a small queue, the producer waiting for room
// before every other batch and pushing the rest regardless: the consumer gets
// every frame of the waited batches, all it gets is in order, and what it gets
// plus what was lost is all that was sent.
TEST(FrameQueue, ProducerAndConsumerThreadsAgreeOnEveryFrame)
{
    constexpr std::uint32_t kFrames = 200'000;
    constexpr std::size_t kBatch = 7;  // an odd size, so batches straddle the end of the storage
    auto queue = FrameQueue::create(64);
    std::uint64_t waitedFor = 0;  // read after the join
    std::thread producer([&] {
        std::array<RawSample, kBatch> batch;
        bool wait = true;
        for (std::uint32_t n = 0; n < kFrames; wait = !wait) {
            std::size_t k = 0;
            for (; k < batch.size() && n < kFrames; ++k) batch[k] = frameNo(n++);
            if (wait) {
                // Seen from the producer, size() never falls short, so the room is there.
                while (queue->capacity() - queue->size() < k) std::this_thread::yield();
                waitedFor += k;
            }
            queue->pushSome(std::span(batch.data(), k));
        }
    });
    std::uint64_t received = 0;
    std::int64_t previous = -1;
    std::array<RawSample, 16> out;
    bool ordered = true;
    for (;;) {
        const std::size_t got = queue->popInto(out);
        for (std::size_t k = 0; k < got; ++k) {
            ordered = ordered && static_cast<std::int64_t>(out[k].timeUs) > previous;
            previous = out[k].timeUs;
        }
        received += got;
        if (got > 0) continue;
        if (received + queue->lost() == kFrames) break;
        std::this_thread::yield();  // on a busy machine the producer may share this core
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received + queue->lost(), kFrames);
    EXPECT_GE(received, waitedFor);
    EXPECT_GE(waitedFor, kFrames / 2);
}

}  // namespace
}  // namespace tramilo
