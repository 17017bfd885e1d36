/*
 * Opens regular files for reading and reads them by position. openRegularFile checks the kind by
 * name, opens, checks again on the descriptor, and moves the handle into the result only once the
 * last step has succeeded. On an earlier return the local FileHandle closes the descriptor, and
 * the caller gets an empty handle with a reason.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tramilo {

FileHandle::~FileHandle()
{
    if (fd_ >= 0) ::close(fd_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RegularFile openRegularFile(const std::string& path)
{
    RegularFile file;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        file.errorNumber = errno;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.notRegular = true;
        return file;
    }
    // O_NONBLOCK and O_NOCTTY for whatever may have taken the name since the
    // look above: the open then neither waits for a FIFO's writer nor makes
    // a terminal ours.
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!handle) {
        file.errorNumber = errno;
        return file;
    }
    if (::fstat(handle.get(), &info) != 0) {
        // errno is copied before the return, since the close in the handle's destructor may
        // overwrite it.
        file.errorNumber = errno;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.notRegular = true;
        return file;
    }
    // The current flags are read first so that clearing O_NONBLOCK leaves the others as they were.
    const int flags = ::fcntl(handle.get(), F_GETFL);
    if (flags < 0 || ::fcntl(handle.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        file.errorNumber = errno;
        return file;
    }
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.handle = std::move(handle);
    return file;
}

long long readFileAt(int fd, std::uint64_t offset, char* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        // pread leaves the descriptor's own offset alone. With count 100 and a first read of 60,
        // the next asks for 40 bytes at offset + 60.
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

}  // namespace tramilo
