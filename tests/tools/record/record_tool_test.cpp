// The built tramilo-record, run as a child process against the box simulator.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/counter_pattern.h"
#include "record/record_index.h"
#include "record/record_index_builder.h"
#include "support/boxsim_process.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

// Starts the recorder with chosen arguments, waits for it under a time limit, and judges it by
// exit status, standard output, error text and the files it leaves. A typical test starts a
// BoxsimProcess, passes its address to a Recorder, calls wait() and then reads out() and err(),
// which are complete once the child has ended. Raw recordings go through expectContinuousRaw,
// which uses the box's counter signal to show that no sample is missing or damaged; converted ones
// are first turned back into raw readings. Tables of cases drive the parameterized tests, and each
// case's name becomes part of the test name.
extern char** environ;

namespace tramilo {
namespace {

namespace fs = std::filesystem;
using test::BoxsimProcess;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A hung recorder fails its test instead of blocking the suite.
constexpr auto kRunLimit = 8s;

using test::ScratchDir;
using test::readFile;

// tramilo-record as a child: its standard output and error go to files.
class Recorder {
public:
    // Starts the child at once; a failed start shows through started() and not through an
    // exception. The tests that go straight to wait() rely on its status instead.
    Recorder(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
        : outPath_(dir_.path() / "stdout"), errPath_(dir_.path() / "stderr")
    {
        const std::string program = TRAMILO_RECORD_PATH;
        // Both string vectors are filled completely before pointers into them are taken. A later
        // insertion could reallocate the vector and move the strings, leaving argv or envp
        // dangling.
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        // posix_spawn finds the end of both arrays by their null pointer, so each list needs this
        // closing entry.
        argv.push_back(nullptr);

        std::vector<std::string> envStore;
        // The child gets the whole environment of the test process, followed by the entries a test
        // adds, such as the folder for numbered ports.
        for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
        envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With /dev/null as input, a read from standard input meets end of file at once instead of
        // waiting on the terminal of the test run.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Files take any amount of output without a reader. With pipes, a recording of thousands
        // of lines could fill the pipe and block the child while wait() merely polls for its end.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // posix_spawn returns the error number itself and leaves errno alone. The path is used as
        // given, without a search through PATH.
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Taken after the spawn, so runTime() leaves out the cost of starting the process and can
        // come out slightly shorter than the child's real life.
        started_ = Clock::now();
    }

    ~Recorder()
    {
        // A test that leaves early through an ASSERT still ends its child here. The body runs
        // before the members are destroyed, so the child is gone before dir_ is. The waitpid reaps
        // it, which avoids a zombie.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    void signal(int signo) const { ::kill(pid_, signo); }

    // The exit status, or nothing when the recorder did not end in time (it is then killed).
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit))
    {
        // The limit counts from this call and not from the start of the child, so time spent
        // before wait() comes on top of it.
        const auto deadline = Clock::now() + limit;
        // Once a status is stored the loop is skipped, so a second call returns the same result.
        // The child can be reaped just once, and another waitpid for it would fail.
        while (!status_) {
            int raw = 0;
            // WNOHANG gives 0 while the child still runs, which is what lets the deadline be
            // checked between polls.
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                ended_ = Clock::now();
                // A death by signal is mapped the way shells do it: SIGKILL, signal 9, gives 137.
                // A crash therefore differs from the small exit codes the tests expect.
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                // The child is already reaped, and the system may give its number to another
                // process. Clearing pid_ keeps the destructor from killing that one.
                pid_ = -1;
                return std::nullopt;
            }
            std::this_thread::sleep_for(5ms);
        }
        return status_;
    }

    // Meaningful after wait() has returned a status, since ended_ is set there. The end is noticed
    // by polling every 5 ms, so the result can be late by about that much.
    std::chrono::duration<double> runTime() const { return ended_ - started_; }
    std::string out() const { return readFile(outPath_); }
    std::string err() const { return readFile(errPath_); }
    const fs::path& dir() const { return dir_.path(); }

private:
    // Declared before the two paths because members are initialized in this order and both paths
    // are built from dir_.
    ScratchDir dir_;
    fs::path outPath_;
    fs::path errPath_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    Clock::time_point started_{};
    Clock::time_point ended_{};
};

// Lines without their CR LF; false when a line ends otherwise.
bool splitCrLf(const std::string& text, std::vector<std::string>& lines)
{
    lines.clear();
    std::size_t from = 0;
    while (from < text.size()) {
        const auto lf = text.find('\n', from);
        // The test lf == from stands before the look at lf - 1, which would lie before the text
        // when the very first character is LF. An empty line with a proper CR LF passes and is
        // stored as an empty string.
        if (lf == std::string::npos || lf == from || text[lf - 1] != '\r') return false;
        lines.push_back(text.substr(from, lf - 1 - from));
        from = lf + 1;
    }
    return true;
}

// Splits and converts in one pass, failing on the first field that is not wholly a number.
// "500;1;2" gives three values, while "500;;2", "500;1;" and "500; 1;2" fail, because from_chars
// accepts neither empty text nor leading blanks. With an unsigned T a minus sign fails too.
template <typename T>
bool parseFields(const std::string& line, std::string_view separator, std::vector<T>& values)
{
    values.clear();
    std::size_t from = 0;
    for (;;) {
        const auto sep = line.find(separator, from);
        const std::string_view field(line.data() + from, (sep == std::string::npos ? line.size() : sep) - from);
        T v{};
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
        // from_chars stops quietly at the first character it cannot use, so "12x" would pass as 12
        // without the comparison of end with the end of the field.
        if (field.empty() || ec != std::errc{} || end != field.data() + field.size()) return false;
        values.push_back(v);
        if (sep == std::string::npos) return true;
        from = sep + separator.size();
    }
}

// A port on loopback that nothing listens on.
std::uint16_t refusedPort()
{
    // The port in the zeroed address is 0, which makes bind pick a free one; getsockname then
    // tells which. After the close no listener is behind it, so a connection attempt is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string tcpOf(const BoxsimProcess& box) { return box.host() + ":" + std::to_string(box.port()); }

// Checks a raw recording: n samples of the counter pattern, none lost, none
// damaged, time stamps one period apart.
void expectContinuousRaw(const std::string& text, std::size_t n)
{
    std::vector<std::string> lines;
    ASSERT_TRUE(splitCrLf(text, lines)) << "every line ends with CR LF";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "timeUs;raw1;raw2");
    // The first line is the header: 4000 samples make 4001 lines.
    ASSERT_EQ(lines.size() - 1, n) << "one line per sample after the header";

    std::vector<std::uint32_t> v, previous;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_TRUE(parseFields(lines[i], ";", v) && v.size() == 3) << "line " << i << ": " << lines[i];
        // The fields are parsed as 32-bit numbers because the time needs it. The readings must fit
        // 16 bits before the casts below, which would otherwise cut a too large value down to one
        // that might match.
        ASSERT_LE(v[1], 0xFFFFu);
        ASSERT_LE(v[2], 0xFFFFu);
        const auto raw1 = static_cast<std::uint16_t>(v[1]);
        ASSERT_TRUE(counter_pattern::matches(raw1, static_cast<std::uint16_t>(v[2])))
            << "line " << i << " is not a frame of the box: " << lines[i];
        // The first sample has no predecessor; a recording may begin at any count of the box.
        if (!previous.empty()) {
            ASSERT_TRUE(counter_pattern::follows(static_cast<std::uint16_t>(previous[1]), raw1))
                << "gap before line " << i << ": " << lines[i - 1] << " then " << lines[i];
            // The unsigned difference stays right across the wrap of the 32-bit clock: from
            // 4294966796 to 0 is still 500.
            ASSERT_EQ(static_cast<std::uint32_t>(v[0] - previous[0]), 500u) << "line " << i;
        }
        previous = v;
    }
}

struct TransportCase {
    const char* name;
    std::vector<std::string> boxArgs;
    // How the recorder is told where the box is (a test folder is at hand for links).
    enum class Address { Tcp, PtyPath, PtyNumber } address;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the bytes
// of the struct.
std::ostream& operator<<(std::ostream& os, const TransportCase& c) { return os << c.name; }

class RecordTransport : public ::testing::TestWithParam<TransportCase> {};

TEST_P(RecordTransport, KeepsEverySampleOfTheCounterInOrder)
{
    const TransportCase& c = GetParam();
    // Declared before the box and the recorder, so the folder exists when the link is made in it
    // and is destroyed after both.
    ScratchDir ports;
    std::vector<std::string> boxArgs = c.boxArgs;
    if (c.address == TransportCase::Address::PtyNumber) {
        // Port number 7 stands for the pty through the folder the port table consults.
        boxArgs.push_back("--link");
        boxArgs.push_back((ports.path() / "COM7").string());
    }
    BoxsimProcess box(boxArgs);

    // At 500 µs a sample, 4000 frames take about 2 s, well within kRunLimit.
    std::vector<std::string> args{"--frames", "4000", "--raw"};
    std::vector<std::string> env;
    switch (c.address) {
    case TransportCase::Address::Tcp: args.insert(args.end(), {"--tcp", tcpOf(box)}); break;
    case TransportCase::Address::PtyPath: args.insert(args.end(), {"--serial", box.ptyPath()}); break;
    case TransportCase::Address::PtyNumber:
        args.insert(args.end(), {"--serial", "7"});
        env.push_back("TRAMILO_PORT_DIR=" + ports.path().string());
        break;
    }
    Recorder rec(args, env);
    ASSERT_TRUE(rec.started());
    // wait() returns an optional, and an empty one does not equal 0. A recorder killed at the
    // limit thus fails here as well as one with an error status.
    ASSERT_EQ(rec.wait(), 0) << rec.err();
    expectContinuousRaw(rec.out(), 4000);
}

// The last argument turns each case into a test name suffix. GoogleTest wants these unique and
// made of letters and digits, which the name fields must keep to.
INSTANTIATE_TEST_SUITE_P(
    Transports, RecordTransport,
    ::testing::Values(
        TransportCase{"TcpSplitWrites", {"--port", "0", "--signal", "counter", "--split", "5"},
                      TransportCase::Address::Tcp},
        TransportCase{"PtyByPath", {"--pty", "--signal", "counter"}, TransportCase::Address::PtyPath},
        TransportCase{"PtyByNumber", {"--pty", "--signal", "counter", "--split", "7"},
                      TransportCase::Address::PtyNumber}),
    [](const ::testing::TestParamInfo<TransportCase>& info) { return std::string(info.param.name); });

// Accepts "-50.000000" and refuses "50.0", ".500000" and "1,500000". The last is what a locale
// with a decimal comma would produce, so this check is what catches the French locale leaking into
// the numbers.
bool hasSixDecimals(std::string_view field)
{
    const auto point = field.find('.');
    if (point == std::string_view::npos || point == 0 || field.size() - point - 1 != 6) return false;
    for (std::size_t i = 0; i < field.size(); ++i)
        if (i != point && !(field[i] >= '0' && field[i] <= '9') && !(i == 0 && field[i] == '-')) return false;
    return true;
}

// Converted with a settings file, under a French locale, across the wrap of
// the box's 32-bit clock.
TEST(RecordTool, ConvertedRecordingIsTheExportFormAndRunsAcrossTheClockWrap)
{
    // The box's clock wraps at its frame 2000; the 4000 frames recorded
    // begin well before that (the box has only just started).
    constexpr std::uint32_t kWrapFrame = 2000;
    // 2000 frames of 500 µs are 1000000 µs, so the clock starts at 4293967296. Frame 1999 is
    // stamped 4294966796 and frame 2000 is stamped 0.
    const auto start = static_cast<std::uint32_t>(0x100000000ull - kWrapFrame * 500ull);
    BoxsimProcess box({"--port", "0", "--signal", "counter", "--start-time-us", std::to_string(start)});
    Recorder rec({"--tcp", tcpOf(box), "--frames", "4000", "--config",
                  std::string(TRAMILO_TEST_DATA_DIR) + "/converted_channels.ini"},
                 {"LC_ALL=fr_FR.UTF-8"});
    ASSERT_EQ(rec.wait(), 0) << rec.err();

    std::vector<std::string> lines;
    ASSERT_TRUE(splitCrLf(rec.out(), lines)) << "every line ends with CR LF";
    // The header and 4000 samples. In the header text expected below, the literal is split after
    // \xE9 because the b that follows is a hexadecimal digit and would be read as part of the
    // escape.
    ASSERT_EQ(lines.size(), 4001u);
    // Blanks gone, é as the one byte 0xE9, units in brackets.
    EXPECT_EQ(lines[0], "Temps [s]; D\xE9" "bit1 [l/min]; Data2 [mV]");

    std::uint16_t firstFrame = 0, previousRaw1 = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::vector<std::string> fields;
        // The separator is a semicolon with a blank, unlike the bare semicolon of the raw form.
        // The text after the last separator is a field too, so the loop stores it before it stops.
        for (std::size_t from = 0;;) {
            const auto sep = line.find("; ", from);
            fields.push_back(line.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
            if (sep == std::string::npos) break;
            from = sep + 2;
        }
        ASSERT_EQ(fields.size(), 3u) << line;
        double v[3];
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(hasSixDecimals(fields[k])) << "line " << i << ": " << line;
            std::from_chars(fields[k].data(), fields[k].data() + fields[k].size(), v[k]);
        }
        // Time from the first sample recorded, one period a line, with no jump at the wrap.
        ASSERT_NEAR(v[0], static_cast<double>(i - 1) * 0.0005, 1e-9) << "line " << i;
        // Channel 1: 0.5 × (raw − 100); channel 2: −2 × raw. The readings
        // recovered from them must be the box's counter.
        const double raw1 = v[1] / 0.5 + 100, raw2 = v[2] / -2;
        // The cast and back leaves just whole numbers within 16 bits unchanged. Exact comparison
        // works because halves and whole numbers are exact both in six decimals and in a double:
        // raw 101 is written 0.500000 and comes back as 101.
        ASSERT_EQ(raw1, static_cast<double>(static_cast<std::uint16_t>(raw1))) << line;
        ASSERT_EQ(raw2, static_cast<double>(static_cast<std::uint16_t>(raw2))) << line;
        const auto r1 = static_cast<std::uint16_t>(raw1);
        ASSERT_TRUE(counter_pattern::matches(r1, static_cast<std::uint16_t>(raw2))) << line;
        if (i == 1)
            firstFrame = r1;
        else
            ASSERT_TRUE(counter_pattern::follows(previousRaw1, r1)) << "line " << i;
        previousRaw1 = r1;
    }
    // The counter is the box's frame number here, so it tells where the wrap fell.
    EXPECT_LT(firstFrame, kWrapFrame) << "the recording started after the wrap; it proves nothing";
    // Together with the check above this places the wrap inside the recording. A start at frame
    // 40, for example, ends at frame 4039, with frame 2000 in between.
    EXPECT_GE(previousRaw1, kWrapFrame);
}

TEST(RecordTool, SigintWritesWhatWasRecordedAndSucceeds)
{
    BoxsimProcess box({"--port", "0", "--signal", "counter"});
    ScratchDir dir;
    const fs::path file = dir.path() / "rec.txt";
    // A million frames would take about 500 s, so the recorder can end in time only because of the
    // signal.
    Recorder rec({"--tcp", tcpOf(box), "--frames", "1000000", "--raw", "-o", file.string()});
    ASSERT_TRUE(rec.started());

    // Until some samples are on disk: the recording is well under way.
    auto linesOnDisk = [&] {
        const std::string text = readFile(file);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    // An EXPECT, so a slow start still goes on to the signal and the checks of the ending. The
    // count of lines is asserted again afterwards.
    EXPECT_TRUE(test::waitUntil([&] { return linesOnDisk() > 500; }, 5s, 20ms));
    rec.signal(SIGINT);
    ASSERT_EQ(rec.wait(3s), 0) << rec.err();

    // Read anew after the child has ended, since the file kept growing between the last poll and
    // the signal.
    const std::string text = readFile(file);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    ASSERT_GT(lines, 500u);
    // Whole lines only, the last one included, and none lost on the way.
    expectContinuousRaw(text, lines - 1);
}

struct SilenceCase {
    const char* name;
    // Kept as text because it goes straight onto the simulator's command line.
    const char* silentAfter;
    bool someRecorded;
};

std::ostream& operator<<(std::ostream& os, const SilenceCase& c) { return os << c.name; }

class RecordSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(RecordSilence, GivesUpAfterThreeSecondsAndKeepsWhatCame)
{
    const SilenceCase& c = GetParam();
    BoxsimProcess box({"--port", "0", "--signal", "counter", "--silent-after", c.silentAfter});
    Recorder rec({"--tcp", tcpOf(box), "--frames", "4000", "--raw"});
    // Status 3 stands for a stream that ended early; the link end tests expect the same one.
    ASSERT_EQ(rec.wait(), 3) << rec.err();
    // Waited for the bound, and not much longer.
    EXPECT_GE(rec.runTime().count(), 2.9);
    // In the midway case 1000 frames take 0.5 s and the silence 3 s, about 3.5 s in all, which
    // leaves room for a slow machine.
    EXPECT_LT(rec.runTime().count(), 6.0);
    EXPECT_NE(rec.err().find("3 s"), std::string::npos) << rec.err();

    const std::string out = rec.out();
    if (!c.someRecorded) {
        // Without a single sample not even the header is written. This case must return here,
        // because the count below takes one line off for the header.
        EXPECT_EQ(out, "");
        return;
    }
    // Should the output be empty after all, 0 - 1 wraps to a huge unsigned number, and the upper
    // bound below reports it.
    const auto samples = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) - 1;
    EXPECT_GT(samples, 0u);
    EXPECT_LT(samples, 1000u);
    expectContinuousRaw(out, samples);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordSilence,
                         ::testing::Values(SilenceCase{"SilentFromTheStart", "0", false},
                                           SilenceCase{"StopsMidway", "1000", true}),
                         [](const ::testing::TestParamInfo<SilenceCase>& info) {
                             return std::string(info.param.name);
                         });

// The far end goes while the recording runs: the recorder says which way at
// once, keeps what came, and does not wait out the silence limit.
struct LinkEndCase {
    const char* name;
    std::vector<std::string> boxArgs;
    const char* says;
};

std::ostream& operator<<(std::ostream& os, const LinkEndCase& c) { return os << c.name; }

class RecordLinkEnd : public ::testing::TestWithParam<LinkEndCase> {};

TEST_P(RecordLinkEnd, SaysWhatEndedTheStreamAndKeepsWhatCame)
{
    const LinkEndCase& c = GetParam();
    BoxsimProcess box(c.boxArgs);
    // 100000 frames would take 50 s, so the count cannot be what ends the run. The transport
    // follows from the box's own arguments, and one test body serves both.
    Recorder rec({box.isTcp() ? "--tcp" : "--serial", box.isTcp() ? tcpOf(box) : box.ptyPath(), "--frames", "100000",
                  "--raw"});
    ASSERT_EQ(rec.wait(), 3) << rec.err();
    const std::string err = rec.err();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // A second line would mean that the recorder also reported a consequence of the lost link,
    // such as the silence.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one message, the cause: " << err;
    // The box hangs up after half a second of frames: well before the silence limit.
    EXPECT_LT(rec.runTime().count(), 2.9);

    const std::string out = rec.out();
    const auto samples = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) - 1;
    EXPECT_GT(samples, 0u);
    EXPECT_LE(samples, 1000u);
    expectContinuousRaw(out, samples);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordLinkEnd,
    ::testing::Values(LinkEndCase{"ServerCloses", {"--port", "0", "--signal", "counter", "--close-after", "1000"},
                                  "the server closed the connection"},
                      LinkEndCase{"SerialPortVanishes", {"--pty", "--signal", "counter", "--close-after", "1000"},
                                  "the serial port went away"}),
    [](const ::testing::TestParamInfo<LinkEndCase>& info) { return std::string(info.param.name); });

// A box that restarts halfway, its clock from zero again: the converted time
// goes on one period a line, and the restart is told.
TEST(RecordTool, GoesOnByOnePeriodAcrossABoxRestartAndSaysSo)
{
    // The serial box counts its frames from each opening of its device.
    constexpr std::uint32_t kRestartFrame = 2000;
    BoxsimProcess box({"--pty", "--signal", "counter", "--restart-after", std::to_string(kRestartFrame)});
    // Uses the same settings file as the clock wrap test, so the header and the scaling of channel
    // 1 are the same here.
    Recorder rec({"--serial", box.ptyPath(), "--frames", "4000", "--config",
                  std::string(TRAMILO_TEST_DATA_DIR) + "/converted_channels.ini"});
    ASSERT_EQ(rec.wait(), 0) << rec.err();
    EXPECT_NE(rec.err().find("the box restarted 1 time"), std::string::npos) << rec.err();

    std::vector<std::string> lines;
    ASSERT_TRUE(splitCrLf(rec.out(), lines));
    ASSERT_EQ(lines.size(), 4001u);
    std::uint16_t first = 0, previous = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const auto sep = line.find("; ");
        // from_chars leaves its target untouched on failure, so a time that cannot be read stays
        // -1 and fails the comparison below.
        double t = -1, y1 = -1;
        std::from_chars(line.data(), line.data() + sep, t);
        const auto sep2 = line.find("; ", sep + 2);
        std::from_chars(line.data() + sep + 2, line.data() + sep2, y1);
        ASSERT_NEAR(t, static_cast<double>(i - 1) * 0.0005, 1e-9) << "line " << i << ": " << line;
        // Channel 1 is 0.5 × (raw − 100): the raw reading is the box's frame number.
        const auto raw1 = static_cast<std::uint16_t>(y1 / 0.5 + 100);
        if (i == 1)
            first = raw1;
        else
            ASSERT_TRUE(counter_pattern::follows(previous, raw1)) << "line " << i;
        previous = raw1;
    }
    EXPECT_LT(first, kRestartFrame) << "the recording began after the restart; it proves nothing";
    // The first frame lies before the restart and the last one at or after it, so the recording
    // spans it.
    EXPECT_GE(previous, kRestartFrame);
}

// The index the recorder writes as it goes is the one made afterwards from
// the finished file, and --index makes that one from the file alone.
class RecordIndexWritten : public ::testing::TestWithParam<bool> {};

TEST_P(RecordIndexWritten, IsTheIndexOfTheFinishedFileAndIndexMakesItAgain)
{
    const bool raw = GetParam();
    BoxsimProcess box({"--port", "0", "--signal", "counter"});
    ScratchDir dir;
    const fs::path record = dir.path() / "rec.csv";
    // The index takes the full name of the recording plus ".index", extension kept, and both ways
    // of making it use that path.
    const fs::path index = dir.path() / "rec.csv.index";
    std::vector<std::string> args{"--tcp", tcpOf(box), "--frames", "3000", "-o", record.string()};
    if (raw) args.push_back("--raw");
    Recorder rec(args);
    ASSERT_EQ(rec.wait(), 0) << rec.err();
    const std::string written = readFile(index);
    // Keeps the comparisons below from passing on two empty texts.
    ASSERT_FALSE(written.empty());

    // Built in the test process from the finished file, apart from the recorder, so it can serve
    // as the reference. The comparison is byte for byte on the serialized form.
    const BuiltIndex built = buildIndex(record.string(), {});
    ASSERT_TRUE(built.ok()) << describeProblem(built.problem);
    EXPECT_EQ(built.index.samples, 3000u);
    EXPECT_EQ(written, serializeIndex(built.index));

    // The old index has to go first, or the last comparison would read the recorder's file even if
    // --index wrote nothing.
    fs::remove(index);
    Recorder indexing({"--index", record.string()});
    ASSERT_EQ(indexing.wait(), 0) << indexing.err();
    EXPECT_EQ(readFile(index), written);
    EXPECT_NE(indexing.out().find("3000"), std::string::npos) << indexing.out();
}

INSTANTIATE_TEST_SUITE_P(Forms, RecordIndexWritten, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Raw" : "Converted"); });

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    // The statuses in these tests are 0 for success, 1 for a link that cannot be opened, 2 for a
    // bad command line, 3 for a stream that ended early, 4 for a file that cannot be used and 5
    // for lost samples.
    int status;
    // What the one line on the error output (or the help text) must say.
    std::vector<std::string> says;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

class RecordRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RecordRefusal, EndsAtOnceWithItsStatusAndSaysWhy)
{
    const RefusalCase& c = GetParam();
    // Copied because the parameter is const and the placeholder REFUSED must be replaced. The port
    // is picked when the test runs, not when the table is built.
    std::vector<std::string> args = c.args;
    for (auto& a : args)
        if (a == "REFUSED") a = "127.0.0.1:" + std::to_string(refusedPort());
    Recorder rec(args);
    ASSERT_EQ(rec.wait(3s), c.status) << rec.err();
    // Help that was asked for goes to standard output; a refusal goes to the error output, even
    // when it shows the usage line.
    const std::string said = c.status == 0 ? rec.out() : rec.err();
    for (const auto& s : c.says) EXPECT_NE(said.find(s), std::string::npos) << "'" << s << "' missing in: " << said;
    if (c.status != 0) {
        EXPECT_EQ(rec.out(), "") << "nothing recorded, nothing written";
    }
}

const std::string kUsageLine = "usage: tramilo-record";

// Some cases sit just past a limit: port 65536 after 65535, serial number 20 after 19. Those that
// pair a bad file with REFUSED have two reasons to fail, and status 4 instead of 1 shows that the
// file is looked at before the link.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRefusal,
    ::testing::Values(
        RefusalCase{"Help", {"--help"}, 0, {kUsageLine, "--frames", "--config"}},
        RefusalCase{"NoArguments", {}, 2, {kUsageLine}},
        RefusalCase{"NoLength", {"--tcp", "127.0.0.1:5005"}, 2, {kUsageLine, "--frames"}},
        RefusalCase{"NoSource", {"--frames", "10"}, 2, {kUsageLine, "--tcp"}},
        RefusalCase{"TwoSources", {"--tcp", "127.0.0.1:5005", "--serial", "3", "--frames", "10"}, 2, {kUsageLine}},
        RefusalCase{"TwoLengths", {"--serial", "3", "--frames", "10", "--seconds", "2"}, 2, {kUsageLine}},
        RefusalCase{"HostName", {"--tcp", "localhost:5005", "--frames", "10"}, 2, {kUsageLine, "IPv4"}},
        RefusalCase{"NoPort", {"--tcp", "127.0.0.1", "--frames", "10"}, 2, {kUsageLine}},
        RefusalCase{"PortTooLarge", {"--tcp", "127.0.0.1:65536", "--frames", "10"}, 2, {kUsageLine}},
        RefusalCase{"PortZero", {"--tcp", "127.0.0.1:0", "--frames", "10"}, 2, {kUsageLine}},
        RefusalCase{"SerialNumberPastTable", {"--serial", "20", "--frames", "10"}, 2, {kUsageLine, "0-19"}},
        RefusalCase{"ZeroFrames", {"--serial", "3", "--frames", "0"}, 2, {kUsageLine}},
        RefusalCase{"NegativeFrames", {"--serial", "3", "--frames", "-5"}, 2, {kUsageLine}},
        RefusalCase{"FramesNotANumber", {"--serial", "3", "--frames", "12x"}, 2, {kUsageLine}},
        RefusalCase{"ZeroSeconds", {"--serial", "3", "--seconds", "0"}, 2, {kUsageLine}},
        RefusalCase{"SecondsWithComma", {"--serial", "3", "--seconds", "1,5"}, 2, {kUsageLine}},
        RefusalCase{"RawAndConfig", {"--serial", "3", "--frames", "9", "--raw", "--config", "a.ini"}, 2,
                    {kUsageLine}},
        RefusalCase{"BaudOverTcp", {"--tcp", "127.0.0.1:5005", "--baud", "9600", "--frames", "9"}, 2,
                    {kUsageLine}},
        RefusalCase{"ZeroBaud", {"--serial", "3", "--baud", "0", "--frames", "9"}, 2, {kUsageLine}},
        RefusalCase{"UnknownOption", {"--serial", "3", "--frames", "9", "--verbose"}, 2,
                    {kUsageLine, "--verbose"}},
        RefusalCase{"MissingValue", {"--serial", "3", "--frames"}, 2, {kUsageLine}},
        RefusalCase{"RefusedTcpPort", {"--tcp", "REFUSED", "--frames", "10"}, 1, {"Connection refused"}},
        RefusalCase{"MissingSerialDevice", {"--serial", "/dev/tramilo-no-such-tty", "--frames", "10"}, 1,
                    {"Failed to open Port !", "No such file or directory", "/dev/tramilo-no-such-tty"}},
        // The output is opened before the link, so a bad path is told before any box is reset.
        RefusalCase{"OutputNotCreatable", {"--tcp", "REFUSED", "--frames", "10", "-o", "/nonexistent-dir/rec.csv"},
                    4, {"/nonexistent-dir/rec.csv"}},
        RefusalCase{"ConfigMissing", {"--tcp", "REFUSED", "--frames", "10", "--config", "/nonexistent-dir/a.ini"},
                    4, {"/nonexistent-dir/a.ini"}},
        // Refused before it is read: /dev/zero would never end.
        RefusalCase{"ConfigIsADevice", {"--tcp", "REFUSED", "--frames", "10", "--config", "/dev/zero"}, 4,
                    {"/dev/zero", "not a regular file"}},
        RefusalCase{"ConfigIsAFolder", {"--tcp", "REFUSED", "--frames", "10", "--config", "/"}, 4,
                    {"not a regular file"}},
        RefusalCase{"IndexWithARecordingsOptions", {"--index", "a.csv", "--frames", "10"}, 2,
                    {kUsageLine, "--index"}},
        RefusalCase{"IndexOfNoFile", {"--index", "/nonexistent-dir/r.csv"}, 4, {"/nonexistent-dir/r.csv"}},
        // Refused before it is read: /dev/zero would never end.
        RefusalCase{"IndexOfADevice", {"--index", "/dev/zero"}, 4, {"/dev/zero", "fichier ordinaire"}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A box far faster than any real one outruns the recorder: it must not pass
// the recording off as complete.
TEST(RecordTool, ReportsSamplesLostToAFullQueue)
{
    // A period of 0 takes away the pacing between frames, so they arrive as fast as the connection
    // carries them.
    BoxsimProcess box({"--port", "0", "--signal", "counter", "--period-us", "0"});
    Recorder rec({"--tcp", tcpOf(box), "--frames", "300000", "--raw"});
    // The run still ends by itself within the limit; the loss shows in its own status and in the
    // message, not as a hang or a crash.
    ASSERT_EQ(rec.wait(), 5) << rec.err();
    EXPECT_NE(rec.err().find(" samples lost"), std::string::npos) << rec.err();
}

}  // namespace
}  // namespace tramilo
