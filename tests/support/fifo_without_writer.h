#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tramilo::test {

// A FIFO that nobody writes to: opening it for reading waits for a writer,
// and so does reading it. A reader that refuses it returns at once; one that
// does not would hang the test, so after `patience` a writer comes, opens and
// goes, which ends the reader's wait with an empty read, and the test fails
// on what it got instead of hanging. The patience guards against a hang and
// measures nothing.
class FifoWithoutWriter {
public:
    explicit FifoWithoutWriter(std::filesystem::path path,
                               std::chrono::seconds patience = std::chrono::seconds(10))
        : path_(std::move(path))
    {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (made_) watchdog_ = std::thread([this, patience] { watch(patience); });
    }
    ~FifoWithoutWriter()
    {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        woken_.notify_all();
        if (watchdog_.joinable()) watchdog_.join();
    }
    FifoWithoutWriter(const FifoWithoutWriter&) = delete;
    FifoWithoutWriter& operator=(const FifoWithoutWriter&) = delete;

    bool made() const { return made_; }
    const std::filesystem::path& path() const { return path_; }
    // Whether a reader had blocked on the FIFO and had to be let go.
    bool readerWasStuck() const
    {
        const std::lock_guard lock(mutex_);
        return released_;
    }

private:
    void watch(std::chrono::seconds patience)
    {
        std::unique_lock lock(mutex_);
        if (woken_.wait_for(lock, patience, [this] { return over_; })) return;
        // A writer opens only while a reader waits; the reader may still be on its way.
        while (!over_) {
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
                released_ = true;
            }
            woken_.wait_for(lock, std::chrono::milliseconds(50), [this] { return over_; });
        }
    }

    std::filesystem::path path_;
    bool made_ = false;
    mutable std::mutex mutex_;
    std::condition_variable woken_;
    bool over_ = false;
    bool released_ = false;
    std::thread watchdog_;
};

}  // namespace tramilo::test
