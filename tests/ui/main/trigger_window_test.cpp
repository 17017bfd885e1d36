// The trigger of the main window against the simulated box's sine: sweeps
// that start on the chosen crossing, the share shown before it, "Auto" on a
// flat signal, a single triggered sweep opened in the processing window, the
// level typed or dragged, and the settings kept for the next run.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

#include "support/assistive_tech.h"
#include "support/box_sine.h"
#include "support/simulated_box.h"
#include "support/window_driver.h"
#include "ui/main/trigger_preferences.h"
#include "ui/processing/processing_window.h"

using namespace tramilo;
using namespace tramilo::test;

namespace {

// Chooses an entry of a list as a person would: by its text.
void choose(CTramiloDlg& dlg, const QString& list, const QString& entry)
{
    auto* combo = control<QComboBox>(dlg, list);
    QVERIFY2(combo, qPrintable(list));
    const int index = combo->findText(entry);
    QVERIFY2(index >= 0, qPrintable(entry));
    combo->setCurrentIndex(index);
}

void typeLevel(CTramiloDlg& dlg, const QString& text)
{
    auto* edit = control<QLineEdit>(dlg, "Niveau de déclenchement");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);  // as leaving the edit does, ends the input
    // Enter is the level's, not the window's default button "Quitter".
    QVERIFY(dlg.isVisible());
}

QString stateText(CTramiloDlg& dlg) { return control<QLabel>(dlg, "État du déclenchement")->text(); }

std::vector<QCPGraphData> chartPoints(QCPGraph* graph)
{
    return {graph->data()->constBegin(), graph->data()->constEnd()};
}

void forgetUserSettings()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tramilo", "Tramilo").clear();
}

}  // namespace

class TriggerWindowTest : public QObject {
    Q_OBJECT
private slots:
    // init() clears the user's settings: run by hand, outside ctest, the test
    // must still not wipe the developer's own.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", userSettings_.path().toLocal8Bit()); }
    void init() { forgetUserSettings(); }
    void sweepsStartOnTheSinesCrossing_data();
    void sweepsStartOnTheSinesCrossing();
    void autoSweepsAFlatSignal();
    void singleSweepPausesAndOpensInProcessing();
    void noneKeepsTheRollingChart();
    void levelTypedOrDragged_data();
    void levelTypedOrDragged();
    void levelSetByAssistiveTech();
    void dragTheLevelLine();
    void levelBeyondTheScaleIsSaid_data();
    void levelBeyondTheScaleIsSaid();
    void settingsKeptOutsideConfigIni();

private:
    QTemporaryDir userSettings_;
};

void TriggerWindowTest::sweepsStartOnTheSinesCrossing_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("rising");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("position");
    QTest::newRow("Donnée 1, rising, 10 %") << 1 << true << 612.0 << 10;
    QTest::newRow("Donnée 2, falling, 50 %") << 2 << false << 412.0 << 50;
    QTest::newRow("Donnée 1, falling, 0 %") << 1 << false << 512.0 << 0;
}

void TriggerWindowTest::sweepsStartOnTheSinesCrossing()
{
    QFETCH(int, source);
    QFETCH(bool, rising);
    QFETCH(double, level);
    QFETCH(int, position);
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, {}, "sine");
    CTramiloDlg& dlg = *w.dlg;

    choose(dlg, "Mode de déclenchement", "Normal");
    choose(dlg, "Source du déclenchement", QString("Donnée %1").arg(source));
    choose(dlg, "Front", rising ? "Montant" : "Descendant");
    choose(dlg, "Position du déclenchement", QString("%1 %").arg(position));
    typeLevel(dlg, QString::number(level));
    QCOMPARE(dlg.trigger().level, level);
    QVERIFY(connectTo(w, box));

    // The sweep on show is the first one, complete; then the window waits for the next.
    QTRY_VERIFY_WITH_TIMEOUT(dlg.sweeps().shownComplete(), 7000);
    const double eventUs = static_cast<double>(dlg.sweeps().shownEventUs());
    const double truth = sineCrossingUs(boxSineHz(source), level, rising, eventUs);
    QVERIFY2(std::abs(eventUs - truth) <= 500.0,
             qPrintable(QString("event at %1 µs, true crossing at %2 µs").arg(eventUs).arg(truth)));
    QTRY_COMPARE_WITH_TIMEOUT(stateText(dlg), QString("Attente"), 2000);

    // The chart: t = 0 at the event, the chosen share before it, 4 s in all.
    QTRY_VERIFY_WITH_TIMEOUT(!chartPoints(dlg.chart()->graph(0)).empty(), 1000);
    const double start = -0.04 * position;
    const double step = dlg.settings.display.resolution * 0.0005;
    QCOMPARE(dlg.chart()->xAxis->range().lower, start);
    QCOMPARE(dlg.chart()->xAxis->range().upper, start + 4.0);
    const auto points = chartPoints(dlg.chart()->graph(source - 1));
    QCOMPARE(int(points.size()), 8000 / dlg.settings.display.resolution);
    QVERIFY2(std::abs(points.front().key - start) < 1e-9, qPrintable(QString::number(points.front().key)));
    const auto event = std::find_if(points.begin(), points.end(), [](const QCPGraphData& p) { return p.key == 0.0; });
    QVERIFY(event != points.end());
    QVERIFY(rising ? event->value >= level : event->value <= level);
    if (event != points.begin()) QVERIFY(rising ? (event - 1)->value < level : (event - 1)->value > level);
    QVERIFY(std::abs(points.back().key - (start + 4.0 - step)) < 1e-9);

    // The level's dashed line, in the source's colour, on the source's axis.
    const QCPItemStraightLine* line = dlg.triggerLevelLine();
    QVERIFY(line->visible());
    QCOMPARE(line->pen().style(), Qt::DashLine);
    const Color color = source == 1 ? dlg.settings.channel1.color : dlg.settings.channel2.color;
    QCOMPARE(line->pen().color(), QColor(redOf(color), greenOf(color), blueOf(color)));
    QCOMPARE(line->point1->valueAxis(), source == 1 ? dlg.chart()->yAxis : dlg.chart()->yAxis2);
    QCOMPARE(line->point1->coords().y(), level);

    // The next sweep starts on a crossing of its own, which the chart shows in place of the first.
    QTRY_VERIFY_WITH_TIMEOUT(dlg.sweeps().shownEventUs() != static_cast<std::int64_t>(eventUs), 3000);
    const double next = static_cast<double>(dlg.sweeps().shownEventUs());
    QVERIFY(next - eventUs >= 4e6 * (1.0 - 0.01 * position) - 500.0);
    QVERIFY(std::abs(next - sineCrossingUs(boxSineHz(source), level, rising, next)) <= 500.0);
}

void TriggerWindowTest::autoSweepsAFlatSignal()
{
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, {}, "constant");
    CTramiloDlg& dlg = *w.dlg;
    choose(dlg, "Mode de déclenchement", "Auto");
    QVERIFY(connectTo(w, box));
    QCOMPARE(stateText(dlg), QString("Attente"));
    // Nothing crosses: after 4 s of the box's frames the window sweeps on its
    // own, and not before.
    QTRY_VERIFY_WITH_TIMEOUT(dlg.history().pointCount() > 0 && dlg.session().newest().lastT >= 3.5, 6000);
    QCOMPARE(stateText(dlg), QString("Attente"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText(dlg), QString("Auto"), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.sweeps().shownComplete(), 5000);
    QCOMPARE(dlg.sweeps().shownKind(), SweepTrigger::State::Auto);
    const auto points = chartPoints(dlg.chart()->graph(0));
    QCOMPARE(int(points.size()), 8000 / dlg.settings.display.resolution);
    QCOMPARE(points.front().value, 512.0);
}

void TriggerWindowTest::singleSweepPausesAndOpensInProcessing()
{
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, {}, "sine");
    CTramiloDlg& dlg = *w.dlg;
    choose(dlg, "Mode de déclenchement", "Normal");
    typeLevel(dlg, "712");
    QVERIFY(connectTo(w, box));
    QTest::mouseClick(w.button("Start"), Qt::LeftButton);
    QVERIFY(dlg.link.paused);

    QTest::mouseClick(w.button("One"), Qt::LeftButton);
    QVERIFY(!dlg.link.paused);
    QCOMPARE(stateText(dlg), QString("Attente"));
    QTRY_VERIFY_WITH_TIMEOUT(dlg.link.paused, 7000);
    QVERIFY(dlg.sweeps().shownComplete());
    QCOMPARE(stateText(dlg), QString("Déclenché"));
    const std::int64_t eventUs = dlg.sweeps().shownEventUs();
    QVERIFY(std::abs(static_cast<double>(eventUs) - sineCrossingUs(1.0, 712.0, true, static_cast<double>(eventUs))) <=
            500.0);
    // Paused on it: what the box sends now changes nothing.
    const auto& stats = dynamic_cast<const AcquisitionLink&>(dlg.session().boxLink()).stats();
    const std::uint64_t decoded = stats.framesDecoded();
    QTRY_VERIFY_WITH_TIMEOUT(stats.framesDecoded() >= decoded + 3000, 5000);
    QCOMPARE(dlg.sweeps().shownEventUs(), eventUs);

    // A finer resolution redraws the same sweep with more of its frames.
    const int coarse = dlg.settings.display.resolution;
    QTest::mouseClick(control<QToolButton>(dlg, "Résolution d'affichage -"), Qt::LeftButton);
    QVERIFY(dlg.settings.display.resolution < coarse);
    const auto points = chartPoints(dlg.chart()->graph(0));
    QCOMPARE(int(points.size()), 8000 / dlg.settings.display.resolution);
    QCOMPARE(points.front().key, -0.4);
    QCOMPARE(dlg.chart()->xAxis->range().lower, -0.4);

    const Record expected = dlg.sweeps().shownRecord(dlg.settings.channel1, dlg.settings.channel2);
    bool compared = false;
    whenModalOpens([&](QWidget* modal) {
        auto* window = qobject_cast<CDialogData*>(modal);
        if (window) {
            const Record& r = window->record();
            compared = r.size() == 8000 && r.time()[0] == -0.4 && r.time()[800] == 0.0 &&
                       std::equal(r.value1().begin(), r.value1().end(), expected.value1().begin()) &&
                       std::equal(r.value2().begin(), r.value2().end(), expected.value2().begin()) &&
                       std::equal(r.time().begin(), r.time().end(), expected.time().begin());
        }
        modal->close();
    });
    QTest::mouseClick(w.button("Save Current"), Qt::LeftButton);
    QVERIFY(compared);
}

void TriggerWindowTest::noneKeepsTheRollingChart()
{
    WorkingFolder folder;
    MainWindow w;
    SimulatedBox box(Transport::Tcp, {}, "sine");
    CTramiloDlg& dlg = *w.dlg;
    QCOMPARE(control<QComboBox>(dlg, "Mode de déclenchement")->currentText(), QString("Aucun"));
    QVERIFY(!dlg.triggerLevelLine()->visible());
    QVERIFY(stateText(dlg).isEmpty());
    QVERIFY(connectTo(w, box));

    // Triggered, then back to "Aucun": the chart rolls with the newest point again.
    choose(dlg, "Mode de déclenchement", "Normal");
    QVERIFY(dlg.triggerLevelLine()->visible());
    QTRY_COMPARE_WITH_TIMEOUT(stateText(dlg), QString("Déclenché"), 3000);
    choose(dlg, "Mode de déclenchement", "Aucun");
    QVERIFY(!dlg.triggerLevelLine()->visible());
    QVERIFY(stateText(dlg).isEmpty());
    const DisplayHistory& h = dlg.history();
    // The rolling chart comes back with the next redraw.
    QTRY_VERIFY_WITH_TIMEOUT(h.time((h.next() + h.capacity() - 1) % h.capacity()) - dlg.chart()->xAxis->range().upper <
                                 0.25,
                             2000);
    const double newest = h.time((h.next() + h.capacity() - 1) % h.capacity());
    const QCPRange range = dlg.chart()->xAxis->range();
    QCOMPARE(range.size(), 4.0);
    QVERIFY2(newest - range.upper >= 0.0 && newest - range.upper < 0.25,
             qPrintable(QString("axis ends at %1, newest point %2").arg(range.upper).arg(newest)));
}

void TriggerWindowTest::levelTypedOrDragged_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("level");  // in force afterwards
    QTest::addColumn<QString>("why");   // part of the reason given, when refused
    QTest::newRow("a number") << "700.5" << 700.5 << "";
    QTest::newRow("negative, exponent") << "-2e2" << -200.0 << "";
    QTest::newRow("decimal comma") << "700,5" << 512.0 << "point";
    QTest::newRow("a unit after it") << "700 V" << 512.0 << "n'est pas un nombre";
    QTest::newRow("empty") << "" << 512.0 << "vide";
}

void TriggerWindowTest::levelTypedOrDragged()
{
    QFETCH(QString, typed);
    QFETCH(double, level);
    QFETCH(QString, why);
    WorkingFolder folder;
    MainWindow w;
    CTramiloDlg& dlg = *w.dlg;
    choose(dlg, "Mode de déclenchement", "Normal");
    QCOMPARE(dlg.trigger().level, 512.0);
    auto* edit = control<QLineEdit>(dlg, "Niveau de déclenchement");
    const QString help = edit->toolTip();  // how to give a level, while none is refused
    QVERIFY(!help.isEmpty());
    typeLevel(dlg, typed);
    QCOMPARE(dlg.trigger().level, level);
    // Within channel 1's range 0 to 1023, or at the edge the level lies beyond.
    QCOMPARE(dlg.triggerLevelLine()->point1->coords().y(), std::clamp(level, 0.0, 1023.0));
    if (why.isEmpty()) {
        QCOMPARE(edit->toolTip(), help);
        QVERIFY(edit->accessibleDescription().isEmpty());
    } else {
        QVERIFY2(edit->toolTip().contains(why), qPrintable(edit->toolTip()));
        QCOMPARE(edit->accessibleDescription(), edit->toolTip());
        QCOMPARE(edit->text(), typed);  // left for the user to mend
        // Mended, the reason goes.
        typeLevel(dlg, "600");
        QCOMPARE(dlg.trigger().level, 600.0);
        QCOMPARE(edit->toolTip(), help);
        QVERIFY(edit->accessibleDescription().isEmpty());
    }
}

// Dictation or an assistive tool sets the whole text without a keystroke, and
// no Enter follows: the level takes effect, or is refused, as the text comes.
void TriggerWindowTest::levelSetByAssistiveTech()
{
    WorkingFolder folder;
    MainWindow w;
    CTramiloDlg& dlg = *w.dlg;
    auto* edit = control<QLineEdit>(dlg, "Niveau de déclenchement");
    QVERIFY(replaceTextByAction(edit, "650"));
    QTRY_COMPARE_WITH_TIMEOUT(dlg.trigger().level, 650.0, 1000);
    QVERIFY(replaceTextByAction(edit, "6,5"));
    QTRY_VERIFY_WITH_TIMEOUT(edit->toolTip().contains("point"), 1000);
    QCOMPARE(dlg.trigger().level, 650.0);
}

void TriggerWindowTest::dragTheLevelLine()
{
    WorkingFolder folder;
    MainWindow w;
    CTramiloDlg& dlg = *w.dlg;
    choose(dlg, "Mode de déclenchement", "Normal");
    choose(dlg, "Source du déclenchement", "Donnée 2");
    QCustomPlot* chart = dlg.chart();
    chart->replot();
    QCPAxis* axis = chart->yAxis2;
    const int x = chart->axisRect()->center().x();
    const int from = static_cast<int>(std::lround(axis->coordToPixel(512.0)));
    const int to = static_cast<int>(std::lround(axis->coordToPixel(800.0)));

    // A press away from the line moves nothing.
    QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(x, from + 40));
    QTest::mouseMove(chart, QPoint(x, to));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(x, to));
    QCOMPARE(dlg.trigger().level, 512.0);

    QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(x, from + 2));
    QTest::mouseMove(chart, QPoint(x, to));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(x, to));
    // To the nearest round step of the range (1023 / 200 → 1).
    QVERIFY2(std::abs(dlg.trigger().level - 800.0) <= 3.0, qPrintable(QString::number(dlg.trigger().level)));
    QCOMPARE(dlg.trigger().level, std::round(dlg.trigger().level));
    QCOMPARE(control<QLineEdit>(dlg, "Niveau de déclenchement")->text(), QString::number(dlg.trigger().level));
    QCOMPARE(dlg.triggerLevelLine()->point1->coords().y(), dlg.trigger().level);
    // Kept for the next run once let go.
    QCOMPARE(loadTriggerPreferences().level, dlg.trigger().level);
}

void TriggerWindowTest::levelBeyondTheScaleIsSaid_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("lineAt");  // where the line stands on the source's axis
    QTest::addColumn<QString>("state");  // with no box connected, the sweeps are idle
    // Channel 1's Y range is 0 to 1023 in a fresh working folder.
    QTest::newRow("above the range") << "2000" << 1023.0 << "Niveau hors de l'échelle";
    QTest::newRow("below the range") << "-5" << 0.0 << "Niveau hors de l'échelle";
    QTest::newRow("on the top edge") << "1023" << 1023.0 << "";
    QTest::newRow("inside") << "700" << 700.0 << "";
}

// A level the channel never reaches on its scale would leave the chart empty
// with no word: the state says why, and the line stands at the edge it lies
// beyond, within reach of the mouse.
void TriggerWindowTest::levelBeyondTheScaleIsSaid()
{
    QFETCH(QString, typed);
    QFETCH(double, lineAt);
    QFETCH(QString, state);
    WorkingFolder folder;
    MainWindow w;
    CTramiloDlg& dlg = *w.dlg;
    choose(dlg, "Mode de déclenchement", "Normal");
    typeLevel(dlg, typed);
    QCOMPARE(dlg.trigger().level, typed.toDouble());
    QCOMPARE(stateText(dlg), state);
    // As a screen reader hears it.
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(control<QLabel>(dlg, "État du déclenchement"));
    QCOMPARE(label->text(QAccessible::Description), state);
    QCOMPARE(dlg.triggerLevelLine()->point1->coords().y(), lineAt);
    QVERIFY(dlg.triggerLevelLine()->visible());

    // Back in range, the usual state returns.
    typeLevel(dlg, "512");
    QCOMPARE(stateText(dlg), QString());
    QCOMPARE(dlg.triggerLevelLine()->point1->coords().y(), 512.0);
}

void TriggerWindowTest::settingsKeptOutsideConfigIni()
{
    QByteArray plainConfig;
    {
        WorkingFolder folder;
        MainWindow w;
        QTest::mouseClick(w.button("Quitter"), Qt::LeftButton);
        QFile file(folder.file("config.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        plainConfig = file.readAll();
    }
    {
        WorkingFolder folder;
        MainWindow w;
        CTramiloDlg& dlg = *w.dlg;
        choose(dlg, "Mode de déclenchement", "Auto");
        choose(dlg, "Source du déclenchement", "Donnée 2");
        choose(dlg, "Front", "Descendant");
        choose(dlg, "Position du déclenchement", "25 %");
        typeLevel(dlg, "300.25");
        QTest::mouseClick(w.button("Quitter"), Qt::LeftButton);
        QFile file(folder.file("config.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), plainConfig);
    }
    WorkingFolder folder;
    MainWindow w;
    CTramiloDlg& dlg = *w.dlg;
    QCOMPARE(control<QComboBox>(dlg, "Mode de déclenchement")->currentText(), QString("Auto"));
    QCOMPARE(control<QComboBox>(dlg, "Source du déclenchement")->currentText(), QString("Donnée 2"));
    QCOMPARE(control<QComboBox>(dlg, "Front")->currentText(), QString("Descendant"));
    QCOMPARE(control<QComboBox>(dlg, "Position du déclenchement")->currentText(), QString("25 %"));
    QCOMPARE(control<QLineEdit>(dlg, "Niveau de déclenchement")->text(), QString("300.25"));
    const TriggerSettings t = dlg.trigger();
    QVERIFY(t.mode == TriggerMode::Auto && t.source == 2 && t.edge == TriggerEdge::Falling && t.positionPercent == 25 &&
            t.level == 300.25);
    QVERIFY(dlg.triggerLevelLine()->visible());
}

QTEST_MAIN(TriggerWindowTest)
#include "trigger_window_test.moc"
