/*
 * Drives the real main window against a simulated box, phase after phase, clicking at random and
 * checking that what is drawn are frames the box sent. Each phase starts a simulator, configures
 * and connects, goes through a storm of random actions, then leaves a steady stretch so that the
 * ring can fill for a final look. A heartbeat timer in the window's thread measures stalls, and a
 * second thread aborts the process when the beats stop. Faults gather in one Report and do not end
 * the run.
 */
#include "soak_run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <qcustomplot.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "acquisition/sample_ring.h"
#include "ui/link/choice_config.h"
#include "protocol/counter_pattern.h"
#include "ui/link/network_link_dialog.h"
#include "ui/link/serial_link_dialog.h"
#include "ui/processing/processing_window.h"
#include "support/boxsim_process.h"
#include "support/port_folder.h"
#include "support/window_driver.h"

namespace tramilo::soak {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kLoopback = 0x7F000001u;
constexpr int kComPort = 7;
// Frames that fill the ring anew: all of it, and the few a resume may count
// before the ring takes them.
constexpr std::uint64_t kRingFrames = SampleRing::kSlots + 100;
// A watchdog ends the run when the window has been stuck this long: a hang is
// a failure with a message, not a test killed by its time-out.
constexpr milliseconds kHangAbort{30000};

// Lines look like "VmRSS:   12345 kB": strtol skips the blanks and stops at the unit, giving
// 12345. The colon in the prefix keeps a key from matching a longer one. Returns -1 when the key
// is not found.
long statusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Linux keeps one entry per thread in this folder. The error_code forms are used so that a failed
// read ends the count instead of throwing.
int threadCount()
{
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// Runs `handler` on the next modal window of type T, letting other modal
// windows that are still closing go by. Gives up after `limit`.
template <class T>
void whenModalOfType(std::function<void(T*)> handler, milliseconds limit = milliseconds(15000))
{
    auto* poll = new QTimer;
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, handler, waited, limit] {
        T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal && waited->elapsed() < limit.count()) return;
        // Stopped before the handler runs, because the handler may run an event loop itself and
        // the timer would then call it a second time.
        poll->stop();
        // Not deleted at once: the timer's connection owns the lambda that is still running.
        poll->deleteLater();
        if (modal) handler(modal);
    });
    poll->start();
}

// A person's pause between actions, the windows running meanwhile: the run's
// pace, not a wait for anything (what must have happened is waited for on its condition).
void pump(milliseconds ms) { QTest::qWait(static_cast<int>(ms.count())); }

class Run {
public:
    Run(const Options& options, Report& report) : options_(options), report_(report), rng_(options.seed)
    {
        heartbeat_.setInterval(20);
        QObject::connect(&heartbeat_, &QTimer::timeout, [this] { beat(); });
        lastBeat_ = Clock::now();
        // Set before the watchdog starts. Left at 0, it would look like a window stuck since the
        // clock's epoch and could abort the run.
        lastBeatNs_ = lastBeat_.time_since_epoch().count();
        heartbeat_.start();
        // Started last, once everything it reads has its value.
        watchdog_ = std::thread([this] { watch(); });
    }

    ~Run()
    {
        {
            // Changed under the lock so that the watchdog cannot miss it between testing the flag
            // and going to sleep.
            std::lock_guard lock(watchMutex_);
            watchEnd_ = true;
        }
        watchWake_.notify_all();
        watchdog_.join();
    }

    // Each phase runs at least once, even when total is zero; after that the list is gone through
    // again from its start until the time is up. A phase that has begun is always finished, so the
    // run can last longer than total.
    void go(const std::vector<Phase>& phases, milliseconds total)
    {
        const auto start = Clock::now();
        test::WorkingFolder folder;
        test::MainWindow window;
        w_ = &window;
        // Taken once the window exists, so that threads started along with it, and the watchdog,
        // are not counted as left behind.
        const int threadsBefore = threadCount();
        std::size_t done = 0;
        while (done < phases.size() || Clock::now() - start < total) {
            const Phase& phase = phases[done % phases.size()];
            runPhase(phase, start);
            ++done;
        }
        // Every reader has gone: the process is back to the threads it had before the first connection
        // (given a while, for a thread that is ending as the run does).
        static_cast<void>(QTest::qWaitFor([&] { return threadCount() <= threadsBefore; }, 2000));
        const int threadsAfter = threadCount();
        if (threadsAfter > threadsBefore)
            fail("end", "threads left behind: " + std::to_string(threadsAfter) + " after the run, " +
                            std::to_string(threadsBefore) + " before");
        w_ = nullptr;
    }

private:
    // --- timing -----------------------------------------------------------

    void beat()
    {
        const auto now = Clock::now();
        const auto gap = std::chrono::duration_cast<milliseconds>(now - lastBeat_);
        if (linkTestSinceBeat_) {
            report_.longestLinkTest = std::max(report_.longestLinkTest, gap);
            if (gap > kLinkTestBound) fail(phaseName_, "a link test held the window " + std::to_string(gap.count()) + " ms");
        } else {
            if (gap > report_.longestStall) {
                report_.longestStall = gap;
                report_.longestStallAction = actionsSinceBeat_;
            }
            if (gap > kAnswerBound)
                fail(phaseName_, "the window did not answer for " + std::to_string(gap.count()) + " ms during " +
                                     actionsSinceBeat_);
        }
        lastBeat_ = now;
        lastBeatNs_.store(now.time_since_epoch().count());
        // Starts a new interval. A link test or action still in progress carries over, so that a
        // stall found at the next beat is put down to it.
        linkTestSinceBeat_ = inLinkTest_;
        actionsSinceBeat_ = currentAction_;
        // Called from the heartbeat, so a stalled window delays it, and the time spent in it
        // counts towards the next gap.
        if (options_.everySecond && now - lastSecond_ >= std::chrono::seconds(1)) {
            lastSecond_ = now;
            options_.everySecond(std::chrono::duration_cast<std::chrono::seconds>(now - runStart_));
        }
    }

    void watch()
    {
        std::unique_lock lock(watchMutex_);
        while (!watchEnd_) {
            // The wait needs no condition of its own: waking early only means looking early. The
            // mutex is released meanwhile, which lets the destructor set the flag.
            watchWake_.wait_for(lock, milliseconds(500));
            const auto last = Clock::time_point(Clock::duration(lastBeatNs_.load()));
            if (Clock::now() - last > kHangAbort) {
                std::fprintf(stderr, "soak: the window has not answered for %lld s during \"%s\"; giving up\n",
                             static_cast<long long>(kHangAbort.count() / 1000), watchedAction_.load());
                std::fflush(stderr);
                // Abort rather than a normal exit, since the stuck thread could neither return nor
                // clean up.
                std::abort();
            }
        }
    }

    // The name must be a string literal: the watchdog keeps the bare pointer and may read it much
    // later from its own thread.
    void action(const char* name)
    {
        ++report_.actions;
        currentAction_ = name;
        watchedAction_.store(name);
        // Several actions can fall between two beats; a stall then names them all, as in "RAZ,
        // resolution".
        actionsSinceBeat_ += actionsSinceBeat_.empty() ? name : std::string(", ") + name;
    }

    // --- reporting ----------------------------------------------------------

    // A fault seen again at every later look is reported once.
    void fail(const std::string& where, const std::string& what)
    {
        // The text is also the key for spotting repeats, so a fault with changing numbers in it is
        // listed once for each number.
        const std::string text = where + ": " + what;
        if (std::find(report_.failures.begin(), report_.failures.end(), text) != report_.failures.end()) return;
        report_.failures.push_back(text);
        if (options_.log) options_.log("FAIL " + text);
    }

    void note(const std::string& text)
    {
        if (options_.log) options_.log(text);
    }

    // --- controls -----------------------------------------------------------

    CTramiloDlg& dlg() { return *w_->dlg; }
    // The readers behind the window's link.
    const AcquisitionLink& readers() { return dynamic_cast<const AcquisitionLink&>(dlg().session().boxLink()); }

    // A missing button counts as a fault of the run, which then goes on with the next action.
    void click(const QString& name)
    {
        QAbstractButton* b = w_->button(name);
        if (!b) {
            fail(phaseName_, "no button named " + name.toStdString());
            return;
        }
        QTest::mouseClick(b, Qt::LeftButton);
    }

    void clickResolution(bool coarser)
    {
        auto* b = test::control<QToolButton>(dlg(), coarser ? "Résolution d'affichage +" : "Résolution d'affichage -");
        if (b) QTest::mouseClick(b, Qt::LeftButton);
        else fail(phaseName_, "no resolution button");
    }

    bool connected() { return dlg().link.state == LinkState::Connected; }

    // --- checks -------------------------------------------------------------

    static bool isReading(double v) { return v >= 0.0 && v <= 65535.0 && v == std::floor(v); }

    // Every point of the live chart is a frame the box sent: integral readings
    // whose channel 2 is channel 1 flipped, the same times on both traces.
    void checkLive()
    {
        QCustomPlot* chart = dlg().chart();
        // With fewer than two traces there is nothing to compare, and the look is not counted.
        if (chart->graphCount() < 2) return;
        const auto d1 = chart->graph(0)->data();
        const auto d2 = chart->graph(1)->data();
        ++report_.liveChecks;
        if (d1->size() != d2->size()) {
            fail(phaseName_, "live traces of different lengths: " + std::to_string(d1->size()) + " and " +
                                 std::to_string(d2->size()));
            return;
        }
        auto a = d1->constBegin();
        auto b = d2->constBegin();
        for (int i = 0; a != d1->constEnd(); ++a, ++b, ++i) {
            // The order matters: isReading first makes sure that the values are whole and within 0
            // to 65535, so the casts to 16 bits lose nothing. NaN fails its comparisons and is
            // caught there as well.
            if (a->key != b->key || !isReading(a->value) || !isReading(b->value) ||
                !counter_pattern::matches(static_cast<std::uint16_t>(a->value), static_cast<std::uint16_t>(b->value))) {
                std::ostringstream s;
                s << "live point " << i << " is not a frame of the box: t=" << a->key << "/" << b->key << " values "
                  << a->value << ", " << b->value;
                fail(phaseName_, s.str());
                return;
            }
        }
        report_.livePointsChecked += d1->size();
        // Counts the looks in which sweeps were really on show, so that a report can tell whether
        // the trigger was put to the test.
        if (dlg().trigger().mode != TriggerMode::None && dlg().sweeps().shownCount() > 0) ++report_.sweepChecks;
    }

    // The processing window shows the ring at 500 µs: never-written slots
    // first, then frames of the box; with `lossless`, 8000 consecutive frames.
    void checkSnapshot(CDialogData& data, bool lossless)
    {
        ++report_.snapshotChecks;
        // Step 1 draws every sample; at a coarser step the points could not be checked as
        // consecutive frames.
        if (data.viewStep() != 1) {
            fail(phaseName_, "processing window opened at step " + std::to_string(data.viewStep()));
            return;
        }
        const auto d1 = data.mainSeries(1)->data();
        const auto d2 = data.mainSeries(2)->data();
        if (d1->size() != 8000 || d2->size() != 8000 || data.record().size() != 8000) {
            fail(phaseName_, "processing window holds " + std::to_string(d1->size()) + "/" +
                                 std::to_string(d2->size()) + " points");
            return;
        }
        // Pairs of zeros are taken for empty slots only up to the first other pair. From there on,
        // a pair of zeros is checked like any frame.
        bool inPrefix = true;
        int unwritten = 0;
        std::uint16_t previous = 0;
        for (int i = 0; i < 8000; ++i) {
            const double v1 = d1->at(i)->value;
            const double v2 = d2->at(i)->value;
            if (inPrefix && v1 == 0.0 && v2 == 0.0) {
                ++unwritten;
                continue;
            }
            // The first written frame has no earlier one to follow, so the sequence check starts
            // with the second.
            const bool first = inPrefix;
            inPrefix = false;
            if (!isReading(v1) || !isReading(v2) ||
                !counter_pattern::matches(static_cast<std::uint16_t>(v1), static_cast<std::uint16_t>(v2))) {
                std::ostringstream s;
                s << "processing point " << i << " is not a frame of the box: values " << v1 << ", " << v2;
                fail(phaseName_, s.str());
                return;
            }
            const auto raw1 = static_cast<std::uint16_t>(v1);
            if (lossless && !first && !counter_pattern::follows(previous, raw1)) {
                std::ostringstream s;
                s << "frames lost before processing point " << i << ": " << previous << " then " << raw1;
                fail(phaseName_, s.str());
                return;
            }
            previous = raw1;
        }
        if (lossless) {
            ++report_.losslessSnapshots;
            // Leading zeros are normal after a short acquisition, but here the ring had time to
            // fill, so even one empty slot is a fault.
            if (unwritten > 0) fail(phaseName_, std::to_string(unwritten) + " empty slots in a filled ring");
        }
    }

    void saveCurrent(bool lossless)
    {
        action("Save Current");
        bool inspected = false;
        // Set up before the click below. The flag is tested right after that click, which counts
        // on the click not returning until the window has closed.
        whenModalOfType<CDialogData>([&](CDialogData* data) {
            inspected = true;
            checkSnapshot(*data, lossless);
            // Look around a little before leaving, as a person would.
            if (auto* resolution = test::control<QComboBox>(*data, "Résolution")) {
                resolution->setCurrentIndex(static_cast<int>(rng_() % 7));
                pump(milliseconds(20));
            }
            if (auto* quit = test::control<QAbstractButton>(*data, "Quitter")) QTest::mouseClick(quit, Qt::LeftButton);
            else data->reject();
        });
        click("Save Current");
        if (!inspected) fail(phaseName_, "\"Save Current\" showed no processing window");
    }

    // The trigger's lists and level set at random, as a person trying them
    // would: the chart then shows sweeps, which must still be frames of the box.
    void changeTrigger()
    {
        action("trigger");
        const auto choose = [this](const QString& name) {
            if (auto* list = test::control<QComboBox>(dlg(), name)) list->setCurrentIndex(pick(list->count()));
        };
        choose("Mode de déclenchement");
        choose("Source du déclenchement");
        choose("Front");
        choose("Position du déclenchement");
        if (auto* level = test::control<QLineEdit>(dlg(), "Niveau de déclenchement")) {
            level->setFocus();
            level->selectAll();
            // The old level is selected and deleted first, so the typed digits replace it instead
            // of being added to it. Values go from 0 to 65535, the range of a reading.
            QTest::keyClick(level, Qt::Key_Backspace);
            QTest::keyClicks(level, QString::number(pick(65536)));
            QTest::keyClick(level, Qt::Key_Return);
        }
    }

    void checkReadersEnded(const char* when)
    {
        if (readers().serialReader().running() || readers().networkReader().running())
            fail(phaseName_, std::string("a reader thread still runs ") + when);
    }

    // --- link ---------------------------------------------------------------

    void configureDirectly(const Phase& phase, const test::BoxsimProcess& box)
    {
        action("configure from settings");
        CTramiloDlg& d = dlg();
        // Starts from the window's current settings and replaces only the endpoint, so other
        // values such as the baud rate stay as they are.
        ChosenLink chosen{SourceKind::Tcp, d.settings.link};
        if (phase.transport == Transport::Tcp) {
            chosen.endpoints.serverIp = kLoopback;
            // The simulator is started with port 0, so the port it really got must be asked for.
            chosen.endpoints.serverPort = box.port();
        } else {
            chosen.kind = SourceKind::Serial;
            chosen.endpoints.comPort = kComPort;
        }
        d.useLink(chosen);
    }

    // "Configurer", the source, the endpoint, "Test", "Sauver & Quitter".
    void configureThroughDialogs(const Phase& phase, const test::BoxsimProcess& box)
    {
        action("Configurer");
        ++report_.dialogConfigurations;
        bool saved = false;
        std::string log;
        auto finish = [&](QDialog* dialog) {
            auto* test = test::control<QAbstractButton>(*dialog, "Test");
            QTest::mouseClick(test, Qt::LeftButton);
            // The test runs in the background; "Annuler" is offered until it ends.
            auto* cancel = test::control<QAbstractButton>(*dialog, "Annuler");
            // The end of the test is told by "Annuler" being disabled. A test that never ends is
            // given up after 20 s, and "Sauver & Quitter" then decides whether it passed.
            static_cast<void>(QTest::qWaitFor([cancel] { return cancel && !cancel->isEnabled(); }, 20000));
            auto* save = test::control<QAbstractButton>(*dialog, "Sauver & Quitter");
            if (save && save->isEnabled()) {
                saved = true;
                QTest::mouseClick(save, Qt::LeftButton);
            } else {
                if (auto* journal = test::control<QPlainTextEdit>(*dialog, "Journal du test"))
                    log = journal->toPlainText().toStdString();
                QTest::mouseClick(test::control<QAbstractButton>(*dialog, "Quitter"), Qt::LeftButton);
            }
        };
        const bool tcp = phase.transport == Transport::Tcp;
        // The handlers are nested like the windows: the wait for the link dialog is set up inside
        // the choice dialog, just before the click that opens it.
        whenModalOfType<ChoiceConfig>([&, tcp](ChoiceConfig* choice) {
            if (tcp) {
                whenModalOfType<NetworkLink>([&](NetworkLink* dialog) {
                    test::control<QLineEdit>(*dialog, "Adresse IP")->setText("127.0.0.1");
                    test::control<QLineEdit>(*dialog, "Port")->setText(QString::number(box.port()));
                    finish(dialog);
                });
            } else {
                whenModalOfType<SerialLink>([&](SerialLink* dialog) {
                    auto* ports = test::control<QComboBox>(*dialog, "Port");
                    const int entry = ports ? ports->findData(kComPort) : -1;
                    if (entry < 0) {
                        log = "COM" + std::to_string(kComPort) + " is not listed";
                        QTest::mouseClick(test::control<QAbstractButton>(*dialog, "Quitter"), Qt::LeftButton);
                        return;
                    }
                    ports->setCurrentIndex(entry);
                    finish(dialog);
                });
            }
            QTest::mouseClick(
                test::control<QAbstractButton>(*choice, tcp ? "Liaison TCP/IP réseau" : "Liaison série locale"),
                Qt::LeftButton);
        });
        // Both flags are set: the first covers beats that come during the test, the second the gap
        // already under way. After the click only the first is cleared, so the last gap is still
        // judged by the link test's bound.
        inLinkTest_ = linkTestSinceBeat_ = true;
        click("Configurer");
        inLinkTest_ = false;
        if (!saved) {
            fail(phaseName_, "the link test failed against the box: " + log);
            // The phase goes on without the dialogs, so that one failed link test does not hide
            // what the rest would find.
            configureDirectly(phase, box);
        }
    }

    void connect()
    {
        action("Connecter (connect)");
        click("Connecter");
        // The box's first sample is awaited with the window answering.
        static_cast<void>(QTest::qWaitFor([this] { return dlg().session().state() != LiveSession::State::Connecting; },
                                          CTramiloDlg::kFirstSampleWaitMs + 2000));
        if (connected()) ++report_.connects;
        else ++report_.failedConnects;
    }

    void disconnect()
    {
        action("Connecter (disconnect)");
        // The same button connects and disconnects, so callers check connected() first.
        click("Connecter");
        ++report_.disconnects;
        if (connected()) fail(phaseName_, "still connected after \"Connecter\"");
        checkReadersEnded("after a disconnect");
    }

    // Back to a running acquisition whatever the storm left behind.
    void ensureRunning(const Phase& phase, const test::BoxsimProcess& box)
    {
        if (!connected()) {
            if (dlg().link.state != LinkState::Configured) configureDirectly(phase, box);
            connect();
        }
        if (connected() && !dlg().link.paused) {
            // A single sweep armed during the storm would end the acquisition: a pause cancels it.
            action("Start (pause)");
            click("Start");
        }
        if (connected() && dlg().link.paused) {
            action("Start (resume)");
            click("Start");
        }
    }

    // --- the phase ----------------------------------------------------------

    std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

    // The time is checked only between actions, so the last one may run past the limit. Out of 13
    // draws, 4 wait, 2 press Start repeatedly, 2 change the resolution, and the five other actions
    // have one each.
    void storm(const Phase& phase, const test::BoxsimProcess& box, Clock::time_point until)
    {
        while (Clock::now() < until) {
            switch (pick(13)) {
            case 0:
            case 1:
            case 2:
            case 3:
                action("wait");
                pump(milliseconds(30 + pick(300)));
                checkLive();
                break;
            case 4:
            case 5: {
                action("Start storm");
                // From 2 to 13 clicks, up to 24 ms apart. An odd number leaves the acquisition in
                // the opposite state, which the later steps must cope with.
                const std::uint32_t n = 2 + pick(12);
                for (std::uint32_t k = 0; k < n; ++k) {
                    click("Start");
                    pump(milliseconds(pick(25)));
                }
                break;
            }
            case 6:
                action("One");
                // Pauses a running acquisition first, so that "One" is pressed from the stopped
                // state.
                if (connected() && !dlg().link.paused) click("Start");
                click("One");
                break;
            case 7:
                action("RAZ");
                click("RAZ");
                break;
            case 8:
            case 9: {
                action("resolution");
                const bool coarser = pick(2) == 0;
                for (std::uint32_t k = 1 + pick(3); k > 0; --k) clickResolution(coarser);
                break;
            }
            case 10:
                saveCurrent(false);
                break;
            case 11:
                if (connected()) disconnect();
                if (dlg().link.state != LinkState::Configured) configureDirectly(phase, box);
                connect();
                break;
            case 12:
                changeTrigger();
                break;
            }
            pump(milliseconds(5));
            checkLive();
        }
    }

    // The order is fixed: the box starts before the window is configured, since the link test
    // needs it to answer, and it is stopped after the disconnect, so that its end is not seen as a
    // lost link.
    void runPhase(const Phase& phase, Clock::time_point runStart)
    {
        phaseName_ = phase.name;
        runStart_ = runStart;
        const auto phaseStart = Clock::now();
        note("phase " + phase.name);
        const std::size_t failuresBefore = report_.failures.size();
        const std::size_t messagesBefore = w_->messages.size();

        // Declared before the box, so the folder outlives the simulator that keeps its entry
        // there.
        std::unique_ptr<test::PortFolder> ports;
        std::vector<std::string> args;
        if (phase.transport == Transport::Tcp) {
            args = {"--port", "0"};
        } else {
            ports = std::make_unique<test::PortFolder>();
            // The simulator makes and removes the entry, so an unplugged box takes its port away.
            args = {"--pty", "--link", ports->entry(kComPort)};
        }
        // The box's seed is drawn from the run's generator, so it follows from the seed in the
        // options.
        args.insert(args.end(), {"--signal", "counter", "--seed", std::to_string(rng_() % 100000)});
        args.insert(args.end(), phase.boxArgs.begin(), phase.boxArgs.end());
        test::BoxsimProcess box(args);

        // Switching source goes through the window as a person does it.
        if (phase.dialogTestPasses) configureThroughDialogs(phase, box);
        else configureDirectly(phase, box);
        connect();

        // The ring must fill again after the last interruption for the final
        // look; a box that misbehaves needs only a short quiet spell.
        const auto fill = phase.lossless
                              ? milliseconds(static_cast<long>(8000.0 * phase.periodUs * 1.15 / 1000.0) + 400)
                              : milliseconds(1500);
        // A short phaseLength is stretched, so that the storm always has at least 1.5 s, counted
        // from the start of the phase.
        const auto phaseEnd = phaseStart + std::max(options_.phaseLength, fill + milliseconds(1500));
        storm(phase, box, phaseEnd - fill);

        // A steady stretch: nothing interrupts the acquisition, the resolution moves.
        ensureRunning(phase, box);
        const bool running = connected() && !dlg().link.paused;
        // Counted from now and not from the planned end, since the storm and the reconnection may
        // have run late.
        const auto steadyUntil = Clock::now() + fill;
        // The box waits for a reader that falls behind, so on a busy machine
        // the ring fills later than the time says: a well-behaved box's
        // stretch lasts until the reader has taken a ringful since the resume.
        const std::uint64_t decodedAtResume = running ? readers().stats().framesDecoded() : 0;
        // True at once when there is nothing to wait for: a misbehaving box, an acquisition that
        // did not start, or a lost connection. A pause does not count as filled.
        const auto ringFilled = [&] {
            return !phase.lossless || !running || !connected() ||
                   readers().stats().framesDecoded() - decodedAtResume >= kRingFrames;
        };
        // Keeps a stretch that never fills from going on for ever: at most four times fill in all,
        // so 20 s for a fill of 5 s, plus the action in progress.
        const auto fillLimit = steadyUntil + 3 * fill;
        while (Clock::now() < steadyUntil || (!ringFilled() && Clock::now() < fillLimit)) {
            action("wait (steady)");
            pump(milliseconds(100 + pick(200)));
            checkLive();
            if (pick(3) == 0) {
                action("resolution (steady)");
                clickResolution(pick(2) == 0);
            }
        }
        const bool stillRunning = connected() && !dlg().link.paused;
        if (phase.lossless && !(running && stillRunning))
            fail(phase.name, "the acquisition did not keep running against a well-behaved box");
        // Consecutive frames are demanded only if the acquisition was running at both ends of the
        // stretch; otherwise the frames are still checked one by one.
        saveCurrent(phase.lossless && running && stillRunning);
        pump(milliseconds(50));
        checkLive();

        if (connected()) disconnect();
        checkReadersEnded("at the end of the phase");
        box.stop();

        report_.messages += static_cast<long>(w_->messages.size() - messagesBefore);
        std::ostringstream s;
        s << "  " << std::chrono::duration_cast<milliseconds>(Clock::now() - phaseStart).count() << " ms, "
          << (report_.failures.size() - failuresBefore) << " failures, messages:";
        // Each distinct message once, with how often it came.
        std::vector<std::pair<QString, int>> seen;
        for (std::size_t i = messagesBefore; i < w_->messages.size(); ++i) {
            const QString& text = w_->messages[i].text;
            auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& m) { return m.first == text; });
            if (it == seen.end()) seen.emplace_back(text, 1);
            else ++it->second;
        }
        for (const auto& [text, count] : seen) s << " " << count << " x [" << text.simplified().toStdString() << "]";
        note(s.str());
    }

    const Options& options_;
    Report& report_;
    // The one source of random choices, used in the window's thread only.
    std::mt19937 rng_;
    // Points to the window local to go() and is null outside it, so the actions may run only from
    // there.
    test::MainWindow* w_ = nullptr;
    std::string phaseName_ = "start";

    QTimer heartbeat_;
    Clock::time_point lastBeat_;
    Clock::time_point runStart_ = Clock::now();
    Clock::time_point lastSecond_ = Clock::now();
    bool inLinkTest_ = false;
    bool linkTestSinceBeat_ = false;
    std::string currentAction_ = "start";
    std::string actionsSinceBeat_;

    // Clock ticks of the last beat, held apart from lastBeat_ so that the watchdog can read them
    // from its own thread.
    std::atomic<Clock::rep> lastBeatNs_{0};
    std::atomic<const char*> watchedAction_{"start"};
    // Guards watchEnd_ only; what else the two threads share is atomic.
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watchEnd_ = false;
    std::thread watchdog_;
};

}  // namespace

// The last three values are the sample period in µs, which must agree with any --period-us given,
// then whether no frame may be lost, and whether the link test in the dialogs is expected to pass.
// A false in the last place makes the phase configure the link directly.
std::vector<Phase> standardPhases()
{
    using T = Transport;
    return {
        {"tcp, well-behaved", T::Tcp, {}, 500.0, true, true},
        {"pty, well-behaved", T::Pty, {}, 500.0, true, true},
        {"tcp, split writes", T::Tcp, {"--split", "7"}, 500.0, true, true},
        {"pty, garbage between frames", T::Pty, {"--garbage-every", "40", "--garbage-bytes", "5"}, 500.0, false, false},
        {"tcp, garbage between frames", T::Tcp, {"--garbage-every", "40", "--garbage-bytes", "5"}, 500.0, false, false},
        {"pty, damaged sync bytes", T::Pty, {"--damage-sync-every", "300"}, 500.0, false, false},
        {"tcp, damaged sync bytes", T::Tcp, {"--damage-sync-every", "300"}, 500.0, false, false},
        {"tcp, box falls silent", T::Tcp, {"--silent-after", "1000"}, 500.0, false, false},
        {"tcp, box hangs up", T::Tcp, {"--close-after", "1000"}, 500.0, false, false},
        {"pty, device unplugged", T::Pty, {"--close-after", "1000"}, 500.0, false, false},
        {"tcp, box restarts", T::Tcp, {"--restart-after", "3000"}, 500.0, false, true},
        {"pty, box restarts", T::Pty, {"--restart-after", "3000"}, 500.0, false, true},
        // The 32-bit µs clock wraps 2 s after the first frame.
        {"tcp, clock wraps", T::Tcp, {"--start-time-us", "4292967296"}, 500.0, true, true},
        {"pty, clock wraps", T::Pty, {"--start-time-us", "4292967296"}, 500.0, true, true},
        {"tcp, box 10 % fast", T::Tcp, {"--period-us", "450"}, 450.0, true, true},
        {"pty, box 10 % slow", T::Pty, {"--period-us", "550"}, 550.0, true, true},
                // The link test measures the period and refuses a box this far off.
        {"tcp, ten times the rate", T::Tcp, {"--period-us", "50"}, 50.0, true, false},
        {"pty, ten times the rate", T::Pty, {"--period-us", "50"}, 50.0, false, false},
    };
}

Report run(const std::vector<Phase>& phases, milliseconds total, const Options& options)
{
    Report report;
    // The temporary is destroyed at the end of this statement, so the watchdog has been joined
    // before the report is returned.
    Run(options, report).go(phases, total);
    return report;
}

long residentKiB() { return statusKiB("VmRSS"); }
// The highest value the process has reached so far, which never falls back when memory is freed.
long peakResidentKiB() { return statusKiB("VmHWM"); }

}  // namespace tramilo::soak
