#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "acquisition/link_test_procedures.h"

namespace tramilo {

// One link test run on a thread of its own, so that the window that started
// it keeps answering. The window polls it: the log as it grows, whether it
// has finished, and then its outcome. Destroying the job cancels the test and
// waits for its thread, which the test's short waits make quick.
class LinkTestJob {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the test at once.
    explicit LinkTestJob(LinkTestRun run);
    ~LinkTestJob();
    LinkTestJob(const LinkTestJob&) = delete;
    LinkTestJob& operator=(const LinkTestJob&) = delete;

    // Makes the test end within a few tens of milliseconds, its log ending
    // with kCancelledLine, unless it has already reached its verdict.
    void cancel();

    bool finished() const { return finished_.load(std::memory_order_acquire); }

    // Grows each time the log changes; 0 until the test writes anything.
    std::uint64_t logVersion() const { return logVersion_.load(std::memory_order_acquire); }
    // The log as it stands, lines separated by "\r\n".
    std::string log() const;

    // Once finished: the test's outcome, and when its thread was done with it.
    const LinkTestOutcome& outcome() const { return outcome_; }
    Clock::time_point finishedAt() const { return finishedAt_; }

private:
    void publish(const std::string& text);
    void finish(const LinkTestOutcome& outcome);

    mutable std::mutex logMutex_;
    std::string log_;
    std::atomic<std::uint64_t> logVersion_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    // Written by the test's thread before finished_ is set, read only after.
    LinkTestOutcome outcome_;
    Clock::time_point finishedAt_;
    std::thread thread_;
};

}  // namespace tramilo
