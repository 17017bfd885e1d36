#pragma once

#include <chrono>
#include <thread>

namespace tramilo::test {

// Waits on what a test is about to assert, not on a guess at how long it
// takes: polls the condition until it holds, or until the limit has passed on
// a machine slower or busier than any guess. True when it held; the
// condition is looked at once more at the limit, so a slow poll loses nothing.
// The limit is only there so that a fault fails the test instead of hanging it.
// (A window's test waits with QTest::qWaitFor, which runs the event loop.)
template <class Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(1))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace tramilo::test
