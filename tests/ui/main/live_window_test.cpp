// The main window against the box simulator, over TCP and over a
// pseudo-terminal: connect, the live chart, pause, single sweep, RAZ, the
// resolution, the 120 s limit of TCP, the wrap of the box's clock, and the
// connections that fail.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <qcustomplot.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "support/assistive_tech.h"
#include "ui/common/chart_navigation.h"
#include "ui/common/up_down_control.h"
#include "ui/common/user_settings.h"
#include "ui/main/live_chart_panel.h"
#include "ui/main/point_band.h"
#include "settings/config_file.h"
#include "platform/serial_port_table.h"
#include "support/link_fixtures.h"
#include "support/boxsim_process.h"
#include "support/port_folder.h"
#include "support/simulated_box.h"
#include "support/window_driver.h"

using namespace tramilo;
using namespace tramilo::test;

namespace {

// The readers behind the window's link, which the session alone moves.
const AcquisitionLink& readers(const CTramiloDlg& dlg)
{
    return dynamic_cast<const AcquisitionLink&>(dlg.session().boxLink());
}

const QString kConnexionImpossible = "Connexion impossible ! Vérifier votre connexion.";

int newestSlot(const DisplayHistory& h) { return (h.next() + h.capacity() - 1) % h.capacity(); }
double newestTime(const DisplayHistory& h) { return h.pointCount() > 0 ? h.time(newestSlot(h)) : -1.0; }

// For QTRY: true once the newest point is where the last poll found it and
// the ring is empty, so that a paused loop has taken the frames the reader
// still had in hand when the pause came.
std::function<bool()> settled(const CTramiloDlg& dlg)
{
    return [&dlg, last = -2.0]() mutable {
        const double newest = newestTime(dlg.history());
        const bool still = newest == last && dlg.session().bufferFill() <= 0;
        last = newest;
        return still;
    };
}

// The history's times from the oldest point to the newest.
std::vector<double> arrivalTimes(const DisplayHistory& h)
{
    std::vector<double> times;
    for (int k = 0, slot = h.oldest(); k < h.pointCount(); ++k, slot = (slot + 1) % h.capacity())
        times.push_back(h.time(slot));
    return times;
}

// The time axis ends at the history's newest point, or at one taken since
// the last redraw.
bool chartFollows(QCustomPlot* chart, const DisplayHistory& h)
{
    const double behind = newestTime(h) - chart->xAxis->range().upper;
    return behind >= 0.0 && behind <= 0.25 && chart->xAxis->range().size() == 4.0;
}

std::vector<double> chartKeys(QCPGraph* graph)
{
    std::vector<double> keys;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) keys.push_back(it->key);
    return keys;
}

void addTransportColumn()
{
    QTest::addColumn<Transport>("transport");
}

QString statusOf(CTramiloDlg& dlg) { return control<QPlainTextEdit>(dlg, "Statut de la liaison")->toPlainText(); }

bool lampShows(CTramiloDlg& dlg, const QString& resource)
{
    return control<QLabel>(dlg, "Voyant de liaison")->pixmap().toImage() ==
           QIcon(resource).pixmap(QSize(64, 32)).toImage();
}

const QString kLampGreen = ":/icons/lamp_green.svg";
const QString kLampOrange = ":/icons/lamp_orange.svg";
const QString kLampRed = ":/icons/lamp_red.svg";

// The threads of this process: a reader left behind shows here.
int threadCount()
{
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                          std::filesystem::directory_iterator()));
}

}  // namespace

Q_DECLARE_METATYPE(tramilo::LinkState)

class LiveWindowTest : public QObject {
    Q_OBJECT
private slots:
    void connectPauseResumeRaz_data();
    void connectPauseResumeRaz();
    void singleSweep_data();
    void singleSweep();
    void startCancelsSingleSweep();
    void resolution_data();
    void resolution();
    void loadedResolutionTakesEffectAtOnce_data();
    void loadedResolutionTakesEffectAtOnce();
    void tcpTimeLimit_data();
    void tcpTimeLimit();
    void boxClockWrap();
    void failedConnection_data();
    void failedConnection();
    void linkHealth_data();
    void linkHealth();
    void silentBoxThatResumes_data();
    void silentBoxThatResumes();
    void unplugAndReplug_data();
    void unplugAndReplug();
    void peakDetection_data();
    void peakDetection();
    void stillChartCanBeLookedAtCloser();
};

void LiveWindowTest::connectPauseResumeRaz_data()
{
    addTransportColumn();
    QTest::addColumn<QString>("leaveBy");
    QTest::newRow("TCP") << Transport::Tcp << "Connecter";
    QTest::newRow("serial") << Transport::Pty << "Configurer";
}

void LiveWindowTest::connectPauseResumeRaz()
{
    QFETCH(Transport, transport);
    QFETCH(QString, leaveBy);

    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(transport);
    CTramiloDlg& dlg = *w.dlg;
    const DisplayHistory& h = dlg.history();
    QCustomPlot* chart = dlg.chart();

    // Traces hidden before connecting come back with the connection.
    QTest::mouseClick(control<QCheckBox>(dlg, "Afficher donnée 1"), Qt::LeftButton);
    QTest::mouseClick(control<QCheckBox>(dlg, "Afficher donnée 2"), Qt::LeftButton);
    QVERIFY(!chart->graph(0)->visible() && !chart->graph(1)->visible());

    QVERIFY(connectTo(w, box));
    QVERIFY(w.messages.empty());
    QVERIFY(!dlg.link.paused);
    QVERIFY(dlg.liveTimerActive());
    QVERIFY(showsIcon(w.button("Start")->icon(), ":/icons/pause.svg"));
    QVERIFY(w.button("RAZ")->isEnabled());
    QVERIFY(!w.button("One")->isEnabled());
    QVERIFY(control<QCheckBox>(dlg, "Afficher donnée 1")->isChecked());
    QVERIFY(control<QCheckBox>(dlg, "Afficher donnée 2")->isChecked());
    QVERIFY(chart->graph(0)->visible() && chart->graph(1)->visible());

    // The first point is the sample whose time stamp became the origin.
    QTRY_VERIFY_WITH_TIMEOUT(h.pointCount() >= 2, 3000);
    QCOMPARE(h.time(0), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(newestTime(h) >= 0.5, 3000);
    QVERIFY(chartFollows(chart, h));

    // Pause: the chart keeps its last points and draws no more.
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    QVERIFY(dlg.link.paused);
    QVERIFY(showsIcon(w.button("Start")->icon(), ":/icons/play.svg"));
    QVERIFY(w.button("One")->isEnabled());
    QVERIFY(!w.button("RAZ")->isEnabled());
    const auto pauseTaken = settled(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(pauseTaken(), 2000);
    const double pausedAt = newestTime(h);
    // What is checked is that time passes without a point: a wait of its own.
    QTest::qWait(400);
    QCOMPARE(newestTime(h), pausedAt);
    QVERIFY(dlg.liveTimerActive());
    // At rest, the chart shows the whole history, up to its newest point.
    QCOMPARE(chart->xAxis->range().upper, pausedAt);
    QCOMPARE(chart->xAxis->range().lower, pausedAt - 4.0);
    QCOMPARE(int(chart->graph(0)->data()->size()), h.pointCount());
    QCOMPARE(chart->graph(0)->data()->constBegin()->key, 0.0);
    QCOMPARE(control<QLineEdit>(dlg, "Valeur donnée 1")->text(), QString::asprintf("%.3f", h.value1(newestSlot(h))));
    QCOMPARE(control<QLineEdit>(dlg, "Valeur donnée 2")->text(), QString::asprintf("%.3f", h.value2(newestSlot(h))));

    // Resume: the box's clock went on meanwhile, and so do the points.
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    QVERIFY(!dlg.link.paused);
    QTRY_VERIFY_WITH_TIMEOUT(newestTime(h) > pausedAt + 0.4, 3000);

    // RAZ: t starts again from 0 at the next sample; older points keep their times.
    const double origin = dlg.timeOrigin();
    const double beforeRaz = newestTime(h);
    QTest::mouseClick(w.button("RAZ"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.timeOrigin() > origin, 1000);
    QVERIFY(dlg.liveTimerActive());
    QTRY_VERIFY_WITH_TIMEOUT(newestTime(h) < beforeRaz && newestTime(h) > 0.2, 3000);
    const std::vector<double> t = arrivalTimes(h);
    const auto restart = std::adjacent_find(t.rbegin(), t.rend(), [](double later, double earlier) { return later < earlier; });
    QVERIFY(restart != t.rend());
    QCOMPARE(*restart, 0.0);
    // The chart shows them all in time order, the older points to the right.
    QCOMPARE(chartKeys(chart->graph(1)).back(), *std::max_element(t.begin(), t.end()));
    QVERIFY(chartKeys(chart->graph(1)).back() >= beforeRaz);
    QVERIFY(chartFollows(chart, h));

    // "Configurer" disconnects, then offers the choice of source: closing it keeps the link.
    if (leaveBy == "Configurer") whenModalOpens([](QWidget* choice) { choice->close(); });
    QTest::mouseClick(w.button(leaveBy), Qt::LeftButton);
    QCOMPARE(dlg.link.state, LinkState::Configured);
    QVERIFY(!dlg.liveTimerActive());
    QVERIFY(readers(dlg).activeRing() == nullptr);
    QVERIFY(showsIcon(w.button("Connecter")->icon(), ":/icons/plug_connect.svg"));
    QVERIFY(!w.button("Start")->isEnabled());
    QVERIFY(!chart->graph(0)->data()->isEmpty());
}

void LiveWindowTest::singleSweep_data()
{
    addTransportColumn();
    QTest::addColumn<int>("finerClicks");
    // At 1 ms the ring still holds samples after the sweep's last point.
    QTest::newRow("TCP, 1 ms") << Transport::Tcp << 5;
    QTest::newRow("serial, 50 ms") << Transport::Pty << 0;
}

void LiveWindowTest::singleSweep()
{
    QFETCH(Transport, transport);
    QFETCH(int, finerClicks);
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(transport);
    CTramiloDlg& dlg = *w.dlg;
    const DisplayHistory& h = dlg.history();

    QVERIFY(connectTo(w, box));
    for (int i = 0; i < finerClicks; ++i)
        QTest::mouseClick(control<QToolButton>(dlg, "Résolution d'affichage -"), Qt::LeftButton);
    const double step = dlg.settings.display.resolution * 0.0005;
    QTRY_VERIFY_WITH_TIMEOUT(h.pointCount() > 2, 3000);
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    // Frames the reader had in hand when paused still come in; let the
    // paused ticks take them, as they would long before a person clicks again.
    const auto pauseTaken = settled(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(pauseTaken(), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(control<QProgressBar>(dlg, "Buf")->value(), 0, 2000);

    QTest::mouseClick(w.button("One"), Qt::LeftButton);
    QVERIFY(!dlg.link.paused);
    QVERIFY(w.button("RAZ")->isEnabled());
    QVERIFY(!w.button("One")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(dlg.link.paused, 8000);

    QVERIFY(showsIcon(w.button("Start")->icon(), ":/icons/play.svg"));
    QVERIFY(w.button("One")->isEnabled());
    QVERIFY(!w.button("RAZ")->isEnabled());
    // One whole sweep: from t = 0 (overwritten by the last point, the history
    // holding one sweep) to the first point at 4 s or later.
    const std::vector<double> keys = chartKeys(dlg.chart()->graph(0));
    QCOMPARE(int(keys.size()), h.capacity());
    QVERIFY2(keys.front() >= 0.0 && keys.front() <= step + 1e-9, qPrintable(QString::number(keys.front())));
    QVERIFY2(keys.back() >= 4.0 && keys.back() < 4.0 + step, qPrintable(QString::number(keys.back())));
    QCOMPARE(dlg.chart()->xAxis->range().upper, keys.back());

    // What the box sent after the sweep's end is not drawn: time passing is
    // what is checked.
    QTest::qWait(300);
    QCOMPARE(chartKeys(dlg.chart()->graph(0)), keys);
}

void LiveWindowTest::startCancelsSingleSweep()
{
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp);
    CTramiloDlg& dlg = *w.dlg;

    QVERIFY(connectTo(w, box));
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    const int slot = dlg.history().next();
    QTest::mouseClick(w.button("One"), Qt::LeftButton);
    // The sweep is under way: points since "One", from its t = 0 on.
    QTRY_VERIFY_WITH_TIMEOUT(dlg.history().next() != slot && newestTime(dlg.history()) >= 0.2, 3000);
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    QVERIFY(dlg.link.paused);
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(newestTime(dlg.history()) > 4.5, 8000);
    QVERIFY(!dlg.link.paused);
}

void LiveWindowTest::resolution_data()
{
    addTransportColumn();
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("capacity");

    // From the default 50 ms; '+' is the right arrow (coarser), '-' the left.
    QTest::newRow("TCP, one right") << Transport::Tcp << "+" << "100" << 200 << 40;
    QTest::newRow("TCP, right then six left") << Transport::Tcp << "+------" << "1" << 2 << 4000;
    QTest::newRow("TCP, left past 1 ms") << Transport::Tcp << "+--------" << "1" << 2 << 4000;
    QTest::newRow("TCP, right past 200 ms") << Transport::Tcp << "+++" << "200" << 400 << 20;
    QTest::newRow("TCP, back from past the end") << Transport::Tcp << "+++-" << "200" << 400 << 20;
    QTest::newRow("TCP, two back from past the end") << Transport::Tcp << "+++--" << "100" << 200 << 40;
    QTest::newRow("serial, 2 ms") << Transport::Pty << "----" << "2" << 4 << 2000;
    QTest::newRow("serial, 20 ms") << Transport::Pty << "-" << "20" << 40 << 200;
}

void LiveWindowTest::resolution()
{
    QFETCH(Transport, transport);
    QFETCH(QString, clicks);
    QFETCH(QString, text);
    QFETCH(int, samples);
    QFETCH(int, capacity);

    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(transport);
    CTramiloDlg& dlg = *w.dlg;
    const DisplayHistory& h = dlg.history();

    QVERIFY(connectTo(w, box));
    QTRY_VERIFY_WITH_TIMEOUT(h.pointCount() > 2, 3000);
    auto* coarser = control<QToolButton>(dlg, "Résolution d'affichage +");
    auto* finer = control<QToolButton>(dlg, "Résolution d'affichage -");
    QVERIFY(coarser && finer);
    for (const QChar c : clicks) QTest::mouseClick(c == '+' ? coarser : finer, Qt::LeftButton);

    QCOMPARE(control<QLineEdit>(dlg, "Résolution (ms)")->text(), text);
    QCOMPARE(dlg.settings.display.resolution, samples);
    QCOMPARE(h.capacity(), capacity);
    QVERIFY(dlg.liveTimerActive());

    // Every sample the stride brings up is drawn, at the new spacing.
    const double changedAt = newestTime(h);
    const double step = samples * 0.0005;
    const auto newPoints = [&] {
        const std::vector<double> t = arrivalTimes(h);
        return std::vector<double>(std::upper_bound(t.begin(), t.end(), changedAt), t.end());
    };
    QTRY_VERIFY_WITH_TIMEOUT(newPoints().size() >= 4, 4000);
    const std::vector<double> fresh = newPoints();
    for (std::size_t i = 2; i < fresh.size(); ++i)
        QVERIFY2(std::abs(fresh[i] - fresh[i - 1] - step) < 1e-9,
                 qPrintable(QString("%1 then %2").arg(fresh[i - 1]).arg(fresh[i])));
}

void LiveWindowTest::loadedResolutionTakesEffectAtOnce_data()
{
    addTransportColumn();
    QTest::addColumn<int>("samples");  // the resolution of the file loaded, from the default 50 ms
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("capacity");

    QTest::newRow("TCP, 10 ms") << Transport::Tcp << 20 << "10" << 400;
    QTest::newRow("serial, 2 ms") << Transport::Pty << 4 << "2" << 2000;
}

// "Charger config" while connected: the field, the history and the ring all
// take the loaded resolution, so that the field never shows one spacing while
// the chart steps by another.
void LiveWindowTest::loadedResolutionTakesEffectAtOnce()
{
    QFETCH(Transport, transport);
    QFETCH(int, samples);
    QFETCH(QString, text);
    QFETCH(int, capacity);

    WorkingFolder folder;
    SettingsSet loaded;
    loaded.display.resolution = samples;
    SaveConfig(folder.file("loaded.ini").toStdString(), loaded);
    MainWindow w;
    SimulatedBox box(transport);
    CTramiloDlg& dlg = *w.dlg;
    const DisplayHistory& h = dlg.history();
    QVERIFY(connectTo(w, box));
    QTRY_VERIFY_WITH_TIMEOUT(h.pointCount() > 2, 3000);

    bool sawDialog = false;
    whenModalOpens([&](QWidget* param) {
        sawDialog = true;
        chooseInNextFileDialog(folder.file("loaded.ini"));
        QTest::mouseClick(control<QAbstractButton>(*param, "Charger config"), Qt::LeftButton);
        QTest::mouseClick(control<QAbstractButton>(*param, "OK"), Qt::LeftButton);
    });
    QTest::mouseClick(w.button("Param"), Qt::LeftButton);
    QVERIFY(sawDialog);

    QCOMPARE(dlg.settings.display.resolution, samples);
    QCOMPARE(control<QLineEdit>(dlg, "Résolution (ms)")->text(), text);
    QCOMPARE(h.capacity(), capacity);
    QVERIFY(dlg.liveTimerActive());
    const double changedAt = newestTime(h);
    const auto newPoints = [&] {
        const std::vector<double> t = arrivalTimes(h);
        return std::vector<double>(std::upper_bound(t.begin(), t.end(), changedAt), t.end());
    };
    QTRY_VERIFY_WITH_TIMEOUT(newPoints().size() >= 4, 4000);
    const std::vector<double> fresh = newPoints();
    for (std::size_t i = 2; i < fresh.size(); ++i)
        QVERIFY2(std::abs(fresh[i] - fresh[i - 1] - samples * 0.0005) < 1e-9,
                 qPrintable(QString("%1 then %2").arg(fresh[i - 1]).arg(fresh[i])));
}

void LiveWindowTest::tcpTimeLimit_data()
{
    addTransportColumn();
    QTest::addColumn<bool>("ends");
    QTest::newRow("TCP stops past 120 s") << Transport::Tcp << true;
    QTest::newRow("serial has no limit") << Transport::Pty << false;
}

void LiveWindowTest::tcpTimeLimit()
{
    QFETCH(Transport, transport);
    QFETCH(bool, ends);

    WorkingFolder folder;
    MainWindow w;
    // 120 s of the box's time in 1.2 s: each 500 µs frame is 50 ms on its clock.
    SimulatedBox box(transport, {"--time-scale", "100"});
    CTramiloDlg& dlg = *w.dlg;
    const DisplayHistory& h = dlg.history();
    const double step = dlg.settings.display.resolution * 0.05;

    QVERIFY(connectTo(w, box));
    if (ends) {
        QTRY_COMPARE_WITH_TIMEOUT(dlg.link.state, LinkState::Configured, 10000);
        const double last = newestTime(h);
        QVERIFY2(last > 120.0 && last <= 120.0 + step + 1e-6, qPrintable(QString::number(last)));
        QCOMPARE(dlg.chart()->xAxis->range().upper, last);
        QVERIFY(!dlg.liveTimerActive());
        QVERIFY(readers(dlg).activeRing() == nullptr);
        QVERIFY(showsIcon(w.button("Connecter")->icon(), ":/icons/plug_connect.svg"));
        QVERIFY(w.messages.empty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(newestTime(h) > 130.0, 10000);
        QCOMPARE(dlg.link.state, LinkState::Connected);
        QVERIFY(dlg.liveTimerActive());
    }
}

void LiveWindowTest::boxClockWrap()
{
    WorkingFolder folder;
    MainWindow w;
    // The box's 32-bit microsecond clock wraps 0.6 s after the first frame.
    SimulatedBox box(Transport::Tcp, {"--start-time-us", std::to_string((1ull << 32) - 600000)});
    CTramiloDlg& dlg = *w.dlg;
    const DisplayHistory& h = dlg.history();
    const double step = dlg.settings.display.resolution * 0.0005;

    QVERIFY(connectTo(w, box));
    QTRY_VERIFY_WITH_TIMEOUT(newestTime(h) >= 1.5, 5000);
    const std::vector<double> t = arrivalTimes(h);
    QCOMPARE(t.front(), 0.0);
    // The origin's sample waits in the ring while the reader skips frames until
    // the acquisition runs; the even steps start with the second point.
    for (std::size_t i = 2; i < t.size(); ++i)
        QVERIFY2(std::abs(t[i] - t[i - 1] - step) < 1e-9, qPrintable(QString("%1 then %2").arg(t[i - 1]).arg(t[i])));
    QVERIFY(chartFollows(dlg.chart(), h));
}

void LiveWindowTest::failedConnection_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("TCP, nobody listening") << "refused" << QStringList{kConnexionImpossible};
    QTest::newRow("serial, no such device")
        << "missing device"
        << QStringList{QString("Failed to open Port !\n") + QString::fromLocal8Bit(std::strerror(ENOENT)),
                       kConnexionImpossible};
    QTest::newRow("TCP box that sends nothing") << "silent box" << QStringList{kConnexionImpossible};
}

void LiveWindowTest::failedConnection()
{
    QFETCH(QString, source);
    QFETCH(QStringList, messages);

    WorkingFolder folder;
    MainWindow w;
    CTramiloDlg& dlg = *w.dlg;
    std::unique_ptr<ComPortDevice> ports;
    std::unique_ptr<SimulatedBox> box;
    if (source == "refused") {
        dlg.useLink(SimulatedBox::chosenLink(Transport::Tcp, dlg.settings.link, testing::unusedPort()));
    } else if (source == "missing device") {
        ports = std::make_unique<ComPortDevice>("/nonexistent/tramilo-test-device");
        dlg.useLink(SimulatedBox::chosenLink(Transport::Pty, dlg.settings.link, 0));
    } else {
        box = std::make_unique<SimulatedBox>(Transport::Tcp, std::vector<std::string>{"--silent-after", "0"});
        box->configure(dlg);
    }
    w.messages.clear();

    QElapsedTimer took;
    took.start();
    pressConnect(w);
    QVERIFY(took.elapsed() < CTramiloDlg::kFirstSampleWaitMs + 2000);

    QCOMPARE(w.messageTexts(), messages);
    QCOMPARE(w.messages.back().icon, QMessageBox::Warning);
    QCOMPARE(dlg.link.state, LinkState::NotConfigured);
    QVERIFY(readers(dlg).activeRing() == nullptr);
    QVERIFY(!dlg.liveTimerActive());
    QVERIFY(!w.button("Connecter")->isEnabled());
    QVERIFY(!w.button("Start")->isEnabled());
    QCOMPARE(control<QPlainTextEdit>(dlg, "Statut de la liaison")->toPlainText(), QString("Non configuré"));
}

void LiveWindowTest::linkHealth_data()
{
    addTransportColumn();
    QTest::addColumn<QString>("fault");  // after 1000 frames (0.5 s)
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("lamp");
    QTest::addColumn<LinkState>("state");

    QTest::newRow("TCP, server falls silent") << Transport::Tcp << "--silent-after" << "Aucune donnée depuis 1 s"
                                              << kLampOrange << LinkState::Connected;
    QTest::newRow("serial, box falls silent") << Transport::Pty << "--silent-after" << "Aucune donnée depuis 1 s"
                                              << kLampOrange << LinkState::Connected;
    QTest::newRow("TCP, server closes") << Transport::Tcp << "--close-after" << "Connexion fermée par le serveur"
                                        << kLampRed << LinkState::Configured;
    QTest::newRow("serial, box unplugged") << Transport::Pty << "--close-after" << "Boîtier débranché" << kLampRed
                                           << LinkState::Configured;
}

// A link that stops delivering is never shown as a working one.
void LiveWindowTest::linkHealth()
{
    QFETCH(Transport, transport);
    QFETCH(QString, fault);
    QFETCH(QString, status);
    QFETCH(QString, lamp);
    QFETCH(LinkState, state);

    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(transport, {fault.toStdString(), "1000"});
    CTramiloDlg& dlg = *w.dlg;
    QVERIFY(connectTo(w, box));
    QVERIFY(lampShows(dlg, kLampGreen));

    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dlg), status, 5000);
    QVERIFY(lampShows(dlg, lamp));
    QCOMPARE(dlg.link.state, state);
    QVERIFY(w.messages.empty());
    if (state == LinkState::Connected) {
        // The seconds go on counting while nothing comes.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dlg), QString("Aucune donnée depuis 2 s"), 5000);
        QVERIFY(lampShows(dlg, kLampOrange));
        QVERIFY(showsIcon(w.button("Connecter")->icon(), ":/icons/plug_disconnect.svg"));
    } else {
        // Closed as "Connecter" would have: no reader, no ring, and "Connecter" opens it again.
        QVERIFY(readers(dlg).activeRing() == nullptr);
        QVERIFY(!readers(dlg).serialReader().isOpen() && !readers(dlg).networkReader().isOpen());
        QVERIFY(!dlg.liveTimerActive());
        QVERIFY(w.button("Connecter")->isEnabled());
        QVERIFY(!w.button("Start")->isEnabled());
        QVERIFY(showsIcon(w.button("Connecter")->icon(), ":/icons/plug_connect.svg"));
        // Only a serial box is waited for: a board comes back, a closed server is left to the user.
        QCOMPARE(dlg.waitingForReturn(), transport == Transport::Pty);
    }
}

void LiveWindowTest::silentBoxThatResumes_data()
{
    addTransportColumn();
    QTest::addColumn<bool>("pausedMeanwhile");
    QTest::newRow("TCP") << Transport::Tcp << false;
    QTest::newRow("serial") << Transport::Pty << false;
    QTest::newRow("TCP, paused display") << Transport::Tcp << true;
    QTest::newRow("serial, paused display") << Transport::Pty << true;
}

// A box that stops for a while and goes on: the silence is told, and the
// usual status comes back by itself with the frames. A paused display waits
// for nothing and tells nothing.
void LiveWindowTest::silentBoxThatResumes()
{
    QFETCH(Transport, transport);
    QFETCH(bool, pausedMeanwhile);

    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(transport);
    CTramiloDlg& dlg = *w.dlg;
    const DisplayHistory& h = dlg.history();
    QVERIFY(connectTo(w, box));
    QTRY_VERIFY_WITH_TIMEOUT(h.pointCount() > 2, 3000);
    const QString usual = statusOf(dlg);
    QVERIFY(usual.startsWith("Configuré par liaison "));

    box.signal(SIGSTOP);
    if (pausedMeanwhile) {
        QTest::mouseClick(w.button("Start"), Qt::LeftButton);
        // Two seconds of a paused link without a word: the time is what is checked.
        QTest::qWait(2000);
        QCOMPARE(statusOf(dlg), usual);
        QVERIFY(lampShows(dlg, kLampGreen));
        // Resumed on a box that still sends nothing: told a second later, not at once.
        QTest::mouseClick(w.button("Start"), Qt::LeftButton);
        QCOMPARE(statusOf(dlg), usual);
    }
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dlg), QString("Aucune donnée depuis 1 s"), 5000);
    QVERIFY(lampShows(dlg, kLampOrange));

    box.signal(SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dlg), usual, 5000);
    QVERIFY(lampShows(dlg, kLampGreen));
    QCOMPARE(dlg.link.state, LinkState::Connected);
    const double before = newestTime(h);
    QTRY_VERIFY_WITH_TIMEOUT(newestTime(h) > before + 0.2, 3000);
}

void LiveWindowTest::unplugAndReplug_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("userActs");  // the user presses something while the box is out

    QTest::newRow("running") << false << false;
    QTest::newRow("paused") << true << false;
    QTest::newRow("the user takes over") << false << true;
}

// A board pulled out and plugged back behind the same port number within the
// minute: the link closes, then reconnects by itself and goes on as it was.
void LiveWindowTest::unplugAndReplug()
{
    QFETCH(bool, paused);
    QFETCH(bool, userActs);

    WorkingFolder folder;
    PortFolder ports;
    // The simulator makes and removes the port's entry itself, as a board's node comes and goes.
    const std::vector<std::string> boxArgs{"--pty", "--link", ports.entry(kComPort), "--signal", "counter"};
    auto box = std::make_unique<BoxsimProcess>(boxArgs);
    MainWindow w;
    CTramiloDlg& dlg = *w.dlg;
    const DisplayHistory& h = dlg.history();
    dlg.useLink(SimulatedBox::chosenLink(Transport::Pty, dlg.settings.link, 0));
    const QString usual = statusOf(dlg);
    w.messages.clear();
    QVERIFY(pressConnect(w));
    QCOMPARE(dlg.link.state, LinkState::Connected);
    QTRY_VERIFY_WITH_TIMEOUT(h.pointCount() > 2, 3000);
    if (paused) QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    const int threadsConnected = threadCount();

    box.reset();  // pulled out: its node goes, its line hangs up
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dlg), QString("Boîtier débranché"), 5000);
    QVERIFY(lampShows(dlg, kLampRed));
    QCOMPARE(dlg.link.state, LinkState::Configured);
    QVERIFY(!readers(dlg).serialReader().running());
    QVERIFY(!readers(dlg).serialReader().isOpen());
    QVERIFY(dlg.waitingForReturn());
    QCOMPARE(threadCount(), threadsConnected - 1);

    if (userActs) {
        QTest::mouseClick(control<QCheckBox>(dlg, "Afficher donnée 1"), Qt::LeftButton);
        QVERIFY(!dlg.waitingForReturn());
    }
    box = std::make_unique<BoxsimProcess>(boxArgs);  // plugged back, behind the same number

    if (userActs) {
        // The box is back for a while and nothing reconnects: the time is what is checked.
        QTest::qWait(1500);
        QCOMPARE(dlg.link.state, LinkState::Configured);
        QCOMPARE(statusOf(dlg), QString("Boîtier débranché"));
        QVERIFY(!readers(dlg).serialReader().isOpen());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dlg), QString("Boîtier rebranché"), 10000);
    QCOMPARE(dlg.link.state, LinkState::Connected);
    QCOMPARE(dlg.link.paused, paused);
    QVERIFY(lampShows(dlg, kLampGreen));
    QVERIFY(showsIcon(w.button("Start")->icon(), paused ? ":/icons/play.svg" : ":/icons/pause.svg"));
    QCOMPARE(w.button("One")->isEnabled(), paused);
    QCOMPARE(threadCount(), threadsConnected);  // one reader again, none left behind
    QVERIFY(w.messages.empty());
    if (!paused) QTRY_VERIFY_WITH_TIMEOUT(h.pointCount() > 5 && newestTime(h) > 0.3, 5000);

    // The news gives way to the usual status after a few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dlg), usual, CTramiloDlg::kRepluggedNoticeMs + 5000);
    QCOMPARE(dlg.link.state, LinkState::Connected);
}

void LiveWindowTest::peakDetection_data()
{
    QTest::addColumn<int>("ms");
    QTest::newRow("1 ms") << 1;
    QTest::newRow("200 ms") << 200;
}

// Through the simulator's counter, whose every frame is known: each point's
// band holds exactly the frames of its stride, and the chart draws it.
void LiveWindowTest::peakDetection()
{
    QFETCH(int, ms);
    const int stride = 2 * ms;
    userSettings().remove("display/peakDetection");  // as for a new user
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp);
    CTramiloDlg& dlg = *w.dlg;
    auto* chart = static_cast<LiveChartPanel*>(dlg.chart());
    const DisplayHistory& h = dlg.history();

    QCheckBox* peaks = control<QCheckBox>(dlg, "Détection de crête");
    QVERIFY(peaks && !peaks->isChecked());
    QCOMPARE(chart->plottableCount(), 2);
    QVERIFY(toggleByAction(peaks));
    QVERIFY(peaks->isChecked());
    QVERIFY(dlg.session().peakDetection());
    QCOMPARE(userSettings().value("display/peakDetection").toBool(), true);

    dlg.settings.display.resolution = stride;
    QVERIFY(connectTo(w, box));
    QTRY_VERIFY_WITH_TIMEOUT(newestTime(h) >= 0.6, 4000);
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    const auto pauseTaken = settled(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(pauseTaken(), 2000);

    int checked = 0;
    for (int k = 0, slot = h.oldest(); k < h.pointCount(); ++k, slot = (slot + 1) % h.capacity()) {
        const int raw1 = int(h.value1(slot));
        // The first frame of the link has none before it; the counter may wrap inside a stride.
        if (h.time(slot) == 0.0 || raw1 < stride) continue;
        const ValueBand want{double(raw1 - stride + 1), double(raw1), h.value2(slot), h.value2(slot) + stride - 1};
        QVERIFY2(h.band(slot) == want, qPrintable(QString("point at %1, counter %2: %3 .. %4")
                                                      .arg(h.time(slot))
                                                      .arg(raw1)
                                                      .arg(h.band(slot).min1)
                                                      .arg(h.band(slot).max1)));
        ++checked;
    }
    QVERIFY(checked >= 2);
    // The chart's bands are the history's, point by point.
    QTRY_COMPARE(chart->band(1)->size(), h.pointCount());
    const int newest = newestSlot(h), last = chart->band(1)->size() - 1;
    QCOMPARE(chart->band(1)->time(last), h.time(newest));
    QCOMPARE(chart->band(1)->high(last), h.band(newest).max1);
    QCOMPARE(chart->band(2)->low(last), h.band(newest).min2);

    // Unticked: the chart is back to its two series, and that is kept too.
    QVERIFY(toggleByAction(peaks));
    QVERIFY(!dlg.session().peakDetection());
    QCOMPARE(chart->plottableCount(), 2);
    QCOMPARE(userSettings().value("display/peakDetection").toBool(), false);
}

void LiveWindowTest::stillChartCanBeLookedAtCloser()
{
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, {}, "sine");
    CTramiloDlg& dlg = *w.dlg;
    auto* chart = static_cast<LiveChartPanel*>(dlg.chart());
    const DisplayHistory& h = dlg.history();
    QCOMPARE(chart->xAxis->label(), QString("s"));

    const auto wheel = [chart](double t) {
        const QPoint pos(int(chart->xAxis->coordToPixel(t)), chart->axisRect()->center().y());
        QWheelEvent e(pos, chart->mapToGlobal(pos), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &e);
    };
    QVERIFY(connectTo(w, box));
    QTRY_VERIFY_WITH_TIMEOUT(newestTime(h) >= 1.0, 4000);
    // Running, the chart moves by itself: the wheel leaves it alone.
    wheel(newestTime(h) - 1.0);
    QCOMPARE(chart->xAxis->range().size(), 4.0);

    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    const auto pauseTaken = settled(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(pauseTaken(), 2000);
    const QCPRange paused = chart->xAxis->range();
    QVERIFY(chartFollows(chart, h));
    wheel(paused.upper - 1.0);
    QVERIFY(chart->xAxis->range().size() < 4.0 * 0.75);
    QVERIFY(chart->xAxis->range().contains(paused.upper - 1.0));
    // The readout names the displayed point nearest the pointer.
    const QPoint pointer(int(chart->xAxis->coordToPixel(paused.upper - 1.0)), chart->axisRect()->center().y());
    QTest::mouseMove(chart, pointer);
    QLabel* readout = chart->navigation()->readout();
    QVERIFY(readout->isVisible());
    QVERIFY2(readout->text().startsWith("t = ") && readout->text().contains("Data1 = ") &&
                 readout->text().contains("Data2 = "),
             qPrintable(readout->text()));
    QCOMPARE(QAccessible::queryAccessibleInterface(readout)->text(QAccessible::Description), readout->text());

    // Resuming: the last 4 s again, following the newest points.
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    QVERIFY(!readout->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(newestTime(h) > paused.upper + 0.3, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(chartFollows(chart, h), 1000);
}

QTEST_MAIN(LiveWindowTest)
#include "live_window_test.moc"
