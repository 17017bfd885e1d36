// The box's real firmware on the simulated ATmega328P (tramilo-avrbox), read
// by Tramilo's own link test and recorder, as a lab reads a box it built.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/link_test_procedures.h"
#include "support/boxsim_process.h"
#include "support/fifo_without_writer.h"
#include "support/port_folder.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::BoxsimProcess;
using test::ScratchDir;

constexpr std::uint64_t kCyclesPerTick = 8000;  // 500 µs at 16 MHz
constexpr double kCpuHz = 16e6;

// The simulated box: the firmware built with this tree, on tramilo-avrbox.
// A short bootloader wait keeps the tests quick.
BoxsimProcess startBox(std::vector<std::string> args)
{
    args.insert(args.end(), {"--reset-delay-ms", "200", TRAMILO_BOX_ELF});
    return BoxsimProcess(TRAMILO_AVRBOX_PATH, std::move(args));
}

// Runs tramilo-record to the end (at most `limit`), its output into `out`.
// Returns its exit status, or nothing if it had to be killed.
std::optional<int> record(const std::vector<std::string>& args, const std::string& out, std::chrono::seconds limit)
{
    std::vector<std::string> store{TRAMILO_RECORD_PATH};
    store.insert(store.end(), args.begin(), args.end());
    store.insert(store.end(), {"--raw", "-o", out});
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, store[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
}

struct Frame {
    std::uint32_t stampUs;
    std::uint16_t raw1;
    std::uint16_t raw2;
};

// A raw recording: "timeUs;raw1;raw2" then one line a frame.
std::vector<Frame> readRecording(const std::string& path)
{
    std::vector<Frame> frames;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        unsigned long long v[3];
        const char* p = line.data();
        const char* end = line.data() + line.size();
        for (int i = 0; i < 3; ++i) {
            p = std::from_chars(p, end, v[i]).ptr;
            if (p < end && (*p == ';' || *p == '\r')) ++p;
        }
        frames.push_back({static_cast<std::uint32_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                          static_cast<std::uint16_t>(v[2])});
    }
    return frames;
}

struct Conversion {
    std::uint64_t cycle;
    unsigned input;
    double volts;
};

// The conversions the firmware started since its last restart, from --adc-log.
std::vector<Conversion> readConversionsSinceRestart(const std::string& path)
{
    std::vector<Conversion> conversions;
    std::ifstream in(path);
    std::string kind;
    while (in >> kind) {
        if (kind == "R") {
            std::uint64_t cycle = 0;
            in >> cycle;
            conversions.clear();
        } else {
            Conversion c{};
            in >> c.cycle >> c.input >> c.volts;
            conversions.push_back(c);
        }
    }
    return conversions;
}

// The ATmega328P's code for vin with 5 V as reference: vin · 1024 / 5, clamped.
int adcCode(double volts)
{
    return static_cast<int>(std::clamp(std::floor(volts * 1024.0 / 5.0), 0.0, 1023.0));
}

// Every frame recorded is the tick its stamp names, both readings the codes
// of what the inputs were fed at that tick: tick n of the run (from the
// clock's start, `firstStampUs`) started conversions 2n (A0) and 2n + 1 (A1).
// The ticks themselves are 8000 cycles apart, give or take the few cycles an
// interrupt may wait for another, and A1 is converted within its own tick.
void expectFramesAreTheInjectedVoltages(const std::vector<Frame>& frames,
                                        const std::vector<Conversion>& conversions, std::uint32_t firstStampUs)
{
    ASSERT_GE(conversions.size(), 2u);
    // Where tick 0 fell: the earliest any A0 conversion began, less its ticks.
    std::uint64_t tick0 = conversions[0].cycle;
    for (std::size_t n = 0; 2 * n < conversions.size(); ++n)
        tick0 = std::min(tick0, conversions[2 * n].cycle - n * kCyclesPerTick);
    for (const Frame& f : frames) {
        const std::uint32_t sinceStart = f.stampUs - firstStampUs;
        ASSERT_EQ(sinceStart % 500, 0u) << "stamp " << f.stampUs;
        const std::size_t n = sinceStart / 500;
        ASSERT_LT(2 * n + 1, conversions.size()) << "a frame with no conversion behind it: stamp " << f.stampUs;
        const Conversion& a0 = conversions[2 * n];
        const Conversion& a1 = conversions[2 * n + 1];
        ASSERT_EQ(a0.input, 0u);
        ASSERT_EQ(a1.input, 1u);
        const std::uint64_t due = tick0 + n * kCyclesPerTick;
        ASSERT_LE(a0.cycle, due + 160) << "tick " << n << " came more than 10 µs late";
        ASSERT_LT(a1.cycle, due + kCyclesPerTick) << "channel 2 of tick " << n << " was read in the next tick";
        ASSERT_NEAR(f.raw1, adcCode(a0.volts), 1) << "channel 1, stamp " << f.stampUs << ", " << a0.volts << " V";
        ASSERT_NEAR(f.raw2, adcCode(a1.volts), 1) << "channel 2, stamp " << f.stampUs << ", " << a1.volts << " V";
    }
}

void expectNoFrameLost(const std::vector<Frame>& frames)
{
    for (std::size_t i = 1; i < frames.size(); ++i)
        ASSERT_EQ(static_cast<std::uint32_t>(frames[i].stampUs - frames[i - 1].stampUs), 500u)
            << "between frames " << i - 1 << " and " << i << ": " << frames[i - 1].stampUs << " then "
            << frames[i].stampUs;
}

// The frequency of a recorded sine from its upward crossings of the middle
// code, each placed between its two samples by linear interpolation on the
// box's stamps. A crossing is placed to within about one code's worth of
// time (1 / slope: 39 µs for 2 V at 10 Hz), so over 200 periods the
// frequency comes out to a few parts per million: far below the 0.01 %
// asked, and far above what a tick 1 µs off (0.2 %) would show.
double sineFrequency(const std::vector<Frame>& frames, double middle)
{
    std::vector<double> crossings;
    double unwrapped = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double y0 = frames[i - 1].raw1 - middle, y1 = frames[i].raw1 - middle;
        const double dt = static_cast<std::uint32_t>(frames[i].stampUs - frames[i - 1].stampUs) * 1e-6;
        if (y0 < 0 && y1 >= 0) crossings.push_back(unwrapped + dt * (-y0 / (y1 - y0)));
        unwrapped += dt;
    }
    if (crossings.size() < 2) return 0;
    return static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

// The link test times about 1000 frames by the wall clock: half a second, of
// which the tolerance leaves 100 ms. A loaded machine (the test command runs
// suites side by side) can hold the test or the simulator off the processor
// for longer than that now and then, so the test gets a second try; a box
// that does not keep 500 µs fails both.
TEST(AvrBox, SerialLinkTestPassesAt500us)
{
    test::PortFolder ports;
    BoxsimProcess box = startBox({"--link", ports.entry(4)});
    std::string logs;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        LinkTestLog log;
        const LinkTestOutcome outcome = runSerialLinkTest(4, 250000, log);
        logs += "--- try " + std::to_string(attempt) + "\n" + log.text() + "\n";
        ASSERT_TRUE(outcome.averageUs) << logs;
        std::cout << "link test average period: " << *outcome.averageUs << " us\n";
        if (outcome.passed) {
            EXPECT_NEAR(static_cast<double>(*outcome.averageUs), 500.0, 100.0) << logs;
            return;
        }
    }
    ADD_FAILURE() << "the link test failed twice:\n" << logs;
}

// 20 s of the box, recorded by tramilo-record: the simulation runs four times
// faster than the wall clock (nothing here needs real time), and a reader
// that falls behind holds the board back rather than losing bytes.
TEST(AvrBox, RecordsTwentySecondsOfTheInjectedVoltagesWithoutALostFrame)
{
    ScratchDir dir;
    const std::string adcLog = (dir.path() / "adc.log").string();
    const std::string out = (dir.path() / "rec.txt").string();
    // Channel 2 reaches beyond 0 and 5 V, where the ADC clamps.
    BoxsimProcess box = startBox({"--speed", "4", "--adc-log", adcLog, "--ch1", "sine:f=10,amp=2,offset=2.5", "--ch2",
                                  "triangle:f=3,amp=2.7,offset=2.5"});
    ASSERT_EQ(record({"--serial", box.ptyPath(), "--seconds", "20"}, out, 60s), 0);
    box.stop();

    const std::vector<Frame> frames = readRecording(out);
    ASSERT_EQ(frames.size(), 40000u);
    expectNoFrameLost(frames);

    const std::vector<Conversion> conversions = readConversionsSinceRestart(adcLog);
    expectFramesAreTheInjectedVoltages(frames, conversions, 0);
    // What was fed is the signal asked for, at the simulated time of each conversion.
    for (std::size_t i = 0; i < conversions.size(); i += 2) {
        const double t = static_cast<double>(conversions[i].cycle) / kCpuHz;
        ASSERT_NEAR(conversions[i].volts, 2.5 + 2 * std::sin(2 * std::numbers::pi * 10 * t), 1e-5) << "t = " << t;
    }
    bool clampedLow = false, clampedHigh = false;
    for (const Frame& f : frames) {
        clampedLow = clampedLow || f.raw2 == 0;
        clampedHigh = clampedHigh || f.raw2 == 1023;
    }
    EXPECT_TRUE(clampedLow && clampedHigh);

    // 2.5 V is code 512: the sine's middle.
    const double f = sineFrequency(frames, 511.5);
    std::cout << "10 Hz sine measured at " << std::setprecision(8) << f << " Hz\n";
    EXPECT_NEAR(f, 10.0, 10.0 * 1e-4);
}

// Like an Uno, whose DTR line resets it when the port opens: every opening
// starts the stamps again at 0, however long the board ran before.
TEST(AvrBox, OpeningThePortRestartsTheStampsAtZero)
{
    BoxsimProcess box = startBox({});
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(testing::Message() << "opening " << opening + 1);
        std::this_thread::sleep_for(400ms);  // the board runs on meanwhile
        const int fd = ::open(box.ptyPath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        termios mode{};
        ::tcgetattr(fd, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(fd, TCSANOW, &mode);
        std::vector<std::uint8_t> bytes;
        const auto deadline = Clock::now() + 5s;
        while (bytes.size() < 18 && Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            std::uint8_t buffer[64];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        }
        ::close(fd);
        ASSERT_GE(bytes.size(), 18u);
        auto stampAt = [&](std::size_t i) {
            std::uint32_t stamp = 0;
            for (int k = 3; k >= 0; --k) stamp = stamp << 8 | bytes[i + k];
            return stamp;
        };
        EXPECT_EQ(bytes[8], 'U');
        EXPECT_EQ(bytes[17], 'U');
        EXPECT_EQ(stampAt(0), 0u);
        EXPECT_EQ(stampAt(9), 500u);
    }
}

TEST(AvrBox, StartNearWrapCrossesTheWrapWithEveryFrameInPlace)
{
    ScratchDir dir;
    const std::string adcLog = (dir.path() / "adc.log").string();
    const std::string out = (dir.path() / "rec.txt").string();
    BoxsimProcess box = startBox({"--start-near-wrap", "--speed", "4", "--adc-log", adcLog, "--ch1",
                                  "sine:f=10,amp=2,offset=2.5", "--ch2", "triangle:f=3,amp=2,offset=2.5"});
    ASSERT_EQ(record({"--serial", box.ptyPath(), "--seconds", "4"}, out, 30s), 0);
    box.stop();

    const std::vector<Frame> frames = readRecording(out);
    ASSERT_EQ(frames.size(), 8000u);
    expectNoFrameLost(frames);
    std::size_t wraps = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) wraps += frames[i].stampUs < frames[i - 1].stampUs;
    EXPECT_EQ(wraps, 1u) << "the recording should cross the wrap once";
    // The clock starts 2 s before the wrap.
    expectFramesAreTheInjectedVoltages(frames, readConversionsSinceRestart(adcLog), 0xFFFFFFFFu - 2'000'000u + 1u);
}

class AvrBoxStop : public ::testing::TestWithParam<int> {};

// Stopped by either signal, the simulator ends at once, cleanly, and takes
// its link with it.
TEST_P(AvrBoxStop, EndsCleanlyAndRemovesItsLink)
{
    ScratchDir dir;
    const auto link = dir.path() / "COM4";
    BoxsimProcess box = startBox({"--link", link.string()});
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), box.ptyPath());
    std::this_thread::sleep_for(200ms);
    box.sendSignal(GetParam());
    const std::optional<int> status = box.waitForExit(2s);
    ASSERT_TRUE(status) << "still running 2 s after the signal";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

INSTANTIATE_TEST_SUITE_P(Signals, AvrBoxStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

// A firmware that cannot be run is refused at once, with the reason, before
// any device is made.
TEST(AvrBox, RefusesWhatIsNoFirmwareWithoutStarting)
{
    ScratchDir dir;
    const auto text = dir.path() / "notes.elf";
    std::ofstream(text) << "not a firmware\n";
    test::FifoWithoutWriter fifo(dir.path() / "fifo.elf");
    for (const std::string& elf : {text.string(), fifo.path().string(), (dir.path() / "missing.elf").string(),
                                   std::string(TRAMILO_AVRBOX_PATH)}) {
        const auto started = Clock::now();
        try {
            BoxsimProcess box(TRAMILO_AVRBOX_PATH, {elf});
            ADD_FAILURE() << "started with " << elf << ": " << box.startLine();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("exit status 1"), std::string::npos) << elf << ": " << e.what();
        }
        EXPECT_LT(Clock::now() - started, 3s) << elf;
    }
}

}  // namespace
}  // namespace tramilo
