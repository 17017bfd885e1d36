#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tramilo {

// Owns one file descriptor and closes it once.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A file opened for reading by openRegularFile, or why it was not.
struct RegularFile {
    FileHandle handle;
    // Its size when it was opened.
    std::uint64_t size = 0;
    // The errno of the step that failed (ENOENT, EACCES, ...); 0 when opened or refused.
    int errorNumber = 0;
    // A FIFO, a device, a folder or a socket: refused before a byte was read.
    bool notRegular = false;

    bool ok() const { return static_cast<bool>(handle); }
};

// Opens `path` for reading when it names a regular file (a symbolic link is
// followed), and refuses anything else without ever blocking or reading it.
// Opening a FIFO with no writer waits for one, reading /dev/zero never ends,
// and opening a serial device may reset the board behind it (an Arduino
// restarts when its port opens), so the kind is looked at before the open,
// and again on the open descriptor in case the name changed hands in between.
// The descriptor comes back blocking and close-on-exec.
RegularFile openRegularFile(const std::string& path);

// Reads up to `count` bytes at `offset` into `out`, going on after
// interrupted and partial reads. Returns the bytes read, fewer than `count`
// only where the file ends first; -1 with errno set on a read error.
long long readFileAt(int fd, std::uint64_t offset, char* out, std::size_t count);

}  // namespace tramilo
