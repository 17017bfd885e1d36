// "Enregistrer" in the main window against the box simulator, over TCP and
// over a pseudo-terminal: every frame from the press to the next, whatever the
// display does meanwhile, time going on across the box's clock wrap, and a
// complete file however the recording ends.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ui/processing/processing_window.h"
#include "protocol/counter_pattern.h"
#include "support/assistive_tech.h"
#include "support/boxsim_process.h"
#include "support/file_size_limit.h"
#include "support/port_folder.h"
#include "support/simulated_box.h"
#include "support/window_driver.h"

using namespace tramilo;
using namespace tramilo::test;

namespace {

// Lines the recording under way has written so far.
std::uint64_t recordedFrames(const CTramiloDlg& dlg)
{
    const auto progress = dlg.session().recordingProgress();
    return progress ? progress->frames : 0;
}

// The readers behind the window's link, which the session alone moves.
const AcquisitionLink& readers(const CTramiloDlg& dlg)
{
    return dynamic_cast<const AcquisitionLink&>(dlg.session().boxLink());
}

// Ten times the box's usual rate.
const std::vector<std::string> kFast{"--period-us", "50"};

QLabel* recordingLabel(MainWindow& w) { return control<QLabel>(*w.dlg, "Durée d'enregistrement"); }

// The recordings the window made in the working folder.
// What the label shows, without the markup of its link.
QString shownText(const QLabel* label)
{
    QTextDocument shown;
    shown.setHtml(label->text());
    return shown.toPlainText();
}

QStringList recordings(const WorkingFolder& folder)
{
    return QDir(folder.path()).entryList({"enregistrement-*.csv"}, QDir::Files, QDir::Name);
}

struct Line {
    double t, y1, y2;
};

// A recording as read back: its header and its lines, or why it is not a
// whole file of the export's form.
struct ReadBack {
    QString header;
    std::vector<Line> lines;
    QString fault;
};

ReadBack readRecording(const QString& path)
{
    ReadBack r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.fault = "cannot open " + path;
        return r;
    }
    const QByteArray text = file.readAll();
    if (!text.endsWith("\r\n")) {
        r.fault = "the last line is not whole";
        return r;
    }
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();  // empty: the text ends with a line end
    r.header = QString::fromLatin1(lines.front()).chopped(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].chopped(1).split(';');
        bool ok[3] = {false, false, false};
        if (fields.size() == 3 && lines[i].endsWith('\r'))
            r.lines.push_back({fields[0].toDouble(&ok[0]), fields[1].trimmed().toDouble(&ok[1]),
                               fields[2].trimmed().toDouble(&ok[2])});
        if (!ok[0] || !ok[1] || !ok[2]) {
            r.fault = QString("line %1 is not \"t; y1; y2\": %2").arg(i).arg(QString::fromLatin1(lines[i]));
            return r;
        }
    }
    return r;
}

// With gain 1 and offset 0 the values are the box's readings: every line must
// be the frame after the one before (nothing lost, nothing twice), and the
// time must grow by one and the same step from t = 0.
QString continuityFault(const ReadBack& r)
{
    if (!r.fault.isEmpty()) return r.fault;
    if (!r.header.startsWith("Temps [s]; ")) return "header: " + r.header;
    if (r.lines.size() < 3) return "fewer than three lines";
    if (r.lines[0].t != 0.0) return QString("the first line is at t = %1").arg(r.lines[0].t);
    const double step = r.lines[1].t - r.lines[0].t;
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        const Line& l = r.lines[i];
        const auto raw1 = static_cast<std::uint16_t>(l.y1), raw2 = static_cast<std::uint16_t>(l.y2);
        if (l.y1 != raw1 || l.y2 != raw2 || !counter_pattern::matches(raw1, raw2))
            return QString("line %1 is no frame of the box: %2; %3").arg(i + 1).arg(l.y1).arg(l.y2);
        if (i == 0) continue;
        const Line& p = r.lines[i - 1];
        if (!counter_pattern::follows(static_cast<std::uint16_t>(p.y1), raw1))
            return QString("line %1: frame %2 after frame %3").arg(i + 1).arg(raw1).arg(p.y1);
        if (std::abs(l.t - p.t - step) > 1e-7)
            return QString("line %1: t = %2 after %3, the step being %4").arg(i + 1).arg(l.t).arg(p.t).arg(step);
    }
    return {};
}

// The one recording of the folder, read back.
ReadBack onlyRecording(const WorkingFolder& folder)
{
    const QStringList files = recordings(folder);
    if (files.size() != 1) return {{}, {}, QString("%1 recordings in the folder").arg(files.size())};
    return readRecording(folder.file(files.front()));
}

void pressRecord(MainWindow& w) { QTest::mouseClick(w.button("Enregistrer"), Qt::LeftButton); }

// The processing window that "Save Current" opens, closed again at once.
void closeNextProcessingWindow(bool& seen)
{
    whenModalOpens([&seen](QWidget* modal) {
        if (auto* window = qobject_cast<CDialogData*>(modal)) {
            seen = true;
            QTest::mouseClick(control<QPushButton>(*window, "Quitter"), Qt::LeftButton);
        } else {
            modal->close();
        }
    });
}

// Answers the next "Un enregistrement est en cours. Quitter ?" with the button
// of that caption, and tells what it asked.
void answerQuitQuestion(const QString& answer, QString& asked)
{
    whenModalOpens([answer, &asked](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        asked = box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == answer) b->click();
    });
}

}  // namespace


class RecordingWindowTest : public QObject {
    Q_OBJECT
private slots:
    void onlyWhileConnected();
    void everyFrameThroughTheControls_data();
    void everyFrameThroughTheControls();
    void timeGoesOnAcrossTheClockWrap();
    void timeGoesOnAcrossABoxRestart();
    void endsCompleteWithTheConnection_data();
    void endsCompleteWithTheConnection();
    void writeErrorStopsAndSaysWhy_data();
    void writeErrorStopsAndSaysWhy();
    void goesOnAcrossAnUnplug_data();
    void goesOnAcrossAnUnplug();
    void quittingWhileRecordingAsksFirst_data();
    void quittingWhileRecordingAsksFirst();
    void recordingDrivenAndReadByAssistiveTech();
};

void RecordingWindowTest::onlyWhileConnected()
{
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp);
    QAbstractButton* record = w.button("Enregistrer");
    QVERIFY(record);
    QVERIFY2(record->toolTip().startsWith("Enregistrer : "), qPrintable(record->toolTip()));
    QVERIFY(record->text().isEmpty());
    QVERIFY(showsIcon(record->icon(), ":/icons/recording.svg"));
    QVERIFY2(!showsIcon(record->icon(), ":/icons/record.svg"), "one icon for two buttons");
    QVERIFY(recordingLabel(w));

    QVERIFY(!record->isEnabled());
    box.configure(*w.dlg);
    QVERIFY(!record->isEnabled());
    QVERIFY(connectTo(w, box));
    QVERIFY(record->isEnabled());
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    QVERIFY2(record->isEnabled(), "a paused display still records");
    QTest::mouseClick(w.button("Connecter"), Qt::LeftButton);
    QVERIFY(!record->isEnabled());
    pressRecord(w);
    QVERIFY(!w.dlg->recording());
    QVERIFY(recordings(folder).isEmpty());
}

void RecordingWindowTest::everyFrameThroughTheControls_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::newRow("TCP") << Transport::Tcp;
    QTest::newRow("serial") << Transport::Pty;
}

// Pauses, resumptions, single sweeps, RAZ, resolutions and "Save Current"
// with its processing window, all while a recording runs: the file holds
// every frame from the press to the next, once each, in order.
void RecordingWindowTest::everyFrameThroughTheControls()
{
    QFETCH(Transport, transport);
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(transport, kFast);
    CTramiloDlg& dlg = *w.dlg;
    QVERIFY(connectTo(w, box));

    pressRecord(w);
    // Frames the link takes from here on are the recording's. The box waits
    // for a reader that falls behind, so on a busy machine fewer come than
    // the time would give: the link's own count is the measure.
    const std::uint64_t decodedAtStart = readers(dlg).stats().framesDecoded();
    QVERIFY(dlg.recording());
    QVERIFY(w.button("Enregistrer")->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(recordingLabel(w)->text().contains("échantillons"), 2000);

    auto* finer = control<QToolButton>(dlg, "Résolution d'affichage -");
    auto* coarser = control<QToolButton>(dlg, "Résolution d'affichage +");
    QVERIFY(finer && coarser);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6; ++i) {
            QTest::mouseClick(w.button("Start"), Qt::LeftButton);
            // A storm of clicks at uneven pace: the spacing is what is tried.
            QTest::qWait(30 + 20 * i);
        }
        QVERIFY(!dlg.link.paused);
        for (QToolButton* b : {finer, finer, finer, finer, coarser, coarser, finer, coarser})
            QTest::mouseClick(b, Qt::LeftButton);
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(w.button("RAZ"), Qt::LeftButton);
            QTest::qWait(40);  // the storm's pace, as above
        }
        // A single sweep begun, then stopped by "Start" before its end.
        QTest::mouseClick(w.button("Start"), Qt::LeftButton);
        const int slot = dlg.history().next();
        QTest::mouseClick(w.button("One"), Qt::LeftButton);
        // Under way: points since "One", from its t = 0 on.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.history().next() != slot && dlg.session().newest().lastT > 0.0, 3000);
        QTest::mouseClick(w.button("Start"), Qt::LeftButton);
        QTest::qWait(100);  // the storm's pace, as above
        bool processed = false;
        closeNextProcessingWindow(processed);
        QTest::mouseClick(w.button("Save Current"), Qt::LeftButton);
        QVERIFY(processed);
        QVERIFY(!dlg.link.paused);
        QTest::qWait(100);  // the storm's pace, as above
    }
    QVERIFY(dlg.recording());
    const std::uint64_t decoded = readers(dlg).stats().framesDecoded() - decodedAtStart;
    pressRecord(w);
    QVERIFY(!dlg.recording());
    QVERIFY(!w.button("Enregistrer")->isChecked());
    QVERIFY(w.messages.empty());

    const ReadBack r = onlyRecording(folder);
    const QString fault = continuityFault(r);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(r.lines[1].t, 0.00005);
    // Not just a piece of it: the frames of the whole time between the presses
    // (all but those of the reader's step under way at the first press).
    QVERIFY2(r.lines.size() > 0.8 * static_cast<double>(decoded),
             qPrintable(QString("%1 lines of %2 frames").arg(r.lines.size()).arg(decoded)));
    const QString label = shownText(recordingLabel(w));
    QVERIFY2(QRegularExpression("^enregistrement-\\d{8}-\\d{6}\\.csv$").match(label).hasMatch(), qPrintable(label));
    QCOMPARE(label, recordings(folder).front());

    // The name is a link to the viewer, open on the record just made.
    emit recordingLabel(w)->linkActivated(QStringLiteral("open"));
    const QString title = QStringLiteral("Enregistrement - ") + label;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->windowTitle() == title) return true;
            return false;
        }(),
        5000);
}

void RecordingWindowTest::timeGoesOnAcrossTheClockWrap()
{
    // The box's 32-bit microsecond clock wraps 1 s after it starts.
    constexpr std::uint32_t kWrapFrame = 20000;  // at 50 µs a frame
    const std::uint64_t start = (1ull << 32) - kWrapFrame * 50ull;
    std::vector<std::string> args = kFast;
    args.insert(args.end(), {"--start-time-us", std::to_string(start)});
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, args);
    QVERIFY(connectTo(w, box));
    pressRecord(w);
    // Two seconds of frames at 50 µs: across the wrap.
    QTRY_VERIFY_WITH_TIMEOUT(recordedFrames(*w.dlg) >= 2 * kWrapFrame, 10000);
    pressRecord(w);

    const ReadBack r = onlyRecording(folder);
    const QString fault = continuityFault(r);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The counter is the box's frame number: the wrap fell inside the recording.
    QVERIFY2(r.lines.front().y1 < kWrapFrame, "the recording began after the wrap; it proves nothing");
    QVERIFY(r.lines.back().y1 > kWrapFrame);
}

// A box that restarts mid-recording (its clock back to zero): the file's time
// goes on by one period across it, not 71 minutes, and the label counts it.
void RecordingWindowTest::timeGoesOnAcrossABoxRestart()
{
    constexpr std::uint32_t kRestartFrame = 4000;  // 2 s after the box starts
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, {"--restart-after", std::to_string(kRestartFrame)});
    QVERIFY(connectTo(w, box));
    pressRecord(w);
    // The box has restarted, and sent for a while since.
    const LiveSession& session = w.dlg->session();
    QTRY_VERIFY_WITH_TIMEOUT(session.recordingProgress() && session.recordingProgress()->restarts >= 1 &&
                                 recordedFrames(*w.dlg) >= kRestartFrame + 2000,
                             10000);
    pressRecord(w);

    const ReadBack r = onlyRecording(folder);
    const QString fault = continuityFault(r);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY2(r.lines.front().y1 < kRestartFrame, "the recording began after the restart; it proves nothing");
    QVERIFY(r.lines.back().y1 > kRestartFrame);
    QVERIFY2(shownText(recordingLabel(w)).endsWith("\nredémarrages du boîtier : 1"),
             qPrintable(shownText(recordingLabel(w))));
}

void RecordingWindowTest::endsCompleteWithTheConnection_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QString>("endBy");
    QTest::newRow("TCP, Connecter") << Transport::Tcp << "Connecter";
    QTest::newRow("serial, Configurer") << Transport::Pty << "Configurer";
    QTest::newRow("TCP, Quitter") << Transport::Tcp << "Quitter";
    QTest::newRow("serial, close box") << Transport::Pty << "close";
    QTest::newRow("TCP, Escape") << Transport::Tcp << "Escape";
    QTest::newRow("TCP, 120 s limit") << Transport::Tcp << "limit";
}

void RecordingWindowTest::endsCompleteWithTheConnection()
{
    QFETCH(Transport, transport);
    QFETCH(QString, endBy);
    WorkingFolder folder;
    MainWindow w;
    // For the limit, 120 s of the box's time in 1.2 s.
    SimulatedBox box(transport, endBy == "limit" ? std::vector<std::string>{"--time-scale", "100"} : kFast);
    CTramiloDlg& dlg = *w.dlg;
    QVERIFY(connectTo(w, box));
    pressRecord(w);
    QVERIFY(dlg.recording());

    QString asked;
    if (endBy == "limit") {
        QTRY_COMPARE_WITH_TIMEOUT(dlg.link.state, LinkState::Configured, 10000);
        QCOMPARE(dlg.findChild<QPlainTextEdit*>("statusEdit")->toPlainText(),
                 QString("Acquisition réseau arrêtée après 120 s"));
    } else {
        // Leaving the program while it records is confirmed first.
        if (endBy == "Quitter" || endBy == "close" || endBy == "Escape") answerQuitQuestion("Quitter", asked);
        QTRY_VERIFY_WITH_TIMEOUT(recordedFrames(dlg) >= 4000, 5000);
        if (endBy == "Configurer") whenModalOpens([](QWidget* choice) { choice->close(); });
        if (endBy == "close")
            dlg.close();
        else if (endBy == "Escape")
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(w.button(endBy), Qt::LeftButton);
    }

    QCOMPARE(asked.isEmpty(), !(endBy == "Quitter" || endBy == "close" || endBy == "Escape"));
    QVERIFY(!dlg.recording());
    QVERIFY(!w.button("Enregistrer")->isChecked());
    // A closed window has no button left to press.
    if (dlg.isVisible()) QVERIFY(!w.button("Enregistrer")->isEnabled());
    QVERIFY(w.messages.empty());
    const ReadBack r = onlyRecording(folder);
    const QString fault = continuityFault(r);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    if (endBy == "limit") {
        // Up to the point past 120 s that ended the connection.
        QVERIFY2(r.lines.back().t > 100.0, qPrintable(QString::number(r.lines.back().t)));
    } else {
        QVERIFY(r.lines.size() > 5000);
    }
    // The limit, not a fault, ended it: the label says so under the name.
    QCOMPARE(shownText(recordingLabel(w)),
             recordings(folder).front() + (endBy == "limit" ? "\narrêté par la limite de 120 s du réseau" : ""));
}

void RecordingWindowTest::goesOnAcrossAnUnplug_data()
{
    QTest::addColumn<bool>("userActs");  // the user presses something while the box is out
    QTest::newRow("the box comes back") << false;
    QTest::newRow("the user takes over") << true;
}

// A board pulled out and plugged back while it records: the file keeps every
// frame before the unplug, then goes on with the frames after the replug, the
// time it was away standing in the file as one gap of lost frames. Given up
// on, the recording ends whole and says why.
void RecordingWindowTest::goesOnAcrossAnUnplug()
{
    QFETCH(bool, userActs);
    WorkingFolder folder;
    PortFolder ports;
    // The simulator makes and removes the port's entry itself, as a board's node comes and goes.
    const std::vector<std::string> boxArgs{"--pty", "--link", ports.entry(kComPort), "--signal", "counter"};
    auto box = std::make_unique<BoxsimProcess>(boxArgs);
    MainWindow w;
    CTramiloDlg& dlg = *w.dlg;
    dlg.useLink(SimulatedBox::chosenLink(Transport::Pty, dlg.settings.link, 0));
    w.messages.clear();
    pressConnect(w);
    QCOMPARE(dlg.link.state, LinkState::Connected);
    pressRecord(w);
    QVERIFY(dlg.recording());
    QTRY_VERIFY_WITH_TIMEOUT(recordedFrames(dlg) >= 1000, 5000);

    box.reset();  // pulled out: its node goes, its line hangs up
    QTRY_VERIFY_WITH_TIMEOUT(dlg.waitingForReturn(), 5000);
    QVERIFY(dlg.recording());
    QVERIFY2(shownText(recordingLabel(w)).endsWith("\nen attente du boîtier débranché"),
             qPrintable(shownText(recordingLabel(w))));
    // Away for a second: the time away is what the file and the label tell.
    QTest::qWait(1000);

    if (userActs) {
        QTest::mouseClick(control<QCheckBox>(dlg, "Afficher donnée 1"), Qt::LeftButton);
        QVERIFY(!dlg.waitingForReturn());
        QVERIFY(!dlg.recording());
        QCOMPARE(shownText(recordingLabel(w)),
                 recordings(folder).front() + "\narrêté : le boîtier débranché n'est pas revenu");
        const QString fault = continuityFault(onlyRecording(folder));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        return;
    }
    box = std::make_unique<BoxsimProcess>(boxArgs);  // plugged back, behind the same number
    QTRY_COMPARE_WITH_TIMEOUT(dlg.link.state, LinkState::Connected, 10000);
    QVERIFY(dlg.recording());
    QVERIFY2(shownText(recordingLabel(w)).contains("\nrepris après un débranchement de "),
             qPrintable(shownText(recordingLabel(w))));
    const std::uint64_t framesBack = recordedFrames(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(recordedFrames(dlg) >= framesBack + 1000, 5000);
    pressRecord(w);
    QVERIFY(!dlg.recording());
    QVERIFY(w.messages.empty());

    const ReadBack r = onlyRecording(folder);
    QVERIFY2(r.fault.isEmpty(), qPrintable(r.fault));
    std::size_t gapAt = 0;
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        const Line& l = r.lines[i];
        QVERIFY2(counter_pattern::matches(static_cast<std::uint16_t>(l.y1), static_cast<std::uint16_t>(l.y2)),
                 qPrintable(QString("line %1 is no frame of the box").arg(i + 1)));
        if (i == 0) continue;
        const double step = l.t - r.lines[i - 1].t;
        if (std::abs(step - 0.0005) < 1e-7) continue;
        QVERIFY2(gapAt == 0, qPrintable(QString("a second gap at line %1").arg(i + 1)));
        gapAt = i;
        // The box was away for more than the second waited, in whole periods.
        QVERIFY2(step > 1.0 && step < 30.0, qPrintable(QString::number(step)));
        QVERIFY(std::abs(step / 0.0005 - std::round(step / 0.0005)) < 1e-3);
    }
    QVERIFY2(gapAt > 100 && r.lines.size() - gapAt > 100, qPrintable(QString::number(gapAt)));
    // Named as lost, under the file's name, with what happened.
    const QString shown = shownText(recordingLabel(w));
    QVERIFY2(shown.startsWith(recordings(folder).front() + "\nperdus : ") &&
                 shown.contains("\nrepris après un débranchement de "),
             qPrintable(shown));
}

void RecordingWindowTest::quittingWhileRecordingAsksFirst_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("answer");
    for (const QString how : {"Quitter", "Enter", "close box", "Escape"})
        for (const QString answer : {"Quitter", "Continuer l'enregistrement"})
            QTest::newRow(qPrintable(how + ", " + answer)) << how << answer;
}

// A slip of the hand must not end a night's recording: every way out asks,
// and only "Quitter" leaves (with the file complete); otherwise nothing changes.
void RecordingWindowTest::quittingWhileRecordingAsksFirst()
{
    QFETCH(QString, how);
    QFETCH(QString, answer);
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, kFast);
    CTramiloDlg& dlg = *w.dlg;
    QVERIFY(connectTo(w, box));
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    pressRecord(w);
    QVERIFY(dlg.recording());
    QTRY_VERIFY_WITH_TIMEOUT(recordedFrames(dlg) >= 1000, 5000);

    QString asked;
    answerQuitQuestion(answer, asked);
    QWidget* focus = control<QLineEdit>(dlg, "Nom donnée 1");
    focus->setFocus();
    if (how == "Quitter")
        QTest::mouseClick(w.button("Quitter"), Qt::LeftButton);
    else if (how == "Enter")
        QTest::keyClick(focus, Qt::Key_Return);
    else if (how == "close box")
        dlg.close();
    else
        QTest::keyClick(focus, Qt::Key_Escape);

    QCOMPARE(asked, QString("Un enregistrement est en cours. Quitter ?"));
    const bool left = answer == "Quitter";
    QCOMPARE(dlg.isVisible(), !left);
    QCOMPARE(dlg.recording(), !left);
    // Escape leaves without writing the settings, as it always has.
    QCOMPARE(QFile::exists(folder.file("config.ini")), left && how != "Escape");
    if (!left) {
        QCOMPARE(dlg.link.state, LinkState::Connected);
        pressRecord(w);
        QVERIFY(!dlg.recording());
    }
    const QString fault = continuityFault(onlyRecording(folder));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// The toggle that assistive technology offers starts and stops a recording as
// a click does, and the label's figures are read out, not only its name.
void RecordingWindowTest::recordingDrivenAndReadByAssistiveTech()
{
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, kFast);
    CTramiloDlg& dlg = *w.dlg;
    QVERIFY(connectTo(w, box));
    QLabel* label = recordingLabel(w);

    QVERIFY(toggleByAction(w.button("Enregistrer")));
    QVERIFY(dlg.recording());
    QVERIFY(w.button("Enregistrer")->isChecked());
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label);
    QTRY_VERIFY_WITH_TIMEOUT(read->text(QAccessible::Description).contains(" échantillons\n"), 2000);
    QCOMPARE(read->text(QAccessible::Name), QString("Durée d'enregistrement"));
    QCOMPARE(read->text(QAccessible::Description), shownText(label));
    QTRY_VERIFY_WITH_TIMEOUT(recordedFrames(dlg) >= 4000, 5000);  // a file worth reading back

    QVERIFY(toggleByAction(w.button("Enregistrer")));
    QVERIFY(!dlg.recording());
    QVERIFY(!w.button("Enregistrer")->isChecked());
    QCOMPARE(read->text(QAccessible::Description), recordings(folder).front());
    const QString fault = continuityFault(onlyRecording(folder));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void RecordingWindowTest::writeErrorStopsAndSaysWhy_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("mid-recording") << 300'000;
    // Not even the header fits: nothing worth keeping is left behind.
    QTest::newRow("from the start") << 10;
}

// The file may not grow past a size: the recording stops at once, the user is
// told which file and why, and the file keeps its whole lines, or goes when it
// holds none.
void RecordingWindowTest::writeErrorStopsAndSaysWhy()
{
    QFETCH(int, limit);
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, kFast);
    CTramiloDlg& dlg = *w.dlg;
    QVERIFY(connectTo(w, box));

    FileSizeLimit full(static_cast<rlim_t>(limit));
    QVERIFY(full.ok());
    pressRecord(w);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.recording(), 10000);
    full.lift();

    QVERIFY(!w.button("Enregistrer")->isChecked());
    QVERIFY2(w.button("Enregistrer")->isEnabled(), "still connected: a new recording may begin");
    QCOMPARE(dlg.link.state, LinkState::Connected);
    QCOMPARE(w.messages.size(), std::size_t{1});
    QCOMPARE(w.messages.front().icon, QMessageBox::Warning);
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    if (limit < 100) {
        // The file may be gone before the press returns: its name is the one the message gives.
        const QRegularExpression said(
            QString("^L'enregistrement dans (%1/enregistrement-[0-9-]+\\.csv) n'a pas pu commencer : %2\\. "
                    "Le fichier vide a été supprimé\\.$")
                .arg(QRegularExpression::escape(QFileInfo(folder.path()).absoluteFilePath()),
                     QRegularExpression::escape(reason)));
        QVERIFY2(said.match(w.messageTexts().front()).hasMatch(), qPrintable(w.messageTexts().front()));
        QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(shownText(recordingLabel(w)).isEmpty());
        return;
    }
    const QStringList files = recordings(folder);
    QCOMPARE(files.size(), 1);
    const QString path = QFileInfo(folder.file(files.front())).absoluteFilePath();
    QCOMPARE(w.messageTexts(), QStringList{QString("L'enregistrement dans %1 s'est arrêté : %2").arg(path, reason)});
    QVERIFY(QFileInfo(path).size() <= static_cast<qint64>(limit));
    const ReadBack r = readRecording(path);
    const QString fault = continuityFault(r);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(r.lines.size() > 5000);
}

QTEST_MAIN(RecordingWindowTest)
#include "recording_window_test.moc"
