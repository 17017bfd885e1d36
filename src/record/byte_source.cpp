/*
 * Serves reads at offsets from memory or from a file descriptor, and reports failures as a
 * RecordFileProblem.
 */
#include "record/byte_source.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "platform/regular_file.h"

namespace tramilo::detail {

using Kind = RecordFileProblem::Kind;

bool TextSource::read(std::uint64_t offset, char* out, std::size_t count, RecordFileProblem&) const
{
    // Nothing checks the range here: offset + count must stay within size().
    if (count > 0) std::memcpy(out, text_.data() + offset, count);
    return true;
}

bool FileSource::read(std::uint64_t offset, char* out, std::size_t count, RecordFileProblem& problem) const
{
    const long long n = readFileAt(fd_, offset, out, count);
    if (n == static_cast<long long>(count)) return true;
    // A short read without an error means the file now ends earlier, so it counts as changed;
    // errno is kept only for a real error.
    problem = problemOf(n < 0 ? Kind::kCannotRead : Kind::kFileChanged);
    if (n < 0) problem.errorNumber = errno;
    return false;
}

bool FileSource::stillWhole(RecordFileProblem& problem) const
{
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= size_) return true;
    problem = problemOf(Kind::kFileChanged);
    return false;
}

}  // namespace tramilo::detail
