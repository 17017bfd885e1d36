/*
 * Turns a record's index into a file and back, refusing any file that does not describe the record
 * at hand. Saving flattens the index into one byte string, closed by a checksum, which goes to a
 * temporary file renamed into place. Loading takes the cheap tests first: the kind of file, its
 * header, its size, its checksum, then whether the contents agree with each other. Only then is
 * the index held against the open record, by size, conversion, stamp and the checksums of both
 * ends. Writer and reader share no description of the layout, so a field changed in one must
 * change in the other, together with the size constants and the version.
 */
#include "record/record_index.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regular_file.h"

namespace tramilo {
namespace {

constexpr char kMagic[8] = {'T', 'R', 'A', 'M', 'I', 'D', 'X', '1'};
// Version 1 had no stamp of its record: it is refused as foreign, and made again.
constexpr std::uint32_t kVersion = 2;
// The magic, four 32-bit fields, four doubles of gain and offset, eight 64-bit counts and
// positions, then the stamp's six 64-bit fields: 168 bytes. It must equal what serializeIndex puts
// before the arrays, since loadIndex starts reading the arrays at this offset.
constexpr std::size_t kHeaderBytes = 8 + 4 * 4 + 4 * 8 + 8 * 8 + 6 * 8;
// Per block: its offset, two times and two channels of four sums.
constexpr std::size_t kBytesPerBlock = 8 + 2 * 8 + 2 * sizeof(IndexBlock);
constexpr std::size_t kTrailerBytes = 8;

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::uint64_t fnv(std::uint64_t h, std::string_view bytes)
{
    for (const char c : bytes) {
        // Where char is signed, a byte of 0x80 or more would otherwise be sign-extended and flip
        // the upper bits of the hash as well.
        h ^= static_cast<unsigned char>(c);
        h *= kFnvPrime;
    }
    return h;
}

// Appends the object's bytes as they lie in memory, so the width in the file is that of T: callers
// cast or brace a value wherever its own type would not give the width the reader takes.
template <class T>
void put(std::string& out, const T& v)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Takes values off a byte string in the order put() appended them. It checks no bounds: whoever
// makes one must first have established that enough bytes are there. Copying with memcpy lets a
// value start at any alignment.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    template <class T>
    T get()
    {
        T v{};
        std::memcpy(&v, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return v;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

std::size_t blocksFor(std::uint64_t samples)
{
    // Rounds up, so a partly filled last block counts: 256 samples give 1 block, 257 give (257 +
    // 255) / 256 = 2, and 0 give none.
    return static_cast<std::size_t>((samples + RecordIndex::kBlockSamples - 1) / RecordIndex::kBlockSamples);
}

// Offsets within the data lines and rising, times rising, bounds ordered:
// what the viewer relies on to find a line or a time without a check of its own.
bool holdsTogether(const RecordIndex& index)
{
    if (index.form != RecordFileForm::kCsv && index.form != RecordFileForm::kRaw) return false;
    if (index.dataBegin > index.dataEnd || index.dataEnd > index.recordBytes) return false;
    if (index.samples == 0 || index.blocks() != blocksFor(index.samples)) return false;
    for (std::size_t b = 0; b < index.blocks(); ++b) {
        const std::uint64_t from = index.blockOffset[b];
        // blockEnd(b) is the next block's offset, or dataEnd for the last block, so this one test
        // keeps the offsets strictly rising and every block non-empty.
        if (from < index.dataBegin || from >= index.blockEnd(b)) return false;
        // A block is parsed whole when shown: never more than its lines at their longest.
        if (index.blockEnd(b) - from > std::uint64_t{RecordIndex::kBlockSamples} * (kMaxLineBytes + 2)) return false;
        const double first = index.blockFirstTime[b], last = index.blockLastTime[b];
        // Equal times are allowed, because a last block may hold a single line: with 257 samples,
        // the second block's first and last times are the same.
        if (!std::isfinite(first) || !std::isfinite(last) || last < first) return false;
        if (b > 0 && !(first > index.blockLastTime[b - 1])) return false;
        for (const auto& channel : index.channel) {
            const IndexBlock& s = channel[b];
            // Written as a negated comparison so that a NaN in either bound is refused too.
            if (!(s.min <= s.max) || !std::isfinite(s.sum) || !std::isfinite(s.sumOfSquares)) return false;
        }
    }
    return true;
}

}  // namespace

std::uint64_t recordChecksum(std::string_view bytes) { return fnv(kFnvBasis, bytes); }

// Asks the open descriptor rather than a path, so the stamp belongs to the file being read even if
// another has since been renamed over its name. Clearing `out` first leaves it unknown on failure.
bool stampOfRecord(int fd, RecordFileStamp& out)
{
    out = {};
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    out.modifiedSeconds = status.st_mtim.tv_sec;
    out.modifiedNanoseconds = status.st_mtim.tv_nsec;
    out.changedSeconds = status.st_ctim.tv_sec;
    out.changedNanoseconds = status.st_ctim.tv_nsec;
    out.device = status.st_dev;
    out.inode = status.st_ino;
    return true;
}

std::string indexPathBeside(const std::string& recordPath) { return recordPath + ".index"; }

std::string indexPathInCache(const std::string& recordPath)
{
    std::string folder;
    // A relative XDG_CACHE_HOME is ignored, as it would move the cache with the working directory.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        folder = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.cache";
    else
        folder = "/tmp";
    std::error_code error;
    // Hashing the absolute path gives a record the same index name from whichever folder it is
    // opened. Symbolic links are not resolved, so a record reached through one gets another name.
    const std::filesystem::path full = std::filesystem::absolute(recordPath, error);
    const std::string whole = error ? recordPath : full.string();
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(recordChecksum(whole)));
    return folder + "/tramilo/index/" + name + ".index";
}

std::string serializeIndex(const RecordIndex& index)
{
    std::string out;
    out.reserve(kHeaderBytes + index.blocks() * kBytesPerBlock + kTrailerBytes);
    out.append(kMagic, sizeof kMagic);
    put(out, kVersion);
    put(out, static_cast<std::uint32_t>(index.form));
    put(out, RecordIndex::kBlockSamples);
    // Fills the fourth 32-bit field, which loadIndex reads and drops; the doubles after it start
    // at byte 24.
    put(out, std::uint32_t{0});
    for (int k = 0; k < 2; ++k) {
        put(out, index.gain[static_cast<std::size_t>(k)]);
        put(out, index.offset[static_cast<std::size_t>(k)]);
    }
    for (const std::uint64_t v : {index.recordBytes, index.headChecksum, index.tailChecksum, index.dataBegin,
                                  index.dataEnd, index.samples, index.cutLine, std::uint64_t{index.blocks()}})
        put(out, v);
    const RecordFileStamp& s = index.stamp;
    for (const std::int64_t v : {s.modifiedSeconds, s.modifiedNanoseconds, s.changedSeconds, s.changedNanoseconds})
        put(out, v);
    put(out, s.device);
    put(out, s.inode);
    for (const std::uint64_t v : index.blockOffset) put(out, v);
    for (const double v : index.blockFirstTime) put(out, v);
    for (const double v : index.blockLastTime) put(out, v);
    for (const auto& channel : index.channel)
        for (const IndexBlock& s : channel) put(out, s);
    // The checksum is computed before put() appends it, so it covers the header and the arrays but
    // not itself.
    put(out, recordChecksum(out));
    return out;
}

std::string saveIndex(const RecordIndex& index, const std::string& path)
{
    const std::string bytes = serializeIndex(index);
    const std::filesystem::path target(path);
    std::error_code error;
    // An error here is not looked at: if the folder is still missing, the open below fails and
    // reports it.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    std::mt19937 generator(std::random_device{}());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = path + ".tmp" + std::to_string(generator() % 1000000u);
        // O_EXCL: never take over a file someone else is writing.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a name already taken is worth another try; any other error would meet the next
            // name as well.
            if (errno == EEXIST) continue;
            return path + " : " + std::strerror(errno);
        }
        std::size_t done = 0;
        int why = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write of zero bytes sets no errno, so it is reported as a full disk instead of
                // looping forever.
                why = n < 0 ? errno : ENOSPC;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // The bytes must reach the disk before the rename, or a crash could leave the final name
        // on an incomplete file. From here on `why` keeps the first error, and close runs whatever
        // happened before.
        if (why == 0 && ::fsync(fd) != 0) why = errno;
        if (::close(fd) != 0 && why == 0) why = errno;
        if (why == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) why = errno;
        if (why == 0) return {};
        ::unlink(temporary.c_str());
        // Uses the saved error, since unlink may have changed errno.
        return path + " : " + std::strerror(why);
    }
    return path + " : " + std::strerror(EEXIST);
}

bool recordEndChecksums(int fd, std::uint64_t bytes, std::uint64_t& head, std::uint64_t& tail)
{
    // A record shorter than kEndBytes is covered whole by both checksums, and `bytes - n` cannot
    // go below zero. At 5000 bytes the two overlap: the head is bytes 0 to 4095, the tail 904 to
    // 4999.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, RecordIndex::kEndBytes));
    std::string buffer(n, '\0');
    if (readFileAt(fd, 0, buffer.data(), n) != static_cast<long long>(n)) return false;
    head = recordChecksum(buffer);
    if (readFileAt(fd, bytes - n, buffer.data(), n) != static_cast<long long>(n)) return false;
    tail = recordChecksum(buffer);
    return true;
}

LoadedIndex loadIndex(const std::string& indexPath, int recordFd, std::uint64_t recordBytes,
                      const RecordReadOptions& conversion)
{
    LoadedIndex loaded;
    // Empties the index before handing it back, so a refused one never carries half-read fields.
    auto refuse = [&loaded](IndexRefusal why) {
        loaded.index = {};
        loaded.refusal = why;
        return std::move(loaded);
    };
    const RegularFile file = openRegularFile(indexPath);
    if (file.notRegular) return refuse(IndexRefusal::kNotRegularFile);
    if (!file.ok()) return refuse(file.errorNumber == ENOENT ? IndexRefusal::kMissing : IndexRefusal::kCannotRead);
    if (file.size < kHeaderBytes + kTrailerBytes) return refuse(IndexRefusal::kTruncated);

    std::string header(kHeaderBytes, '\0');
    if (readFileAt(file.handle.get(), 0, header.data(), header.size()) != static_cast<long long>(header.size()))
        return refuse(IndexRefusal::kTruncated);
    if (std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) return refuse(IndexRefusal::kForeign);
    Cursor in(std::string_view(header).substr(sizeof kMagic));
    if (in.get<std::uint32_t>() != kVersion) return refuse(IndexRefusal::kForeign);
    RecordIndex& index = loaded.index;
    // Any number may stand here; holdsTogether later refuses all but the CSV and raw forms.
    index.form = static_cast<RecordFileForm>(in.get<std::uint32_t>());
    if (in.get<std::uint32_t>() != RecordIndex::kBlockSamples) return refuse(IndexRefusal::kForeign);
    (void)in.get<std::uint32_t>();
    for (std::size_t k = 0; k < 2; ++k) {
        index.gain[k] = in.get<double>();
        index.offset[k] = in.get<double>();
    }
    index.recordBytes = in.get<std::uint64_t>();
    index.headChecksum = in.get<std::uint64_t>();
    index.tailChecksum = in.get<std::uint64_t>();
    index.dataBegin = in.get<std::uint64_t>();
    index.dataEnd = in.get<std::uint64_t>();
    index.samples = in.get<std::uint64_t>();
    index.cutLine = in.get<std::uint64_t>();
    const std::uint64_t blocks = in.get<std::uint64_t>();
    RecordFileStamp& stamp = index.stamp;
    stamp.modifiedSeconds = in.get<std::int64_t>();
    stamp.modifiedNanoseconds = in.get<std::int64_t>();
    stamp.changedSeconds = in.get<std::int64_t>();
    stamp.changedNanoseconds = in.get<std::int64_t>();
    stamp.device = in.get<std::uint64_t>();
    stamp.inode = in.get<std::uint64_t>();

    // A record of recordBytes holds at most one line per two bytes: a bigger
    // count is a damaged header, which must not size an allocation.
    if (blocks > recordBytes / 2 / RecordIndex::kBlockSamples + 1) return refuse(IndexRefusal::kDamaged);
    // Two blocks make 168 + 2 * 88 + 8 = 352 bytes. Requiring exactly this size is what lets the
    // array reads below go without bounds checks.
    const std::uint64_t expected = kHeaderBytes + blocks * kBytesPerBlock + kTrailerBytes;
    if (file.size < expected) return refuse(IndexRefusal::kTruncated);
    if (file.size > expected) return refuse(IndexRefusal::kDamaged);

    // Reads the header again along with the rest, as the checksum covers it too.
    std::string bytes(static_cast<std::size_t>(expected), '\0');
    if (readFileAt(file.handle.get(), 0, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size()))
        return refuse(IndexRefusal::kTruncated);
    const std::string_view body(bytes.data(), bytes.size() - kTrailerBytes);
    Cursor trailer(std::string_view(bytes).substr(body.size()));
    if (trailer.get<std::uint64_t>() != recordChecksum(body)) return refuse(IndexRefusal::kDamaged);

    const auto n = static_cast<std::size_t>(blocks);
    Cursor arrays(body.substr(kHeaderBytes));
    index.blockOffset.resize(n);
    index.blockFirstTime.resize(n);
    index.blockLastTime.resize(n);
    for (auto& v : index.blockOffset) v = arrays.get<std::uint64_t>();
    for (auto& v : index.blockFirstTime) v = arrays.get<double>();
    for (auto& v : index.blockLastTime) v = arrays.get<double>();
    for (auto& channel : index.channel) {
        channel.resize(n);
        for (IndexBlock& s : channel) s = arrays.get<IndexBlock>();
    }
    if (!holdsTogether(index)) return refuse(IndexRefusal::kDamaged);

    if (index.recordBytes != recordBytes) return refuse(IndexRefusal::kStale);
    // Only a raw record's values depend on the conversion, so a CSV index stays valid whatever the
    // caller's settings.
    if (index.form == RecordFileForm::kRaw &&
        (index.gain[0] != conversion.channel1.gain || index.offset[0] != conversion.channel1.offset ||
         index.gain[1] != conversion.channel2.gain || index.offset[1] != conversion.channel2.offset))
        return refuse(IndexRefusal::kStale);
    // The ends' checksums miss an edit in the middle: the stamp says whether
    // these are still the bytes the index was made from.
    RecordFileStamp now;
    if (!stampOfRecord(recordFd, now)) return refuse(IndexRefusal::kCannotRead);
    if (!index.stamp.known() || index.stamp != now) return refuse(IndexRefusal::kStale);
    // Left for last, as it is the only check that reads the record's contents, at most 4096 bytes
    // at each end.
    std::uint64_t head = 0, tail = 0;
    if (!recordEndChecksums(recordFd, recordBytes, head, tail)) return refuse(IndexRefusal::kCannotRead);
    if (head != index.headChecksum || tail != index.tailChecksum) return refuse(IndexRefusal::kStale);
    return loaded;
}

}  // namespace tramilo
