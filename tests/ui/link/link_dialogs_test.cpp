/*
 * Drives the serial and network link dialogs, and the source choice that leads to them, through
 * clicks, keys and accessibility actions, against simulated boxes, pseudo-terminals and local
 * servers. A typical case sets up its ports or server first, then the settings, then the dialog,
 * because the serial dialog lists the ports when it is built. runTest presses "Test" and keeps the
 * event loop going until the panel stops; the log, the icon and the save button then tell the
 * outcome. The settings handed to a dialog serve as a witness: they may change on saving and at no
 * other time. Where a call blocks in a modal window, a ModalScript has to be running beforehand.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ui/link/choice_config.h"
#include "ui/link/link_test_panel.h"
#include "ui/link/network_link_dialog.h"
#include "ui/link/serial_link_dialog.h"
#include "support/link_fixtures.h"
#include "platform/serial_port.h"
#include "platform/serial_port_table.h"
#include "support/assistive_tech.h"
#include "support/fake_devices.h"
#include "support/port_folder.h"
#include "support/boxsim_process.h"

using namespace std::chrono_literals;
using tramilo::LinkSettings;
using tramilo::LinkState;
using tramilo::NetworkLink;
using tramilo::SerialLink;
using tramilo::SourceKind;
namespace source_dialog = tramilo::source_dialog;

namespace {

constexpr int kBoxPort = 7;  // the number the serial box stands behind

// Acts on modal windows as they open, from the event loop that runs them:
// each step waits for a modal window it recognises, then does what a user would.
class ModalScript {
public:
    // matches is asked about the current modal window at each tick until it says yes; act then
    // runs once on that same window.
    struct Step {
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> act;
    };

    // The timer is served by whichever event loop is running, including the one inside a modal
    // window, which is what lets a step act while the test itself is blocked. The callback keeps a
    // pointer to this object, so the script has to stay where it was built until it is destroyed.
    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            // Past the deadline the script gives up with steps left over, so done() stays false
            // and the test can tell.
            if (next_ >= steps_.size() || std::chrono::steady_clock::now() > deadline_) {
                timer_.stop();
                return;
            }
            QWidget* modal = QApplication::activeModalWidget();
            // The index moves on before the action runs, so an action that runs the event loop
            // itself cannot be started a second time.
            if (modal && modal->isVisible() && steps_[next_].matches(modal)) steps_[next_++].act(modal);
        });
        timer_.start();
    }
    // Also used the other way round: portField() expects false here when no message box should
    // have opened.
    bool done() const { return next_ == steps_.size(); }

    // Message boxes are turned down even when their title fits, so that a warning is not taken for
    // the dialog it belongs to.
    static std::function<bool(QWidget*)> titled(const QString& title)
    {
        return [title](QWidget* w) { return w->windowTitle() == title && !qobject_cast<QMessageBox*>(w); };
    }
    static std::function<bool(QWidget*)> messageBox()
    {
        return [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
    }
    // Keeps the pointer and not a copy of the name, so the characters must live as long as the
    // script.
    static std::function<void(QWidget*)> press(const char* button)
    {
        return [button](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>(button), Qt::LeftButton); };
    }
    static void escape(QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
    // One limit for the whole script, counted from its construction, not a fresh one for each
    // step.
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + 20s;
};

QString logOf(const QDialog& dialog) { return dialog.findChild<QPlainTextEdit*>("logEdit")->toPlainText(); }

// Pixmaps cannot be compared directly, so their images are. A label with no pixmap yet matches no
// icon, which keeps "no result" apart from both the check mark and the cross.
bool showsIcon(const QDialog& dialog, const QPixmap& icon)
{
    const QPixmap shown = dialog.findChild<QLabel*>("resultIcon")->pixmap();
    return !shown.isNull() && shown.toImage() == icon.toImage();
}

QPushButton* button(const QDialog& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); }

QString millisecondsText(std::chrono::steady_clock::duration d)
{
    return QStringLiteral("%1 ms").arg(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Asks the test panel inside the dialog, so it works for the serial and the network dialog alike.
bool testRuns(const QDialog& dialog) { return dialog.findChild<tramilo::LinkTestPanel*>()->running(); }

// Presses "Test" and lets the window run until the test has ended, as a user
// waits for it; false when it has not ended within the limit.
bool runTest(const QDialog& dialog, std::chrono::milliseconds limit = 20s)
{
    QTest::mouseClick(button(dialog, "testButton"), Qt::LeftButton);
    // qWaitFor handles events while it waits, which the dialog needs to go on with its test. A
    // click that started nothing would return true at once, so callers look at the log as well.
    return QTest::qWaitFor([&] { return !testRuns(dialog); }, static_cast<int>(limit.count()));
}

// The period the log reports, if it got that far.
std::optional<int> reportedPeriod(const QString& log)
{
    // "moyenne = 500 µs" gives 500. A log that stopped before the measurement has no such text and
    // gives no value, which is different from a period of 0.
    const auto match = QRegularExpression(QStringLiteral("moyenne = (\\d+) µs")).match(log);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toInt();
}

// Several cases expect an exact list of ports, or none, and are skipped when real hardware would
// add to it. With the error code, a path that cannot be looked up counts as absent instead of
// throwing.
bool machineHasSerialDevices()
{
    for (int n = 0; n < tramilo::kSerialPortCount; ++n) {
        std::error_code ec;
        const auto path = tramilo::serialDevicePath(n);
        if (path && std::filesystem::exists(*path, ec)) return true;
    }
    return false;
}

// The options of a test row go after the fixed ones: for a row with --period-us 650, those two
// words end the command line.
std::vector<std::string> boxArgs(const QStringList& extra, std::vector<std::string> base)
{
    for (const QString& a : extra) base.push_back(a.toStdString());
    return base;
}

// A network box for one test, or none for an address where nothing listens.
struct NetworkBox {
    // With "none" no process is started: box stays null and port is a number where nobody listens.
    // Otherwise the simulator is given port 0 and the number it really listens on is read back, so
    // that tests do not compete for a fixed port.
    explicit NetworkBox(const QStringList& extra)
    {
        if (extra == QStringList{QStringLiteral("none")}) {
            port = tramilo::testing::unusedPort();
            return;
        }
        box = std::make_unique<tramilo::test::BoxsimProcess>(
            boxArgs(extra, {"--port", "0", "--signal", "counter", "--duration", "120"}));
        port = box->port();
    }
    std::unique_ptr<tramilo::test::BoxsimProcess> box;
    std::uint16_t port = 0;
};

// A serial box on a pseudo-terminal behind port number n of the folder.
std::unique_ptr<tramilo::test::BoxsimProcess> serialBox(const tramilo::test::PortFolder& ports, int n,
                                                        const QStringList& extra = {})
{
    // The simulator gets the folder's entry as the link for its pseudo-terminal, so the dialog
    // finds it under port number n. The box lives as long as the returned pointer; dropping that
    // pointer ends the port too.
    return std::make_unique<tramilo::test::BoxsimProcess>(
        boxArgs(extra, {"--pty", "--link", ports.entry(n), "--signal", "counter", "--duration", "120"}));
}

QStringList entries(const QComboBox& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) texts << list.itemText(i);
    return texts;
}

// A port opened by another program the way ours opens it: exclusive mode and
// the advisory lock (root passes exclusive mode, never the lock).
class HeldPort {
public:
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the test's controlling terminal. With O_CLOEXEC, programs started later do not
    // inherit the descriptor, which would prolong the lock.
    explicit HeldPort(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        if (fd_ < 0) return;
        // Both marks have to be obtained for the port to count as held. LOCK_NB makes a lock that
        // is already taken fail at once instead of blocking the test.
        held_ = ::ioctl(fd_, TIOCEXCL) == 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    // Exclusive mode belongs to the terminal and not to this descriptor, so it is lifted before
    // closing, in case something else keeps the terminal open. Closing releases the advisory lock.
    ~HeldPort()
    {
        if (fd_ < 0) return;
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data", and once if
// there is none. The class has no members: each run builds its own ports, boxes and dialog, and
// leaves nothing for the next.
class LinkDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void networkTest_data();
    void networkTest();
    void serialTest_data();
    void serialTest();
    void serialTestOfABoxThatHasWaited_data();
    void serialTestOfABoxThatHasWaited();
    void portList_data();
    void portList();
    void emptyPortListKeepsTheConfiguredNumber();
    void portListSaysWhatEachPortIsAndFollowsPlugging();
    void searchFindsTheBox_data();
    void searchFindsTheBox();
    void speedList_data();
    void speedList();
    void leaving_data();
    void leaving();
    void cancellingATest_data();
    void cancellingATest();
    void tabOrder_data();
    void tabOrder();
    void saveFollowsTheLastTest();
    void portField_data();
    void portField();
    void addressField_data();
    void addressField();
    void accessibleNames_data();
    void accessibleNames();
    void listsAnnouncedByTheirNames_data();
    void listsAnnouncedByTheirNames();
    void sourceDialogsInTurn_data();
    void sourceDialogsInTurn();
};

// Columns shared by the two link tests.
static void testColumns()
{
    QTest::addColumn<QStringList>("box");        // the simulator's options
    QTest::addColumn<bool>("passes");
    // The fragments of contains and absent are looked for anywhere in the log, while ending has to
    // be its very last text, so anything written after the verdict makes a row fail.
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("periodUs");  // what the average must be near, 0 when there is none
}

// Fetches the columns of testColumns() for the row that is running, so it can be called only from
// a test whose data has them. A failed check leaves this function alone: the failure is recorded,
// but the caller goes on with its next line.
static void checkTestResult(const QDialog& dialog, std::chrono::steady_clock::duration took)
{
    QFETCH(bool, passes);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, absent);
    QFETCH(QString, ending);
    QFETCH(int, periodUs);

    const QString log = logOf(dialog);
    for (const QString& text : contains) QVERIFY2(log.contains(text), qPrintable(log));
    for (const QString& text : absent) QVERIFY2(!log.contains(text), qPrintable(log));
    QVERIFY2(log.endsWith(ending), qPrintable(log));
    // Saving is open exactly when the test passed, and the icon below has to agree with it.
    QCOMPARE(button(dialog, "saveButton")->isEnabled(), passes);
    QVERIFY(showsIcon(dialog, passes ? source_dialog::checkMark() : source_dialog::cross()));
    if (periodUs != 0) {
        const auto average = reportedPeriod(log);
        QVERIFY2(average.has_value(), qPrintable(log));
        // A period of 500 accepts 441 to 559 and one of 650 accepts 591 to 709, so the passing and
        // the failing box cannot be mistaken for each other.
        QVERIFY2(std::abs(*average - periodUs) < 60, qPrintable(log));
    }
    // A box that stops must not hold the window for long.
    QVERIFY(took < 15s);
}

void LinkDialogsTest::networkTest_data()
{
    testColumns();
    const QString data = QStringLiteral("Données brutes reçues : ");
    const QString period = QStringLiteral("\nPériode d'acquisition moyenne = ");
    QTest::newRow("500 µs") << QStringList{} << true << QStringList{data, period} << QStringList{}
                            << QStringLiteral(" µs [OK]") << 500;
    // The frames are good but come too slowly: the period is measured and logged, and the verdict
    // is still a failure. Being connected is not enough to pass.
    QTest::newRow("650 µs") << QStringList{"--period-us", "650"} << false << QStringList{data, period}
                            << QStringList{} << QStringLiteral(" µs [KO]\n Vérifiez votre firmware Arduino !)")
                            << 650;
    QTest::newRow("split writes") << QStringList{"--split", "5"} << true << QStringList{period} << QStringList{}
                                  << QStringLiteral(" µs [OK]") << 500;
    // The line with the raw data must be missing here, yet the test goes on to measure the period
    // and passes.
    QTest::newRow("first byte not U") << QStringList{"--first-byte-not-u"} << true << QStringList{period}
                                      << QStringList{data} << QStringLiteral(" µs [OK]") << 500;
    // Data comes first and then stops, so the failure belongs to the measurement: its line ends in
    // [Failed] and no average follows. A server that stays connected but silent is given up after
    // 2000 ms.
    QTest::newRow("silent server")
        << QStringList{"--silent-after", "50"} << false << QStringList{data} << QStringList{period}
        << QStringLiteral("\nMesure de la période d'acquisition...[Failed]\nPlus aucune donnée reçue depuis 2000 ms !")
        << 0;
    // Nothing is asked about the raw data line, as the log may or may not have got that far before
    // the connection closed. What counts is the reason at the end and that there is no average.
    QTest::newRow("server closes") << QStringList{"--close-after", "50"} << false << QStringList{}
                                   << QStringList{period}
                                   << QStringLiteral("[Failed]\nConnexion fermée par le serveur !") << 0;
    // The number shown is the system's own error code, taken from errno's constants and not
    // written out, because its value differs between platforms.
    QTest::newRow("no server") << QStringList{"none"} << false << QStringList{} << QStringList{data}
                               << QStringLiteral("Connexion au socket...[Failed]\n Erreur n°%1").arg(ECONNREFUSED)
                               << 0;
}

// The settings already point at the box, so the dialog is tested with the fields as it fills them
// in. The server is declared first and therefore still runs when the dialog is destroyed.
void LinkDialogsTest::networkTest()
{
    QFETCH(QStringList, box);
    NetworkBox server(box);
    LinkSettings settings;
    settings.serverIp = tramilo::testing::kLoopback;
    settings.serverPort = server.port;
    NetworkLink dialog(settings);
    dialog.show();

    const auto start = std::chrono::steady_clock::now();
    QVERIFY(runTest(dialog));
    const auto took = std::chrono::steady_clock::now() - start;

    // The common beginning stops at the attempt to connect, since what follows depends on the row:
    // without a server the next word is [Failed].
    QVERIFY(logOf(dialog).startsWith(QStringLiteral(
        "Test de connexion...\nDémarrage de Ruz Ovaduved Urodudoze...[OK]\nCréation du socket...[OK]\n"
        "Connexion au socket...")));
    checkTestResult(dialog, took);
    QVERIFY(dialog.isVisible());  // only leaving the dialog says what becomes of the link
}

void LinkDialogsTest::serialTest_data()
{
    testColumns();
    const QString found = QStringLiteral("[OK]\nConnexion par liaison série réussie !\nDonnées brutes reçues : ");
    const QString period = QStringLiteral("\nPériode d'acquisition moyenne = ");
    QTest::newRow("500 µs") << QStringList{} << true << QStringList{found, period} << QStringList{}
                            << QStringLiteral(" µs [OK]") << 500;
    QTest::newRow("650 µs") << QStringList{"--period-us", "650"} << false << QStringList{found, period}
                            << QStringList{} << QStringLiteral(" µs [KO]\nVérifiez votre firmware Arduino !)") << 650;
    QTest::newRow("split writes") << QStringList{"--split", "7"} << true << QStringList{found, period}
                                  << QStringList{} << QStringLiteral(" µs [OK]") << 500;
    // With the sync byte damaged in every frame, bytes arrive but none form a frame. The test has
    // to fail while still waiting for data, before any measurement begins.
    QTest::newRow("no valid frame") << QStringList{"--damage-sync-every", "1"} << false << QStringList{}
                                    << QStringList{period}
                                    << QStringLiteral("Attente réception données...[Failed]\nDonnées recues incorrectes !")
                                    << 0;
    // Slow frames keep the measurement running when the box stops, two seconds after it started.
    QTest::newRow("silent box")
        << QStringList{"--period-us", "2000", "--silent-after", "1000"} << false << QStringList{found}
        << QStringList{period}
        << QStringLiteral("\nMesure de la période d'acquisition...[Failed]\nPlus aucune donnée reçue depuis 2000 ms !")
        << 0;
    // At 2000 µs a frame, 1000 frames take about 2 s, so the port goes away during the
    // measurement. The ending names the lost port, unlike the row above, where the port remains
    // and the silence runs out.
    QTest::newRow("box unplugged")
        << QStringList{"--period-us", "2000", "--close-after", "1000"} << false << QStringList{found}
        << QStringList{period}
        << QStringLiteral("\nMesure de la période d'acquisition...[Failed]\nLe port série ne répond plus !") << 0;
    // The log gives the error number of a missing file and says in words that the port is absent.
    QTest::newRow("no port") << QStringList{"none"} << false << QStringList{} << QStringList{found}
                             << QStringLiteral("Création du descripteur de COM7 ...[Failed]\n Erreur n°%1\n Port absent.").arg(ENOENT)
                             << 0;
}

void LinkDialogsTest::serialTest()
{
    QFETCH(QStringList, box);
    tramilo::test::PortFolder ports;
    std::unique_ptr<tramilo::test::BoxsimProcess> sim;
    if (box == QStringList{QStringLiteral("none")}) {
        // A link whose target does not exist: the number has an entry in the folder, but there is
        // no device to open behind it.
        ports.link(kBoxPort, "/nonexistent/ttyACM7");
        if (machineHasSerialDevices()) QSKIP("a serial device of this machine would be chosen instead");
    } else {
        sim = serialBox(ports, kBoxPort, box);
    }
    LinkSettings settings;
    settings.comPort = kBoxPort;
    settings.baudRate = 250000;
    SerialLink dialog(settings);
    dialog.show();
    // Holds in the "no port" row as well: with an empty list the dialog falls back on the
    // configured number, which is why its log speaks of COM7.
    QCOMPARE(dialog.portNumber(), kBoxPort);

    const auto start = std::chrono::steady_clock::now();
    QVERIFY(runTest(dialog));
    const auto took = std::chrono::steady_clock::now() - start;

    // Stops before the result of opening the port, which is a failure in one row and [OK] in
    // others.
    QVERIFY(logOf(dialog).startsWith(QStringLiteral("Test de connexion...\nCréation du descripteur de COM7 ...")));
    checkTestResult(dialog, took);
    QVERIFY(dialog.isVisible());  // only leaving the dialog says what becomes of the link
}

void LinkDialogsTest::serialTestOfABoxThatHasWaited_data()
{
    QTest::addColumn<int>("waitMs");         // how long the box runs before the user tests it
    QTest::addColumn<QString>("firstTest");  // a test that fails first, if any
    QTest::addColumn<QStringList>("box");    // the simulator's options

    // As in the demo: a user who takes a while to press "Configurer".
    QTest::newRow("after 10 s") << 10000 << "" << QStringList{};
    // The box hangs during the first test, then comes back.
    QTest::newRow("after a test while the box hung") << 2000 << "box hung" << QStringList{};
    // The user first picks a port that is no serial line.
    QTest::newRow("after a test of the wrong port") << 2000 << "wrong port" << QStringList{};
    // A port that hands over kilobytes of old frames when opened.
    QTest::newRow("port holding a backlog") << 2000 << "" << QStringList{"--keep-backlog"};
}

// A serial box sends from the moment it is plugged in, while nobody listens:
// the test must time its fresh frames, not what a port may hold from before.
void LinkDialogsTest::serialTestOfABoxThatHasWaited()
{
    QFETCH(int, waitMs);
    QFETCH(QString, firstTest);
    QFETCH(QStringList, box);
    constexpr int kWrongPort = 3;

    tramilo::test::PortFolder ports;
    // Port 3 can be opened but is no terminal, which makes it the wrong choice a user might try
    // first.
    ports.link(kWrongPort, "/dev/null");
    const auto sim = serialBox(ports, kBoxPort, box);
    // The box sends while nobody listens: how long is the case.
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));

    LinkSettings settings;
    settings.comPort = kBoxPort;
    settings.baudRate = 250000;
    SerialLink dialog(settings);
    dialog.show();
    auto* portList = dialog.findChild<QComboBox*>("portCombo");
    auto* save = button(dialog, "saveButton");

    // SIGSTOP freezes the simulator without closing its terminal: the port still opens, and
    // nothing comes out of it.
    if (firstTest == "box hung") {
        sim->sendSignal(SIGSTOP);
        // The outcome is kept and checked only after SIGCONT. A failed QVERIFY returns from the
        // test, and would leave the simulator frozen if it came first.
        const bool ended = runTest(dialog);
        sim->sendSignal(SIGCONT);
        QVERIFY(ended);
        QVERIFY2(logOf(dialog).endsWith(QStringLiteral("[Failed]\nAucune donnée reçue en 4000 ms !")),
                 qPrintable(logOf(dialog)));
        QVERIFY(!save->isEnabled());
    } else if (firstTest == "wrong port") {
        // Entries carry the port number as their data, so a port is found by number whatever its
        // place or text in the list.
        portList->setCurrentIndex(portList->findData(kWrongPort));
        QCOMPARE(dialog.portNumber(), kWrongPort);
        QVERIFY(runTest(dialog));
        // Just the failure is checked, not its wording. What matters is that the wrong port leaves
        // nothing behind that disturbs the test of the right one.
        QVERIFY2(logOf(dialog).contains(QStringLiteral("[Failed]")), qPrintable(logOf(dialog)));
        QVERIFY(!save->isEnabled());
        portList->setCurrentIndex(portList->findData(kBoxPort));
    }
    QCOMPARE(dialog.portNumber(), kBoxPort);

    QVERIFY(runTest(dialog));
    const QString log = logOf(dialog);
    QVERIFY2(log.endsWith(QStringLiteral(" µs [OK]")), qPrintable(log));
    const auto average = reportedPeriod(log);
    QVERIFY2(average.has_value(), qPrintable(log));
    // Old frames are read from a buffer with hardly any time between them, so timing them would
    // pull the average far below 500. Accepted are 401 to 599, wider than in the plain link tests.
    QVERIFY2(std::abs(*average - 500) < 100, qPrintable(log));
    QVERIFY(save->isEnabled());
    QVERIFY(showsIcon(dialog, source_dialog::checkMark()));
}

void LinkDialogsTest::portList_data()
{
    // Ports 3 and 7 have a box in each row. 7 is listed and so selected; 5 has no entry, so the
    // first of the list is taken; 3 is configured but held, so it drops out of the list and the
    // first one is taken again.
    QTest::addColumn<int>("configured");
    QTest::addColumn<bool>("holdPort3");
    QTest::addColumn<bool>("selectsConfigured");

    QTest::newRow("configured port listed") << 7 << false << true;
    QTest::newRow("configured port absent") << 5 << false << false;
    QTest::newRow("port held by another program") << 3 << true << false;
}

void LinkDialogsTest::portList()
{
    QFETCH(int, configured);
    QFETCH(bool, holdPort3);
    QFETCH(bool, selectsConfigured);

    tramilo::test::PortFolder ports;
    const auto box3 = serialBox(ports, 3);
    const auto box7 = serialBox(ports, 7);
    // Declared before the dialog and kept to the end of the test, so port 3 is in use while the
    // dialog makes its list.
    std::unique_ptr<tramilo::SerialPort> held;
    if (holdPort3) {
        held = tramilo::SerialPort::open(ports.entry(3), 250000);
        QVERIFY(held);
    }
    LinkSettings settings;
    settings.comPort = configured;
    SerialLink dialog(settings);

    const auto* list = dialog.findChild<QComboBox*>("portCombo");
    const auto& listed = dialog.ports();
    // The entries of the list and ports() run in step, so an index found in one is used for the
    // other below.
    QCOMPARE(list->count(), static_cast<int>(listed.size()));
    // The place of a port in the list, or the size of the list when it is missing, as std::find
    // then returns the end.
    const auto at = [&](int n) { return std::find(listed.begin(), listed.end(), n) - listed.begin(); };
    QCOMPARE(at(3) < static_cast<long>(listed.size()), !holdPort3);
    const int index7 = static_cast<int>(at(7));
    // Checked before the text is read: an index equal to the count would mean that port 7 is not
    // listed.
    QVERIFY(index7 < list->count());
    // The user sees the device path, not a Windows name.
    QCOMPARE(list->itemText(index7), QString::fromStdString(ports.entry(7)));

    if (selectsConfigured) {
        QCOMPARE(list->currentIndex(), static_cast<int>(at(configured)));
        QCOMPARE(dialog.portNumber(), configured);
    } else {
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(dialog.portNumber(), listed.front());
    }
    QCOMPARE(settings.comPort, configured);  // nothing is written before "Sauver && Quitter"
}

// With nothing to select, portNumber() has no entry to read and gives the configured 5. An empty
// list must not turn into port 0 or -1.
void LinkDialogsTest::emptyPortListKeepsTheConfiguredNumber()
{
    tramilo::test::PortFolder ports;
    if (machineHasSerialDevices()) QSKIP("this machine has serial devices of its own");
    LinkSettings settings;
    settings.comPort = 5;
    SerialLink dialog(settings);
    QCOMPARE(dialog.findChild<QComboBox*>("portCombo")->count(), 0);
    QVERIFY(dialog.ports().empty());
    QCOMPARE(dialog.portNumber(), 5);
}

void LinkDialogsTest::portListSaysWhatEachPortIsAndFollowsPlugging()
{
    using tramilo::test::arduinoUno;
    tramilo::test::PortFolder ports;
    if (machineHasSerialDevices()) QSKIP("this machine has serial devices of its own");
    // Real pseudo-terminals, so that the ports can be opened, while their descriptions come from
    // the fake device list further down.
    tramilo::testing::PtyPair uno, ftdi, secondUno;
    ports.link(1, uno.slavePath());
    ports.link(4, ftdi.slavePath());
    // One list given to both the catalogue, which describes the ports, and the monitor, which
    // reports changes. plug() and unplug() on it are how the test plays the part of the hardware.
    const auto devices = std::make_shared<tramilo::test::FakeDeviceList>();
    devices->add(ports.entry(1), arduinoUno("8573531393035171E0A1"));
    // This device gets a serial number and the next one does not, to show both forms of the
    // tooltip. Underscores in the model come out as spaces: FT232R_USB_UART is listed as "FT232R
    // USB UART".
    devices->add(ports.entry(4), {{"ID_VENDOR", "FTDI"},
                                  {"ID_MODEL", "FT232R_USB_UART"},
                                  {"ID_VENDOR_ID", "0403"},
                                  {"ID_MODEL_ID", "6001"}});
    LinkSettings settings;
    settings.comPort = 4;
    SerialLink dialog(settings, std::make_shared<tramilo::test::FakeDeviceCatalog>(devices),
                      std::make_unique<tramilo::test::FakeDeviceMonitor>(devices));
    dialog.show();
    auto* list = dialog.findChild<QComboBox*>("portCombo");
    const QString com1 = QString::fromStdString(ports.entry(1));
    const QString com4 = QString::fromStdString(ports.entry(4));
    const QString com6 = QString::fromStdString(ports.entry(6));

    // Each port with what it is; the serial number, which tells twins apart, in its tooltip.
    QCOMPARE(entries(*list), (QStringList{com1 + " — Arduino SA Uno R3 (CDC ACM) (2341:0043)",
                                          com4 + " — FTDI FT232R USB UART (0403:6001)"}));
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), QString("COM1\nNuméro de série : 8573531393035171E0A1"));
    QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), QString("COM4"));
    QCOMPARE(dialog.portNumber(), 4);

    // A second Uno plugged in while the dialog is open: listed, the choice stays.
    ports.link(6, secondUno.slavePath());
    // The folder entry is made before the device is announced, so the port is already there when
    // the dialog reacts.
    devices->plug(ports.entry(6), arduinoUno("75830303934351B0A1C1"));
    // The news reaches the dialog through the event loop, so the count is polled for up to 5
    // seconds instead of being read once.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, 5000);
    QCOMPARE(list->itemText(2), com6 + " — Arduino SA Uno R3 (CDC ACM) (2341:0043)");
    QCOMPARE(list->itemData(2, Qt::ToolTipRole).toString(), QString("COM6\nNuméro de série : 75830303934351B0A1C1"));
    QCOMPARE(list->currentText(), com4 + " — FTDI FT232R USB UART (0403:6001)");
    QCOMPARE(dialog.portNumber(), 4);

    // The chosen one pulled out: the first port is chosen, as when the dialog opens.
    std::filesystem::remove(ports.entry(4));
    // In the same order as plugging in: first the entry goes, then the removal is announced, so a
    // dialog that lists again no longer finds port 4.
    devices->unplug(ports.entry(4));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 5000);
    // The numbers keep their gaps: port 6 is now second in the list but is still called 6.
    QCOMPARE(dialog.ports(), (std::vector<int>{1, 6}));
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(dialog.portNumber(), 1);

    // Another pulled out: the choice stays where it is.
    std::filesystem::remove(ports.entry(6));
    devices->unplug(ports.entry(6));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 5000);
    QCOMPARE(dialog.portNumber(), 1);
    QCOMPARE(settings.comPort, 4);  // nothing is written before "Sauver && Quitter"
}

void LinkDialogsTest::searchFindsTheBox_data()
{
    QTest::addColumn<QStringList>("stands");  // "n:what" for each port: silent, held, noise or box
    QTest::addColumn<int>("found");           // -1: no box

    // Two boxes send valid frames, on 5 and on 8, and 5 has to win. The ports before them give one
    // example of each other verdict.
    QTest::newRow("box among other devices")
        << QStringList{"2:silent", "3:held", "4:noise", "5:box", "8:box"} << 5;
    QTest::newRow("no box") << QStringList{"2:silent", "4:noise"} << -1;
}

// "Rechercher" listens to every listed port at once, says what each gave,
// and selects the lowest one that sends valid frames.
void LinkDialogsTest::searchFindsTheBox()
{
    QFETCH(QStringList, stands);
    QFETCH(int, found);

    tramilo::test::PortFolder ports;
    if (machineHasSerialDevices()) QSKIP("this machine has serial devices of its own");
    std::vector<std::unique_ptr<tramilo::testing::PtyPair>> lines;
    std::vector<std::unique_ptr<tramilo::test::BoxsimProcess>> boxes;
    std::vector<int> held;
    QStringList expected;
    const QHash<QString, QString> verdicts{{"silent", "aucune donnée"},
                                           {"held", "occupé par un autre programme"},
                                           {"noise", "données incorrectes"},
                                           {"box", "trames valides"}};
    for (const QString& stand : stands) {
        // "3:held" splits into port 3 and "held".
        const int n = stand.section(':', 0, 0).toInt();
        const QString what = stand.section(':', 1);
        if (what == "silent" || what == "held") {
            // Nobody writes to this pair, so its port opens and stays silent. A held port starts
            // out the same way and is taken further down.
            lines.push_back(std::make_unique<tramilo::testing::PtyPair>());
            ports.link(n, lines.back()->slavePath());
            if (what == "held") held.push_back(n);
        } else {
            // Frames whose sync byte is never in place: what a box at another speed looks like.
            boxes.push_back(serialBox(ports, n, what == "noise" ? QStringList{"--damage-sync-every", "1"} : QStringList{}));
        }
        // The path and the verdict are filled in together, so a percent sign in the path would not
        // be taken for a placeholder. Port 3 gives "COM3 (path) : occupé par un autre programme".
        expected << QStringLiteral("COM%1 (%2) : %3").arg(n).arg(QString::fromStdString(ports.entry(n)), verdicts[what]);
    }

    LinkSettings settings;
    settings.comPort = 2;
    settings.baudRate = 250000;
    SerialLink dialog(settings);
    dialog.show();
    // The ports to be held are still free here and so are listed. Taken any earlier they would be
    // left out, as portList() shows, and the search would not report them as busy.
    QCOMPARE(static_cast<int>(dialog.ports().size()), stands.size());
    // Taken by another program after the list was made.
    std::vector<std::unique_ptr<HeldPort>> holders;
    for (const int n : held) {
        holders.push_back(std::make_unique<HeldPort>(ports.entry(n)));
        QVERIFY(holders.back()->held());
    }

    QTest::mouseClick(button(dialog, "searchButton"), Qt::LeftButton);
    // The click has returned while the ports are still being listened to: the window answers meanwhile.
    QVERIFY(dialog.searching());
    QVERIFY(!button(dialog, "searchButton")->isEnabled());
    QVERIFY(!button(dialog, "testButton")->isEnabled());
    // Handles events while it waits, so the search can report its end to the dialog.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.searching(), 15000);

    const QString log = logOf(dialog);
    const QStringList logLines = log.split('\n');
    QCOMPARE(logLines.front(), QString("Recherche du boîtier à 250000 bauds..."));
    // One line for each port, in the order of the list and not in the order the ports answered.
    QCOMPARE(logLines.mid(1, expected.size()), expected);
    QCOMPARE(logLines.back(), found >= 0 ? QStringLiteral("Boîtier trouvé sur COM%1.").arg(found)
                                         : QStringLiteral("Aucun boîtier trouvé."));
    // When no box is found, the selection stays on the configured port 2.
    QCOMPARE(dialog.portNumber(), found >= 0 ? found : 2);
    QCOMPARE(dialog.findChild<QComboBox*>("portCombo")->currentData().toInt(), dialog.portNumber());
    QVERIFY(button(dialog, "searchButton")->isEnabled());
    QVERIFY(button(dialog, "testButton")->isEnabled());
    QCOMPARE(settings.comPort, 2);
}

void LinkDialogsTest::speedList_data()
{
    QTest::addColumn<int>("configured");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<int>("afterDown");  // the rate after the user steps one entry down

    QTest::newRow("115200 is the fifth speed") << 115200 << 4 << 250000;
    QTest::newRow("9600 is the first speed") << 9600 << 0 << 19200;
    // Nothing is selected, and baudRate() still gives 12345. From index -1, one step down lands on
    // the first entry, 9600.
    QTest::newRow("a rate that is none of the six") << 12345 << -1 << 9600;
}

void LinkDialogsTest::speedList()
{
    QFETCH(int, configured);
    QFETCH(int, shownIndex);
    QFETCH(int, afterDown);

    tramilo::test::PortFolder ports;
    LinkSettings settings;
    settings.baudRate = configured;
    SerialLink dialog(settings);
    dialog.show();
    auto* list = dialog.findChild<QComboBox*>("speedCombo");
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
    QCOMPARE(shown, (QStringList{"9600", "19200", "38400", "57600", "115200", "250000"}));
    QCOMPARE(list->currentIndex(), shownIndex);
    QCOMPARE(dialog.baudRate(), configured);

    // Changes the entry without opening the list. The dialog's rate follows at once, while the
    // settings keep the old one.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(dialog.baudRate(), afterDown);
    QCOMPARE(settings.baudRate, configured);
}

// The code is the dialog's result: 0 after saving, 1 for "Quitter", 2 for Escape or the close box.
// Leaving by Escape keeps the link as it was, while "Quitter" gives it up, although neither writes
// to the settings.
void LinkDialogsTest::leaving_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("code");  // -1: the dialog stays open
    QTest::addColumn<LinkState>("state");
    QTest::addColumn<bool>("written");

    for (const bool serial : {true, false}) {
        const char* kind = serial ? "serial" : "network";
        QTest::addRow("%s: Sauver && Quitter", kind) << serial << "save" << 0 << LinkState::Configured << true;
        QTest::addRow("%s: Quitter", kind) << serial << "quit" << 1 << LinkState::NotConfigured << false;
        QTest::addRow("%s: Escape", kind) << serial << "escape" << 2 << LinkState::Configured << false;
        QTest::addRow("%s: close box", kind) << serial << "close" << 2 << LinkState::Configured << false;
        QTest::addRow("%s: Sauver before a test", kind)
            << serial << "save untested" << -1 << LinkState::Configured << false;
    }
}

void LinkDialogsTest::leaving()
{
    QFETCH(bool, serial);
    QFETCH(QString, way);
    QFETCH(int, code);
    QFETCH(LinkState, state);
    QFETCH(bool, written);

    tramilo::test::PortFolder ports;
    std::unique_ptr<tramilo::test::BoxsimProcess> sim;
    std::unique_ptr<NetworkBox> server;
    LinkSettings settings;
    settings.comPort = kBoxPort;
    // Differs from what the dialog is set to later, as do the address and port below, so a value
    // that gets written cannot be mistaken for one left alone.
    settings.baudRate = 9600;
    settings.serverIp = 0x0A010203u;
    settings.serverPort = 1;
    const LinkSettings before = settings;
    // A configured link of the other kind, so that any change shows.
    const SourceKind otherKind = serial ? SourceKind::Tcp : SourceKind::Serial;

    std::unique_ptr<QDialog> dialog;
    if (serial) {
        sim = serialBox(ports, kBoxPort);
        dialog = std::make_unique<SerialLink>(settings);
        dialog->show();
        // End jumps to the last speed of the list.
        QTest::keyClick(dialog->findChild<QComboBox*>("speedCombo"), Qt::Key_End);  // 250000
    } else {
        server = std::make_unique<NetworkBox>(QStringList{});
        dialog = std::make_unique<NetworkLink>(settings);
        dialog->show();
        auto* address = dialog->findChild<QLineEdit*>("ipEdit");
        address->clear();
        QTest::keyClicks(address, "127.0.0.1");
        auto* port = dialog->findChild<QLineEdit*>("portEdit");
        port->clear();
        QTest::keyClicks(port, QString::number(server->port));
    }
    // A dialog's result is 0 from the start, which is also the code for saving. With -1 in its
    // place, a dialog that stays open can be told from one that saved.
    dialog->setResult(-1);

    if (way != "save untested") {
        // Saving is disabled until a test has passed, so the "save untested" rows skip this and
        // click a button that must not react.
        QVERIFY(runTest(*dialog));
        QVERIFY2(button(*dialog, "saveButton")->isEnabled(), qPrintable(logOf(*dialog)));
        if (!serial) {
            // Only the port taken in by the test is saved; the address is read when saving.
            dialog->findChild<QLineEdit*>("portEdit")->setText("1234");
        }
    }

    if (way == "save" || way == "save untested") QTest::mouseClick(button(*dialog, "saveButton"), Qt::LeftButton);
    else if (way == "quit") QTest::mouseClick(button(*dialog, "quitButton"), Qt::LeftButton);
    else if (way == "escape") QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else dialog->close();

    // Checked along with the result: -1 has to go with a dialog still on screen.
    QCOMPARE(dialog->isVisible(), code == -1);
    QCOMPARE(dialog->result(), code);
    // The window makes of it: saved, a link of this kind; "Quitter", no link; otherwise the link as it was.
    const int left = dialog->result();
    const LinkState linkState = left == tramilo::source_dialog::kQuit ? LinkState::NotConfigured : LinkState::Configured;
    const SourceKind chosen = serial ? SourceKind::Serial : SourceKind::Tcp;
    const SourceKind linkKind = left == tramilo::source_dialog::kSaved && !dialog->isVisible() ? chosen : otherKind;
    QCOMPARE(linkState, state);
    QCOMPARE(linkKind, written ? chosen : otherKind);
    if (written && serial) {
        // The speed picked in the list and not the configured 9600.
        QCOMPARE(settings.baudRate, 250000);
        QCOMPARE(settings.comPort, kBoxPort);
    } else if (written) {
        QCOMPARE(settings.serverIp, tramilo::testing::kLoopback);
        // The number the test was run with, not the 1234 typed into the field afterwards.
        QCOMPARE(settings.serverPort, static_cast<int>(server->port));
    }
    if (!written) {
        QCOMPARE(settings.baudRate, before.baudRate);
        QCOMPARE(settings.comPort, before.comPort);
        QCOMPARE(settings.serverIp, before.serverIp);
        QCOMPARE(settings.serverPort, before.serverPort);
    }
    if (written) {
        // The other kind's endpoint is left alone.
        QCOMPARE(serial ? settings.serverPort : settings.baudRate, serial ? before.serverPort : before.baudRate);
    }
}

void LinkDialogsTest::cancellingATest_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("way");  // how the test is cut short
    QTest::addColumn<int>("code");     // -1: the dialog stays open

    for (const bool serial : {true, false}) {
        const char* kind = serial ? "serial" : "network";
        // "Annuler" ends the test but not the dialog, hence -1. The other ways close the dialog
        // while its test is still running.
        QTest::addRow("%s: Annuler", kind) << serial << "Annuler" << -1;
        QTest::addRow("%s: Quitter", kind) << serial << "Quitter" << source_dialog::kQuit;
        QTest::addRow("%s: Escape", kind) << serial << "escape" << source_dialog::kCancelled;
    }
    QTest::newRow("network: close box") << false << "close" << source_dialog::kCancelled;
}

// A test of a box that says nothing runs while the window answers, and ends
// at once when the user cancels it or leaves the dialog; a box that passed
// before no longer counts, as a screen reader hears.
void LinkDialogsTest::cancellingATest()
{
    QFETCH(bool, serial);
    QFETCH(QString, way);
    QFETCH(int, code);
    using tramilo::test::accessibleNamed;
    using tramilo::test::accessibleText;
    constexpr int kSilentPort = 3;

    // A box that passes, then a source that is there and never sends.
    tramilo::test::PortFolder ports;
    tramilo::testing::PtyPair silentLine;
    ports.link(kSilentPort, silentLine.slavePath());
    std::unique_ptr<tramilo::test::BoxsimProcess> serialSim;
    std::unique_ptr<NetworkBox> networkBox;
    // Accepts the connection and holds it open without sending a byte, until the server is told to
    // stop. Returning earlier would close the connection and end the dialog's test for another
    // reason.
    tramilo::testing::LocalTcpServer silentServer([](int, const std::function<bool()>& stopping) {
        while (!stopping()) std::this_thread::sleep_for(5ms);
    });
    LinkSettings settings;
    settings.comPort = kBoxPort;
    settings.baudRate = 250000;
    settings.serverIp = tramilo::testing::kLoopback;
    const LinkSettings before = settings;
    std::unique_ptr<QDialog> dialog;
    if (serial) {
        serialSim = serialBox(ports, kBoxPort);
        dialog = std::make_unique<SerialLink>(settings);
    } else {
        networkBox = std::make_unique<NetworkBox>(QStringList{});
        dialog = std::make_unique<NetworkLink>(settings);
        dialog->findChild<QLineEdit*>("portEdit")->setText(QString::number(networkBox->port));
    }
    dialog->setResult(-1);
    dialog->show();
    // This pass sets up the case: the save button is enabled and the result announced as a
    // success, and both have to be withdrawn when the next test starts.
    QVERIFY(runTest(*dialog));
    QVERIFY2(button(*dialog, "saveButton")->isEnabled(), qPrintable(logOf(*dialog)));

    if (serial) {
        auto* portList = dialog->findChild<QComboBox*>("portCombo");
        // From here on the dialog points at the source that never sends, while the box that passed
        // keeps running.
        portList->setCurrentIndex(portList->findData(kSilentPort));
    } else {
        dialog->findChild<QLineEdit*>("portEdit")->setText(QString::number(silentServer.port()));
    }
    QAccessibleInterface* journal = accessibleNamed(*dialog, "Journal du test");
    QAccessibleInterface* cancel = accessibleNamed(*dialog, "Annuler");
    QAccessibleInterface* result = accessibleNamed(*dialog, "Résultat du test");
    QAccessibleInterface* save = accessibleNamed(*dialog, "Sauver & Quitter");
    QVERIFY(journal && cancel && result && save);
    QVERIFY(cancel->state().disabled);

    // Empty until the panel reports the end, so the same variable tells whether the test has ended
    // and when.
    std::optional<std::chrono::steady_clock::time_point> ended;
    QObject::connect(dialog->findChild<tramilo::LinkTestPanel*>(), &tramilo::LinkTestPanel::testFinished,
                     dialog.get(), [&] { ended = std::chrono::steady_clock::now(); });
    QTest::mouseClick(button(*dialog, "testButton"), Qt::LeftButton);
    // The log shows the wait for the box while the test still runs: the window
    // went on answering and painting meanwhile.
    const QString waiting = serial ? "Attente réception données..." : "Connexion au socket réussie !";
    QTRY_VERIFY_WITH_TIMEOUT(accessibleText(journal).endsWith(waiting), 5000);
    // Still waiting a while later, the window answering meanwhile: the time is what is checked.
    QTest::qWait(100);
    QVERIFY2(accessibleText(journal).endsWith(waiting), qPrintable(accessibleText(journal)));
    QVERIFY(!cancel->state().disabled);
    // Disabled as soon as the new test runs, so the earlier pass cannot be saved for a source that
    // has not passed.
    QVERIFY(save->state().disabled);
    // The pass before is no longer announced.
    QVERIFY(result->text(QAccessible::Description) != QStringLiteral("Test réussi"));

    // The start of the measured time for leaving the dialog. For "Annuler" the click overwrites
    // it.
    auto cancelledAt = std::chrono::steady_clock::now();
    if (way == "Annuler") {
        // A pressed button shows itself down for 100 ms before it acts: the
        // time counts from its click.
        QObject::connect(qobject_cast<QAbstractButton*>(cancel->object()), &QAbstractButton::clicked, dialog.get(),
                         [&] { cancelledAt = std::chrono::steady_clock::now(); });
        // Pressed through its accessibility action, as a screen reader does, so the click comes
        // later, from the event loop.
        QVERIFY(tramilo::test::pressByAction(cancel));
        QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 5000);
        // Up to the moment the window learns of the end.
        QVERIFY2(*ended - cancelledAt < 100ms, qPrintable(millisecondsText(*ended - cancelledAt)));
        QVERIFY2(accessibleText(journal).endsWith(waiting + "\nTest annulé."), qPrintable(accessibleText(journal)));
        // A cancelled test is announced as a failure and leaves saving disabled, just like one
        // that went wrong by itself.
        QCOMPARE(result->text(QAccessible::Description), QStringLiteral("Test échoué"));
        QVERIFY(save->state().disabled);
        QVERIFY(cancel->state().disabled);
        QVERIFY(dialog->isVisible());
        return;
    }
    if (way == "Quitter") QTest::mouseClick(button(*dialog, "quitButton"), Qt::LeftButton);
    else if (way == "escape") QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else dialog->close();
    // Measured as soon as the closing call returns, so stopping the test is part of it: a close
    // that waited for the source's own time limit would exceed 100 ms.
    const auto left = std::chrono::steady_clock::now() - cancelledAt;
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), code);
    QVERIFY(!testRuns(*dialog));
    QVERIFY2(left < 100ms, qPrintable(millisecondsText(left)));
    // Neither the pass nor the port chosen after it may reach the settings without saving.
    QCOMPARE(settings.comPort, before.comPort);
    QCOMPARE(settings.serverPort, before.serverPort);
}

void LinkDialogsTest::tabOrder_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("Paramètres série") << true
                                      << QStringList{"Vitesse", "Port", "Rechercher", "Test", "Annuler",
                                                     "Sauver & Quitter", "Aide", "Quitter", "Journal du test"};
    QTest::newRow("Paramètres réseaux") << false
                                        << QStringList{"Adresse IP", "Port", "Test", "Annuler", "Sauver & Quitter",
                                                       "Aide", "Quitter", "Journal du test"};
}

// The keyboard goes through the fields, then from "Test" to "Annuler" and on to the dialog's buttons.
void LinkDialogsTest::tabOrder()
{
    QFETCH(bool, serial);
    QFETCH(QStringList, names);

    tramilo::test::PortFolder ports;
    LinkSettings settings;
    std::unique_ptr<QDialog> dialog;
    if (serial) dialog = std::make_unique<SerialLink>(settings);
    else dialog = std::make_unique<NetworkLink>(settings);

    QWidget* first = nullptr;
    // The walk starts at the widget with the first expected name; the chain is a ring, so any
    // other start would give the same order turned round.
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (w->accessibleName() == names.front()) first = w;
    QVERIFY(first);
    QStringList order;
    QWidget* w = first;
    do {
        // Looks at the focus policy and not at whether the widget is enabled. "Annuler" and
        // "Sauver & Quitter" are disabled before a test and still have their place in the order.
        if (w->focusPolicy() & Qt::TabFocus) order << w->accessibleName();
        w = w->nextInFocusChain();
    } while (w != first && order.size() <= names.size());
    QCOMPARE(order, names);
}

void LinkDialogsTest::saveFollowsTheLastTest()
{
    NetworkBox server(QStringList{});
    LinkSettings settings;
    settings.serverIp = tramilo::testing::kLoopback;
    settings.serverPort = server.port;
    NetworkLink dialog(settings);
    dialog.show();
    auto* save = button(dialog, "saveButton");
    QVERIFY(!save->isEnabled());
    // Before the first test there is neither a check mark nor a cross.
    QVERIFY(dialog.findChild<QLabel*>("resultIcon")->pixmap().isNull());

    QVERIFY(runTest(dialog));
    QVERIFY2(save->isEnabled(), qPrintable(logOf(dialog)));
    QVERIFY(showsIcon(dialog, source_dialog::checkMark()));

    // Editing after a pass leaves the button as it is; the next test decides.
    auto* port = dialog.findChild<QLineEdit*>("portEdit");
    // Nobody listens on this port, so the second test is bound to fail.
    port->setText(QString::number(tramilo::testing::unusedPort()));
    QVERIFY(save->isEnabled());
    QVERIFY(runTest(dialog));
    QVERIFY(!save->isEnabled());
    QVERIFY(showsIcon(dialog, source_dialog::cross()));
}

void LinkDialogsTest::portField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");

    // Both ends of the range are taken, 0 and 65535, and the values just outside are refused. An
    // empty field is refused like a word and not read as 0.
    QTest::newRow("65535") << "65535" << true;
    QTest::newRow("0") << "0" << true;
    QTest::newRow("65536") << "65536" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("not a number") << "port" << false;
    QTest::newRow("empty") << "" << false;
}

void LinkDialogsTest::portField()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);

    // A port without a listener, so the test that runs on it after a refused entry ends quickly.
    const int previous = tramilo::testing::unusedPort();
    LinkSettings settings;
    settings.serverIp = tramilo::testing::kLoopback;
    settings.serverPort = previous;
    NetworkLink dialog(settings);
    dialog.show();
    dialog.findChild<QLineEdit*>("portEdit")->setText(typed);

    QString message;
    // Has to be waiting before "Test" is pressed: the message box opens inside that click, which
    // does not return until the box is closed.
    ModalScript script({{ModalScript::messageBox(), [&](QWidget* w) {
                             message = static_cast<QMessageBox*>(w)->text();
                             static_cast<QMessageBox*>(w)->accept();
                         }}});
    QVERIFY(runTest(dialog));

    // Done means that a box was seen and closed, which must happen for refused entries and not for
    // accepted ones.
    QCOMPARE(script.done(), !accepted);
    QCOMPARE(message, accepted ? QString() : NetworkLink::portRangeMessage());
    // A refused entry leaves the last good port in force: after "65536" it is still the previous
    // one.
    QCOMPARE(dialog.port(), accepted ? typed.toInt() : previous);
    // The test still runs, on the port taken in last.
    QVERIFY(logOf(dialog).startsWith(QStringLiteral("Test de connexion...")));
}

void LinkDialogsTest::addressField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<quint32>("address");

    // The first octet is the highest byte: 192, 168, 1 and 177 are C0, A8, 01 and B1.
    QTest::newRow("usual address") << "192.168.1.177" << "192.168.1.177" << quint32{0xC0A801B1u};
    QTest::newRow("first octet most significant") << "10.1.2.3" << "10.1.2.3" << quint32{0x0A010203u};
    QTest::newRow("an octet above 255 cannot be typed") << "256.1.2.3" << "25.1.2.3" << quint32{0x19010203u};
    QTest::newRow("letters cannot be typed") << "10.x1.2.3" << "10.1.2.3" << quint32{0x0A010203u};
    QTest::newRow("blank octets read as 0") << "10..2." << "10..2." << quint32{0x0A000200u};
}

void LinkDialogsTest::addressField()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(quint32, address);

    LinkSettings settings;
    settings.serverIp = 0xC0A801B1u;
    NetworkLink dialog(settings);
    dialog.show();
    auto* field = dialog.findChild<QLineEdit*>("ipEdit");
    QCOMPARE(field->text(), QStringLiteral("192.168.1.177"));

    field->clear();
    // Typed key by key, so the field can turn down single characters as it would for a user.
    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), shown);
    // Compared with a filled optional, so a text that cannot be parsed fails the row.
    QCOMPARE(tramilo::parseAddressField(field->text()), std::optional<std::uint32_t>(address));
}

void LinkDialogsTest::accessibleNames_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("Choix de la source") << "choice"
                                        << QStringList{"Liaison série locale", "Liaison TCP/IP réseau", "Aide"};
    QTest::newRow("Paramètres série") << "serial"
                                      << QStringList{"Vitesse", "Port", "Rechercher", "Test", "Annuler",
                                                     "Sauver & Quitter", "Aide", "Quitter", "Journal du test",
                                                     "Résultat du test"};
    QTest::newRow("Paramètres réseaux") << "network"
                                        << QStringList{"Adresse IP", "Port", "Test", "Annuler", "Sauver & Quitter",
                                                       "Aide", "Quitter", "Journal du test", "Résultat du test"};
}

void LinkDialogsTest::accessibleNames()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, names);

    tramilo::test::PortFolder ports;
    LinkSettings settings;
    std::unique_ptr<QDialog> window;
    if (dialog == "choice") window = std::make_unique<tramilo::ChoiceConfig>();
    else if (dialog == "serial") window = std::make_unique<SerialLink>(settings);
    else window = std::make_unique<NetworkLink>(settings);

    QStringList found;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
                             qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
        // The line edit inside a list is part of that list and needs no name of its own.
        if (control && w->parentWidget() && qobject_cast<const QComboBox*>(w->parentWidget())) continue;
        // An unnamed control fails here under its object name; the comparison at the end could not
        // say which one it was.
        if (control) QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        // Named widgets that are not controls are collected too, which is how "Résultat du test"
        // gets into the list.
        if (!w->accessibleName().isEmpty()) found << w->accessibleName();
    }
    // The order of the children is of no interest here, as tabOrder() covers it. Once sorted, the
    // lists must match exactly, so a new named widget has to be added to the rows.
    found.sort();
    names.sort();
    QCOMPARE(found, names);
}

void LinkDialogsTest::listsAnnouncedByTheirNames_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("names");

    // Dialogs without a list are here too, so that a list added to one cannot go unnamed.
    QTest::newRow("Choix de la source") << "choice" << QStringList{};
    QTest::newRow("Paramètres série") << "serial" << QStringList{"Vitesse", "Port"};
    QTest::newRow("Paramètres réseaux") << "network" << QStringList{};
}

void LinkDialogsTest::listsAnnouncedByTheirNames()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, names);

    tramilo::test::PortFolder ports;
    // An empty list is announced by its own name; one with an entry, by that entry.
    const auto box = dialog == "serial" ? serialBox(ports, kBoxPort) : nullptr;
    LinkSettings settings;
    settings.comPort = kBoxPort;
    std::unique_ptr<QDialog> window;
    if (dialog == "choice") window = std::make_unique<tramilo::ChoiceConfig>();
    else if (dialog == "serial") window = std::make_unique<SerialLink>(settings);
    else window = std::make_unique<NetworkLink>(settings);
    window->show();
    // Makes sure the port list has an entry, so that the case of a filled list is the one tested.
    // Dialogs without this list skip the check.
    if (auto* portList = window->findChild<QComboBox*>("portCombo")) QVERIFY(!portList->currentText().isEmpty());

    // Returns a text naming what is wrong, empty when the lists found are the expected ones and
    // are announced as they should be.
    const QString faults = tramilo::test::listsNotAnnounced(*window, names);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

void LinkDialogsTest::sourceDialogsInTurn_data()
{
    QTest::addColumn<QString>("choose");  // the button pressed in "Choix de la source", or none for Escape
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("nextTitle");
    QTest::addColumn<LinkState>("state");

    // The code is that of the choice, 11 for serial and 12 for network, and stays so when the
    // dialog that follows is left by "Quitter". The end of the link is told by the other half of
    // the answer.
    QTest::newRow("serial, then Quitter") << "serialButton" << 11 << "Paramètres série" << LinkState::NotConfigured;
    QTest::newRow("network, then Quitter")
        << "networkButton" << 12 << "Paramètres réseaux" << LinkState::NotConfigured;
    QTest::newRow("Escape") << "" << 2 << "" << LinkState::Configured;
}

void LinkDialogsTest::sourceDialogsInTurn()
{
    QFETCH(QString, choose);
    QFETCH(int, code);
    QFETCH(QString, nextTitle);
    QFETCH(LinkState, state);

    tramilo::test::PortFolder ports;
    LinkSettings settings;

    // Holds the characters of the button's name for as long as the script runs, since press()
    // keeps a pointer to them.
    const QByteArray chosenButton = choose.toLatin1();
    std::vector<ModalScript::Step> steps{
        {ModalScript::titled("Choix de la source"),
         choose.isEmpty() ? std::function<void(QWidget*)>(&ModalScript::escape)
                          : ModalScript::press(chosenButton.constData())}};
    // After Escape no second dialog is expected, so the script has a single step.
    if (!nextTitle.isEmpty()) steps.push_back({ModalScript::titled(nextTitle), ModalScript::press("quitButton")});
    // Started before the dialogs, because runSourceDialogs does not return until they are closed,
    // and nothing else would close them.
    ModalScript script(std::move(steps));

    tramilo::ChosenLink chosen{SourceKind::Serial, settings};
    const tramilo::SourceDialogsAnswer answer = tramilo::runSourceDialogs(nullptr, chosen);
    QCOMPARE(answer.choice, code);
    // Confirms that the dialogs really opened in the expected order, and that the answer does not
    // come from a call that skipped them.
    QVERIFY(script.done());
    // A link configured before: "Quitter" leaves none, closing the choice keeps it.
    QCOMPARE(answer.link == tramilo::SourceChoice::Quit ? LinkState::NotConfigured : LinkState::Configured, state);
}

QTEST_MAIN(LinkDialogsTest)
#include "link_dialogs_test.moc"
