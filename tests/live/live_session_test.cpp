// The live session, each state it can be in, each command and each thing
// the link can do to it, and where that leaves it: against a scripted link
// on the test's own clock, and a few rows again end to end against the box
// simulator, over TCP and a pseudo-terminal. Time is the session's own: a
// silence, the wait for a first sample or for an unplugged box to come back
// is a step of the clock given to tick(), not a wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "live/live_session.h"
#include "scripted_link.h"
#include "platform/serial_port_table.h"
#include "support/boxsim_process.h"
#include "support/fake_devices.h"
#include "support/port_folder.h"
#include "support/scratch_dir.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using State = LiveSession::State;
using Notice = LiveSession::Notice;
using Failure = LiveSession::Failure;
using Note = LiveSession::RecordingNote;

enum class Transport { Tcp, Pty };

constexpr int kComPort = 7;

// What the box does, beyond sending a counter: the simulator's options,
// which the scripted box follows too.
struct Box {
    Transport transport = Transport::Tcp;
    std::vector<std::string> options;
};

// The session, its box and its clock. The window's loop is tickUntil(): a
// tick, then whatever passes before the next one.
class Bench {
public:
    virtual ~Bench() = default;

    // The box as it was started, again (plugged back behind the same port),
    // with `more` options this time.
    virtual void start(const std::vector<std::string>& more = {}) = 0;
    // Pulled out: its node goes, its line hangs up.
    virtual void unplug() = 0;
    virtual LiveSession::Clock::time_point now() const = 0;
    // The clock jumps, and nothing comes meanwhile.
    virtual void jump(LiveSession::Clock::duration d) = 0;

    LiveSession::Changes configure() { return session.configure(chosen_); }

    // Ticks as the window does until the condition holds; false after `limit`
    // of the bench's time.
    bool tickUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s)
    {
        const auto end = now() + limit;
        while (!condition()) {
            if (now() > end) return false;
            seen |= session.tick(now());
            betweenTicks();
        }
        return true;
    }
    bool tickUntilState(State s, std::chrono::milliseconds limit = 5s)
    {
        return tickUntil([&] { return session.state() == s; }, limit);
    }
    // Ticks for a while, whatever happens.
    void tickFor(std::chrono::milliseconds d)
    {
        tickUntil([] { return false; }, d);
    }

    bool running() { return connect() && tickUntilState(State::Running); }
    bool connect()
    {
        configure();
        seen |= session.connect(now());
        return session.state() == State::Connecting;
    }

    test::ScratchDir folder;
    std::unique_ptr<LiveSession> owned;
    LiveSession& session;
    LiveSession::Changes seen;  // everything the ticks reported

protected:
    Bench(std::unique_ptr<LiveSession> s, ChosenLink chosen) : owned(std::move(s)), session(*owned), chosen_(chosen) {}
    virtual void betweenTicks() = 0;
    ChosenLink chosen_;
};

// Against the simulator: real frames, real time, plus the jumps.
class SimulatorBench final : public Bench {
public:
    explicit SimulatorBench(Box box) : Bench(std::make_unique<LiveSession>(), {}), box_(std::move(box))
    {
        start();
        LinkSettings endpoints;
        endpoints.serverIp = 0x7F000001u;
        endpoints.serverPort = process_->isTcp() ? process_->port() : 0;
        endpoints.comPort = kComPort;
        chosen_ = {box_.transport == Transport::Tcp ? SourceKind::Tcp : SourceKind::Serial, endpoints};
    }

    void start(const std::vector<std::string>& more = {}) override
    {
        std::vector<std::string> args;
        if (box_.transport == Transport::Tcp)
            args = {"--port", "0"};
        else
            args = {"--pty", "--link", ports_.entry(kComPort)};
        args.insert(args.end(), {"--signal", "counter"});
        args.insert(args.end(), box_.options.begin(), box_.options.end());
        args.insert(args.end(), more.begin(), more.end());
        process_ = std::make_unique<test::BoxsimProcess>(args);
    }
    void unplug() override { process_.reset(); }
    LiveSession::Clock::time_point now() const override { return LiveSession::Clock::now() + skew_; }
    void jump(LiveSession::Clock::duration d) override { skew_ += d; }

private:
    void betweenTicks() override { std::this_thread::sleep_for(3ms); }

    Box box_;
    test::PortFolder ports_;
    std::unique_ptr<test::BoxsimProcess> process_;
    LiveSession::Clock::duration skew_{};
};

// Against a scripted link: between two ticks, 3 ms of the box's frames come
// and the clock moves on by as much. Nothing waits.
class ScriptedBench final : public Bench {
public:
    static constexpr auto kStep = 3ms;

    explicit ScriptedBench(Box box) : ScriptedBench(std::move(box), new test::ScriptedLink, devices()) {}

    void start(const std::vector<std::string>& more = {}) override
    {
        link_.script = {};
        framesPerStep_ = 6;
        follow(box_.options);
        follow(more);
        link_.plugged = true;
        if (box_.transport == Transport::Pty)
            devices_->add(*serialDevicePath(kComPort), test::arduinoUno("75834353930351A0E1E1"));
    }
    void unplug() override
    {
        link_.plugged = false;
        link_.hangUp();
        if (box_.transport == Transport::Pty) devices_->unplug(*serialDevicePath(kComPort));
    }
    LiveSession::Clock::time_point now() const override { return now_; }
    void jump(LiveSession::Clock::duration d) override { now_ += d; }

private:
    static std::shared_ptr<test::FakeDeviceList> devices() { return std::make_shared<test::FakeDeviceList>(); }

    ScriptedBench(Box box, test::ScriptedLink* link, std::shared_ptr<test::FakeDeviceList> devices)
        : Bench(std::make_unique<LiveSession>(std::unique_ptr<BoxLink>(link),
                                              std::make_shared<test::FakeDeviceCatalog>(devices)),
                {}),
          box_(std::move(box)), link_(*link), devices_(std::move(devices))
    {
        start();
        LinkSettings endpoints;
        endpoints.comPort = kComPort;
        chosen_ = {box_.transport == Transport::Tcp ? SourceKind::Tcp : SourceKind::Serial, endpoints};
    }

    // The simulator's options, as far as the script follows them.
    void follow(const std::vector<std::string>& options)
    {
        for (std::size_t k = 0; k + 1 < options.size(); k += 2) {
            const std::string& name = options[k];
            const long value = std::stol(options[k + 1]);
            if (name == "--silent-after") link_.script.sendLimit = value;
            if (name == "--close-after") link_.script.hangUpAfter = value;
            if (name == "--time-scale") link_.script.stampStepUs = static_cast<std::uint32_t>(500 * value);
            if (name == "--period-us") framesPerStep_ = static_cast<int>(6 * 500 / value);
        }
    }
    void betweenTicks() override
    {
        now_ += kStep;
        link_.send(framesPerStep_, now_);
    }

    Box box_;
    test::ScriptedLink& link_;
    std::shared_ptr<test::FakeDeviceList> devices_;
    int framesPerStep_ = 6;
    LiveSession::Clock::time_point now_ = LiveSession::Clock::now();
};

// --- the table ---------------------------------------------------------------------

enum class From { NotConfigured, Configured, Connecting, Running, Paused, Held, Lost, AwaitingReturn };

enum class Event {
    Configure,
    ForgetLink,
    Connect,
    Disconnect,
    ToggleRun,
    Single,
    Reset,
    StartRecording,
    StopRecording,
    FirstSample,    // the box's first frame arrives
    NoFirstSample,  // 5 s without one
    Silence,        // more than a second without a frame
    Close,          // the server hangs up, or the serial box is pulled out
    Replug,         // the serial box comes back
    ReplugSilent,   // it comes back, but sends nothing for 5 s
    ReplugTimeout,  // a minute without it
    UserTakesOver,  // the user acts while the box is away
    NetworkLimit,   // 120 s of box time over TCP
};

struct Row {
    const char* name;
    Box box;
    From from;
    bool recording;  // a recording runs when the event comes
    Event event;
    State to;
    LinkState link;
    bool paused;
    Notice notice = Notice::None;
    Failure failure = Failure::None;
    // Whether a recording is still going after the event; when it ended, why.
    bool recordingAfter = false;
    std::optional<Note> ended = std::nullopt;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Box kTcp{Transport::Tcp, {}};
const Box kPty{Transport::Pty, {}};
const Box kSilentTcp{Transport::Tcp, {"--silent-after", "0"}};
const Box kClosingTcp{Transport::Tcp, {"--close-after", "1000"}};
const Box kUnpluggedPty{Transport::Pty, {"--close-after", "1000"}};
const Box kFastClockTcp{Transport::Tcp, {"--time-scale", "100"}};
const Box kFastClockPty{Transport::Pty, {"--time-scale", "100"}};
// Ten frames in the time of one, their stamps still 500 µs apart: a 4 s sweep in 0.4 s.
const Box kFastTcp{Transport::Tcp, {"--period-us", "50"}};

const Row kRows[] = {
    // Choosing a link.
    {"not configured, a link saved", kTcp, From::NotConfigured, false, Event::Configure, State::Configured,
     LinkState::Configured, true},
    {"configured, the dialog left by Quitter", kTcp, From::Configured, false, Event::ForgetLink,
     State::NotConfigured, LinkState::NotConfigured, true},
    {"not configured, Connecter does nothing", kTcp, From::NotConfigured, false, Event::Connect,
     State::NotConfigured, LinkState::NotConfigured, true},
    {"running, a link saved while connected is refused", kTcp, From::Running, false, Event::Configure,
     State::Running, LinkState::Connected, false},

    // Connecting: the first sample, or 5 s without one.
    {"configured, Connecter opens and waits", kTcp, From::Configured, false, Event::Connect, State::Connecting,
     LinkState::Configured, true},
    {"TCP, first sample", kTcp, From::Connecting, false, Event::FirstSample, State::Running, LinkState::Connected,
     false},
    {"serial, first sample", kPty, From::Connecting, false, Event::FirstSample, State::Running,
     LinkState::Connected, false},
    {"a box that sends nothing for 5 s", kSilentTcp, From::Connecting, false, Event::NoFirstSample,
     State::NotConfigured, LinkState::NotConfigured, true, Notice::None, Failure::NoFirstSample},
    {"connecting, Connecter again closes", kTcp, From::Connecting, false, Event::Disconnect, State::Configured,
     LinkState::Configured, true},

    // Running, pausing, single sweeps, RAZ.
    {"running, Start pauses", kTcp, From::Running, false, Event::ToggleRun, State::Paused, LinkState::Connected,
     true},
    {"paused, Start resumes", kPty, From::Paused, false, Event::ToggleRun, State::Running, LinkState::Connected,
     false},
    {"held after a single sweep, Start resumes", kFastTcp, From::Held, false, Event::ToggleRun,
     State::Running, LinkState::Connected, false},
    {"paused, One runs a sweep", kTcp, From::Paused, false, Event::Single, State::Running, LinkState::Connected,
     false},
    {"running, One does nothing", kTcp, From::Running, false, Event::Single, State::Running, LinkState::Connected,
     false},
    {"running, RAZ goes on running", kTcp, From::Running, false, Event::Reset, State::Running,
     LinkState::Connected, false},
    {"TCP running, Connecter closes", kTcp, From::Running, false, Event::Disconnect, State::Configured,
     LinkState::Configured, true},
    {"serial paused, Connecter closes", kPty, From::Paused, false, Event::Disconnect, State::Configured,
     LinkState::Configured, true},

    // The link's health.
    {"TCP running, a second of silence", kTcp, From::Running, false, Event::Silence, State::Running,
     LinkState::Connected, false, Notice::Silent},
    {"paused, silence is no news", kTcp, From::Paused, false, Event::Silence, State::Paused, LinkState::Connected,
     true},
    {"TCP, the server closes", kClosingTcp, From::Running, false, Event::Close, State::Lost, LinkState::Configured,
     true, Notice::ClosedByServer},
    {"serial, the box is pulled out", kUnpluggedPty, From::Running, false, Event::Close, State::AwaitingReturn,
     LinkState::Configured, true, Notice::Unplugged},
    {"serial paused, the box is pulled out", kUnpluggedPty, From::Paused, false, Event::Close,
     State::AwaitingReturn, LinkState::Configured, true, Notice::Unplugged},
    {"the box comes back running", kPty, From::AwaitingReturn, false, Event::Replug, State::Running,
     LinkState::Connected, false, Notice::Replugged},
    {"the box comes back silent", kPty, From::AwaitingReturn, false, Event::ReplugSilent, State::Configured,
     LinkState::Configured, true},
    {"a minute without the box", kPty, From::AwaitingReturn, false, Event::ReplugTimeout, State::Lost,
     LinkState::Configured, true, Notice::Unplugged},
    {"the user takes over from the awaited box", kPty, From::AwaitingReturn, false, Event::UserTakesOver,
     State::Lost, LinkState::Configured, true, Notice::Unplugged},
    {"lost, Connecter opens again", kPty, From::Lost, false, Event::Connect, State::Connecting,
     LinkState::Configured, true},
    {"TCP, 120 s of box time", kFastClockTcp, From::Running, false, Event::NetworkLimit, State::Configured,
     LinkState::Configured, true, Notice::NetworkTimeLimit},
    {"serial has no time limit", kFastClockPty, From::Running, false, Event::NetworkLimit, State::Running,
     LinkState::Connected, false},

    // The recording goes with the link, and across an unplugged box.
    {"running, a recording starts", kTcp, From::Running, false, Event::StartRecording, State::Running,
     LinkState::Connected, false, Notice::None, Failure::None, true},
    {"configured, no recording without a link", kTcp, From::Configured, false, Event::StartRecording,
     State::Configured, LinkState::Configured, true},
    {"recording, stopped by the user", kTcp, From::Running, true, Event::StopRecording, State::Running,
     LinkState::Connected, false, Notice::None, Failure::None, false, Note::None},
    {"recording, pausing goes on recording", kTcp, From::Running, true, Event::ToggleRun, State::Paused,
     LinkState::Connected, true, Notice::None, Failure::None, true},
    {"recording, Connecter ends it", kTcp, From::Paused, true, Event::Disconnect, State::Configured,
     LinkState::Configured, true, Notice::None, Failure::None, false, Note::None},
    {"recording, the server closes", kClosingTcp, From::Running, true, Event::Close, State::Lost,
     LinkState::Configured, true, Notice::ClosedByServer, Failure::None, false, Note::ClosedByServer},
    {"recording, the box is pulled out: it waits", kUnpluggedPty, From::Running, true, Event::Close,
     State::AwaitingReturn, LinkState::Configured, true, Notice::Unplugged, Failure::None, true},
    {"recording, the box comes back: it goes on", kPty, From::AwaitingReturn, true, Event::Replug,
     State::Running, LinkState::Connected, false, Notice::Replugged, Failure::None, true},
    {"recording, the box comes back silent", kPty, From::AwaitingReturn, true, Event::ReplugSilent,
     State::Configured, LinkState::Configured, true, Notice::None, Failure::None, false, Note::BoxNotBack},
    {"recording, the box does not come back", kPty, From::AwaitingReturn, true, Event::ReplugTimeout, State::Lost,
     LinkState::Configured, true, Notice::Unplugged, Failure::None, false, Note::BoxNotBack},
    {"recording, 120 s of box time", kFastClockTcp, From::Running, true, Event::NetworkLimit, State::Configured,
     LinkState::Configured, true, Notice::NetworkTimeLimit, Failure::None, false, Note::NetworkTimeLimit},
};

// The rows run again against the simulator, end to end: the first sample
// over either link, a server that hangs up, a box pulled out and plugged back
// (with a recording across), and the time limit of a network acquisition.
bool endToEnd(const Row& row)
{
    static const std::string names[] = {
        "TCP, first sample",
        "serial, first sample",
        "TCP, the server closes",
        "serial, the box is pulled out",
        "recording, the box comes back: it goes on",
        "TCP, 120 s of box time",
    };
    return std::find(std::begin(names), std::end(names), row.name) != std::end(names);
}

std::vector<Row> endToEndRows()
{
    std::vector<Row> rows;
    std::copy_if(std::begin(kRows), std::end(kRows), std::back_inserter(rows), endToEnd);
    return rows;
}

class LiveSessionTable : public ::testing::TestWithParam<Row> {};
class LiveSessionEndToEnd : public ::testing::TestWithParam<Row> {};

// Brings the session to the row's starting state through its commands and
// the box, as a user and the box would.
void reach(Bench& b, const Row& row)
{
    LiveSession& s = b.session;
    switch (row.from) {
    case From::NotConfigured:
        break;
    case From::Configured:
        b.configure();
        break;
    case From::Connecting:
        ASSERT_TRUE(b.connect());
        break;
    case From::Running:
        ASSERT_TRUE(b.running());
        break;
    case From::Paused:
        ASSERT_TRUE(b.running());
        s.toggleRun(b.now());
        break;
    case From::Held:
        ASSERT_TRUE(b.running());
        s.toggleRun(b.now());
        s.single(b.now());
        ASSERT_TRUE(b.tickUntilState(State::Held));
        break;
    case From::Lost:
        // Pulled out, the user takes over, and the box is plugged back.
        ASSERT_TRUE(b.running());
        b.unplug();
        ASSERT_TRUE(b.tickUntilState(State::AwaitingReturn));
        s.stopWaitingForReturn();
        ASSERT_EQ(s.state(), State::Lost);
        b.start();
        break;
    case From::AwaitingReturn:
        ASSERT_TRUE(b.running());
        break;
    }
    if (row.recording) {
        ASSERT_EQ(s.startRecording(LiveSession::WallClock::now(), b.folder.path()),
                  LiveSession::RecordingStart::Started);
        // Some frames in the file before the event.
        b.tickFor(100ms);
    }
    if (row.from == From::AwaitingReturn) {
        b.unplug();
        ASSERT_TRUE(b.tickUntilState(State::AwaitingReturn));
    }
    b.seen = {};
}

void act(Bench& b, const Row& row)
{
    LiveSession& s = b.session;
    switch (row.event) {
    case Event::Configure:
        b.seen |= b.configure();
        break;
    case Event::ForgetLink:
        b.seen |= s.forgetLink();
        break;
    case Event::Connect:
        b.seen |= s.connect(b.now());
        break;
    case Event::Disconnect:
        b.seen |= s.disconnect(b.now());
        break;
    case Event::ToggleRun:
        b.seen |= s.toggleRun(b.now());
        break;
    case Event::Single:
        b.seen |= s.single(b.now());
        break;
    case Event::Reset:
        b.seen |= s.reset(b.now());
        b.tickFor(100ms);
        break;
    case Event::StartRecording:
        s.startRecording(LiveSession::WallClock::now(), b.folder.path());
        break;
    case Event::StopRecording:
        b.seen |= s.stopRecording();
        break;
    case Event::FirstSample:
        b.tickUntil([&] { return s.state() != State::Connecting; });
        break;
    case Event::NoFirstSample:
        b.tickFor(100ms);
        ASSERT_EQ(s.state(), State::Connecting);
        b.jump(LiveSession::kFirstSampleWait);
        b.seen |= s.tick(b.now());
        break;
    case Event::Silence:
        b.jump(1500ms);
        b.seen |= s.tick(b.now());
        break;
    case Event::Close:
        b.tickUntil([&] { return !s.connected(); });
        break;
    case Event::Replug:
        b.start();
        b.tickUntil([&] { return s.connected(); }, 10s);
        break;
    case Event::ReplugSilent:
        b.start({"--silent-after", "0"});
        ASSERT_TRUE(b.tickUntilState(State::Reconnecting, 10s));
        b.tickFor(100ms);
        b.jump(LiveSession::kFirstSampleWait);
        b.seen |= s.tick(b.now());
        break;
    case Event::ReplugTimeout:
        b.jump(LiveSession::kReplugWait);
        b.seen |= s.tick(b.now());
        break;
    case Event::UserTakesOver:
        b.seen |= s.stopWaitingForReturn();
        b.start();
        b.tickFor(1000ms);
        break;
    case Event::NetworkLimit:
        // 121 s of the box's clock: 1.2 s of real time.
        b.tickUntil([&] { return !s.connected() || (s.history().pointCount() > 0 && s.newest().lastT > 121.0); }, 4s);
        break;
    }
}

void checkRow(Bench& b, const Row& row)
{
    ASSERT_NO_FATAL_FAILURE(reach(b, row));
    ASSERT_NO_FATAL_FAILURE(act(b, row));

    const LiveSession& s = b.session;
    EXPECT_EQ(s.state(), row.to);
    EXPECT_EQ(s.link().state, row.link);
    EXPECT_EQ(s.link().paused, row.paused);
    EXPECT_EQ(s.notice(), row.notice);
    EXPECT_EQ(b.seen.failure, row.failure);
    // A reader runs exactly while the session is connected or connecting.
    const bool open = row.to == State::Connecting || row.link == LinkState::Connected;
    EXPECT_EQ(s.boxLink().isOpen(), open);
    EXPECT_EQ(s.recording(), row.recordingAfter);
    ASSERT_EQ(b.seen.recordingEnded.has_value(), row.ended.has_value());
    if (row.ended) {
        EXPECT_EQ(b.seen.recordingEnded->why, *row.ended);
        EXPECT_FALSE(b.seen.recordingEnded->discarded);
        EXPECT_GT(b.seen.recordingEnded->figures.frames, 0u);
        EXPECT_TRUE(std::filesystem::exists(b.seen.recordingEnded->path));
    }
}

TEST_P(LiveSessionTable, NextStateAndEffects)
{
    ScriptedBench b(GetParam().box);
    checkRow(b, GetParam());
}

TEST_P(LiveSessionEndToEnd, NextStateAndEffects)
{
    SimulatorBench b(GetParam().box);
    checkRow(b, GetParam());
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name;
    for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(LiveSession, LiveSessionTable, ::testing::ValuesIn(kRows), rowName);
INSTANTIATE_TEST_SUITE_P(LiveSession, LiveSessionEndToEnd, ::testing::ValuesIn(endToEndRows()), rowName);

// Before any link is chosen: nothing configured, nothing open, paused.
TEST(LiveSessionTest, ANewSessionHasNoLinkAndIsPaused)
{
    ScriptedBench b(kPty);
    EXPECT_EQ(b.session.state(), State::NotConfigured);
    EXPECT_EQ(b.session.link().state, LinkState::NotConfigured);
    EXPECT_EQ(b.session.link().kind, SourceKind::Serial);
    EXPECT_TRUE(b.session.link().paused);
    EXPECT_FALSE(b.session.boxLink().isOpen());
    EXPECT_FALSE(b.session.needsFastTick());
}

// --- what the table's states do not show ----------------------------------------------

// The first point is the sample whose stamp became the origin; RAZ takes the
// next one as t = 0 without stopping the loop, and draws nothing before it.
TEST(LiveSessionTest, FirstSampleAndRazPutTimeZeroOnTheNextSample)
{
    SimulatorBench b(kTcp);
    ASSERT_TRUE(b.running());
    EXPECT_TRUE(b.seen.connected);
    const DisplayHistory& h = b.session.history();
    ASSERT_TRUE(b.tickUntil([&] { return h.pointCount() >= 2; }));
    EXPECT_EQ(h.time(0), 0.0);
    ASSERT_TRUE(b.tickUntil([&] { return b.session.newest().lastT >= 0.5; }));

    const double origin = b.session.timeOrigin();
    const int before = h.pointCount();
    b.session.reset(b.now());
    ASSERT_TRUE(b.tickUntil([&] { return h.pointCount() > before; }));
    EXPECT_GT(b.session.timeOrigin(), origin + 0.4);
    const int newest = (h.next() + h.capacity() - 1) % h.capacity();
    EXPECT_LT(h.time(newest), 0.2);
    EXPECT_EQ(b.session.state(), State::Running);
}

// A RAZ that finds no sample for as long as a connection may wait fails as
// a connection does.
TEST(LiveSessionTest, RazOnASilentBoxFailsAfterTheFirstSampleWait)
{
    SimulatorBench b({Transport::Tcp, {"--silent-after", "200"}});
    ASSERT_TRUE(b.running());
    ASSERT_TRUE(b.tickUntil([&] { return b.session.history().pointCount() >= 1; }));
    b.tickFor(300ms);  // the 200 frames are gone; nothing more comes
    b.session.reset(b.now());
    b.seen = {};
    b.tickFor(50ms);
    EXPECT_EQ(b.session.state(), State::Running);
    b.jump(LiveSession::kFirstSampleWait);
    b.seen |= b.session.tick(b.now());
    EXPECT_EQ(b.seen.failure, Failure::NoFirstSample);
    EXPECT_EQ(b.session.state(), State::NotConfigured);
}

// "One" from a pause: points from t = 0 to the first at or past 4 s, then a
// hold that throws away whatever the ring still yields.
TEST(LiveSessionTest, SingleSweepRunsFourSecondsThenHolds)
{
    SimulatorBench b(kFastTcp);
    b.session.settings.display.resolution = 20;
    ASSERT_TRUE(b.running());
    b.session.toggleRun(b.now());
    b.session.single(b.now());
    ASSERT_TRUE(b.tickUntilState(State::Held));
    EXPECT_TRUE(b.seen.showNow);
    const DisplayHistory& h = b.session.history();
    const int count = h.pointCount();
    const double last = b.session.newest().lastT;
    EXPECT_GE(last, 4.0);
    EXPECT_LT(last, 4.0 + 0.0105);
    b.tickFor(200ms);
    EXPECT_EQ(h.pointCount(), count);
    EXPECT_EQ(b.session.newest().lastT, last);
    EXPECT_LE(b.session.bufferFill(), 0);
}

// A box that comes back restarts its clock: the session starts a fresh
// connection on it, and the recording goes on from where it was, the time
// away a gap of lost frames.
TEST(LiveSessionTest, ReplugResumesTheRecordingAfterAGap)
{
    SimulatorBench b(kPty);
    ASSERT_TRUE(b.running());
    ASSERT_EQ(b.session.startRecording(LiveSession::WallClock::now(), b.folder.path()),
              LiveSession::RecordingStart::Started);
    b.tickFor(300ms);
    b.unplug();
    ASSERT_TRUE(b.tickUntilState(State::AwaitingReturn));
    EXPECT_EQ(b.session.recordingNote(), Note::AwaitingBox);
    b.jump(3s);  // away for three seconds more than it took
    b.start();
    ASSERT_TRUE(b.tickUntil([&] { return b.session.connected(); }, 10s));
    EXPECT_EQ(b.session.recordingNote(), Note::Resumed);
    EXPECT_GE(b.session.recordingAwaySeconds(), 3);
    b.tickFor(300ms);
    const LiveSession::Changes ended = b.session.stopRecording();
    ASSERT_TRUE(ended.recordingEnded);
    EXPECT_EQ(ended.recordingEnded->why, Note::Resumed);
    EXPECT_GE(ended.recordingEnded->figures.lost, 6000u);  // 3 s of 500 µs periods at least
    // The news of the return holds for a while, then gives way. (The jump of
    // the clock also reads as a silence, which is another notice.)
    EXPECT_EQ(b.session.notice(), Notice::Replugged);
    b.jump(LiveSession::kRepluggedNotice);
    b.tickFor(300ms);
    EXPECT_NE(b.session.notice(), Notice::Replugged);
}

// The processing window's record: the last 4 s of the ring from t = 0, in
// time order, converted with the channels' settings.
TEST(LiveSessionTest, SnapshotIsTheRingConvertedOnTheLiveScale)
{
    SimulatorBench b(kTcp);
    EXPECT_EQ(b.session.snapshot().size(), static_cast<std::size_t>(kCaptureSamples));
    b.session.settings.channel1.gain = 2.0;
    ASSERT_TRUE(b.running());
    b.tickFor(500ms);
    b.session.toggleRun(b.now());
    const Record r = b.session.snapshot();
    ASSERT_EQ(r.size(), static_cast<std::size_t>(kCaptureSamples));
    EXPECT_TRUE(std::is_sorted(r.time().begin(), r.time().end()));
    EXPECT_GT(r.time().back(), 0.3);
    EXPECT_LT(r.time().back(), 5.0);
    EXPECT_EQ(r.channel1().gain, 2.0);
}

// Turning the trigger on takes a place among the link's subscribers; off, the
// place is given back and the sweeps stop.
TEST(LiveSessionTest, TriggerSubscribesWhileOnAndSweepsWhileRunning)
{
    SimulatorBench b(kFastTcp);
    TriggerSettings trigger;
    trigger.mode = TriggerMode::Auto;
    ASSERT_TRUE(b.session.setTrigger(trigger));
    ASSERT_TRUE(b.running());
    EXPECT_TRUE(b.session.sweeps().armed());
    ASSERT_TRUE(b.tickUntil([&] { return b.session.sweeps().shownComplete(); }));
    EXPECT_TRUE(b.seen.sweeps);
    b.session.toggleRun(b.now());
    EXPECT_FALSE(b.session.sweeps().armed());
    ASSERT_TRUE(b.session.shownSweep());
    trigger.mode = TriggerMode::None;
    ASSERT_TRUE(b.session.setTrigger(trigger));
    EXPECT_FALSE(b.session.shownSweep());
}

}  // namespace
}  // namespace tramilo
