#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tramilo::test {

// Waits until the clock files are stamped with has passed the file's last
// change: a file's times are as coarse as the system's clock tick, and a
// change made within the same tick would carry the same times.
inline void waitPastLastChange(const std::filesystem::path& path)
{
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > status.st_ctim.tv_sec ||
            (now.tv_sec == status.st_ctim.tv_sec && now.tv_nsec > status.st_ctim.tv_nsec))
            return;
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the clock does not move";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline struct timespec modifiedTime(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mtim;
}

// Sets the file's modification time back, as a careful editor or a copy that
// keeps times would; its change time still moves.
inline void setModifiedTime(const std::filesystem::path& path, const struct timespec& when)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, when};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace tramilo::test
