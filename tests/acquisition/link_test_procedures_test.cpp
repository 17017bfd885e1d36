#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/link_test_procedures.h"
#include "protocol/sample_frame.h"
#include "protocol/serial_byte_source.h"
#include "support/link_fixtures.h"
#include "support/memory_byte_source.h"
#include "platform/serial_port.h"
#include "support/port_folder.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;

const LinkTestLimits kShortLimits{200ms, 200ms, 2000};

// A serial line driven read by read: one stale byte is queued when the test
// starts (so it sees data, and its discard takes that byte); then each single
// read takes the next scripted step, a byte or an empty read, and once the
// script is done reads take the tail, which ends in silence or a hang-up.
class ScriptedLine : public SerialByteSource {
public:
    static constexpr int kEmpty = -1;

    ScriptedLine(std::vector<int> script, std::vector<std::uint8_t> tail, bool hangUpAtEnd = false)
        : script_(script.begin(), script.end()), tail_(tail.begin(), tail.end()), hangUpAtEnd_(hangUpAtEnd)
    {
    }

    int readsTaken() const { return reads_; }

    int queuedBytes() override
    {
        if (stale_) return 1;
        return gone() ? -1 : 0;
    }

    int read(std::uint8_t* dst, int n) override
    {
        if (stale_) {
            stale_ = false;
            dst[0] = 'x';
            return 1;
        }
        ++reads_;
        if (!script_.empty()) {
            const int step = script_.front();
            script_.pop_front();
            if (step == kEmpty) return 0;
            dst[0] = static_cast<std::uint8_t>(step);
            return 1;
        }
        if (gone()) return -1;
        int got = 0;
        while (got < n && !tail_.empty()) {
            dst[got++] = tail_.front();
            tail_.pop_front();
        }
        return got;
    }

private:
    bool gone() const { return hangUpAtEnd_ && script_.empty() && tail_.empty(); }

    bool stale_ = true;
    int reads_ = 0;
    std::deque<int> script_;
    std::deque<std::uint8_t> tail_;
    bool hangUpAtEnd_;
};

std::vector<int> bytesOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<int> repeat(int step, int count) { return std::vector<int>(static_cast<std::size_t>(count), step); }

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The frame the search must find: time stamp 10000, readings 7 and 65528.
const std::vector<std::uint8_t> kFrame = [] {
    std::vector<std::uint8_t> f(SampleFrame::kSize);
    SampleFrame::encodeSerial(RawSample{7, 65528, 10000}, f.data());
    return f;
}();
const std::string kFoundLines = "[OK]\r\nConnexion par liaison série réussie !\r\nDonnées brutes reçues : 10000 7 65528";
const std::string kNotFound = "[Failed]\r\nDonnées recues incorrectes !";

// Enough frames after the search for the whole measurement.
std::vector<std::uint8_t> measurementTail() { return testing::serialFrames(100, 1100); }

struct SearchCase {
    const char* name;
    std::vector<int> script;
    bool found;

    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class SerialFrameSearch : public ::testing::TestWithParam<SearchCase> {};

// 128 reads in all, empty ones included; a 'U' closes a frame only in ninth place of its attempt.
TEST_P(SerialFrameSearch, FindsAFrameWithinTheFirst128Reads)
{
    const auto& c = GetParam();
    ScriptedLine line(c.script, measurementTail());
    LinkTestLog log;
    const LinkTestOutcome outcome = runSerialLinkTestOn(line, log, kShortLimits);

    if (c.found) {
        EXPECT_EQ(log.text().rfind(kFoundLines, 0), 0u) << log.text();
        EXPECT_EQ(log.text().find(kNotFound), std::string::npos);
    } else {
        EXPECT_EQ(log.text(), kNotFound);
        EXPECT_FALSE(outcome.passed);
        EXPECT_EQ(line.readsTaken(), 128);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReadLimit, SerialFrameSearch,
    ::testing::Values(
        SearchCase{"FrameAtOnce", bytesOf(kFrame), true},
        // 118 bytes and a sync byte end one long attempt; the frame's sync is read 128th.
        SearchCase{"SyncIs128thRead", repeat('A', 118) + repeat('U', 1) + bytesOf(kFrame), true},
        SearchCase{"SyncIs129thRead", repeat('A', 119) + repeat('U', 1) + bytesOf(kFrame), false},
        SearchCase{"EmptyReadsCountTowardsTheLimit", repeat(ScriptedLine::kEmpty, 119) + bytesOf(kFrame), true},
        SearchCase{"EmptyReadsPushTheSyncPastTheLimit", repeat(ScriptedLine::kEmpty, 120) + bytesOf(kFrame), false},
        SearchCase{"NoSyncByteAtAll", repeat('A', 128) + bytesOf(kFrame), false},
        // Eight bytes then 'U' again and again: always one byte short of a frame.
        SearchCase{"SyncAlwaysInEighthPlace", [] {
                       std::vector<int> s;
                       for (int i = 0; i < 16; ++i) s = s + repeat('B', 7) + repeat('U', 1);
                       return s + bytesOf(kFrame);
                   }(), false},
        // Leading bytes make the first attempt too long; the frame after it counts.
        SearchCase{"AttemptLongerThanAFrame", repeat('A', 3) + bytesOf(testing::serialFrames(1, 1, 20000)) +
                                                  bytesOf(kFrame), true}),
    [](const auto& info) { return std::string(info.param.name); });

struct StallCase {
    const char* name;
    std::vector<int> script;
    std::vector<std::uint8_t> tail;
    bool hangUp;
    std::string ending;

    friend void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }
};

class SerialStall : public ::testing::TestWithParam<StallCase> {};

// A box that stops or goes away ends the test as failed, with a line that says which.
TEST_P(SerialStall, EndsTheTestWithAReason)
{
    const auto& c = GetParam();
    ScriptedLine line(c.script, c.tail, c.hangUp);
    LinkTestLog log;
    const auto start = std::chrono::steady_clock::now();
    const LinkTestOutcome outcome = runSerialLinkTestOn(line, log, kShortLimits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(outcome.passed);
    EXPECT_FALSE(outcome.averageUs.has_value());
    ASSERT_GE(log.text().size(), c.ending.size()) << log.text();
    EXPECT_EQ(log.text().substr(log.text().size() - c.ending.size()), c.ending) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialStall,
    ::testing::Values(
        StallCase{"SilentMidMeasurement", bytesOf(kFrame), testing::serialFrames(100, 300), false,
                  kFoundLines +
                      "\r\nMesure de la période d'acquisition...[Failed]\r\nPlus aucune donnée reçue depuis 200 ms !"},
        StallCase{"HangUpMidMeasurement", bytesOf(kFrame), testing::serialFrames(100, 300), true,
                  kFoundLines + "\r\nMesure de la période d'acquisition...[Failed]\r\nLe port série ne répond plus !"},
        StallCase{"HangUpDuringSearch", repeat('A', 20), {}, true, "[Failed]\r\nLe port série ne répond plus !"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialWaitForData, ABoxThatSendsNothingFailsAfterTheFirstDataWait)
{
    testing::MemoryByteSource silent;
    LinkTestLog log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runSerialLinkTestOn(silent, log, kShortLimits).passed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(log.text(), "[Failed]\r\nAucune donnée reçue en 200 ms !");
}

// A serial line that holds a large backlog of old frames when the test starts
// (frames sent while nobody had the port open), and from then on receives the
// box's fresh frames at the box's pace. Like a Linux line it reports at most
// 4095 bytes queued at a time, and shows the next part of a backlog only a
// moment after the last one has been read.
class BacklogThenPacedLine : public SerialByteSource {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kWindow = 4095;
    static constexpr std::uint32_t kFreshStartUs = 7000000;

    BacklogThenPacedLine(std::size_t backlogFrames, std::chrono::microseconds period)
        : backlog_(testing::serialFrames(0, static_cast<int>(backlogFrames), 1000)), period_(period),
          start_(Clock::now())
    {
    }

    int queuedBytes() override
    {
        update(Clock::now());
        return static_cast<int>(visible_ - consumed_);
    }

    int read(std::uint8_t* dst, int n) override
    {
        auto now = Clock::now();
        update(now);
        if (visible_ == consumed_) {
            // As the port does: wait at most 2 ms for something to come.
            const auto nextFrame = start_ + period_ * static_cast<long>(freshFramesBy(now) + 1);
            std::this_thread::sleep_until(std::min({now + 2ms, std::max(nextFrame, holdUntil_)}));
            now = Clock::now();
            update(now);
        }
        const auto got = std::min<std::size_t>(static_cast<std::size_t>(n), visible_ - consumed_);
        for (std::size_t i = 0; i < got; ++i) dst[i] = byteAt(consumed_ + i);
        consumed_ += got;
        // The rest of a backlog is still on its way from the line's buffers.
        if (consumed_ == visible_ && arrived(now) > visible_) holdUntil_ = now + 300us;
        return static_cast<int>(got);
    }

private:
    std::size_t freshFramesBy(Clock::time_point t) const
    {
        return t < start_ ? 0 : static_cast<std::size_t>((t - start_) / period_);
    }
    std::size_t arrived(Clock::time_point t) const
    {
        return backlog_.size() + freshFramesBy(t) * SampleFrame::kSize;
    }
    void update(Clock::time_point now)
    {
        if (now >= holdUntil_) visible_ = std::max(visible_, std::min(arrived(now), consumed_ + kWindow));
    }
    std::uint8_t byteAt(std::size_t i)
    {
        if (i < backlog_.size()) return backlog_[i];
        const std::size_t k = (i - backlog_.size()) / SampleFrame::kSize;
        if (k != encodedFrame_) {
            const auto counter = static_cast<std::uint16_t>(k);
            SampleFrame::encodeSerial(
                RawSample{counter, static_cast<std::uint16_t>(~counter),
                          kFreshStartUs + static_cast<std::uint32_t>(k) * 500u},
                encoded_.data());
            encodedFrame_ = k;
        }
        return encoded_[(i - backlog_.size()) % SampleFrame::kSize];
    }

    std::vector<std::uint8_t> backlog_;
    std::chrono::microseconds period_;
    Clock::time_point start_;
    std::size_t consumed_ = 0;
    std::size_t visible_ = 0;
    Clock::time_point holdUntil_{};
    std::size_t encodedFrame_ = SIZE_MAX;
    std::array<std::uint8_t, SampleFrame::kSize> encoded_{};
};

// The frame the log shows, as "time raw1 raw2".
std::optional<std::uint32_t> shownTimeStamp(const std::string& log)
{
    const std::string label = "Données brutes reçues : ";
    const auto at = log.find(label);
    if (at == std::string::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(log.substr(at + label.size())));
}

// A box that sent for a while before the port was opened: about 27 KB of old
// frames wait, which the line hands over at memory speed. Only the fresh
// frames may be timed, and the frame shown is a fresh one.
TEST(SerialBacklog, IsThrownAwayBeforeTheFrameSearchAndTheMeasurement)
{
    for (const int periodUs : {500, 650}) {
        SCOPED_TRACE(std::to_string(periodUs) + " µs");
        BacklogThenPacedLine line(3000, std::chrono::microseconds(periodUs));
        LinkTestLog log;
        const LinkTestOutcome outcome = runSerialLinkTestOn(line, log);
        ASSERT_TRUE(outcome.averageUs.has_value()) << log.text();
        EXPECT_NEAR(static_cast<double>(*outcome.averageUs), periodUs, 60.0) << log.text();
        EXPECT_EQ(outcome.passed, periodUs == 500) << log.text();
        const auto shown = shownTimeStamp(log.text());
        ASSERT_TRUE(shown.has_value()) << log.text();
        EXPECT_GE(*shown, BacklogThenPacedLine::kFreshStartUs) << "a frame of the backlog was shown";
    }
}

// A line whose bytes never stop coming at memory speed (a box gone wild, or a
// flood): the wait for the backlog to end gives up after the silence limit and
// the measurement times what comes, which fails the box.
TEST(SerialBacklog, ABoxFasterThanAnyBacklogIsMeasuredAndRefused)
{
    // One frame over and over, with no sync byte but its own: where the
    // search starts in the flood depends on how long the backlog wait took,
    // and a counting box puts a 'U' in its readings or stamps for hundreds of
    // frames in a row, which the search rightly passes over.
    class Flood : public SerialByteSource {
    public:
        Flood() { SampleFrame::encodeSerial(RawSample{300, 700, 1000}, frame_.data()); }
        int queuedBytes() override { return 4095; }
        int read(std::uint8_t* dst, int n) override
        {
            for (int i = 0; i < n; ++i, ++at_) dst[i] = frame_[at_ % SampleFrame::kSize];
            return n;
        }

    private:
        std::uint64_t at_ = 0;
        std::array<std::uint8_t, SampleFrame::kSize> frame_{};
    } flood;

    LinkTestLog log;
    const LinkTestOutcome outcome = runSerialLinkTestOn(flood, log, kShortLimits);
    EXPECT_FALSE(outcome.passed) << log.text();
    // Refused as too fast, not as silent: a busy machine may stretch the span
    // a little, never to the box's pace.
    ASSERT_TRUE(outcome.averageUs.has_value()) << log.text();
    EXPECT_LE(*outcome.averageUs, static_cast<unsigned>(kNominalPeriodUs - kPeriodToleranceUs));
}

struct BoundCase {
    long long averageUs;
    bool passes;

    friend void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.averageUs << " µs"; }
};

class PeriodBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(PeriodBounds, AcceptsWithin100MicrosecondsOf500)
{
    EXPECT_EQ(periodWithinBounds(GetParam().averageUs), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(Bounds, PeriodBounds,
                         ::testing::Values(BoundCase{0, false}, BoundCase{400, false}, BoundCase{401, true},
                                           BoundCase{500, true}, BoundCase{599, true}, BoundCase{600, false},
                                           BoundCase{650, false}));

struct OpeningCase {
    const char* name;
    const char* target;  // what COM9 leads to
    std::vector<std::string> shown;

    friend void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }
};

class SerialOpening : public ::testing::TestWithParam<OpeningCase> {};

// Each step's text is shown as it is reached, so the window can repaint in between.
TEST_P(SerialOpening, ReportsTheStepThatFailed)
{
    test::PortFolder ports;
    ports.link(9, GetParam().target);
    std::vector<std::string> shown;
    LinkTestLog log([&](const std::string& text) { shown.push_back(text); });
    EXPECT_FALSE(runSerialLinkTest(9, 250000, log, kShortLimits).passed);
    EXPECT_EQ(shown, GetParam().shown);
}

const std::string kCreating = "Test de connexion...\r\nCréation du descripteur de COM9 ...";
INSTANTIATE_TEST_SUITE_P(
    Steps, SerialOpening,
    ::testing::Values(
        OpeningCase{"Missing", "/nonexistent/ttyACM9",
                    {kCreating, kCreating + "[Failed]\r\n Erreur n°" + std::to_string(ENOENT) + "\r\n Port absent."}},
        // A device that is no serial line has no line settings to read.
        OpeningCase{"NoSerialLine", "/dev/null",
                    {kCreating, kCreating + "\r\nConfiguration à 250000 bauds...",
                     kCreating + "\r\nConfiguration à 250000 bauds...[Failed]\r\n Erreur " +
                         std::to_string(ENOTTY)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program holding the port (a second Tramilo, a serial monitor) is the usual cause
// of a refused open on a machine where the user is in the dialout group.
TEST(SerialOpeningReason, APortHeldElsewhereIsNamedAsSuch)
{
    testing::PtyPair pty;
    test::PortFolder ports;
    ports.link(9, pty.slavePath());
    const auto holder = SerialPort::open(pty.slavePath(), 250000);
    ASSERT_NE(holder, nullptr);

    LinkTestLog log;
    EXPECT_FALSE(runSerialLinkTest(9, 250000, log, kShortLimits).passed);
    // TIOCEXCL turns an ordinary user away at open() (EBUSY); root gets past
    // it and meets the holder's lock (EWOULDBLOCK). Both read the same.
    const auto shown = [](int error) {
        return kCreating + "[Failed]\r\n Erreur n°" + std::to_string(error) +
               "\r\n Port occupé par un autre programme.";
    };
    EXPECT_TRUE(log.text() == shown(EBUSY) || log.text() == shown(EWOULDBLOCK)) << log.text();
}

TEST(TcpLinkTest, NoServerFailsAtTheConnectionWithTheErrorNumber)
{
    std::vector<std::string> shown;
    LinkTestLog log([&](const std::string& text) { shown.push_back(text); });
    EXPECT_FALSE(runTcpLinkTest(testing::kLoopback, testing::unusedPort(), log).passed);
    const std::string start = "Test de connexion...\r\nDémarrage de Ruz Ovaduved Urodudoze...";
    const std::string socket = start + "[OK]\r\nCréation du socket...";
    const std::string connecting = socket + "[OK]\r\nConnexion au socket...";
    EXPECT_EQ(shown, (std::vector<std::string>{start, socket, connecting,
                                               connecting + "[Failed]\r\n Erreur n°" +
                                                   std::to_string(ECONNREFUSED)}));
}

// A server that splits its stream anywhere: the measurement must count whole
// frames, not receives of nine bytes.
TEST(TcpLinkTest, FramesCutAcrossReceivesStillMeasureTheBoxPeriod)
{
    testing::LocalTcpServer server([](int fd, const std::function<bool()>& stopping) {
        const auto bytes = testing::networkFrames(0, 600);
        auto next = std::chrono::steady_clock::now();
        // Every frame in three pieces of 4, 4 and 1 bytes, the frame due every 500 µs.
        for (std::size_t at = 0; at < bytes.size() && !stopping(); at += SampleFrame::kSize) {
            next += 500us;
            std::this_thread::sleep_until(next);
            for (const auto& [from, n] : {std::pair{0, 4}, std::pair{4, 4}, std::pair{8, 1}}) {
                if (::send(fd, bytes.data() + at + from, n, MSG_NOSIGNAL) != n) return;
                // A loaded machine oversleeps: a frame late on its schedule goes out without the gaps.
                if (std::chrono::steady_clock::now() < next + 400us) std::this_thread::sleep_for(20us);
            }
        }
        while (!stopping()) std::this_thread::sleep_for(5ms);
    });
    LinkTestLog log;
    const LinkTestOutcome outcome = runTcpLinkTest(testing::kLoopback, server.port(), log);
    ASSERT_TRUE(outcome.averageUs.has_value()) << log.text();
    EXPECT_TRUE(outcome.passed) << log.text();
    EXPECT_NEAR(static_cast<double>(*outcome.averageUs), 500.0, 99.0);
}

}  // namespace
}  // namespace tramilo
