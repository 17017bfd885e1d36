// The processing window driven through its controls: the view boxes and their
// interplay, the cutoff that waits for the next computation, the cursors and
// their readouts, the zoom that both charts share, "Bkgd", the colour
// choosers, and "Save Current" from the main window against the box simulator.

#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QXmlStreamReader>
#include <QtTest>
#include <qcustomplot.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "live/snapshot.h"
#include "ui/processing/processing_window.h"
#include "ui/common/picture_export.h"
#include "ui/common/readout.h"
#include "ui/processing/processing_chart.h"
#include "ui/common/color_swatch.h"
#include "support/assistive_tech.h"
#include "support/chart_gestures.h"
#include "support/boxsim_process.h"
#include "support/file_size_limit.h"
#include "support/fifo_without_writer.h"
#include "support/sine_record.h"
#include "support/window_driver.h"

using namespace tramilo;
using namespace tramilo::test;

namespace {

// Time stamp of sample 0 in the test ring. It is also handed to the conversion as the origin, so
// that the record starts at 0 s although the ring's own clock does not.
constexpr std::uint32_t kFirstUs = 1'000'000;
// Volts per raw count for chart 1. Sample i has the raw value i and the time i × 0.0005 s, so its
// value i × 0.001 is twice its time: sample 4000 lies at 2 s and reads 4.
constexpr double kGain = 0.001;

// A full ring of a straight line, y1 = 2 t and y2 = 8 - 2 t with t from 0 to
// 3.9995 s, stored from slot 1234 on as a reader that went round would leave it.
// Gives `s` that ring, converted with the channel settings it holds now.
void giveRampRing(ProcessingSource& s)
{
    s.connected = true;
    // The channel settings are copied into the closure here. A gain or name changed in `s`
    // afterwards does not reach the snapshot, so a test that changes a channel must call this
    // function again, as the one on silence in decibels does.
    s.snapshot = [c1 = s.channel1, c2 = s.channel2](const SnapshotProgress& progress) {
        auto ring = std::make_unique<SampleRing::Snapshot>();
        for (std::uint32_t i = 0; i < SampleRing::kSlots; ++i) {
            // Sample 0 goes to slot 1234 and sample 6766 wraps round to slot 0. The window
            // therefore has to order the slots by time: read in slot order, the record would begin
            // at 3.383 s.
            auto& r = (*ring)[(i + 1234) % SampleRing::kSlots];
            r.timeUs = kFirstUs + 500 * i;
            // Both channels get the same count, 0 to 7999, which fits 16 bits. The two lines
            // differ only through the gain and offset of their channels.
            r.raw1 = static_cast<std::uint16_t>(i);
            r.raw2 = static_cast<std::uint16_t>(i);
        }
        // The clock conversion is the identity, since the stamps are already in microseconds and
        // never wrap: the last one is 4,999,500, which becomes 3.9995 s once the origin is taken
        // off.
        return convertSnapshot(*ring, [](std::uint32_t us) { return static_cast<std::int64_t>(us); }, kFirstUs, c1, c2,
                               progress);
    };
}

ProcessingSource rampSource()
{
    // Channel 2 runs the other way: (raw − 8000) × −0.001 gives 8 at raw 0 and 0.001 at raw 7999.
    // With different lines on the two charts, a test notices when one chart is given the other's
    // data or moves along with it.
    ProcessingSource s;
    s.channel1.name = L"Voie un";
    s.channel1.gain = kGain;
    s.channel1.color = rgb(240, 240, 40);
    s.channel2.name = L"Voie deux";
    s.channel2.gain = -kGain;
    s.channel2.offset = 8000.0;
    s.channel2.color = rgb(240, 40, 240);
    // Last, because the ring's closure copies the channel settings as they stand at this call.
    giveRampRing(s);
    return s;
}

std::vector<double> values(const QCPGraph* g)
{
    // Returns a copy, so that a series taken before an action can be compared with the one drawn
    // after it, even though the graph's data has been replaced in between.
    std::vector<double> v;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) v.push_back(it->value);
    return v;
}

// A check box takes a click on its box or its text, not on the empty rest of its row.
void tick(QCheckBox* box)
{
    // Six pixels from the left edge and half way down is on the box itself. A click at the
    // widget's centre, the default of QTest, could fall on the empty part of a wide row and toggle
    // nothing.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// A text that is not a number, the empty one included, gives 0 here. Where an empty readout has to
// be told from a zero, the tests compare the text itself.
double readout(QWidget& w, const QString& name) { return control<QLineEdit>(w, name)->text().toDouble(); }

void click(QWidget& w, const QString& name)
{
    // A missing button fails the test with its name. The check returns from this helper only, so
    // the caller's next lines still run.
    auto* b = control<QAbstractButton>(w, name);
    QVERIFY2(b, qPrintable(name));
    QTest::mouseClick(b, Qt::LeftButton);
}

// A window shown and laid out, so that axis coordinates map to pixels.
struct ShownWindow {
    // Takes the source by value and moves it into the window, so that each test can alter its own
    // copy first. Without an argument the window opens on the ramp.
    explicit ShownWindow(ProcessingSource source = rampSource()) : dlg(std::move(source))
    {
        dlg.resize(1200, 800);
        dlg.show();
        // The axis rectangles get their final place only when a chart is laid out in a replot. An
        // immediate one is asked for, because a queued one would leave pixel positions computed
        // from the old layout until the event loop runs.
        for (int k = 1; k <= 2; ++k) dlg.chart(k)->replot(QCustomPlot::rpImmediateRefresh);
    }
    CDialogData dlg;
};

QPoint pixelAt(QCustomPlot* chart, double t, double y)
{
    // Rounded to a whole pixel, as the mouse can point no finer. A gesture made from these points
    // therefore lands up to half a pixel from the coordinates asked for, which is why its results
    // are compared with a tolerance.
    return QPoint(qRound(chart->xAxis->coordToPixel(t)), qRound(chart->yAxis->coordToPixel(y)));
}

void drag(QWidget* chart, QPoint from, QPoint to)
{
    // The button goes down, the pointer passes through the middle and reaches the end, and only
    // then is the button released. The moves in between let the chart see a drag in progress, not
    // a press and a release at two places. Positions are relative to the chart widget.
    QTest::mousePress(chart, Qt::LeftButton, {}, from);
    QTest::mouseMove(chart, (from + to) / 2);
    QTest::mouseMove(chart, to);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, to);
}

// As a person does: the folder, then the name typed in the name field, then OK.
void typeFileName(QFileDialog* d, const QString& path)
{
    const QFileInfo info(path);
    // The folder is set before the name, so that the bare file name is resolved in it. The name
    // field is found by the object name it has in Qt's own file dialog; a native dialog has no
    // such child.
    d->setDirectory(info.absolutePath());
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(edit);
    edit->setText(info.fileName());
    // QFileDialog keeps accept() protected while QDialog has it public. The cast only makes the
    // call possible: the function is virtual, so the file dialog's own checks, such as asking
    // before a file is replaced, still run.
    static_cast<QDialog*>(d)->accept();
}

// Chooses `path` in the next file dialog, or cancels it when `path` is empty.
QPointer<QTimer> answerFileDialog(const QString& path, bool* seen = nullptr, QStringList* filters = nullptr)
{
    // Must be armed before the click that opens the dialog, because that click does not return
    // until the dialog is closed. The pointers are kept until then, so what they point to has to
    // outlive the dialog. The timer is returned so that a test expecting no dialog can delete it.
    return whenModalOfTypeOpens<QFileDialog>([path, seen, filters](QFileDialog* d) {
        if (filters) *filters = d->nameFilters();
        if (seen) *seen = true;
        if (path.isEmpty()) {
            d->reject();
        } else {
            typeFileName(d, path);
        }
    });
}

// Collects the text of the next message box and closes it with OK.
QPointer<QTimer> answerMessage(QStringList& texts)
{
    // Keeps a reference to `texts`, which must still exist when the box opens. One call answers
    // one box; a second message would need a second call.
    return whenModalOfTypeOpens<QMessageBox>([&texts](QMessageBox* box) {
        texts << box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

// What the warning before an export showed. `answered` stays false when no window opened or when
// the one that did lacks the button asked for, so a test checks it before relying on the rest.
struct Warning {
    QString title;
    QStringList labels;
    bool answered = false;
};

// Answers the warning before a CSV export with the button of this name, then
// the file dialog that follows with `path`.
void answerExport(const QString& button, const QString& path, Warning& warning)
{
    whenModalOpens([button, path, &warning](QWidget* modal) {
        warning.title = modal->windowTitle();
        for (QLabel* l : modal->findChildren<QLabel*>()) warning.labels << l->text();
        // A window without the expected button is closed instead of left open, since a modal
        // window nobody answers would block the click that opened it for good.
        auto* b = control<QPushButton>(*modal, button);
        if (!b) {
            modal->close();
            return;
        }
        warning.answered = true;
        // Armed before the button is clicked, as the file dialog opens from within that click. A
        // null path arms nothing, for tests that answer the file dialog themselves or expect none;
        // an empty but not null path arms an answer that cancels it.
        if (!path.isNull()) answerFileDialog(path);
        b->click();
    });
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a test that must tell a missing file from an
    // empty one checks for its existence separately.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QByteArray> fileLines(const QString& path)
{
    // Only the line feed is cut away: each row keeps its carriage return, which the expected rows
    // spell out. The empty piece after the last line feed is dropped, so that the size of the list
    // is the number of lines.
    QList<QByteArray> rows = fileBytes(path).split('\n');
    if (!rows.isEmpty() && rows.back().isEmpty()) rows.pop_back();
    return rows;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The file is closed when `f` goes out of scope, so the bytes are on disk before the window is
    // told to open them.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// QtTest runs the private slots in the order declared, and a slot whose name has a `_data` twin
// once for each row of that twin. The class has no fields: each test builds its own window and,
// where it writes files, its own folder, so no test depends on an earlier one.
class ProcessingWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheOrderedSnapshot();
    void notConnectedShowsZeros();
    void showsAReadyRecordOfAnyLength_data();
    void showsAReadyRecordOfAnyLength();
    void adjustYFitsValuesNearTheLimitsOfADouble();
    void viewBoxInterplay();
    void viewBoxesFollowTheToggleAction_data();
    void viewBoxesFollowTheToggleAction();
    void listsAnnouncedByTheirNames();
    void cutoffWaitsForTheNextComputation();
    void cursorReadoutsAtOneEighthAndSevenEighths();
    void dragOfAVerticalLineUpdatesTheReadouts();
    void zoomOfOneChartMovesTheOtherTimeAxis();
    void gesturesOfTheTimeChart_data();
    void gesturesOfTheTimeChart();
    void doubleClickGoesBackToTheLoadedRecord();
    void bkgdTwiceRestoresEveryColour();
    void cancelledColourChooserKeepsTheColour_data();
    void cancelledColourChooserKeepsTheColour();
    void saveCurrentLeavesTheAcquisitionRunning_data();
    void saveCurrentLeavesTheAcquisitionRunning();
    void saveCsvWritesChartOneTimeRangeWithTheTickedViews();
    void saveCsvStopsOnQuitterOrCancel();
    void saveCsvReportsAnUnwritableFile();
    void writersOnAFullDiskKeepTheOldFile_data();
    void writersOnAFullDiskKeepTheOldFile();
    void loadCsvMakesTheFileTheRecord();
    void loadCsvRefusalLeavesTheWindowAsItWas_data();
    void loadCsvRefusalLeavesTheWindowAsItWas();
    void loadCsvThenSaveCsvGivesTheSameFile();
    void loadCsvKeepsTheLinesBeforeADamagedOne_data();
    void loadCsvKeepsTheLinesBeforeADamagedOne();
    void saveImgWritesEachChartInTheFormatOfItsName_data();
    void saveImgWritesEachChartInTheFormatOfItsName();
    void recordShorterThanAStepStillShows();
    void pictureIsTheChartInsideAThreePixelMargin();
    void gifOfAChartKeepsEveryPixel();
    void statisticsOfTheSpanInView_data();
    void statisticsOfTheSpanInView();
    void statisticsFollowTheCursors();
    void spectrumOfTheMainTrace();
    void spectrumToggleRestoresTheTimeView_data();
    void spectrumToggleRestoresTheTimeView();
    void resetXYBringsBackTheWholeRecord_data();
    void resetXYBringsBackTheWholeRecord();
    void silenceInDecibelsLiesOnTheFloor();
    void saveImgWritesVectorPictures();
    void ctrlCCopiesTheChartUnderThePointer_data();
    void ctrlCCopiesTheChartUnderThePointer();
    void controlsReachTheModelAndShowItsState();
};

void ProcessingWindowTest::opensOnTheOrderedSnapshot()
{
    ShownWindow w;
    QCOMPARE(w.dlg.windowTitle(), QString("Traitement des acquisitions"));
    // The series must run from 0 to 3.9995 s in order of time, though the ring holds its oldest
    // sample in slot 1234.
    const QCPGraph* s1 = w.dlg.mainSeries(1);
    QCOMPARE(s1->data()->size(), 8000);
    QCOMPARE(s1->data()->at(0)->key, 0.0);
    QCOMPARE(s1->data()->at(0)->value, 0.0);
    QVERIFY(std::abs(s1->data()->at(7999)->key - 3.9995) < 1e-9);
    // The last sample of channel 2 is (7999 − 8000) × −0.001 = 0.001, which checks that the offset
    // is applied before the gain.
    QVERIFY(std::abs(w.dlg.mainSeries(2)->data()->at(7999)->value - (7999 - 8000.0) * -kGain) < 1e-9);
    QVERIFY(control<QGroupBox>(w.dlg, "Voie un") != nullptr);
    QCOMPARE(w.dlg.chart(1)->xAxis->range().lower, 0.0);
    QVERIFY(std::abs(w.dlg.chart(1)->xAxis->range().upper - 3.9995) < 1e-9);
    // On opening, the value axis takes the channel's range and not that of the data, which only
    // reaches 8 here. Later tests count on this: at a height of 500 the drawn lines are far away.
    QCOMPARE(w.dlg.chart(2)->yAxis->range(), QCPRange(0.0, 1023.0));
    QVERIFY(showsIcon(control<QPushButton>(w.dlg, "Cursor 1")->icon(), ":/icons/proc_cursor.svg"));
}

void ProcessingWindowTest::notConnectedShowsZeros()
{
    ProcessingSource source = rampSource();
    // The snapshot function stays in place, so the zeros below show that an unconnected source is
    // not asked for its ring, or at least that nothing of it is shown.
    source.connected = false;
    ShownWindow w(source);
    for (const QString name : {"t1 1", "t2 1", "Y1 1", "Y2 1", "Δt 1", "ΔY 1", "t1 2", "ΔY 2"})
        QCOMPARE(control<QLineEdit>(w.dlg, name)->text(), QString("0"));
    for (int k = 1; k <= 2; ++k) {
        const QCPGraph* s = w.dlg.mainSeries(k);
        // The series keeps its full length, but all of its points lie at time 0 and value 0, so
        // both ranges shrink to a single number.
        QCOMPARE(s->data()->size(), 8000);
        bool found = false;
        QCOMPARE(s->getKeyRange(found), QCPRange(0.0, 0.0));
        QCOMPARE(s->getValueRange(found), QCPRange(0.0, 0.0));
    }
}

void ProcessingWindowTest::showsAReadyRecordOfAnyLength_data()
{
    QTest::addColumn<int>("count");
    // 50 ms is 100 samples of 500 µs, so 8000 samples leave 80 points and 20000 leave 200. A
    // single sample still leaves one point, as the first sample of a record is kept.
    QTest::addColumn<int>("pointsAt50ms");
    QTest::newRow("one sample") << 1 << 1;
    QTest::newRow("full capture") << 8000 << 80;
    QTest::newRow("longer than the ring") << 20000 << 200;
}

void ProcessingWindowTest::showsAReadyRecordOfAnyLength()
{
    QFETCH(int, count);
    QFETCH(int, pointsAt50ms);
    // The ring is offered as well: a ready record goes before it.
    ProcessingSource source = rampSource();
    // Straight lines again, but with slopes and signs other than the ramp's: a window that read
    // the ring after all would show different values, and not merely a different length.
    std::vector<double> t(count), v1(count), v2(count);
    for (int i = 0; i < count; ++i) {
        t[i] = i / 2000.0;
        v1[i] = 3.0 * i;
        v2[i] = -i;
    }
    ChannelSettings c1 = source.channel1, c2 = source.channel2;
    // Only the record's copies of the settings are renamed. The group boxes looked for below can
    // therefore get their titles from the record alone, not from the source's channels.
    c1.name = L"Pression";
    c2.name = L"Débit";
    source.record = Record(t, v1, v2, c1, c2);
    ShownWindow w(source);

    QVERIFY(control<QGroupBox>(w.dlg, "Pression"));
    QVERIFY(control<QGroupBox>(w.dlg, "Débit"));
    QCOMPARE(w.dlg.record().size(), static_cast<std::size_t>(count));
    for (int k = 1; k <= 2; ++k) {
        const QCPGraph* s = w.dlg.mainSeries(k);
        QCOMPARE(s->data()->size(), count);
        QCOMPARE(s->data()->at(0)->key, 0.0);
        QCOMPARE(s->data()->at(count - 1)->key, (count - 1) / 2000.0);
    }
    QCOMPARE(w.dlg.mainSeries(1)->data()->at(count - 1)->value, 3.0 * (count - 1));
    QCOMPARE(w.dlg.mainSeries(2)->data()->at(count - 1)->value, -(count - 1.0));

    // Every view of the record, not of a capture's worth of it: 3 per 500 µs is 6000 per second.
    tick(control<QCheckBox>(w.dlg, "Derivée centrée 1"));
    const std::vector<double> d = values(w.dlg.mainSeries(1));
    QCOMPARE(static_cast<int>(d.size()), count);
    // A single sample has no neighbour to take a difference with, and its derivative is 0.
    for (double v : d) QVERIFY(std::abs(v - (count > 1 ? 6000.0 : 0.0)) < 1e-6);

    control<QComboBox>(w.dlg, "Résolution")->setCurrentIndex(6);  // 50 ms
    QCOMPARE(w.dlg.mainSeries(2)->data()->size(), pointsAt50ms);
    // Point n of the thinned series is sample 100 n, whose value is −100 n: with 8000 samples the
    // last point is number 79 and reads −7900.
    QCOMPARE(w.dlg.mainSeries(2)->data()->at(pointsAt50ms - 1)->value, -100.0 * (pointsAt50ms - 1));
}

// "Adjust Y" on values at the limits of a double: the axis spans as far as
// the chart can draw instead of keeping a range that shows nothing of them.
void ProcessingWindowTest::adjustYFitsValuesNearTheLimitsOfADouble()
{
    ProcessingSource source = rampSource();
    std::vector<double> t(100), v1(100), v2(100, 2.0);
    for (int i = 0; i < 100; ++i) {
        t[i] = i / 2000.0;
        // The distance between the two extremes, 2e308, is itself more than a double can hold, so
        // a range computed by plain subtraction would be infinite.
        v1[i] = i % 2 ? 1e308 : -1e308;
    }
    source.record = Record(t, v1, v2, source.channel1, source.channel2);
    ShownWindow w(source);
    click(w.dlg, "Adjust Y 1");
    const QCPRange shown = w.dlg.chart(1)->yAxis->range();
    // QCustomPlot takes a range as valid only while its bounds and its width stay below 1e250. The
    // axis must therefore stop short of the data, yet the next check wants it beyond 1e249 on both
    // sides.
    QVERIFY(QCPRange::validRange(shown.lower, shown.upper));
    QVERIFY2(shown.lower < -1e249 && shown.upper > 1e249, qPrintable(QString("%1 %2").arg(shown.lower).arg(shown.upper)));
}

void ProcessingWindowTest::viewBoxInterplay()
{
    ShownWindow w;
    auto* derivative = control<QCheckBox>(w.dlg, "Derivée centrée 1");
    auto* integral = control<QCheckBox>(w.dlg, "Intégrale (trapèzes) 1");
    auto* lowPass = control<QCheckBox>(w.dlg, "Filtre passe-bas 1");
    // The same graph serves for every view of the chart: only its data and pen change. The pointer
    // can therefore be kept for the whole test, whereas the low-pass series comes and goes.
    const QCPGraph* main = w.dlg.mainSeries(1);

    tick(derivative);
    // y = 2 t everywhere, so the derivative is 2 at every point, ends included.
    for (double d : values(main)) QVERIFY(std::abs(d - 2.0) < 1e-6);

    // Derivative and integral exclude each other: ticking one unticks the other. The trapezium
    // rule is exact for a straight line, so the last value is t² to within rounding, 15.996.
    tick(integral);
    QVERIFY(!derivative->isChecked());
    QVERIFY(std::abs(values(main).back() - 3.9995 * 3.9995) < 1e-6);  // ∫ 2t dt = t²

    tick(derivative);
    QVERIFY(!integral->isChecked());
    QVERIFY(std::abs(values(main)[100] - 2.0) < 1e-6);

    // The low-pass view works on whatever the main series shows, so the two boxes that choose it
    // are disabled meanwhile. They keep their ticks, which say what is being smoothed.
    tick(lowPass);
    QVERIFY(w.dlg.filterSeries(1) != nullptr);
    QVERIFY(!derivative->isEnabled() && !integral->isEnabled());
    QVERIFY(derivative->isChecked());
    // The low-pass view smooths what the main series shows: the derivative.
    QVERIFY(std::abs(values(w.dlg.filterSeries(1))[500] - 2.0) < 1e-6);
    // While both traces are drawn the channel's own colour goes to the smoothed one, and the main
    // one falls back to half of each component: 240 becomes 120 and 40 becomes 20.
    QCOMPARE(main->pen().color(), QColor(120, 120, 20));  // the darker shade of (240, 240, 40)
    QCOMPARE(w.dlg.filterSeries(1)->pen().color(), QColor(240, 240, 40));

    // Without the low-pass view its series is gone and not merely hidden, and the main one gets
    // its full colour back.
    tick(lowPass);
    QVERIFY(w.dlg.filterSeries(1) == nullptr);
    QVERIFY(derivative->isEnabled() && integral->isEnabled());
    QCOMPARE(main->pen().color(), QColor(240, 240, 40));

    tick(derivative);
    QVERIFY(std::abs(values(main)[4000] - 4.0) < 1e-9);  // plain values again
    // The other chart never moved.
    QVERIFY(std::abs(values(w.dlg.mainSeries(2))[4000] - (4000 - 8000.0) * -kGain) < 1e-9);
}

void ProcessingWindowTest::viewBoxesFollowTheToggleAction_data()
{
    // A box named twice is switched on and off again. The rows that end on "plain" thus also check
    // that nothing of a view stays behind once it is left.
    QTest::addColumn<QStringList>("toggled");  // in this order, each by its toggle action
    QTest::addColumn<QString>("shown");        // what chart 1's main series shows then
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<int>("penWidth");

    const QString d = "Derivée centrée 1", i = "Intégrale (trapèzes) 1", l = "Filtre passe-bas 1",
                  thick = "Tracé épais 1";
    QTest::newRow("derivative") << QStringList{d} << "derivative" << QStringList{d} << 1;
    QTest::newRow("integral unticks the derivative") << QStringList{d, i} << "integral" << QStringList{i} << 1;
    QTest::newRow("derivative unticks the integral") << QStringList{i, d} << "derivative" << QStringList{d} << 1;
    QTest::newRow("derivative off again") << QStringList{d, d} << "plain" << QStringList{} << 1;
    // The integral stays ticked under the low-pass view, and the main series still shows it:
    // smoothing adds a trace and replaces none.
    QTest::newRow("low-pass over the integral") << QStringList{i, l} << "integral" << QStringList{i, l} << 1;
    QTest::newRow("low-pass off again") << QStringList{l, l} << "plain" << QStringList{} << 1;
    QTest::newRow("thick trace") << QStringList{thick} << "plain" << QStringList{thick} << 2;
    QTest::newRow("thick trace off again") << QStringList{thick, thick} << "plain" << QStringList{} << 1;
}

void ProcessingWindowTest::viewBoxesFollowTheToggleAction()
{
    QFETCH(QStringList, toggled);
    QFETCH(QString, shown);
    QFETCH(QStringList, ticked);
    QFETCH(int, penWidth);

    ShownWindow w;
    // The boxes are switched by their accessible action and not by the mouse, so the window must
    // react to a change of state however it came about.
    for (const QString& name : toggled) QVERIFY2(toggleByAction(control<QCheckBox>(w.dlg, name)), qPrintable(name));

    // Collected in a fixed order, thick trace, derivative, integral, low-pass, whatever the order
    // of toggling. The expected lists in the rows have to follow this order too.
    QStringList tickedNow;
    for (const QString name : {"Tracé épais 1", "Derivée centrée 1", "Intégrale (trapèzes) 1", "Filtre passe-bas 1"})
        if (control<QCheckBox>(w.dlg, name)->isChecked()) tickedNow << name;
    QCOMPARE(tickedNow, ticked);

    // y = 2 t: its derivative is 2 everywhere, its integral t², the plain value 4 at t = 2 s.
    const std::vector<double> main = values(w.dlg.mainSeries(1));
    if (shown == "derivative") {
        // Two points are enough to tell the views apart: the derivative is 2 at both, while the
        // plain line reads 0.1 at point 100 and 4 at point 4000.
        QVERIFY(std::abs(main[100] - 2.0) < 1e-6 && std::abs(main[4000] - 2.0) < 1e-6);
    } else if (shown == "integral") {
        QVERIFY(std::abs(main.back() - 3.9995 * 3.9995) < 1e-6);
    } else {
        QVERIFY(std::abs(main[4000] - 4.0) < 1e-9);
    }

    const bool lowPass = ticked.contains("Filtre passe-bas 1");
    QCOMPARE(w.dlg.filterSeries(1) != nullptr, lowPass);
    for (const QString name : {"Derivée centrée 1", "Intégrale (trapèzes) 1"})
        QCOMPARE(control<QCheckBox>(w.dlg, name)->isEnabled(), !lowPass);
    // The thickness belongs to the trace that carries the channel's colour, so with the low-pass
    // view on it is the smoothed series that is measured.
    QCOMPARE((lowPass ? w.dlg.filterSeries(1) : w.dlg.mainSeries(1))->pen().width(), penWidth);
    // The other chart never moved.
    QVERIFY(std::abs(values(w.dlg.mainSeries(2))[4000] - (4000 - 8000.0) * -kGain) < 1e-9);
}

void ProcessingWindowTest::listsAnnouncedByTheirNames()
{
    ShownWindow w;
    // The helper returns one text with whatever it finds wrong, empty when each list is announced
    // as it should be, and that text becomes the failure message.
    const QString faults =
        listsNotAnnounced(w.dlg, {"Coupure 1", "Coupure 2", "Résolution", "Fenêtre 1", "Fenêtre 2"});
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

void ProcessingWindowTest::cutoffWaitsForTheNextComputation()
{
    ShownWindow w;
    // Integral of 2t is t², whose moving average differs visibly with the window length.
    tick(control<QCheckBox>(w.dlg, "Intégrale (trapèzes) 2"));
    tick(control<QCheckBox>(w.dlg, "Filtre passe-bas 2"));
    // Taken before the cutoff is touched. The series must be equal value for value afterwards:
    // choosing a cutoff alone computes nothing.
    const std::vector<double> before = values(w.dlg.filterSeries(2));

    control<QComboBox>(w.dlg, "Coupure 2")->setCurrentIndex(4);  // "50 Hz", 40 samples
    QVERIFY(values(w.dlg.filterSeries(2)) == before);

    // A change of resolution recomputes the views and so picks up the waiting cutoff. The window
    // is 40 samples of 500 µs, hence 20 points of 1 ms.
    control<QComboBox>(w.dlg, "Résolution")->setCurrentIndex(1);  // "1 ms": W = 20, h = 10
    const std::vector<double> after = values(w.dlg.filterSeries(2));
    const std::vector<double> main = values(w.dlg.mainSeries(2));
    QCOMPARE(after.size(), std::size_t(4000));
    double sum = 0.0;
    // Twenty points with point 1000 among them, from 990 to 1009: an even window reaches one point
    // further back than forward. A window centred differently, or still of the old length, gives
    // another mean on the curved integral.
    for (int j = 1000 - 10; j <= 1000 + 9; ++j) sum += main[static_cast<std::size_t>(j)];
    QCOMPARE(after[1000], sum / 20);
}

void ProcessingWindowTest::cursorReadoutsAtOneEighthAndSevenEighths()
{
    ShownWindow w;
    const double span = 3.9995;
    click(w.dlg, "Cursor 1");
    // One eighth of the span is 0.4999375 s, between the samples at 0.4995 and 0.5 s. The value
    // expected there, 0.999875, is interpolated; the nearest sample would read 1 and miss the
    // tolerance.
    QVERIFY(std::abs(readout(w.dlg, "t1 1") - span / 8) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "t2 1") - span * 7 / 8) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "Y1 1") - 2 * span / 8) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "Y2 1") - 2 * span * 7 / 8) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "Δt 1") - span * 3 / 4) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "ΔY 1") - 2 * span * 3 / 4) < 1e-9);
    QCOMPARE(readout(w.dlg, "t1 2"), 0.0);  // the other chart's readouts stay
    QVERIFY(showsIcon(control<QPushButton>(w.dlg, "Cursor 1")->icon(), ":/icons/proc_cursor_on.svg"));
    // Each of these would change the trace or the view that the cursor lines were placed on, so
    // they wait until the cursors are hidden. Chart 2's own boxes stay usable.
    for (const QString name : {"Filtre passe-bas 1", "Derivée centrée 1", "Intégrale (trapèzes) 1", "Adjust Y 1",
                                "Reset XY"})
        QVERIFY2(!control<QWidget>(w.dlg, name)->isEnabled(), qPrintable(name));
    QVERIFY(control<QWidget>(w.dlg, "Filtre passe-bas 2")->isEnabled());
    QCOMPARE(w.dlg.chart(1)->itemCount(), 4);
    // The zoom rectangle is switched off while the cursors are shown, or a drag meant for a line
    // would start a zoom as well.
    QCOMPARE(w.dlg.chart(1)->selectionRectMode(), QCP::srmNone);

    // Both charts' cursors: hiding one set enables "Reset XY" again.
    click(w.dlg, "Cursor 2");
    click(w.dlg, "Cursor 1");
    QVERIFY(control<QWidget>(w.dlg, "Reset XY")->isEnabled());
    QVERIFY(control<QWidget>(w.dlg, "Derivée centrée 1")->isEnabled());
    QCOMPARE(w.dlg.chart(1)->itemCount(), 0);
    QCOMPARE(w.dlg.chart(1)->selectionRectMode(), QCP::srmZoom);
    QVERIFY(showsIcon(control<QPushButton>(w.dlg, "Cursor 1")->icon(), ":/icons/proc_cursor.svg"));
    QVERIFY(std::abs(readout(w.dlg, "t1 1") - span / 8) < 1e-9);  // the readouts keep their values
}

void ProcessingWindowTest::dragOfAVerticalLineUpdatesTheReadouts()
{
    ShownWindow w;
    click(w.dlg, "Cursor 1");
    QCustomPlot* chart = w.dlg.chart(1);
    const double t1 = readout(w.dlg, "t1 1");
    const double t2 = readout(w.dlg, "t2 1");
    const double x0 = chart->xAxis->range().lower;
    const QPoint to = pixelAt(chart, 3.0, 1.0);
    // The line is taken hold of at a height of 500, far from the two horizontal lines, which lie
    // near 1 and 7 on an axis that goes up to 1023.
    drag(chart, pixelAt(chart, t1, 500.0), to);

    // The time expected is that of the pixel where the drag ended, converted back by the axis
    // itself. Exact agreement can be asked for this way, while 3.0 is met only to within a pixel.
    const double t = chart->xAxis->pixelToCoord(to.x());
    QVERIFY(std::abs(t - 3.0) < 0.05);
    QCOMPARE(readout(w.dlg, "t1 1"), t);
    QVERIFY(std::abs(readout(w.dlg, "Y1 1") - 2 * t) < 1e-6);
    QVERIFY(std::abs(readout(w.dlg, "Δt 1") - std::abs(t - t2)) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "ΔY 1") - std::abs(2 * t - 2 * t2)) < 1e-6);
    QCOMPARE(readout(w.dlg, "t2 1"), t2);
    // No zoom started while the line was dragged.
    QCOMPARE(chart->xAxis->range().lower, x0);

    // A horizontal line goes back to the value at its time.
    const double y2 = readout(w.dlg, "Y2 1");
    // Y2 is the value of the trace at t2 and has no freedom of its own: pulling its line from
    // about 7 up to 100 must change neither Y2 nor t2.
    drag(chart, pixelAt(chart, 0.2, y2), pixelAt(chart, 0.2, 100.0));
    QCOMPARE(readout(w.dlg, "Y2 1"), y2);
    QCOMPARE(readout(w.dlg, "t2 1"), t2);
}

void ProcessingWindowTest::zoomOfOneChartMovesTheOtherTimeAxis()
{
    ShownWindow w;
    QCustomPlot* c1 = w.dlg.chart(1);
    QCustomPlot* c2 = w.dlg.chart(2);
    // Both charts start with the same value range, so this one serves for both: chart 1 must still
    // have it after the zoom, and chart 2 must not.
    const QCPRange value1 = c1->yAxis->range();
    drag(c2, pixelAt(c2, 1.0, 800.0), pixelAt(c2, 2.0, 200.0));

    QVERIFY(std::abs(c2->xAxis->range().lower - 1.0) < 0.05);
    QVERIFY(std::abs(c2->xAxis->range().upper - 2.0) < 0.05);
    // Compared exactly: the second axis is given the range of the first, not one worked out again
    // from pixels.
    QCOMPARE(c1->xAxis->range(), c2->xAxis->range());
    QCOMPARE(c1->yAxis->range(), value1);
    QVERIFY(c2->yAxis->range() != value1);
}

namespace {

// A gesture on chart 1 of a shown window.
using ChartGesture = std::function<void(QCustomPlot*)>;

// Where the ramp's record ends, and chart 1's value range as the channel gives it.
constexpr double kRecordEnd = 3.9995;
// Taken from default channel settings because the ramp source sets only names, colours, gains and
// offsets and leaves the axis limits alone.
const QCPRange kChannelValues(ChannelSettings{}.axisMin, ChannelSettings{}.axisMax);

}  // namespace

// A test column can hold only types known to the meta-object system. The alias is registered here,
// outside the unnamed namespace and ahead of the data function that uses it.
Q_DECLARE_METATYPE(ChartGesture)

void ProcessingWindowTest::gesturesOfTheTimeChart_data()
{
    QTest::addColumn<bool>("cursors");
    QTest::addColumn<ChartGesture>("gesture");
    QTest::addColumn<QCPRange>("time");
    QTest::addColumn<QCPRange>("value");  // empty: as before the gesture
    QTest::addColumn<double>("t1");       // nan: where showing the cursors put it
    const double nan = std::nan("");
    // A default range stands for "unchanged" in the value column, as NaN does in the t1 column.
    // NaN is not equal even to itself, so the test has to ask for it with isnan.
    const QCPRange same;

    // One notch, 120 units, shrinks the range to 0.85 of itself about the time under the pointer.
    // From 0 to 3.9995 with the pointer at 1 that gives 0.15 to 3.549575.
    QTest::newRow("wheel forward at t = 1")
        << false << ChartGesture([](QCustomPlot* c) { wheelOn(c, pixelAt(c, 1.0, 500), 120); })
        << QCPRange(1.0 - 0.85, 1.0 + 0.85 * (kRecordEnd - 1.0)) << same << nan;
    // The drag that draws the zoom rectangle stays the chart's, whichever button.
    QTest::newRow("left drag zooms a rectangle, it does not pan")
        << false
        << ChartGesture(
               [](QCustomPlot* c) { dragOn(c, Qt::LeftButton, {}, pixelAt(c, 1.0, 800), pixelAt(c, 2.0, 200)); })
        << QCPRange(1.0, 2.0) << QCPRange(200, 800) << nan;
    QTest::newRow("right-button rectangle, drawn backwards")
        << false
        << ChartGesture(
               [](QCustomPlot* c) { dragOn(c, Qt::RightButton, {}, pixelAt(c, 2.5, 100), pixelAt(c, 0.5, 600)); })
        << QCPRange(0.5, 2.5) << QCPRange(100, 600) << nan;
    QTest::newRow("double click after a wheel and a rectangle: the whole record")
        << false
        << ChartGesture([](QCustomPlot* c) {
               // Three notches shrink the view to about 0.39 to 2.84 s. The rectangle that follows
               // lies within that, and so does the double click within the rectangle.
               wheelOn(c, pixelAt(c, 1.0, 500), 360);
               dragOn(c, Qt::LeftButton, {}, pixelAt(c, 1.0, 800), pixelAt(c, 1.2, 200));
               QTest::mouseDClick(c, Qt::LeftButton, {}, pixelAt(c, 1.1, 500));
           })
        << QCPRange(0.0, kRecordEnd) << kChannelValues << nan;
    // With the cursors shown the chart draws no rectangle: a drag beside the lines pans.
    QTest::newRow("cursors shown: drag beside the lines pans")
        << true
        << ChartGesture(
               [](QCustomPlot* c) { dragOn(c, Qt::LeftButton, {}, pixelAt(c, 1.0, 500), pixelAt(c, 2.0, 300)); })
        << QCPRange(-1.0, kRecordEnd - 1.0) << same << nan;
    // Line t1 starts at one eighth of the record, so the drag begins right on it. The same
    // movement begun beside the line would pan.
    QTest::newRow("cursors shown: a drag on line t1 moves the cursor, not the view")
        << true
        << ChartGesture([](QCustomPlot* c) {
               dragOn(c, Qt::LeftButton, {}, pixelAt(c, kRecordEnd / 8, 500), pixelAt(c, 2.0, 500));
           })
        << QCPRange(0.0, kRecordEnd) << same << 2.0;
    QTest::newRow("cursors shown: Ctrl+drag zooms a rectangle")
        << true
        << ChartGesture([](QCustomPlot* c) {
               dragOn(c, Qt::LeftButton, Qt::ControlModifier, pixelAt(c, 1.0, 800), pixelAt(c, 3.0, 200));
           })
        << QCPRange(1.0, 3.0) << QCPRange(200, 800) << nan;
}

void ProcessingWindowTest::gesturesOfTheTimeChart()
{
    QFETCH(bool, cursors);
    QFETCH(ChartGesture, gesture);
    QFETCH(QCPRange, time);
    QFETCH(QCPRange, value);
    QFETCH(double, t1);
    ShownWindow w;
    QCustomPlot* c1 = w.dlg.chart(1);
    QCustomPlot* c2 = w.dlg.chart(2);
    // Before the ranges and the readout are noted: showing the cursors writes t1, and the gesture
    // alone is to be measured.
    if (cursors) click(w.dlg, "Cursor 1");
    const QCPRange value1 = c1->yAxis->range(), value2 = c2->yAxis->range();
    const double t1Before = readout(w.dlg, "t1 1");
    // A gesture is as precise as a pixel of the axis; the rows are drawn at the scale of the whole record.
    const double pxTime = c1->xAxis->range().size() / c1->axisRect()->width();
    // How much one pixel is worth on each axis, noted before the gesture: a zoom would make the
    // pixels finer, while the row's coordinates were rounded at the scale of the whole record.
    const double pxValue = value1.size() / c1->axisRect()->height();

    gesture(c1);

    // Both ranges are read after the gesture, and the expected ones are compared in pixels. The
    // other chart's time range is then held against `x` itself, without a tolerance.
    const QCPRange x = c1->xAxis->range(), y = c1->yAxis->range();
    const QString timeOff = offByPixels("time", x, time, pxTime);
    QVERIFY2(timeOff.isEmpty(), qPrintable(timeOff));
    if (value == QCPRange())
        QCOMPARE(y, value1);
    else
        QVERIFY2(offByPixels("value", y, value, pxValue).isEmpty(), qPrintable(offByPixels("value", y, value, pxValue)));
    // The other chart follows in time only.
    QCOMPARE(c2->xAxis->range(), x);
    QCOMPARE(c2->yAxis->range(), value2);
    if (std::isnan(t1))
        QCOMPARE(readout(w.dlg, "t1 1"), t1Before);
    else
        QVERIFY2(std::abs(readout(w.dlg, "t1 1") - t1) <= pxTime, qPrintable(control<QLineEdit>(w.dlg, "t1 1")->text()));
}

void ProcessingWindowTest::doubleClickGoesBackToTheLoadedRecord()
{
    ShownWindow w;
    WorkingFolder folder;
    // Three points from 10 to 11 s, with values from 1 to 3 on chart 1: neither range overlaps
    // what the ramp shows in time, so a reset to the replaced capture cannot pass for the right
    // one.
    writeFile(folder.file("in.csv"), "Temps [s]; A [V]; B [V]\r\n10; 1; 5\r\n10.5; 3; 6\r\n11; 2; 7\r\n");
    answerFileDialog(folder.file("in.csv"));
    click(w.dlg, "Load CSV");
    QCustomPlot* c = w.dlg.chart(1);
    // Drawn at once, so that the pixel positions below belong to the axes as the load has left
    // them.
    c->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(c->yAxis->range(), QCPRange(1.0, 3.0));

    wheelOn(c, pixelAt(c, 10.2, 2.0), 360);
    dragOn(c, Qt::LeftButton, {}, pixelAt(c, 10.1, 2.5), pixelAt(c, 10.2, 1.5));
    QTest::mouseDClick(c, Qt::LeftButton, {}, pixelAt(c, 10.15, 2.0));

    // The file's record and the values it was fitted to, not those of the capture it replaced.
    QCOMPARE(c->xAxis->range(), QCPRange(10.0, 11.0));
    QCOMPARE(c->yAxis->range(), QCPRange(1.0, 3.0));
    QCOMPARE(w.dlg.chart(2)->xAxis->range(), QCPRange(10.0, 11.0));
}

void ProcessingWindowTest::bkgdTwiceRestoresEveryColour()
{
    ShownWindow w;
    tick(control<QCheckBox>(w.dlg, "Filtre passe-bas 1"));
    auto colours = [&w] {
        // Eight entries for each chart and the filtered trace last. Entries 0 to 5 are the axis,
        // its labels, the grid, the trace, the zoom rectangle and the swatch; 6 and 7 are the top
        // and bottom of the background. Chart 2 starts at 8. The checks below go by these
        // positions.
        QList<QColor> c;
        for (int k = 1; k <= 2; ++k) {
            c << w.dlg.chart(k)->xAxis->basePen().color() << w.dlg.chart(k)->yAxis->tickLabelColor()
              << w.dlg.chart(k)->yAxis->grid()->pen().color() << w.dlg.mainSeries(k)->pen().color()
              << w.dlg.chart(k)->selectionRect()->pen().color()
              << control<ColorSwatch>(w.dlg, QString("Couleur donnée %1").arg(k))->color();
            // The gradient as drawn: its top and bottom rows, left of the axis labels.
            const QImage drawn = w.dlg.chart(k)->toPixmap().toImage();
            c << drawn.pixelColor(1, 0) << drawn.pixelColor(1, drawn.height() - 1);
        }
        c << w.dlg.filterSeries(1)->pen().color();
        return c;
    };
    const QList<QColor> before = colours();
    QCOMPARE(before[0], QColor(200, 200, 200));
    QCOMPARE(before[6], QColor(0, 0, 0));  // the top of the default black-to-grey background

    click(w.dlg, "Bkgd");
    // Each component c becomes 255 − c: axis 200 turns into 55 and black into white. The low-pass
    // view was switched on so that the two shades of a trace are covered as well.
    const QList<QColor> once = colours();
    QCOMPARE(once[0], QColor(55, 55, 55));
    QCOMPARE(once[6], QColor(255, 255, 255));
    QCOMPARE(once.last(), QColor(15, 15, 215));  // the filtered trace takes the inverted colour
    // On a light background the plain trace moves half way to white instead of half way to black:
    // 15 becomes 135 and 215 becomes 235.
    QCOMPARE(w.dlg.mainSeries(1)->pen().color(), QColor(135, 135, 235));  // and the plain one its lighter shade
    QCOMPARE(control<ColorSwatch>(w.dlg, "Couleur donnée 2")->color(), QColor(15, 215, 15));
    for (int i = 0; i < before.size(); ++i) QVERIFY2(once[i] != before[i], qPrintable(QString::number(i)));

    click(w.dlg, "Bkgd");
    // Inverting twice gives each component back exactly. The shade of the plain trace has to be
    // derived anew from the channel's colour, since shading a shade would not come back to it.
    QCOMPARE(colours(), before);
}

void ProcessingWindowTest::cancelledColourChooserKeepsTheColour_data()
{
    // One swatch of each kind for both charts. The initial colours of the cursors are those of the
    // window itself, as the ramp source sets only the traces.
    QTest::addColumn<QString>("swatch");
    QTest::addColumn<QColor>("initial");
    QTest::newRow("trace 1") << "Couleur donnée 1" << QColor(240, 240, 40);
    QTest::newRow("trace 2") << "Couleur donnée 2" << QColor(240, 40, 240);
    QTest::newRow("cursor pair 1") << "Couleur curseur 1 1" << QColor(0, 0, 255);
    QTest::newRow("cursor pair 2") << "Couleur curseur 2 2" << QColor(255, 0, 0);
}

void ProcessingWindowTest::cancelledColourChooserKeepsTheColour()
{
    QFETCH(QString, swatch);
    QFETCH(QColor, initial);
    ShownWindow w;
    auto* button = control<ColorSwatch>(w.dlg, swatch);
    QCOMPARE(button->color(), initial);

    // Invalid until a colour chooser has really opened, so the comparison with black also fails
    // when something else opened or nothing did.
    QColor offered;
    whenModalOpens([&offered](QWidget* modal) {
        auto* chooser = qobject_cast<QColorDialog*>(modal);
        if (chooser) offered = chooser->currentColor();
        modal->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(offered, QColor(0, 0, 0));  // the chooser starts at black
    QCOMPARE(button->color(), initial);

    // The same swatch, this time with a colour chosen and accepted: this shows that the first
    // answer was a cancel and not a swatch that never changes.
    whenModalOpens([](QWidget* modal) {
        auto* chooser = qobject_cast<QColorDialog*>(modal);
        chooser->setCurrentColor(QColor(10, 20, 30));
        chooser->accept();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->color(), QColor(10, 20, 30));
}

namespace {

// The seconds of frames the live chart holds, from its oldest point to its newest.
double shownSeconds(const DisplayHistory& history)
{
    // An empty history has no oldest or newest point to ask for, and it counts as 0 seconds, so
    // the wait that uses this simply goes on.
    if (history.pointCount() == 0) return 0.0;
    // next() is where the next point will be written, so the newest lies one before it, round the
    // ring. The capacity is added first because next() may be 0: with 500 places the newest is
    // then at 499 and not at −1.
    const int newest = (history.next() + history.capacity() - 1) % history.capacity();
    return history.time(newest) - history.time(history.oldest());
}

}  // namespace

void ProcessingWindowTest::saveCurrentLeavesTheAcquisitionRunning_data()
{
    QTest::addColumn<bool>("pausedBefore");
    // Paused or not when the button is pressed, the acquisition must run once the window is
    // closed; the two rows share all their checks.
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
}

void ProcessingWindowTest::saveCurrentLeavesTheAcquisitionRunning()
{
    QFETCH(bool, pausedBefore);
    WorkingFolder folder;
    MainWindow w;
    // Port 0 leaves the choice of a free port to the system, so that tests running side by side do
    // not collide. The port really taken is read back below and given to the program as its
    // server, on the loopback interface.
    BoxsimProcess box({"--port", "0", "--signal", "counter"});
    CTramiloDlg& dlg = *w.dlg;
    ChosenLink chosen{SourceKind::Tcp, dlg.settings.link};
    chosen.endpoints.serverIp = 0x7F000001u;
    chosen.endpoints.serverPort = box.port();
    dlg.useLink(chosen);
    QTest::mouseClick(w.button("Connecter"), Qt::LeftButton);
    // The state changes only once the program has received something, so the test waits, for as
    // long as the program itself allows for a first sample.
    QTRY_COMPARE_WITH_TIMEOUT(dlg.link.state, LinkState::Connected, CTramiloDlg::kFirstSampleWaitMs);
    // About 1200 samples in the ring: every point the live chart shows went through it first.
    QTRY_VERIFY_WITH_TIMEOUT(shownSeconds(dlg.history()) >= 0.6, 10000);
    if (pausedBefore) QTest::mouseClick(w.button("Start"), Qt::LeftButton);

    bool pausedWhileOpen = false;
    int realSamples = 0;
    bool ascending = true;
    // Runs while the click on "Save Current" is still being handled, since the processing window
    // is modal. What it notes goes into the locals above, and they are checked once the click has
    // returned.
    whenModalOpens([&](QWidget* modal) {
        auto* window = qobject_cast<CDialogData*>(modal);
        if (window) {
            pausedWhileOpen = dlg.link.paused;
            const auto t = window->record().time();
            for (std::size_t i = 1; i < t.size(); ++i) ascending = ascending && t[i - 1] <= t[i];
            // Counts the samples from time 0 on. The ring is far from full after 0.6 s, so the
            // length of the record alone would not tell how much was received; more than 500 is
            // asked for below, well under the 1200 or so that came in.
            for (double v : t) realSamples += v >= 0.0 ? 1 : 0;
            QTest::mouseClick(control<QPushButton>(*window, "Quitter"), Qt::LeftButton);
        } else {
            // Anything else that opened, a message for instance, is closed so that the click
            // returns. `pausedWhileOpen` then stays false and the test fails.
            modal->close();
        }
    });
    QTest::mouseClick(w.button("Save Current"), Qt::LeftButton);

    QVERIFY(pausedWhileOpen);
    QVERIFY(ascending);
    QVERIFY(realSamples > 500);
    QVERIFY(!dlg.link.paused);
    QVERIFY(dlg.liveTimerActive());
    // An active timer is not proof enough: the live chart must also get new points after the
    // window has closed.
    const int points = dlg.history().pointCount();
    QTRY_VERIFY_WITH_TIMEOUT(dlg.history().pointCount() > points, 3000);
}

void ProcessingWindowTest::saveCsvWritesChartOneTimeRangeWithTheTickedViews()
{
    ShownWindow w;
    WorkingFolder folder;
    control<QComboBox>(w.dlg, "Résolution")->setCurrentIndex(1);  // 1 ms
    tick(control<QCheckBox>(w.dlg, "Derivée centrée 1"));
    tick(control<QCheckBox>(w.dlg, "Filtre passe-bas 2"));
    // Chart 1's time axis decides which lines are written, both ends included: 1 to 2 s at 1 ms is
    // 1001 lines. The other chart gets a range that does not overlap, so that taking the wrong one
    // shows.
    w.dlg.chart(1)->xAxis->setRange(1.0, 2.0);
    w.dlg.chart(2)->xAxis->setRange(0.0, 0.5);  // plays no part

    Warning warning;
    // Typed without an extension: the dialog adds ".csv".
    answerExport("Continuer", folder.file("record"), warning);
    click(w.dlg, "Save CSV");
    QVERIFY(warning.answered);
    QCOMPARE(warning.title, QString("Enregistrement des données"));
    QVERIFY(warning.labels.contains("Avertissement :"));
    QVERIFY(warning.labels.contains("Seules les données brutes + les données traitées (affichées à l'écran) seront "
                                    "enregistrées, dans la résolution choisie et dans l'intervalle de temps affiché."));

    const QList<QByteArray> rows = fileLines(folder.file("record.csv"));
    QCOMPARE(rows.size(), 1 + 1001);
    // Each ticked view adds a column after its channel's values, and the blanks in a channel's
    // name are left out. The accented letter is the single byte E9; the literal is split after it
    // because the following "e" would otherwise be read as part of the hexadecimal escape.
    QCOMPARE(rows[0], QByteArray("Temps [s]; Voieun [[]]; d/dt(Voieun); Voiedeux [[]]; vue filtr\xE9" "e 2\r"));
    // y1 = 2 t, its derivative 2, y2 = 8 - 2 t, smoothed over 2 samples of 500 µs: itself at 1 ms.
    QCOMPARE(rows[1], QByteArray("1.000000; 2.000000; 2.000000; 6.000000; 6.000000\r"));
    QCOMPARE(rows[2].left(10), QByteArray("1.001000; "));
    QCOMPARE(rows.back().left(10), QByteArray("2.000000; "));
}

void ProcessingWindowTest::saveCsvStopsOnQuitterOrCancel()
{
    ShownWindow w;
    WorkingFolder folder;
    Warning warning;
    bool offered = false;
    answerExport("Quitter", QString(), warning);
    // Armed though no file dialog should come: `offered` would tell. It is deleted afterwards, or
    // it would answer the file dialog of the second half before its own answer could.
    QPointer<QTimer> fileAnswer = answerFileDialog(folder.file("never.csv"), &offered);
    click(w.dlg, "Save CSV");
    QVERIFY(warning.answered);
    // Each dialog of "Save CSV" runs modal within the click: once it returns, none is left to come.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!offered);  // no file dialog after "Quitter"
    delete fileAnswer.data();
    QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());

    // Cancelling the file dialog writes nothing and says nothing.
    Warning again;
    // An empty path, not a null one: the file dialog does open this time and is cancelled.
    answerExport("Continuer", "", again);
    QStringList messages;
    QPointer<QTimer> messageAnswer = answerMessage(messages);
    click(w.dlg, "Save CSV");
    QVERIFY(again.answered);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(messages.isEmpty());
    // Taken away unused. Left alive, it would hold a reference to a list that ends with the test.
    delete messageAnswer.data();
    QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

void ProcessingWindowTest::saveCsvReportsAnUnwritableFile()
{
    ShownWindow w;
    WorkingFolder folder;
    QVERIFY(QDir(folder.path()).mkdir("gone"));
    const QString path = folder.file("gone/out.csv");
    Warning warning;
    // A null path, because the file dialog gets an answer of its own below. That one waits for a
    // file dialog by type, so the warning that opens first does not set it off.
    answerExport("Continuer", QString(), warning);
    // The folder goes between the choice and the writing.
    whenModalOfTypeOpens<QFileDialog>([path](QFileDialog* d) {
        typeFileName(d, path);
        // Done after the dialog has accepted the name but before its caller can go on, so the
        // writer is the first to find the folder missing. A folder removed earlier would be
        // refused by the dialog itself.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
    });
    QStringList messages;
    answerMessage(messages);
    click(w.dlg, "Save CSV");
    QTRY_COMPARE(messages.size(), 1);
    // The sentence the window has always said, then which file and the system's reason.
    const QStringList lines = messages.front().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], "Le fichier ne peut pas être enregistré.");
    QVERIFY2(lines[1].startsWith(QString("« %1 » : ").arg(path)) && lines[1].size() > path.size() + 6,
             qPrintable(lines[1]));
    QVERIFY(!QFile::exists(path));
}

void ProcessingWindowTest::writersOnAFullDiskKeepTheOldFile_data()
{
    // One row for each writer: text, bitmap, GIF, SVG and PDF. Each must keep the same promise
    // about the old file, whatever library call does the writing.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("said");
    const QString csv = "Le fichier ne peut pas être enregistré.";
    const QString picture = "L'image ne peut pas être enregistrée.";
    QTest::newRow("Save CSV") << "Save CSV" << "out.csv" << csv;
    QTest::newRow("Save IMG, png") << "Save IMG" << "chart.png" << picture;
    QTest::newRow("Save IMG, gif") << "Save IMG" << "chart.gif" << picture;
    QTest::newRow("Save IMG, svg") << "Save IMG" << "chart.svg" << picture;
    QTest::newRow("Save IMG, pdf") << "Save IMG" << "chart.pdf" << picture;
}

// A disk that fills while a file is written: the file that had that name stays
// whole, nothing half-written is left beside it, and the message says which
// file and why.
void ProcessingWindowTest::writersOnAFullDiskKeepTheOldFile()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, said);
    ShownWindow w;
    WorkingFolder folder;
    // Absolute, because the message quotes the path in that form and is compared as a whole.
    const QString path = QFileInfo(folder.file(name)).absoluteFilePath();
    const QByteArray old("un fichier d'avant\r\n");
    {
        // In a scope of its own, so that the old file is written out and closed before the size
        // limit applies.
        QFile before(path);
        QVERIFY(before.open(QIODevice::WriteOnly));
        QCOMPARE(before.write(old), old.size());
    }
    Warning warning;
    // Only the CSV export starts with a warning. Armed for a picture, this answer would catch the
    // file dialog, find no such button and close it.
    if (button == "Save CSV") answerExport("Continuer", QString(), warning);
    whenModalOfTypeOpens<QFileDialog>([&](QFileDialog* d) {
        // "Save IMG" then offers the second chart: not this time.
        if (button == "Save IMG") whenModalOfTypeOpens<QFileDialog>([](QFileDialog* second) { second->reject(); });
        typeFileName(d, path);
    });
    // The file dialog first asks whether the old file may be replaced: yes.
    QStringList messages;
    // Two boxes may come one after the other: the question whether to replace the file, then the
    // message. The function arms itself again before it clicks "Yes", because the second box can
    // open during that click. It is a std::function so that the lambda can call itself by name.
    std::function<void()> answerBoxes = [&] {
        whenModalOfTypeOpens<QMessageBox>([&](QMessageBox* box) {
            if (QAbstractButton* replace = box->button(QMessageBox::Yes)) {
                answerBoxes();
                replace->click();
                return;
            }
            messages << box->text();
            box->button(QMessageBox::Ok)->click();
        });
    };
    answerBoxes();
    // No file may grow past 200 bytes from here on: more than the old file has, less than any of
    // the exports needs. The write fails part of the way through, with EFBIG, whose system text
    // the message must carry.
    FileSizeLimit full(200);
    QVERIFY(full.ok());
    click(w.dlg, button);
    QTRY_COMPARE(messages.size(), 1);
    // Lifted before the results are looked at, so that the limit touches nothing but the export.
    full.lift();

    QCOMPARE(messages.front(),
             said + "\n" + QString("« %1 » : %2").arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
    QCOMPARE(fileBytes(path), old);
    // Hidden files are listed too, as a temporary file left over from the failed write may have a
    // name that starts with a dot.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void ProcessingWindowTest::loadCsvMakesTheFileTheRecord()
{
    ShownWindow w;
    WorkingFolder folder;
    // A record shorter than the window's and with views on: nothing of either may stay.
    tick(control<QCheckBox>(w.dlg, "Filtre passe-bas 1"));
    tick(control<QCheckBox>(w.dlg, "Tracé épais 2"));
    tick(control<QCheckBox>(w.dlg, "Derivée centrée 2"));
    control<QComboBox>(w.dlg, "Résolution")->setCurrentIndex(2);
    QVERIFY(w.dlg.filterSeries(1));

    // Columns 3 and 5 hold processed values, 99 throughout. A reader that took the columns by
    // position alone would show them as the second channel.
    QByteArray text = "Temps [s]; Courant [mA]; integ(Courant); Tension [V]; d/dt(Tension)\r\n";
    for (int k = 0; k < 3000; ++k) {
        const double t = 10.0 + k * 0.0005;
        text += QByteArray::number(t, 'f', 6) + "; " + QByteArray::number(k % 7) + "; 99; " +
                QByteArray::number(-k) + "; 99\r\n";
    }
    writeFile(folder.file("in.csv"), text);
    answerFileDialog(folder.file("in.csv"));
    click(w.dlg, "Load CSV");

    QVERIFY(control<QGroupBox>(w.dlg, "Courant"));
    QVERIFY(control<QGroupBox>(w.dlg, "Tension"));
    QCOMPARE(w.dlg.record().size(), std::size_t{3000});
    // Every sample is shown again: the load puts the resolution back to 500 µs, together with the
    // list that displays it. The boxes are checked one by one, as the low-pass view had disabled
    // two of them.
    QCOMPARE(w.dlg.viewStep(), 1);
    QCOMPARE(control<QComboBox>(w.dlg, "Résolution")->currentText(), QString("500 µs"));
    for (const QString box : {"Tracé épais 1", "Derivée centrée 1", "Intégrale (trapèzes) 1", "Filtre passe-bas 1",
                              "Tracé épais 2", "Derivée centrée 2", "Intégrale (trapèzes) 2", "Filtre passe-bas 2"}) {
        QVERIFY2(!control<QCheckBox>(w.dlg, box)->isChecked(), qPrintable(box));
        QVERIFY2(control<QCheckBox>(w.dlg, box)->isEnabled(), qPrintable(box));
    }
    QVERIFY(!w.dlg.filterSeries(1));
    for (int k = 1; k <= 2; ++k) {
        const QCPGraph* s = w.dlg.mainSeries(k);
        QCOMPARE(s->data()->size(), 3000);
        QCOMPARE(s->pen().width(), 1);
        QCOMPARE(w.dlg.chart(k)->xAxis->range().lower, 10.0);
        QVERIFY(std::abs(w.dlg.chart(k)->xAxis->range().upper - (10.0 + 2999 * 0.0005)) < 1e-9);
    }
    // Point 9 is 9 mod 7 = 2 on the first channel and −9 on the second. The value axes are fitted
    // to the data after a load, 0 to 6 and −2999 to 0, unlike on opening, where the channel's
    // range applies.
    QCOMPARE(w.dlg.mainSeries(1)->data()->at(9)->value, 2.0);
    QCOMPARE(w.dlg.mainSeries(2)->data()->at(9)->value, -9.0);
    QCOMPARE(w.dlg.chart(1)->yAxis->range(), QCPRange(0.0, 6.0));
    QCOMPARE(w.dlg.chart(2)->yAxis->range(), QCPRange(-2999.0, 0.0));

    // At a coarser resolution only the loaded points are thinned: 3000 / 20.
    control<QComboBox>(w.dlg, "Résolution")->setCurrentIndex(4);
    QCOMPARE(w.dlg.mainSeries(1)->data()->size(), 150);

    // What is exported is what was loaded, and reads back the same.
    Warning warning;
    answerExport("Continuer", folder.file("out.csv"), warning);
    click(w.dlg, "Save CSV");
    QVERIFY(warning.answered);
    const QList<QByteArray> rows = fileLines(folder.file("out.csv"));
    QCOMPARE(rows.size(), 1 + 150);
    QCOMPARE(rows[0], QByteArray("Temps [s]; Courant [mA]; Tension [V]\r"));
    // The second data line is sample 20: time 10 + 20 × 0.0005 = 10.01, first value 20 mod 7 = 6,
    // second −20. The columns of 99 are not written back, as no view is ticked.
    QCOMPARE(rows[2], QByteArray("10.010000; 6.000000; -20.000000\r"));
}

void ProcessingWindowTest::recordShorterThanAStepStillShows()
{
    ShownWindow w;
    WorkingFolder folder;
    // 20 ms of samples, none on a round 50 ms time: the zeroed slots after them must not stand in.
    QByteArray text = "Temps [s]; A [V]; B [V]\r\n";
    for (int k = 0; k < 40; ++k)
        text += QByteArray::number(10.0125 + k * 0.0005, 'f', 6) + "; " + QByteArray::number(k + 1) + "; 5\r\n";
    writeFile(folder.file("short.csv"), text);
    answerFileDialog(folder.file("short.csv"));
    click(w.dlg, "Load CSV");
    QCOMPARE(w.dlg.record().size(), std::size_t{40});

    control<QComboBox>(w.dlg, "Résolution")->setCurrentIndex(6);  // 50 ms
    // A step of 100 samples on a record of 40: the first sample is kept and no other. It is shown
    // at its own time, 10.0125 s, and not moved to a round one.
    QCOMPARE(w.dlg.viewStep(), 100);
    const QCPGraph* s = w.dlg.mainSeries(1);
    QCOMPARE(s->data()->size(), 1);
    QCOMPARE(s->data()->at(0)->key, 10.0125);
    QCOMPARE(s->data()->at(0)->value, 1.0);
}

// What the name chosen in "Load CSV" stands for.
enum class Chosen { kFile, kGone, kFifo, kLinkToDevZero };
Q_DECLARE_METATYPE(Chosen)

void ProcessingWindowTest::loadCsvRefusalLeavesTheWindowAsItWas_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Chosen>("chosen");
    QTest::addColumn<QString>("message");
    const QString refused = "Le fichier n'est pas un enregistrement lisible : rien n'a été chargé.";
    const QString notAFile = "Ce n'est pas un fichier ordinaire (tube, périphérique ou dossier) : rien n'a été lu.";
    const QString notFinite = "une valeur finie est attendue (nan et inf ne sont pas des mesures).";
    const QString notRising = "un temps plus grand que celui de la ligne précédente est attendu.";
    const QByteArray header = "Temps [s]; A [V]; B [V]\r\n";
    QTest::newRow("missing file") << QByteArray() << Chosen::kGone << "Le fichier ne peut pas être ouvert.";
    QTest::newRow("other first line") << QByteArray("Time; A [V]; B [V]\r\n1; 2; 3\r\n") << Chosen::kFile << refused;
    QTest::newRow("no line end") << QByteArray("Temps [s]; A [V]; B [V]") << Chosen::kFile << refused;
    // One character over the limit of 31, so this row also pins down which side of the limit is
    // refused.
    QTest::newRow("word of 32") << QByteArray("Temps [s]; " + QByteArray(32, 'x') + " [V]; B [V]\r\n1; 2; 3\r\n")
                                << Chosen::kFile
                                << "Ligne 1 : un mot de l'en-tête de plus de 31 caractères (nom, unité ou vue trop "
                                   "long) n'est pas accepté.";
    QTest::newRow("fifo without writer") << QByteArray() << Chosen::kFifo << notAFile;
    QTest::newRow("link to /dev/zero") << QByteArray() << Chosen::kLinkToDevZero << notAFile;
    QTest::newRow("nan value") << header + "0; 1; 2\r\n0.0005; nan; 2\r\n" << Chosen::kFile
                               << "Ligne 3, colonne 2 : " + notFinite;
    QTest::newRow("infinite time") << header + "inf; 1; 2\r\n" << Chosen::kFile << "Ligne 2, colonne 1 : " + notFinite;
    QTest::newRow("time going back") << header + "0; 1; 2\r\n0.001; 1; 2\r\n0.0005; 1; 2\r\n" << Chosen::kFile
                                     << "Ligne 4 : " + notRising;
    QTest::newRow("times that never change") << header + "1; 1; 2\r\n1; 3; 4\r\n1; 5; 6\r\n" << Chosen::kFile
                                             << "Ligne 3 : " + notRising;
    QTest::newRow("CR-only line ends") << QByteArray("Temps [s]; A [V]; B [V]\r0; 1; 2\r0.0005; 1; 2\r")
                                       << Chosen::kFile
                                       << "Les fins de ligne de ce fichier (CR seul) ne sont pas reconnues.";
}

void ProcessingWindowTest::loadCsvRefusalLeavesTheWindowAsItWas()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Chosen, chosen);
    QFETCH(QString, message);
    ShownWindow w;
    WorkingFolder folder;
    const QString path = folder.file("in.csv");
    // Let go after a while if the window waits on it, so that the test fails rather than hangs.
    std::unique_ptr<FifoWithoutWriter> fifo;
    // The default row kind; for the others `bytes` is empty and not used. The pipe and the link
    // are made at the same path, so that the rest of the test need not know which it is.
    if (chosen == Chosen::kFile) writeFile(path, bytes);
    if (chosen == Chosen::kFifo) {
        fifo = std::make_unique<FifoWithoutWriter>(QFile::encodeName(path).toStdString());
        QVERIFY(fifo->made());
    }
    if (chosen == Chosen::kLinkToDevZero) QVERIFY(QFile::link("/dev/zero", path));
    // Gives the window something to lose: a refused file must leave this view as it is, and not
    // merely leave the original record.
    tick(control<QCheckBox>(w.dlg, "Derivée centrée 1"));
    const std::vector<double> before = values(w.dlg.mainSeries(1));

    QStringList messages;
    if (chosen != Chosen::kGone) {
        answerFileDialog(path);
    } else {
        // The open dialog takes only a file that exists; this one goes between the choice and the reading.
        writeFile(path, "");
        whenModalOfTypeOpens<QFileDialog>([path](QFileDialog* d) {
            typeFileName(d, path);
            // The name has been accepted by now, so it is the reading that meets the missing file.
            // Removed before, the file would be refused by the dialog and no message of the window
            // would appear.
            QFile::remove(path);
        });
    }
    answerMessage(messages);
    click(w.dlg, "Load CSV");
    QTRY_COMPARE(messages, QStringList{message});
    if (fifo) QVERIFY(!fifo->readerWasStuck());
    QVERIFY(control<QGroupBox>(w.dlg, "Voie un"));
    QVERIFY(control<QCheckBox>(w.dlg, "Derivée centrée 1")->isChecked());
    // The trace is compared value by value and the record by its size, so a load that replaced
    // only part of the state before it gave up would be noticed.
    QCOMPARE(values(w.dlg.mainSeries(1)), before);
    QCOMPARE(w.dlg.record().size(), std::size_t{8000});
}

void ProcessingWindowTest::loadCsvThenSaveCsvGivesTheSameFile()
{
    ShownWindow w;
    WorkingFolder folder;
    Warning first;
    answerExport("Continuer", folder.file("first.csv"), first);
    click(w.dlg, "Save CSV");
    QVERIFY(first.answered);

    answerFileDialog(folder.file("first.csv"));
    click(w.dlg, "Load CSV");
    // All 8000 lines come back. The times are multiples of 0.0005 and the values of 0.001, so the
    // six decimals written lose nothing and the second export can match the first byte for byte.
    QCOMPARE(w.dlg.record().size(), std::size_t{8000});
    Warning again;
    answerExport("Continuer", folder.file("again.csv"), again);
    click(w.dlg, "Save CSV");
    QVERIFY(again.answered);

    const QByteArray written = fileBytes(folder.file("first.csv"));
    QCOMPARE(written.count('\n'), 1 + 8000);
    QCOMPARE(fileBytes(folder.file("again.csv")), written);
}

void ProcessingWindowTest::loadCsvKeepsTheLinesBeforeADamagedOne_data()
{
    QTest::addColumn<QByteArray>("third");
    QTest::addColumn<QString>("message");
    // Unlike the refusals above, damage after at least one good line keeps what came before. The
    // message names the line and says how many were loaded.
    const QString kept = " Lecture arrêtée là : 2 lignes de données chargées.";
    QTest::newRow("a word for a number") << QByteArray("0.001; volts; 7\r\n")
                                         << "Ligne 4, colonne 2 : un nombre est attendu." + kept;
    QTest::newRow("a column missing") << QByteArray("0.001; 3\r\n")
                                      << "Ligne 4 : 3 colonnes sont attendues, 2 trouvées." + kept;
}

void ProcessingWindowTest::loadCsvKeepsTheLinesBeforeADamagedOne()
{
    QFETCH(QByteArray, third);
    QFETCH(QString, message);
    ShownWindow w;
    WorkingFolder folder;
    // The damaged line is the fourth of the file and a good one follows it. That last line must
    // not be loaded either, since reading stops at the damage: two samples remain.
    writeFile(folder.file("damaged.csv"),
              "Temps [s]; A [V]; B [mA]\r\n0; 1; 5\r\n0.0005; 2; 6\r\n" + third + "0.0015; 4; 8\r\n");
    QStringList messages;
    answerFileDialog(folder.file("damaged.csv"));
    answerMessage(messages);
    click(w.dlg, "Load CSV");

    QTRY_COMPARE(messages, QStringList{message});
    QVERIFY(control<QGroupBox>(w.dlg, "A"));
    QCOMPARE(w.dlg.record().size(), std::size_t{2});
    QCOMPARE(values(w.dlg.mainSeries(1)), (std::vector<double>{1, 2}));
    QCOMPARE(values(w.dlg.mainSeries(2)), (std::vector<double>{5, 6}));
}

void ProcessingWindowTest::saveImgWritesEachChartInTheFormatOfItsName_data()
{
    QTest::addColumn<QString>("name1");
    QTest::addColumn<QString>("name2");
    QTest::addColumn<QByteArray>("magic1");  // empty: no file
    QTest::addColumn<QByteArray>("magic2");
    // The first bytes by which each format is recognised. They show that the extension chose the
    // encoder and not only the name of the file.
    const QByteArray bmp("BM"), jpeg("\xFF\xD8\xFF"), png("\x89PNG\r\n"), gif("GIF8");
    QTest::newRow("bmp, jpg") << "a.bmp" << "b.jpg" << bmp << jpeg;
    QTest::newRow("upper-case PNG, gif") << "a.PNG" << "b.gif" << png << gif;
    QTest::newRow("no extension takes bmp, jpeg") << "a" << "b.jpeg" << bmp << jpeg;
    QTest::newRow("txt writes nothing, second cancelled") << "a.txt" << "" << QByteArray() << QByteArray();
    // Cancelling the first chart's dialog does not end the export: the second chart is still
    // offered. The row before it covers an extension no writer knows, after which the second
    // dialog comes all the same.
    QTest::newRow("first cancelled, second still offered") << "" << "b.png" << QByteArray() << png;
}

void ProcessingWindowTest::saveImgWritesEachChartInTheFormatOfItsName()
{
    QFETCH(QString, name1);
    QFETCH(QString, name2);
    QFETCH(QByteArray, magic1);
    QFETCH(QByteArray, magic2);
    ShownWindow w;
    WorkingFolder folder;

    QStringList proposed, filters;
    const QStringList names{name1, name2};
    // Each dialog's answer arms the next before it closes its own, since the second opens within
    // the same click. `k` is copied, as the call that armed the answer has long returned when the
    // dialog opens; the rest is taken by reference.
    std::function<void(int)> answer = [&](int k) {
        whenModalOfTypeOpens<QFileDialog>([&, k](QFileDialog* d) {
            proposed << d->findChild<QLineEdit*>("fileNameEdit")->text();
            filters = d->nameFilters();
            if (k == 0) answer(1);
            const QString name = names[k];
            if (name.isEmpty())
                d->reject();
            else
                typeFileName(d, folder.file(name));
        });
    };
    answer(0);
    click(w.dlg, "Save IMG");
    QTRY_COMPARE(proposed, (QStringList{"Voie un.bmp", "Voie deux.bmp"}));
    QCOMPARE(filters, (QStringList{"BMP Files (*.bmp)", "JPEG Files (*.jpg)", "PNG Files (*.png)", "GIF Files (*.gif)",
                                   "SVG Files (*.svg)", "PDF Files (*.pdf)", "All Files (*.*)"}));

    const QStringList written = QDir(folder.path()).entryList(QDir::Files);
    QCOMPARE(written.size(), int(!magic1.isEmpty()) + int(!magic2.isEmpty()));
    const QByteArrayList magics{magic1, magic2};
    for (int k = 0; k < 2; ++k) {
        if (magics[k].isEmpty()) continue;
        QString path = folder.file(names[k]);
        // A name typed without an extension gets the one of the filter selected at first, so the
        // file is looked for under that name.
        if (QFileInfo(path).suffix().isEmpty()) path += ".bmp";
        const QByteArray bytes = fileBytes(path);
        QVERIFY2(bytes.startsWith(magics[k]), qPrintable(path));
        const QImage picture(path);
        QCOMPARE(picture.size(), w.dlg.chart(k + 1)->size());
        // Byte 28 of a BMP file is the low byte of its bits per pixel: the picture is written in
        // full colour, without a palette and without an alpha channel.
        if (magics[k] == "BM") QCOMPARE(static_cast<int>(bytes.at(28)), 24);  // bits per pixel
    }
}

void ProcessingWindowTest::pictureIsTheChartInsideAThreePixelMargin()
{
    ShownWindow w;
    QCustomPlot& chart = *w.dlg.chart(2);
    // The same colour at both ends makes the gradient flat, so each pixel of the margin has one
    // known value wherever it lies.
    QLinearGradient flat(0.0, 0.0, 0.0, 1.0);
    flat.setCoordinateMode(QGradient::ObjectMode);
    flat.setColorAt(0.0, QColor(10, 20, 30));
    flat.setColorAt(1.0, QColor(10, 20, 30));
    const QImage picture = chartPicture(chart, QBrush(flat));
    QCOMPARE(picture.format(), QImage::Format_RGB888);
    QCOMPARE(picture.size(), chart.size());

    // The chart is drawn anew at its size less 3 pixels on each side, not shrunk and not cropped.
    // The inside of the picture must equal that drawing pixel for pixel.
    const QImage inner = chart.toPixmap(chart.width() - 6, chart.height() - 6).toImage().convertToFormat(
        QImage::Format_RGB888);
    QCOMPARE(picture.copy(3, 3, inner.width(), inner.height()), inner);
    // The margin is the background on all four sides, and only three pixels wide.
    for (int d = 0; d < 3; ++d) {
        for (const QPoint p : {QPoint(d, chart.height() / 2), QPoint(chart.width() - 1 - d, chart.height() / 2),
                               QPoint(chart.width() / 2, d), QPoint(chart.width() / 2, chart.height() - 1 - d)})
            QCOMPARE(picture.pixelColor(p), QColor(10, 20, 30));
    }
    // Guards the comparison above: were the chart's own background the same colour, the width of
    // the margin could not be measured.
    QVERIFY(picture.pixelColor(3, 3) != QColor(10, 20, 30));  // the chart's own background starts there
}

void ProcessingWindowTest::gifOfAChartKeepsEveryPixel()
{
    ShownWindow w;
    WorkingFolder folder;
    const QImage shown = chartPicture(*w.dlg.chart(1), QBrush(Qt::white));
    // The upper-case extension is on purpose: the format is chosen without regard to case.
    QVERIFY(writePicture(shown, folder.file("chart.GIF")));
    const QImage back = QImage(folder.file("chart.GIF")).convertToFormat(QImage::Format_RGB888);
    // Antialiased text gives more than 256 colours; the palette is exact only when they fit.
    QSet<QRgb> colours;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) colours.insert(shown.pixel(x, y));
    if (colours.size() <= 256)
        QCOMPARE(back, shown);
    else
        QCOMPARE(back.size(), shown.size());

    // A picture of exactly 256 colours comes back pixel for pixel.
    QImage few(32, 8, QImage::Format_RGB888);
    // 32 × 8 pixels, each with a different pair of red and green, make exactly 256 colours: the
    // most a GIF palette holds, and so the largest picture content that must survive without loss.
    for (int y = 0; y < few.height(); ++y)
        for (int x = 0; x < few.width(); ++x) few.setPixel(x, y, qRgb(x * 8, y * 32, (x + y) * 3));
    QVERIFY(writeGif(few, folder.file("few.gif")));
    QCOMPARE(QImage(folder.file("few.gif")).convertToFormat(QImage::Format_RGB888), few);
    // An extension without a writer is refused with a plain false, and no empty file is left
    // behind.
    QVERIFY(!writePicture(few, folder.file("few.txt")));
    QVERIFY(!QFile::exists(folder.file("few.txt")));
}

namespace {

// The text as it stands, so that an empty readout, meaning "no value", can be told from one that
// reads 0.
QString shown(QWidget& w, const QString& name) { return control<QLineEdit>(w, name)->text(); }

ProcessingSource sineSource()
{
    ProcessingSource source;
    source.channel1.name = L"Data1";
    source.channel2.name = L"Data2";
    fillWithSineRing(source);
    return source;
}

// The readouts show six significant digits.
bool near6(double shownValue, double expected)
{
    // Rounding to six digits moves a number by at most 5 millionths of itself, reached just above
    // a power of ten: 1.000004 shows as 1. Below 1 the same amount is allowed as an absolute
    // difference, so an expected 0 works too.
    return std::abs(shownValue - expected) <= 5e-6 * std::max(1.0, std::abs(expected));
}

}  // namespace

void ProcessingWindowTest::statisticsOfTheSpanInView_data()
{
    QTest::addColumn<int>("chart");
    QTest::addColumn<double>("hz");
    QTest::addColumn<bool>("zoomedHasFrequency");
    // From 0.9 to 1.7 s: no whole period of 1 Hz, four of 5 Hz.
    QTest::newRow("chart 1, 1 Hz") << 1 << 1.0 << false;
    QTest::newRow("chart 2, 5 Hz") << 2 << 5.0 << true;
}

void ProcessingWindowTest::statisticsOfTheSpanInView()
{
    QFETCH(int, chart);
    QFETCH(double, hz);
    QFETCH(bool, zoomedHasFrequency);
    ShownWindow w(sineSource());
    const QString n = QString::number(chart);

    // 512 + 400 sin, cut to whole counts: half a count lower on average, 112 to 911 or 912.
    const double min = readout(w.dlg, "Min " + n), max = readout(w.dlg, "Max " + n);
    QVERIFY2(std::abs(min - 112.0) <= 1.0, qPrintable(shown(w.dlg, "Min " + n)));
    QVERIFY2(std::abs(max - 911.5) <= 1.0, qPrintable(shown(w.dlg, "Max " + n)));
    QVERIFY(near6(readout(w.dlg, "Crête à crête " + n), max - min));
    QVERIFY2(std::abs(readout(w.dlg, "Moyenne " + n) - 511.5) < 0.5, qPrintable(shown(w.dlg, "Moyenne " + n)));
    // For a sine on a constant level the mean square is the level squared plus half the amplitude
    // squared: √(511.5² + 80000) is about 584.5.
    QVERIFY2(std::abs(readout(w.dlg, "RMS " + n) / std::sqrt(511.5 * 511.5 + 400.0 * 400.0 / 2) - 1) < 1e-3,
             qPrintable(shown(w.dlg, "RMS " + n)));
    QVERIFY2(std::abs(readout(w.dlg, "Fréquence " + n) / hz - 1) < 2e-3, qPrintable(shown(w.dlg, "Fréquence " + n)));

    // Without cursors the readouts measure what is in view: zoomed as a user does.
    QCustomPlot* c = w.dlg.chart(chart);
    drag(c, pixelAt(c, 0.9, 1000.0), pixelAt(c, 1.7, 0.0));
    QVERIFY(std::abs(c->xAxis->range().lower - 0.9) < 0.02 && std::abs(c->xAxis->range().upper - 1.7) < 0.02);
    // Without one whole period in view there is no frequency to give, and the readout is then
    // empty, not 0.
    QCOMPARE(shown(w.dlg, "Fréquence " + n).isEmpty(), !zoomedHasFrequency);
    if (zoomedHasFrequency) QVERIFY(std::abs(readout(w.dlg, "Fréquence " + n) / hz - 1) < 5e-3);
    // The lowest of the sine in view: a trough, at (j + 3/4) / hz, or else one end.
    const QCPRange view = c->xAxis->range();
    // The sine is lowest three quarters into each period; this is the first such time in view. At
    // 5 Hz from 0.9 s it is 4.75 / 5 = 0.95 s, inside the view. At 1 Hz it is 1.75 s, past the end
    // at 1.7 s, so the lower of the two ends counts: about −0.951, a reading near 132.
    const double trough = (std::ceil(view.lower * hz - 0.75) + 0.75) / hz;
    const double lowest = trough <= view.upper ? -1.0
                                               : std::min(std::sin(2 * M_PI * hz * view.lower),
                                                          std::sin(2 * M_PI * hz * view.upper));
    QVERIFY2(std::abs(readout(w.dlg, "Min " + n) - (512 + 400 * lowest)) < 2.0, qPrintable(shown(w.dlg, "Min " + n)));
}

void ProcessingWindowTest::statisticsFollowTheCursors()
{
    ShownWindow w;  // y1 = 2 t and y2 = 8 - 2 t, 1 ms apart at 500 µs
    QCOMPARE(readout(w.dlg, "Min 1"), 0.0);
    QCOMPARE(readout(w.dlg, "Max 1"), 7.999);

    // t1 = 0.4999375 s and t2 = 3.4995625 s take the points from 0.5 s to 3.4995 s: 6000 of them.
    click(w.dlg, "Cursor 1");
    // The cursors lie between samples, and only samples within them count: the first is at 0.5 s
    // and reads 1, the last at 3.4995 s and reads 6.999. An interpolated end would give 0.999875
    // here.
    QCOMPARE(readout(w.dlg, "Min 1"), 1.0);
    QCOMPARE(readout(w.dlg, "Max 1"), 6.999);
    QCOMPARE(readout(w.dlg, "Moyenne 1"), 3.9995);
    QCOMPARE(readout(w.dlg, "Crête à crête 1"), 5.999);
    // m evenly spaced values from a to b: mean square = mean² + (b - a)² (m + 1) / (12 (m - 1)).
    auto rampRms = [](double a, double b, double m) {
        // Needs at least two values, as it divides by m − 1. The term with (m + 1) / (m − 1) is
        // the exact variance of evenly spaced points, a little more than the (b − a)² / 12 of a
        // continuous ramp.
        return std::sqrt((a + b) * (a + b) / 4 + (b - a) * (b - a) * (m + 1) / (12 * (m - 1)));
    };
    QVERIFY2(near6(readout(w.dlg, "RMS 1"), rampRms(1.0, 6.999, 6000)), qPrintable(shown(w.dlg, "RMS 1")));
    QCOMPARE(shown(w.dlg, "Fréquence 1"), QString());  // a ramp has no period
    QCOMPARE(readout(w.dlg, "Min 2"), 0.001);            // the other chart still measures all it shows

    // Dragging t1 moves the span's start to the first point at or after it.
    QCustomPlot* chart = w.dlg.chart(1);
    drag(chart, pixelAt(chart, readout(w.dlg, "t1 1"), 500.0), pixelAt(chart, 3.0, 1.0));
    const double t1 = readout(w.dlg, "t1 1");
    // The first sample at or after t1, on the grid of 2000 per second: 2.99987 s gives 5999.74,
    // rounded up to 6000, hence 3.0 s. The small amount taken off keeps a t1 that lies on a sample
    // from being pushed to the next by rounding.
    const double first = std::ceil(t1 * 2000 - 1e-9) / 2000;
    QVERIFY2(near6(readout(w.dlg, "Min 1"), 2 * first), qPrintable(shown(w.dlg, "Min 1")));
    QCOMPARE(readout(w.dlg, "Max 1"), 6.999);
    QVERIFY(near6(readout(w.dlg, "Moyenne 1"), (2 * first + 6.999) / 2));
    // The number of points is the number of steps plus one: from 3.0 to 3.4995 s there are 999
    // steps and 1000 points.
    QVERIFY(near6(readout(w.dlg, "RMS 1"), rampRms(2 * first, 6.999, std::round((3.4995 - first) * 2000) + 1)));

    // Past t2 the span runs from t2 to t1.
    drag(chart, pixelAt(chart, t1, 500.0), pixelAt(chart, 3.8, 1.0));
    // Now t1 is the later end, so it is rounded down to the last sample it includes. The start is
    // the first sample after t2 = 3.4995625 s, which is 3.5 s and reads 7.
    const double last = std::floor(readout(w.dlg, "t1 1") * 2000 + 1e-9) / 2000;
    QCOMPARE(readout(w.dlg, "Min 1"), 7.0);
    QVERIFY(near6(readout(w.dlg, "Max 1"), 2 * last));

    // Hidden cursors give the span in view back.
    click(w.dlg, "Cursor 1");
    QCOMPARE(readout(w.dlg, "Min 1"), 0.0);
    QCOMPARE(readout(w.dlg, "Max 1"), 7.999);
}

void ProcessingWindowTest::spectrumOfTheMainTrace()
{
    ShownWindow w(sineSource());  // chart 1: 512 + 400 sin(2π t) over 4 s
    QCustomPlot* chart = w.dlg.chart(1);
    QCOMPARE(shown(w.dlg, "Pic 1"), QString());
    QCOMPARE(control<QComboBox>(w.dlg, "Fenêtre 1")->currentText(), QString("Hann"));
    QVERIFY(toggleByAction(control<QCheckBox>(w.dlg, "Spectre 1")));

    const QCPGraph* spectrum = w.dlg.spectrumSeries(1);
    QVERIFY(spectrum);
    // The time trace is hidden, not removed: it has to be there unchanged when the box is
    // unticked.
    QVERIFY(!w.dlg.mainSeries(1)->visible());
    // 8000 real samples give 4000 + 1 frequencies up to half the sampling rate. They lie 2000 /
    // 8000 = 0.25 Hz apart, so 1 Hz is exactly point 4.
    QCOMPARE(spectrum->data()->size(), 4001);  // 0 to 1 kHz, 0.25 Hz apart
    QCOMPARE(chart->xAxis->range(), QCPRange(0.0, 1000.0));
    QCOMPARE(chart->xAxis->label(), QString("Fréquence [Hz]"));
    QCOMPARE(spectrum->data()->at(4)->key, 1.0);

    // Every window reads the amplitude within 1 % and the peak at 1 Hz.
    auto* windows = control<QComboBox>(w.dlg, "Fenêtre 1");
    QCOMPARE(windows->count(), 4);
    // From the last window to the first, so that the loop ends on the rectangular one, which the
    // rest of the test keeps. The graph pointer stays valid throughout: a new window replaces the
    // data, not the series.
    for (int i = windows->count() - 1; i >= 0; --i) {
        windows->setCurrentIndex(i);
        const QString name = windows->currentText();
        QVERIFY2(std::abs(spectrum->data()->at(4)->value - 400.0) < 4.0, qPrintable(name));
        QVERIFY2(std::abs(readout(w.dlg, "Pic 1") - 1.0) < 0.005, qPrintable(name + " " + shown(w.dlg, "Pic 1")));
    }
    QCOMPARE(windows->currentText(), QString("Rectangulaire"));

    // 20 log10 400 = 52.04 dB; 1 % of amplitude is 0.09 dB.
    QVERIFY(toggleByAction(control<QCheckBox>(w.dlg, "Échelle dB 1")));
    QVERIFY(std::abs(spectrum->data()->at(4)->value - 52.04) < 0.09);
    QCOMPARE(chart->yAxis->label(), QString("dB"));
    QVERIFY(chart->yAxis->range().contains(52.0));

    // The cursors read frequency and amplitude: one eighth and seven eighths of 0 to 1 kHz.
    click(w.dlg, "Cursor 1");
    QCOMPARE(readout(w.dlg, "t1 1"), 125.0);
    QCOMPARE(readout(w.dlg, "t2 1"), 875.0);
    // 125 Hz at 0.25 Hz a point is point 500, so the value is that of the point itself and no
    // interpolation blurs the comparison.
    QCOMPARE(readout(w.dlg, "Y1 1"), spectrum->data()->at(500)->value);
    QCOMPARE(w.dlg.findChild<QLabel*>("t1Label1")->text(), QString("f1="));
    drag(chart, pixelAt(chart, 125.0, 0.0), pixelAt(chart, 40.0, 0.0));
    const double f = readout(w.dlg, "t1 1");
    QVERIFY(std::abs(f - 40.0) < 5.0);
    // The drag ends wherever a pixel falls, most likely between two points. The value read there
    // must lie between those of its two neighbours, whatever the steepness of the spectrum.
    const int bin = static_cast<int>(f / 0.25);
    const double below = spectrum->data()->at(bin)->value, above = spectrum->data()->at(bin + 1)->value;
    const double y1 = readout(w.dlg, "Y1 1");
    QVERIFY(y1 >= std::min(below, above) - 1e-9 && y1 <= std::max(below, above) + 1e-9);

    // A coarser resolution halves the sampling rate each step: "50 ms" is 20 Hz, 80 points.
    control<QComboBox>(w.dlg, "Résolution")->setCurrentIndex(6);
    // 80 points at 20 Hz give 41 frequencies, again 0.25 Hz apart because the record is as long as
    // before. The peak therefore stays at point 4 while the axis ends at 10 Hz.
    QCOMPARE(spectrum->data()->size(), 41);
    QCOMPARE(chart->xAxis->range(), QCPRange(0.0, 10.0));
    QCOMPARE(spectrum->data()->at(4)->key, 1.0);
    QVERIFY(std::abs(spectrum->data()->at(4)->value - 52.04) < 0.09);
    QVERIFY(std::abs(readout(w.dlg, "Pic 1") - 1.0) < 0.005);

    // The other chart still shows time.
    QVERIFY(!w.dlg.spectrumSeries(2));
    QCOMPARE(w.dlg.chart(2)->xAxis->label(), QString("Temps [s]"));
}

namespace {

// What unticking "Spectre 1" must give back of chart 1's time view.
struct TimeViewState {
    // Holds plain copies, not pointers into the chart, so that a state taken before the spectrum
    // can be compared with one taken after it.
    QCPRange x, y;
    std::vector<double> main, filtered;
    bool mainVisible = false;
    int items = 0;
    QStringList readouts, statistics, enabled, labels;
    QCP::SelectionRectMode selection = QCP::srmNone;
    QImage cursorIcon;

    static TimeViewState of(CDialogData& dlg)
    {
        TimeViewState s;
        QCustomPlot* c = dlg.chart(1);
        s.x = c->xAxis->range();
        s.y = c->yAxis->range();
        s.main = values(dlg.mainSeries(1));
        // Left empty when there is no low-pass series, so an extra series that appeared on the way
        // back would show as a difference.
        if (dlg.filterSeries(1)) s.filtered = values(dlg.filterSeries(1));
        s.mainVisible = dlg.mainSeries(1)->visible();
        // Only the visible items count: while the spectrum is shown, the time view's cursor lines
        // stay in the chart but hidden.
        for (int i = 0; i < c->itemCount(); ++i)
            if (c->item(i)->visible()) ++s.items;
        for (const QString name : {"t1 1", "t2 1", "Y1 1", "Y2 1", "Δt 1", "ΔY 1"}) s.readouts << shown(dlg, name);
        for (const QString name : {"Min 1", "Max 1", "Moyenne 1", "RMS 1", "Crête à crête 1", "Fréquence 1"})
            s.statistics << shown(dlg, name);
        for (const QString name : {"Filtre passe-bas 1", "Derivée centrée 1", "Intégrale (trapèzes) 1", "Adjust Y 1",
                                   "Reset XY"})
            if (control<QWidget>(dlg, name)->isEnabled()) s.enabled << name;
        s.labels << c->xAxis->label() << c->yAxis->label() << dlg.findChild<QLabel*>("t1Label1")->text();
        s.selection = c->selectionRectMode();
        // Icons cannot be compared with each other, so the picture the button would draw is kept
        // instead.
        s.cursorIcon = control<QPushButton>(dlg, "Cursor 1")->icon().pixmap(24, 24).toImage();
        return s;
    }
};

}  // namespace

void ProcessingWindowTest::silenceInDecibelsLiesOnTheFloor()
{
    ProcessingSource source = rampSource();
    source.channel2.gain = 0.0;  // an input left unconnected reads nothing but zeros
    // The ring has to be given again: the closure made by rampSource() still holds the old gain.
    // With a gain of 0 every sample of channel 2 is zero, whatever its raw value and offset.
    giveRampRing(source);
    ShownWindow w(source);
    QVERIFY(toggleByAction(control<QCheckBox>(w.dlg, "Spectre 2")));
    auto* decibels = control<QCheckBox>(w.dlg, "Échelle dB 2");
    QVERIFY(toggleByAction(decibels));
    const QCPGraph* spectrum = w.dlg.spectrumSeries(2);
    QVERIFY(spectrum);
    // The spectrum keeps its full length, and each of its points takes the floor value. The
    // logarithm of an amplitude of 0 has no finite value that a chart could draw.
    QCOMPARE(spectrum->data()->size(), 4001);
    for (auto it = spectrum->data()->constBegin(); it != spectrum->data()->constEnd(); ++it)
        QCOMPARE(it->value, kDecibelFloor);
    // The flat line shows in the middle of the value axis, and the box says where the floor is.
    QVERIFY(w.dlg.chart(2)->yAxis->range().contains(kDecibelFloor));
    QVERIFY(decibels->accessibleDescription().contains("-200 dB"));
}

void ProcessingWindowTest::spectrumToggleRestoresTheTimeView_data()
{
    QTest::addColumn<QStringList>("before");  // done on the time view first, in this order
    QTest::newRow("plain view") << QStringList{};
    // The order matters: the zoom has to come first, as showing the cursors turns a plain drag
    // into a pan or a move of a line.
    QTest::newRow("zoomed derivative with cursors") << QStringList{"zoom", "Derivée centrée 1", "Cursor 1", "drag"};
    QTest::newRow("low-pass with cursors") << QStringList{"Filtre passe-bas 1", "Cursor 1"};
    QTest::newRow("integral") << QStringList{"Intégrale (trapèzes) 1", "zoom"};
}

void ProcessingWindowTest::spectrumToggleRestoresTheTimeView()
{
    QFETCH(QStringList, before);
    ShownWindow w;
    QCustomPlot* c1 = w.dlg.chart(1);
    QCustomPlot* c2 = w.dlg.chart(2);
    for (const QString& step : before) {
        if (step == "zoom")
            drag(c1, pixelAt(c1, 1.0, 6.0), pixelAt(c1, 2.5, 1.0));
        else if (step == "drag")
            drag(c1, pixelAt(c1, readout(w.dlg, "t1 1"), 0.0), pixelAt(c1, 1.2, 0.0));
        else if (step.startsWith("Cursor"))
            click(w.dlg, step);
        else
            tick(control<QCheckBox>(w.dlg, step));
    }
    // The reference for the whole test, taken once the row's steps are done and before the
    // spectrum is touched.
    const TimeViewState was = TimeViewState::of(w.dlg);
    const bool cursors = before.contains("Cursor 1");

    auto* spectrum = control<QCheckBox>(w.dlg, "Spectre 1");
    QVERIFY(toggleByAction(spectrum));
    QVERIFY(w.dlg.spectrumSeries(1));
    // The time view's boxes wait for it; cursors that were shown now read the spectrum.
    for (const QString name : {"Filtre passe-bas 1", "Derivée centrée 1", "Intégrale (trapèzes) 1"})
        QVERIFY2(!control<QWidget>(w.dlg, name)->isEnabled(), qPrintable(name));
    // itemCount() includes hidden items. With the cursors shown, the four lines of the time view
    // are still there and the spectrum adds four of its own; without them, neither set exists.
    QCOMPARE(c1->itemCount() - was.items, cursors ? 4 : 0);
    // The time cursors' 0.5 s or so would mean nothing on a frequency axis: the spectrum starts
    // its own pair at one eighth of 1 kHz. Without cursors the readout has never been written and
    // reads 0.
    QCOMPARE(readout(w.dlg, "t1 1"), cursors ? 1000.0 / 8 : 0.0);

    // Meanwhile: another window, decibels, the spectrum's cursors on and off,
    // and a zoom of the other chart's time axis, which a spectrum does not follow.
    control<QComboBox>(w.dlg, "Fenêtre 1")->setCurrentIndex(3);
    QVERIFY(toggleByAction(control<QCheckBox>(w.dlg, "Échelle dB 1")));
    // Two clicks leave the cursors as they were, shown or hidden, but pass through both states
    // while the spectrum has the chart.
    click(w.dlg, "Cursor 1");
    click(w.dlg, "Cursor 1");
    const QCPRange frequencies = c1->xAxis->range();
    // Chart 1's hidden time view must not follow this zoom either: its time range is held against
    // the one noted at the start once the spectrum is gone.
    drag(c2, pixelAt(c2, 0.5, 6.0), pixelAt(c2, 1.5, 1.0));
    QCOMPARE(c1->xAxis->range(), frequencies);

    QVERIFY(toggleByAction(spectrum));
    QVERIFY(!w.dlg.spectrumSeries(1));
    const TimeViewState is = TimeViewState::of(w.dlg);
    QCOMPARE(is.x, was.x);
    QCOMPARE(is.y, was.y);
    // Equality without a tolerance: the trace must be the same as before, bit for bit.
    QVERIFY(is.main == was.main);
    QVERIFY(is.filtered == was.filtered);
    QVERIFY(is.mainVisible);
    QCOMPARE(is.items, was.items);
    QCOMPARE(is.readouts, was.readouts);
    QCOMPARE(is.statistics, was.statistics);
    QCOMPARE(is.enabled, was.enabled);
    QCOMPARE(is.labels, was.labels);
    QCOMPARE(is.selection, was.selection);
    QVERIFY(is.cursorIcon == was.cursorIcon);
    QCOMPARE(shown(w.dlg, "Pic 1"), QString());

    // The restored cursors still measure: a drag moves t1 and the span.
    if (cursors) {
        // Looking right is not enough: the lines must also be the ones the mouse takes hold of
        // again, and write to the readouts.
        drag(c1, pixelAt(c1, readout(w.dlg, "t1 1"), 0.0), pixelAt(c1, 2.0, 0.0));
        QVERIFY(std::abs(readout(w.dlg, "t1 1") - 2.0) < 0.05);
    }
}

void ProcessingWindowTest::resetXYBringsBackTheWholeRecord_data()
{
    QTest::addColumn<bool>("spectrum");  // chart 1 shows its spectrum when "Reset XY" is clicked
    QTest::newRow("time view") << false;
    QTest::newRow("under the spectrum") << true;
}

void ProcessingWindowTest::resetXYBringsBackTheWholeRecord()
{
    QFETCH(bool, spectrum);
    ShownWindow w;
    QCustomPlot* c1 = w.dlg.chart(1);
    QCustomPlot* c2 = w.dlg.chart(2);
    auto* resolution = control<QComboBox>(w.dlg, "Résolution");
    // A step of 10 samples, so the last point drawn is sample 7990 at 3.995 s. That is a little
    // short of the record's end, which lets the checks below tell which of the two ends a reset
    // goes to.
    resolution->setCurrentIndex(3);  // 5 ms: the last point is at 3.995 s
    drag(c1, pixelAt(c1, 1.0, 6.0), pixelAt(c1, 2.5, 1.0));
    QVERIFY(c1->xAxis->range().upper < 3.0 && c2->xAxis->range().upper < 3.0);
    auto* box = control<QCheckBox>(w.dlg, "Spectre 1");
    if (spectrum) QVERIFY(toggleByAction(box));

    click(w.dlg, "Reset XY");
    // The reset also puts the resolution back to 500 µs, in the list as well as in the data, and
    // does so whether chart 1 shows time or a spectrum.
    QCOMPARE(resolution->currentIndex(), 0);
    if (spectrum) {
        // The spectrum shows whole at 500 µs; the time view it hides comes back reset.
        QCOMPARE(c1->xAxis->range(), QCPRange(0.0, 1000.0));
        QVERIFY(toggleByAction(box));
    }
    // Each chart over the whole record as it was drawn before, at its channel's value range.
    for (QCustomPlot* c : {c1, c2}) {
        QCOMPARE(c->xAxis->range().lower, 0.0);
        QVERIFY2(std::abs(c->xAxis->range().upper - 3.995) < 1e-9, qPrintable(QString::number(c->xAxis->range().upper)));
        QCOMPARE(c->yAxis->range(), QCPRange(0.0, 1023.0));
    }
    // The statistics cover that span, at 500 µs: y1 = 2 t.
    QCOMPARE(readout(w.dlg, "Min 1"), 0.0);
    // The sample at 3.995 s reads 7.99. Were the statistics taken over the whole record and not
    // over the span in view, this would be 7.999.
    QCOMPARE(readout(w.dlg, "Max 1"), 7.99);
}

void ProcessingWindowTest::saveImgWritesVectorPictures()
{
    ShownWindow w;
    WorkingFolder folder;
    const QString svgPath = folder.file("Voie un.svg"), pdfPath = folder.file("Voie deux.pdf");
    // The first dialog's handler arms the answer for the second before it closes its own. The
    // extensions typed choose the formats: chart 1 as SVG and chart 2 as PDF.
    whenModalOfTypeOpens<QFileDialog>([&](QFileDialog* d) {
        answerFileDialog(pdfPath);
        typeFileName(d, svgPath);
    });
    click(w.dlg, "Save IMG");
    QTRY_VERIFY(QFile::exists(pdfPath));

    // SVG: well-formed, the chart's size in CSS pixels (96 per inch), the axis titles as text.
    const QSize size1 = w.dlg.chart(1)->size();
    QXmlStreamReader xml(fileBytes(svgPath));
    QStringList texts;
    QString width, height, viewBox;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // Only the outermost element gives the size of the picture; once a view box has been read,
        // nested ones are passed over.
        if (xml.name() == QLatin1String("svg") && viewBox.isEmpty()) {
            width = xml.attributes().value("width").toString();
            height = xml.attributes().value("height").toString();
            viewBox = xml.attributes().value("viewBox").toString();
        } else if (xml.name() == QLatin1String("text")) {
            // Text may be wrapped in child elements. By default the reader reports those as an
            // error, so they are asked for explicitly.
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(viewBox, QString("0 0 %1 %2").arg(size1.width()).arg(size1.height()));
    QVERIFY2(width.endsWith("mm") && height.endsWith("mm"), qPrintable(width + " " + height));
    // A millimetre is 96 / 25.4 pixels: a chart 600 pixels wide is written as 158.75 mm. Half a
    // pixel is allowed for the decimals the writer rounds away.
    QVERIFY(std::abs(width.chopped(2).toDouble() * 96 / 25.4 - size1.width()) < 0.5);
    QVERIFY(std::abs(height.chopped(2).toDouble() * 96 / 25.4 - size1.height()) < 0.5);
    QVERIFY2(texts.contains("Temps [s]"), qPrintable(texts.join('|')));
    QVERIFY(texts.size() > 5);  // tick labels too

    // PDF: one page, of the chart's size in points.
    const QByteArray pdf = fileBytes(pdfPath);
    QVERIFY(pdf.startsWith("%PDF"));
    int pages = 0;
    // A page object is marked "/Type /Page" and the tree that holds the pages "/Type /Pages". The
    // character after the 11 of the mark tells them apart, so that the tree is not counted as a
    // page.
    for (qsizetype at = pdf.indexOf("/Type /Page"); at >= 0; at = pdf.indexOf("/Type /Page", at + 1))
        if (pdf.mid(at + 11, 1) != "s") ++pages;
    QCOMPARE(pages, 1);
    const QSize size2 = w.dlg.chart(2)->size();
    const QRegularExpressionMatch box =
        QRegularExpression(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])").match(QString::fromLatin1(pdf));
    QVERIFY(box.hasMatch());
    // The page box is in points and has the chart's numbers unchanged: one pixel of the chart is
    // one point of the page.
    QCOMPARE(box.captured(1).toDouble(), double(size2.width()));
    QCOMPARE(box.captured(2).toDouble(), double(size2.height()));
}

void ProcessingWindowTest::ctrlCCopiesTheChartUnderThePointer_data()
{
    QTest::addColumn<int>("chart");  // 0: the pointer over the controls
    QTest::newRow("chart 1") << 1;
    QTest::newRow("chart 2") << 2;
    QTest::newRow("neither") << 0;
}

void ProcessingWindowTest::ctrlCCopiesTheChartUnderThePointer()
{
    QFETCH(int, chart);
    ShownWindow w;
    w.dlg.activateWindow();
    // Shortcuts work only in the active window, and becoming active takes a moment after it was
    // asked for.
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg));
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known content first: when the pointer is over neither chart it must survive, and an
    // earlier row's picture cannot be mistaken for a fresh copy.
    clipboard->setText("avant");

    QWidget* under = chart ? static_cast<QWidget*>(w.dlg.chart(chart)) : control<QWidget>(w.dlg, "Quitter");
    QTest::mouseMove(under, under->rect().center());
    // The key goes to the control that has the focus, as from a real keyboard, and to the window
    // when none has. It is the pointer, not the focus, that decides which chart is copied.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &w.dlg;
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);

    if (!chart) {
        QVERIFY(clipboard->image().isNull());
        QCOMPARE(clipboard->text(), QString("avant"));
        return;
    }
    QCustomPlot* c = w.dlg.chart(chart);
    const QImage copied = clipboard->image().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(copied.size(), c->size());
    // This chart, inside the picture margin, as "Save IMG" draws it.
    const QImage inner = c->toPixmap(c->width() - 6, c->height() - 6).toImage().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(copied.copy(3, 3, inner.width(), inner.height()), inner);
}

// The window keeps no state of its own: what a screen reader does to a
// control reaches the model, and what the model then holds is what the
// controls tell the screen reader.
void ProcessingWindowTest::controlsReachTheModelAndShowItsState()
{
    ShownWindow w;
    // A reference to the window's own model, not a copy: each check below reads its state as it is
    // at that moment.
    const ProcessingModel& model = w.dlg.model();
    QVERIFY(toggleByAction(control<QCheckBox>(w.dlg, "Derivée centrée 2")));
    QCOMPARE(model.viewKind(2), ViewKind::kDerivative);
    QVERIFY(toggleByAction(control<QCheckBox>(w.dlg, "Filtre passe-bas 2")));
    // The low-pass view leaves the kind of the main view alone: both are on at once, and the
    // derivative's box must be reported as ticked and disabled together.
    QVERIFY(model.lowPass(2));

    QAccessibleInterface* derivative = accessibleNamed(w.dlg, "Derivée centrée 2");
    QVERIFY(derivative);
    QVERIFY(derivative->state().checked);
    QVERIFY(derivative->state().disabled);  // the low-pass view freezes the main view
    QVERIFY(!accessibleNamed(w.dlg, "Derivée centrée 1")->state().disabled);

    // A press action clicks a moment later, as the button is seen going down.
    QVERIFY(pressByAction(accessibleNamed(w.dlg, "Cursor 2")));
    QTRY_VERIFY(model.cursors(2).shown);
    // With a low-pass view on, the cursors measure the smoothed trace and not the main one, so Y1
    // and Y2 below are values of the low-pass series.
    QCOMPARE(model.cursors(2).measured, MeasuredTrace::kLowPass);
    QVERIFY(accessibleNamed(w.dlg, "Reset XY")->state().disabled);
    QVERIFY(accessibleNamed(w.dlg, "Adjust Y 2")->state().disabled);
    QCOMPARE(accessibleText(accessibleNamed(w.dlg, "t1 2")), readoutText(model.cursors(2).readouts.t1));
    QCOMPARE(accessibleText(accessibleNamed(w.dlg, "Y2 2")), readoutText(model.cursors(2).readouts.y2));
    QVERIFY(model.statistics(2));
    // The number is formatted here the way the readout does it, with six significant digits: the
    // text must match in full, not just be close in value.
    QCOMPARE(accessibleText(accessibleNamed(w.dlg, "Moyenne 2")), QString::number(model.statistics(2)->mean, 'g', 6));

    QVERIFY(pressByAction(accessibleNamed(w.dlg, "Cursor 2")));
    QTRY_VERIFY(!model.cursors(2).shown);
    // These were the only cursors shown, so hiding them makes "Reset XY" available again.
    QVERIFY(!accessibleNamed(w.dlg, "Reset XY")->state().disabled);
}

// Creates the application object that widgets need before it runs the tests. The include after it
// brings in the meta-object code of the class above, needed because that class is declared in a
// source file and not in a header.
QTEST_MAIN(ProcessingWindowTest)
#include "processing_window_test.moc"
