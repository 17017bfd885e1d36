// The recorder behind the window's "Enregistrer" and tramilo-record: every
// frame of its queue into the file, in order, whole lines only, losses and
// write errors told.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame_queue.h"
#include "protocol/counter_pattern.h"
#include "record/recorder.h"
#include "record/recording_file.h"
#include "support/link_fixtures.h"
#include "support/scratch_dir.h"

namespace tramilo::record {
namespace {

namespace fs = std::filesystem;

using test::ScratchDir;
using test::readFile;
using tramilo::testing::waitFor;

// How long a test waits for the recorder to catch up, however loaded the machine.
constexpr auto kPatience = std::chrono::seconds(5);

// A file of the scratch folder as the recorder's output, which it closes.
Recorder::Output fileOutput(const fs::path& p)
{
    return {::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), true, p.string()};
}

// The n-th frame of a counter box whose clock reads `stamp` then.
RawSample counterFrame(std::uint32_t n, std::uint32_t stamp)
{
    return RawSample{counter_pattern::ch1(n), counter_pattern::ch2(n), stamp};
}

ChannelSettings plainChannel(const wchar_t* name)
{
    ChannelSettings c;
    c.name = name;
    c.unit = L"V";
    c.gain = 1.0;
    c.offset = 0.0;
    return c;
}

// Pushes frames as fast as the queue makes room, none lost: the writer sets the pace.
void pushAll(FrameQueue& queue, const std::vector<RawSample>& frames)
{
    std::size_t sent = 0;
    while (sent < frames.size()) {
        const std::size_t room = queue.capacity() - queue.size();
        const std::size_t n = std::min({room, frames.size() - sent, std::size_t{256}});
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        sent += queue.pushSome(std::span(frames).subspan(sent, n));
    }
}

// ---- Every frame, in order, time going on ---------------------------------

// One row: how the box's clock reads at each frame, the time the file must
// show for it (microseconds from the first frame), and the restarts told.
struct ClockCase {
    const char* name;
    std::function<std::uint32_t(std::uint32_t)> stamp;
    std::function<std::uint64_t(std::uint32_t)> elapsedUs;
    std::uint64_t restarts = 0;

    friend void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }
};

constexpr std::uint32_t kFrames = 200'000;
constexpr std::uint32_t kRestartAt = 150'000;
constexpr std::uint32_t kWrapAt = 50'000;
constexpr std::uint32_t kWrapStart = static_cast<std::uint32_t>(0x100000000ull - kWrapAt * 500ull);

class RecorderClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(RecorderClock, WritesEveryFrameOfAFullRateProducerInOrder)
{
    const ClockCase& c = GetParam();
    ScratchDir dir;
    const fs::path file = dir.path() / "rec.csv";
    std::vector<RawSample> frames;
    for (std::uint32_t n = 0; n < kFrames; ++n) frames.push_back(counterFrame(n, c.stamp(n)));

    // Small against the run, so that the producer laps the queue many times.
    auto queue = FrameQueue::create(4096);
    const RecordFormatter format = RecordFormatter::converted(plainChannel(L"Data 1"), plainChannel(L"Data2"));
    auto recorder = Recorder::start(queue, format, fileOutput(file));
    ASSERT_NE(recorder, nullptr);
    std::thread producer([&] { pushAll(*queue, frames); });
    producer.join();
    const Recorder::Progress end = recorder->stop();

    // The file is the processing window's export of these frames, t = 0 at the first.
    std::string expected = format.header();
    for (std::uint32_t n = 0; n < kFrames; ++n) format.appendLine(expected, frames[n], c.elapsedUs(n));
    const std::string written = readFile(file);
    ASSERT_EQ(written.size(), expected.size());
    ASSERT_TRUE(written == expected) << "first difference at byte "
                                     << std::distance(written.begin(), std::mismatch(written.begin(), written.end(),
                                                                                     expected.begin())
                                                                           .first);
    EXPECT_EQ(end.state, Recorder::State::Stopped);
    EXPECT_EQ(end.frames, kFrames);
    EXPECT_EQ(end.bytes, written.size());
    EXPECT_EQ(end.lost, 0u);
    EXPECT_EQ(end.restarts, c.restarts);
    EXPECT_EQ(end.boxMicroseconds, c.elapsedUs(kFrames - 1));
}

// Far into the box's counter, past 2^31 µs: read as a signed step, its restart would go forward.
constexpr std::uint32_t kLateStart = 3'000'000'000u;

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderClock,
    ::testing::Values(
        ClockCase{"Steady", [](std::uint32_t n) { return 1000 + n * 500; },
                  [](std::uint32_t n) { return std::uint64_t{n} * 500; }},
        // The 32-bit microsecond counter wraps in the middle: time keeps going up.
        ClockCase{"AcrossTheWrap", [](std::uint32_t n) { return kWrapStart + n * 500; },
                  [](std::uint32_t n) { return std::uint64_t{n} * 500; }},
        // The box restarts, its clock from 0 again: time goes on by one
        // period, neither back to 0 nor 71 minutes forward, and the restart is told.
        ClockCase{"BoxRestarts",
                  [](std::uint32_t n) { return n < kRestartAt ? 7'000'000 + n * 500 : (n - kRestartAt) * 500; },
                  [](std::uint32_t n) { return std::uint64_t{n} * 500; }, 1},
        ClockCase{"BoxRestartsLateInItsCounter",
                  [](std::uint32_t n) { return n < kRestartAt ? kLateStart + n * 500 : 40 + (n - kRestartAt) * 500; },
                  [](std::uint32_t n) { return std::uint64_t{n} * 500; }, 1},
        // The counter wraps; half a second later the box restarts, and again later on.
        ClockCase{"AWrapThenTwoRestarts",
                  [](std::uint32_t n) {
                      if (n < kWrapAt + 1000) return kWrapStart + n * 500;
                      if (n < kRestartAt) return (n - kWrapAt - 1000) * 500;
                      return 7 + (n - kRestartAt) * 500;
                  },
                  [](std::uint32_t n) { return std::uint64_t{n} * 500; }, 2}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// ---- Gaps: a recording kept across an unplug and a replug ------------------

// What the test does to the queue, in order. The writer waits on a full pipe
// until Release, so that what comes before it is all queued before the writer
// takes anything.
struct GapStep {
    enum class Kind { Push, Gap, Drain, Release } kind;
    std::uint32_t count = 0;     // Push: frames, the box's clock from `firstUs`, one period apart
    std::uint32_t firstUs = 0;
    std::int64_t gapUs = 0;      // Gap: given to noteGap()
};

GapStep push(std::uint32_t count, std::uint32_t firstUs) { return {GapStep::Kind::Push, count, firstUs, 0}; }
GapStep gap(std::int64_t us) { return {GapStep::Kind::Gap, 0, 0, us}; }
// Until the writer has taken everything queued.
const GapStep kDrain{GapStep::Kind::Drain};
const GapStep kRelease{GapStep::Kind::Release};

// Lines of the file: `count` frames in order, the first `firstUs` from the
// recording's first frame, one period apart.
struct LineRun {
    std::uint32_t count;
    std::uint64_t firstUs;
};

struct GapCase {
    const char* name;
    std::vector<GapStep> steps;
    std::vector<LineRun> lines;
    std::uint64_t lost;
    std::uint64_t restarts;

    friend void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }
};

class RecorderGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(RecorderGap, PlacesTheFramesAfterAGapByItsLengthAndCountsItsPeriodsLost)
{
    const GapCase& c = GetParam();
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const int readEnd = pipeFds[0];
    ASSERT_EQ(::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(pipeFds[1], filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);
    ASSERT_EQ(::fcntl(pipeFds[1], F_SETFL, 0), 0);

    auto queue = FrameQueue::create(1 << 14);
    const RecordFormatter format = RecordFormatter::converted(plainChannel(L"Data1"), plainChannel(L"Data2"));
    auto recorder = Recorder::start(queue, format, {pipeFds[1], true, "pipe"});
    ASSERT_NE(recorder, nullptr);

    std::string out;
    std::thread reader;
    const auto release = [&] {
        if (reader.joinable()) return;
        reader = std::thread([&] {
            char buffer[65536];
            for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
                out.append(buffer, static_cast<std::size_t>(n));
        });
    };
    std::vector<RawSample> frames;
    for (const GapStep& step : c.steps) {
        switch (step.kind) {
        case GapStep::Kind::Push:
            for (std::uint32_t k = 0; k < step.count; ++k) {
                frames.push_back(counterFrame(static_cast<std::uint32_t>(frames.size()), step.firstUs + 500 * k));
                ASSERT_TRUE(queue->tryPush(frames.back()));
            }
            break;
        case GapStep::Kind::Gap: recorder->noteGap(std::chrono::microseconds(step.gapUs)); break;
        case GapStep::Kind::Drain:
            ASSERT_TRUE(waitFor([&] { return queue->taken() == queue->pushed(); }, kPatience));
            break;
        case GapStep::Kind::Release: release(); break;
        }
    }
    release();
    const Recorder::Progress end = recorder->stop();
    reader.join();
    ::close(readEnd);

    std::string expected = format.header();
    std::size_t n = 0;
    for (const LineRun& run : c.lines)
        for (std::uint32_t k = 0; k < run.count; ++k, ++n) {
            ASSERT_LT(n, frames.size());
            format.appendLine(expected, frames[n], run.firstUs + std::uint64_t{500} * k);
        }
    ASSERT_EQ(n, frames.size()) << "every frame pushed has a line";
    ASSERT_GE(out.size(), filled);
    EXPECT_EQ(out.substr(filled), expected);
    EXPECT_EQ(end.state, Recorder::State::Stopped);
    EXPECT_EQ(end.frames, frames.size());
    EXPECT_EQ(end.lost, c.lost);
    EXPECT_EQ(end.restarts, c.restarts);
    EXPECT_EQ(end.boxMicroseconds, c.lines.back().firstUs + std::uint64_t{500} * (c.lines.back().count - 1));
}

// The box runs from 7 s when the recording starts; after the gap it has
// restarted with its port, its clock near 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderGap,
    ::testing::Values(
        // Frame 999 is at 0.4995 s: the next one 2 s later, 3999 periods lost in between.
        GapCase{"GapAfterTheFramesWereWritten",
                {kRelease, push(1000, 7'000'000), kDrain, gap(2'000'000), push(1000, 123'456)},
                {{1000, 0}, {1000, 2'499'500}},
                3999,
                0},
        // The writer has taken nothing when the gap is noted: it falls after
        // the frames queued before it all the same.
        GapCase{"GapWhileTheFramesBeforeItAreStillQueued",
                {push(1000, 7'000'000), gap(2'000'000), push(1000, 123'456), kRelease},
                {{1000, 0}, {1000, 2'499'500}},
                3999,
                0},
        // After the gap the box restarts again: that is a restart, one period long.
        GapCase{"RestartAfterTheGap",
                {kRelease, push(1000, 7'000'000), kDrain, gap(250'000), push(500, 300'000), push(500, 0)},
                {{1000, 0}, {1000, 749'500}},
                499,
                1},
        // The link came back and went again before a frame came: both gaps count.
        GapCase{"TwoGapsWithoutAFrameBetween",
                {push(1000, 7'000'000), gap(1'000'000), gap(500'000), push(100, 0), kRelease},
                {{1000, 0}, {100, 1'999'500}},
                2999,
                0},
        // 1234 µs is two whole periods; 100 µs is less than one, and still one.
        GapCase{"GapsInWholePeriodsAtLeastOne",
                {kRelease, push(10, 7'000'000), kDrain, gap(1'234), push(10, 0), kDrain, gap(100), push(10, 0)},
                {{10, 0}, {10, 5'500}, {10, 10'500}},
                1,
                0},
        // Nothing to measure a gap from: the first frame is t = 0 still.
        GapCase{"GapBeforeTheFirstFrame", {kRelease, gap(1'000'000), push(100, 7'000'000)}, {{100, 0}}, 0, 0}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

// ---- Lengths and stops ----------------------------------------------------

struct LengthCase {
    const char* name;
    Recorder::Limits limits;
    std::uint64_t lines;
    Recorder::State state;

    friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
};

class RecorderLength : public ::testing::TestWithParam<LengthCase> {};

// 5000 frames wait in the queue before the recorder starts.
TEST_P(RecorderLength, WritesUpToItsLimitOrWhatWasQueuedAtTheStop)
{
    const LengthCase& c = GetParam();
    ScratchDir dir;
    const fs::path file = dir.path() / "rec.txt";
    auto queue = FrameQueue::create(8192);
    for (std::uint32_t n = 0; n < 5000; ++n) queue->tryPush(counterFrame(n, 40 + n * 500));

    auto recorder = Recorder::start(queue, RecordFormatter::raw(), fileOutput(file), c.limits);
    ASSERT_NE(recorder, nullptr);
    if (c.state == Recorder::State::Complete) {
        ASSERT_TRUE(waitFor([&] { return recorder->ended(); }, kPatience)) << "a recording with a limit ends by itself";
    }
    const Recorder::Progress end = recorder->stop();

    EXPECT_EQ(end.state, c.state);
    EXPECT_EQ(end.frames, c.lines);
    std::string expected = "timeUs;raw1;raw2\r\n";
    for (std::uint32_t n = 0; n < c.lines; ++n)
        expected += std::to_string(40 + n * 500) + ";" + std::to_string(counter_pattern::ch1(n)) + ";" +
                    std::to_string(counter_pattern::ch2(n)) + "\r\n";
    EXPECT_EQ(readFile(file), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderLength,
    ::testing::Values(LengthCase{"FrameLimit", {1234, 0}, 1234, Recorder::State::Complete},
                      // A frame 0.25 s after the first or later is past the end.
                      LengthCase{"BoxTimeLimit", {0, 250'000}, 500, Recorder::State::Complete},
                      LengthCase{"StoppedAtOnce", {}, 5000, Recorder::State::Stopped}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// ---- Losses ---------------------------------------------------------------

// The writer is held up by a pipe that nobody reads, while the producer goes
// on at full rate into a queue of 16 frames: what did not fit is counted, and
// what is written is the stream's beginning, in order.
TEST(Recorder, CountsTheFramesATinyQueueCouldNotHoldWhileTheWriterWaits)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const int readEnd = pipeFds[0];
    // Fill the pipe, so that the recorder's first write waits.
    ASSERT_EQ(::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(pipeFds[1], filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);
    ASSERT_EQ(::fcntl(pipeFds[1], F_SETFL, 0), 0);

    auto queue = FrameQueue::create(16);
    auto recorder = Recorder::start(queue, RecordFormatter::raw(), {pipeFds[1], true, "pipe"});
    ASSERT_NE(recorder, nullptr);
    constexpr std::uint32_t kPushed = 50'000;
    for (std::uint32_t n = 0; n < kPushed; ++n) queue->tryPush(counterFrame(n, n * 500));
    EXPECT_EQ(recorder->progress().lost, kPushed - 16);

    std::string out;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    });
    const Recorder::Progress end = recorder->stop();  // closes the write end: the reader sees the end
    reader.join();
    ::close(readEnd);

    EXPECT_EQ(end.lost, kPushed - 16);
    EXPECT_EQ(end.frames, 16u);
    ASSERT_GE(out.size(), filled);
    std::string expected = "timeUs;raw1;raw2\r\n";
    for (std::uint32_t n = 0; n < 16; ++n)
        expected += std::to_string(n * 500) + ";" + std::to_string(n) + ";" + std::to_string(n ^ 0xFFFFu) + "\r\n";
    EXPECT_EQ(out.substr(filled), expected);
    EXPECT_EQ(end.bytes, expected.size());
}

// ---- Write errors ---------------------------------------------------------

struct WriteErrorCase {
    const char* name;
    int errorNumber;
    bool someLines;  // whether lines reach the file before the error

    friend void PrintTo(const WriteErrorCase& c, std::ostream* os) { *os << c.name; }
};

class RecorderWriteError : public ::testing::TestWithParam<WriteErrorCase> {};

// The process may not write past this size for the length of the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Past the limit the write must fail with EFBIG, not kill the process.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

constexpr rlim_t kSizeLimit = 100'000;

TEST_P(RecorderWriteError, StopsWithTheReasonAndLeavesOnlyWholeLines)
{
    const WriteErrorCase& c = GetParam();
    ScratchDir dir;
    const fs::path file = c.errorNumber == ENOSPC ? fs::path("/dev/full") : dir.path() / "rec.csv";
    auto queue = FrameQueue::create(1 << 16);
    std::vector<RawSample> frames;
    // About 1.4 MB of lines, far past the size limit.
    for (std::uint32_t n = 0; n < 40'000; ++n) frames.push_back(counterFrame(n, n * 500));

    Recorder::Progress end;
    {
        std::optional<FileSizeLimit> limit;
        if (c.errorNumber == EFBIG) {
            limit.emplace(kSizeLimit);
            ASSERT_TRUE(limit->ok());
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | (c.errorNumber == ENOSPC ? 0 : O_TRUNC) | O_CLOEXEC,
                              0644);
        ASSERT_GE(fd, 0) << file;
        const RecordFormatter format = RecordFormatter::converted(plainChannel(L"Data1"), plainChannel(L"Data2"));
        auto recorder = Recorder::start(queue, format, {fd, true, file.string()});
        ASSERT_NE(recorder, nullptr);
        queue->pushSome(frames);
        ASSERT_TRUE(waitFor([&] { return recorder->ended(); }, kPatience)) << "a failed write ends the recording by itself";
        end = recorder->stop();
    }

    EXPECT_EQ(end.state, Recorder::State::Failed);
    EXPECT_EQ(end.errorNumber, c.errorNumber) << std::strerror(end.errorNumber);
    if (!c.someLines) {
        EXPECT_EQ(end.frames, 0u);
        return;
    }
    const std::string text = readFile(file);
    EXPECT_LE(text.size(), kSizeLimit);
    EXPECT_EQ(end.bytes, text.size());
    ASSERT_GT(end.frames, 1000u);
    ASSERT_TRUE(text.ends_with("\r\n")) << "the last line is whole";
    const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(lines, end.frames + 1) << "every line but the header is a frame counted as written";
    // Each line is one frame, in order: t and both values of frame n.
    std::size_t from = text.find("\r\n") + 2;
    for (std::uint32_t n = 0; from < text.size(); ++n) {
        const std::size_t to = text.find("\r\n", from);
        char expected[96];
        std::snprintf(expected, sizeof expected, "%lf; %lf; %lf", n * 0.0005, double(counter_pattern::ch1(n)),
                      double(counter_pattern::ch2(n)));
        ASSERT_EQ(text.substr(from, to - from), expected) << "line " << n + 1;
        from = to + 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecorderWriteError,
                         ::testing::Values(WriteErrorCase{"DiskFull", ENOSPC, false},
                                           WriteErrorCase{"FileTooLarge", EFBIG, true}),
                         [](const ::testing::TestParamInfo<WriteErrorCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- File names -----------------------------------------------------------

struct NameCase {
    const char* name;
    std::vector<std::string> present;  // files already in the folder
    std::string created;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.name; }

class RecordingFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(RecordingFileNames, TakeTheFirstFreeNameAndLeaveOthersAlone)
{
    const NameCase& c = GetParam();
    ScratchDir dir;
    for (const auto& name : c.present) std::ofstream(dir.path() / name) << "kept " << name;
    std::tm at{};
    at.tm_year = 2024 - 1900;
    at.tm_mon = 2;  // March
    at.tm_mday = 5;
    at.tm_hour = 9;
    at.tm_min = 7;
    at.tm_sec = 3;

    const CreatedFile created = createRecordingFile(dir.path(), at);
    ASSERT_TRUE(created.ok()) << std::strerror(created.errorNumber);
    ::close(created.fd);
    EXPECT_EQ(created.path, dir.path() / c.created);
    EXPECT_EQ(fs::file_size(created.path), 0u);
    for (const auto& name : c.present) EXPECT_EQ(readFile(dir.path() / name), "kept " + name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingFileNames,
    ::testing::Values(NameCase{"Free", {}, "enregistrement-20240305-090703.csv"},
                      NameCase{"Taken", {"enregistrement-20240305-090703.csv"}, "enregistrement-20240305-090703-2.csv"},
                      NameCase{"SecondTakenToo",
                               {"enregistrement-20240305-090703.csv", "enregistrement-20240305-090703-2.csv"},
                               "enregistrement-20240305-090703-3.csv"},
                      // Another second's file is no obstacle.
                      NameCase{"OtherSecondPresent", {"enregistrement-20240305-090702.csv"},
                               "enregistrement-20240305-090703.csv"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(RecordingFileNames, AFolderThatCannotTakeAFileGivesTheSystemsReason)
{
    ScratchDir dir;
    const CreatedFile created = createRecordingFile(dir.path() / "missing", std::tm{});
    EXPECT_FALSE(created.ok());
    EXPECT_EQ(created.errorNumber, ENOENT);
}

}  // namespace
}  // namespace tramilo::record
