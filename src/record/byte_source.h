#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/record_file_reader.h"

namespace tramilo::detail {

inline RecordFileProblem problemOf(RecordFileProblem::Kind kind, std::size_t line = 0, std::size_t column = 0)
{
    RecordFileProblem problem;
    problem.kind = kind;
    problem.line = line;
    problem.column = column;
    return problem;
}

// Where the record reader's bytes come from: a file read at offsets, or text
// already in memory. Reads may come from several threads at once.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The length the reading goes by, fixed when the source was opened.
    virtual std::uint64_t size() const = 0;
    // Fills out[0, count) from `offset`, or says why it cannot.
    virtual bool read(std::uint64_t offset, char* out, std::size_t count, RecordFileProblem& problem) const = 0;
    // Asked once everything is read: whether the bytes are all still there.
    virtual bool stillWhole(RecordFileProblem&) const { return true; }
};

class TextSource : public ByteSource {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    std::uint64_t size() const override { return text_.size(); }
    bool read(std::uint64_t offset, char* out, std::size_t count, RecordFileProblem& problem) const override;

private:
    std::string_view text_;
};

// A file is read, never mapped: a mapped file that shrinks kills the whole
// program with SIGBUS at the first page past its new end, whereas a read
// there just comes back short.
class FileSource : public ByteSource {
public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, char* out, std::size_t count, RecordFileProblem& problem) const override;
    // Shorter than at the start: what was read may belong to two files. A
    // longer file is a recording going on, read as far as it had got.
    bool stillWhole(RecordFileProblem& problem) const override;

private:
    int fd_;
    std::uint64_t size_;
};

// The first `size` bytes of another source, which must hold at least as many.
class PrefixSource : public ByteSource {
public:
    PrefixSource(const ByteSource& whole, std::uint64_t size) : whole_(whole), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, char* out, std::size_t count, RecordFileProblem& problem) const override
    {
        return whole_.read(offset, out, count, problem);
    }
    bool stillWhole(RecordFileProblem& problem) const override { return whole_.stillWhole(problem); }

private:
    const ByteSource& whole_;
    std::uint64_t size_;
};

}  // namespace tramilo::detail
