#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tramilo {

MappedFile::MappedFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errorNumber_ = errno;
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        errorNumber_ = errno;
    } else if (S_ISDIR(info.st_mode)) {
        errorNumber_ = EISDIR;
    } else if (info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            errorNumber_ = errno;
        } else {
            data_ = data;
            size_ = size;
            // Read once from front to back: the system may read ahead and drop
            // behind. The advice values are not flags; each takes its own call.
            ::madvise(data_, size_, MADV_SEQUENTIAL);
            ::madvise(data_, size_, MADV_WILLNEED);
        }
    }
    // The mapping keeps the file's pages; the descriptor is no longer needed.
    ::close(fd);
}

MappedFile::~MappedFile() { release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      errorNumber_(std::exchange(other.errorNumber_, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        errorNumber_ = std::exchange(other.errorNumber_, 0);
    }
    return *this;
}

void MappedFile::release()
{
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tramilo
