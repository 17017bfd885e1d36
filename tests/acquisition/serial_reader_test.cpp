/*
 * Runs SerialReader against a pseudo-terminal, with real threads and real time limits. A writer
 * thread or the test itself puts numbered frames on the master side, the reader opens the slave
 * side, and the test takes samples from the reader's ring and checks their counters and times.
 * Other tests pull the device away, stop the reader on a silent line, and open ports that must be
 * refused. The order in each is open, start, then use the ring. Waits are bounded, so that a stuck
 * reader shows as a failed check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>

#include "protocol/counter_pattern.h"
#include "acquisition/serial_reader.h"
#include "support/link_fixtures.h"
#include "platform/serial_port_table.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::finishesWithin;
using testing::PtyPair;
using testing::serialFrames;
using testing::waitFor;

// Plays a box on the pseudo-terminal: counter frames, 20 at a time every millisecond.
class BoxOnPty {
public:
    // The thread starts here and keeps a reference to the pty, so the PtyPair must outlive this
    // object.
    explicit BoxOnPty(PtyPair& pty)
        : thread_([this, &pty] {
              std::uint32_t n = 0;
              while (!stop_) {
                  // A failed write ends the thread, and sent() then stays at its last value.
                  if (!pty.write(serialFrames(n, 20))) return;
                  n += 20;
                  // Published after the write, so sent() never counts frames that have not gone
                  // out yet.
                  sent_ = n;
                  std::this_thread::sleep_for(1ms);
              }
          })
    {
    }
    ~BoxOnPty()
    {
        // Must come before the join: otherwise the loop ends only if a write fails, and the join
        // could wait forever.
        stop_ = true;
        thread_.join();
    }
    std::uint32_t sent() const { return sent_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint32_t> sent_{0};
    // Declared last because members are initialised in this order: the thread reads stop_ and
    // sent_ as soon as it starts, so both must exist by then.
    std::thread thread_;
};

double processCpuSeconds()
{
    timespec ts{};
    // Counts the processor time of all threads of the process, so the reader's share is seen from
    // the test's thread; time spent asleep adds nothing.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

TEST(SerialReader, TakesOneOriginFrameWhileIdleThenEveryFrameOnceAcquiring)
{
    PtyPair pty;
    SerialReader reader;
    ASSERT_TRUE(reader.openDevice(pty.slavePath(), 250000));
    BoxOnPty box(pty);
    ASSERT_TRUE(reader.start(false));
    SampleRing& ring = *reader.ring();

    ASSERT_TRUE(waitFor([&] { return ring.peekTime().has_value(); }, 3s));
    // Well over a hundred frames more, and the reader has taken them all off the line.
    const std::uint32_t sentAtOrigin = box.sent();
    ASSERT_TRUE(waitFor([&] { return box.sent() >= sentAtOrigin + 200; }, 3s));
    // sent() counts what was written, not what was read. Only an empty queue shows that the reader
    // has taken the later frames and had its chance to push them.
    ASSERT_TRUE(waitFor([&] { return reader.queuedBytes() == 0; }, 3s));
    EXPECT_EQ(ring.fillLevel(), 1) << "an idle reader pushes its first frame only";
    // Takes the origin out, so that the samples collected below do not begin with it.
    const auto origin = ring.pop();
    ASSERT_TRUE(origin && counter_pattern::matches(origin->raw1, origin->raw2));

    ASSERT_TRUE(reader.start(true));
    std::vector<RawSample> got;
    // Drains on every poll, so that the ring is emptied while the box goes on sending. At 20
    // frames a millisecond at best, 4000 frames take 200 ms or more.
    ASSERT_TRUE(waitFor(
        [&] {
            auto more = drain(ring);
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= 4000;
        },
        10s));
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(counter_pattern::matches(got[i].raw1, got[i].raw2)) << i;
        // The time follows from the counter at 500 µs a frame after an offset of 10000: counter 3
        // must read 11500.
        ASSERT_EQ(got[i].timeUs, 10000u + 500u * got[i].raw1) << i;
        if (i > 0) {
            ASSERT_TRUE(counter_pattern::follows(got[i - 1].raw1, got[i].raw1)) << "gap at " << i;
        }
    }
    EXPECT_TRUE(finishesWithin([&] { reader.close(); }, 2s));
}

TEST(SerialReader, UnpluggedDeviceStopsTheFlowWithoutSpinningAndStopStillEnds)
{
    PtyPair pty;
    SerialReader reader;
    ASSERT_TRUE(reader.openDevice(pty.slavePath(), 250000));
    ASSERT_TRUE(reader.start(true));
    {
        // The inner scope joins the writer before the master is closed, so no thread writes to a
        // closed pty and no new frame can change the level measured below.
        BoxOnPty box(pty);
        ASSERT_TRUE(waitFor([&] { return reader.ring()->fillLevel() >= 40; }, 3s));
    }
    pty.closeMaster();
    ASSERT_TRUE(waitFor([&] { return reader.stats().linkLost(); }, 3s));
    const int level = reader.ring()->fillLevel();
    const double cpuBefore = processCpuSeconds();
    // What the reader costs over half a second of a dead device: the time is the measure.
    std::this_thread::sleep_for(500ms);
    const double cpuUsed = processCpuSeconds() - cpuBefore;

    EXPECT_EQ(reader.ring()->fillLevel(), level);
    // A thread that spins would use close to 0.5 s of processor time in the half second slept; the
    // limit is half of that.
    EXPECT_LT(cpuUsed, 0.25) << "the reader thread spins on a dead device";
    EXPECT_TRUE(finishesWithin([&] { reader.close(); }, 2s));
}

TEST(SerialReader, StopEndsPromptlyWhileTheBoxIsSilent)
{
    PtyPair pty;
    SerialReader reader;
    ASSERT_TRUE(reader.openDevice(pty.slavePath(), 250000));
    ASSERT_TRUE(reader.start(true));
    // Frames until the ring has one show the thread in its loop (it throws
    // away what came before it started); then the box says nothing more.
    std::uint32_t sent = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            // Each poll sends five more frames with the counter running on, and a failed write
            // counts as not ready yet.
            if (!pty.write(serialFrames(sent, 5))) return false;
            sent += 5;
            return reader.ring()->fillLevel() > 0;
        },
        3s));
    EXPECT_TRUE(finishesWithin([&] { reader.stop(); }, 1s));
    // The ring is gone once the reader has stopped, so a pointer taken from ring() earlier must
    // not be used after stop().
    EXPECT_EQ(reader.ring(), nullptr);
    EXPECT_TRUE(reader.isOpen()) << "stop keeps the port; close releases it";
}

struct OpenFailure {
    const char* name;
    std::string path;
    int baud;
    SerialOpenStep step;
    int errorNumber;
};

class SerialOpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(SerialOpenFailures, ReportTheFailingStepAndHoldNothing)
{
    const auto& c = GetParam();
    SerialReader reader;
    EXPECT_FALSE(reader.openDevice(c.path, c.baud));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.lastOpenError().step, c.step);
    EXPECT_EQ(reader.lastOpenError().errorNumber, c.errorNumber);
}

// The two rows fail at different steps: a missing path cannot be opened at all, while /dev/null
// opens but has no terminal state to read, hence ENOTTY.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialOpenFailures,
    ::testing::Values(OpenFailure{"Missing", "/dev/ttyTramiloMissing", 250000, SerialOpenStep::OpenPort, ENOENT},
                      OpenFailure{"NotATerminal", "/dev/null", 250000, SerialOpenStep::GetState, ENOTTY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialReader, PortHeldElsewhereFailsToOpenAndARefusedPortIsReleased)
{
    PtyPair pty;
    {
        // Holds the port while the second reader tries it. The end of this scope destroys both
        // readers, which frees the port for the attempts that follow.
        SerialReader first;
        ASSERT_TRUE(first.openDevice(pty.slavePath(), 250000));
        SerialReader second;
        EXPECT_FALSE(second.openDevice(pty.slavePath(), 250000));
        EXPECT_EQ(second.lastOpenError().step, SerialOpenStep::OpenPort);
        EXPECT_EQ(std::string(serialOpenMessage(second.lastOpenError().step)), "Failed to open Port !");
    }
    SerialReader refused;
    // A speed of 0 gets through the opening and fails only when the settings are applied, so the
    // port has already been held for a moment.
    EXPECT_FALSE(refused.openDevice(pty.slavePath(), 0));
    EXPECT_EQ(refused.lastOpenError().step, SerialOpenStep::SetState);
    EXPECT_EQ(std::string(serialOpenMessage(SerialOpenStep::SetState)), "Failed to set state !");
    SerialReader again;
    // The refused reader still exists here, so this succeeds only if its failed open gave the port
    // back by itself.
    EXPECT_TRUE(again.openDevice(pty.slavePath(), 115200));
}

}  // namespace
}  // namespace tramilo
