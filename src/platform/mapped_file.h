#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tramilo {

// A whole file seen as bytes in memory without copying it: an hour's
// recording is a quarter of a gigabyte, which the reader walks once and
// several threads share. The pages come from the system's file cache and go
// back to it when the mapping ends.
class MappedFile {
public:
    MappedFile() = default;
    explicit MappedFile(const std::string& path);
    ~MappedFile();

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // An empty file is mapped fine: it simply holds no byte.
    bool ok() const { return errorNumber_ == 0; }
    // The errno of the step that failed (a folder gives EISDIR).
    int errorNumber() const { return errorNumber_; }
    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    void release();

    void* data_ = nullptr;
    std::size_t size_ = 0;
    int errorNumber_ = 0;
};

}  // namespace tramilo
