/*
 * Runs a link test on its own thread for another thread to poll. Log text passes through publish()
 * under a mutex, the result through finish(), whose flag is set last.
 */
#include "acquisition/link_test_job.h"

#include <exception>
#include <system_error>
#include <utility>

namespace tramilo {

LinkTestJob::LinkTestJob(LinkTestRun run)
{
    try {
        thread_ = std::thread([this, run = std::move(run)] {
            LinkTestLog log([this](const std::string& text) { publish(text); });
            LinkTestOutcome outcome;
            try {
                outcome = run(log, cancel_);
            } catch (const std::exception&) {
                // Out of memory, most likely: the test is lost, not the program.
                log.append("\r\nTest interrompu par une erreur interne.");
            }
            // Whatever the test wrote after its last step shown is shown too.
            publish(log.text());
            finish(outcome);
        });
    } catch (const std::system_error&) {
        // No thread was started, so the job finishes on the caller's thread, before the
        // constructor returns.
        publish("Test impossible : le système refuse de lancer une tâche de plus.");
        finish({});
    }
}

LinkTestJob::~LinkTestJob()
{
    // The thread uses this object's members, so it must end before they are destroyed.
    cancel();
    if (thread_.joinable()) thread_.join();
}

void LinkTestJob::cancel() { cancel_.store(true, std::memory_order_relaxed); }

std::string LinkTestJob::log() const
{
    const std::lock_guard lock(logMutex_);
    return log_;
}

void LinkTestJob::publish(const std::string& text)
{
    const std::lock_guard lock(logMutex_);
    // Repeated text keeps its version; the first publish moves it from 0 to 1 even when empty.
    if (text == log_ && logVersion_.load(std::memory_order_relaxed) != 0) return;
    log_ = text;
    logVersion_.fetch_add(1, std::memory_order_release);
}

void LinkTestJob::finish(const LinkTestOutcome& outcome)
{
    outcome_ = outcome;
    finishedAt_ = Clock::now();
    // Must stay last: it makes the two plain fields above visible to whoever sees finished() true.
    finished_.store(true, std::memory_order_release);
}

}  // namespace tramilo
