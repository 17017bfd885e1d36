// The processing window driven through its controls: the view boxes and their
// interplay, the cutoff that waits for the next computation, the cursors and
// their readouts, the zoom that both charts share, "Bkgd", the colour
// choosers, and "Save Current" from the main window against the box simulator.

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <qcustomplot.h>

#include <cmath>

#include "processing/dialog_data.h"
#include "processing/processing_chart.h"
#include "processing/trace_swatch.h"
#include "support/boxsim_process.h"
#include "window_driver.h"

using namespace tramilo;
using namespace tramilo::test;

namespace {

// The first sample is stamped with this time, which is also the origin, so it lands at t = 0. One
// count per 500 µs times a gain of 0.001 gives a slope of 2 per second.
constexpr std::uint32_t kFirstUs = 1'000'000;
constexpr double kGain = 0.001;

// A full ring of a straight line, y1 = 2 t and y2 = 8 - 2 t with t from 0 to
// 3.9995 s, stored from slot 1234 on as a reader that went round would leave it.
ProcessingSource rampSource()
{
    ProcessingSource s;
    s.connected = true;
    s.originUs = kFirstUs;
    s.channel1.name = L"Voie un";
    s.channel1.gain = kGain;
    s.channel1.color = rgb(240, 240, 40);
    s.channel2.name = L"Voie deux";
    s.channel2.gain = -kGain;
    // The offset is in raw counts and comes off before the gain: reading 7999 shows as (7999 -
    // 8000) * -0.001 = 0.001.
    s.channel2.offset = 8000.0;
    s.channel2.color = rgb(240, 40, 240);
    s.copyRing = [](SampleRing::Snapshot& dest) {
        for (std::uint32_t i = 0; i < SampleRing::kSlots; ++i) {
            // The oldest sample goes to slot 1234 and the newest to slot 1233; with 8000 slots, i
            // = 6766 wraps to slot 0. A window that drew the slots in stored order would start in
            // the middle of the ramp.
            auto& r = dest[(i + 1234) % SampleRing::kSlots];
            r.timeUs = kFirstUs + 500 * i;
            r.raw1 = static_cast<std::uint16_t>(i);
            r.raw2 = static_cast<std::uint16_t>(i);
        }
        return true;
    };
    // Widening is enough here: the last stamp is 1,000,000 + 500 * 7999 = 4,999,500 µs, far from
    // where 32 bits wrap.
    s.unwrap = [](std::uint32_t us) { return static_cast<std::int64_t>(us); };
    return s;
}

// The graph keeps its points sorted by time, so index i of the result is the i-th sample in time.
// At the full resolution that is t = i * 0.5 ms.
std::vector<double> values(const QCPGraph* g)
{
    std::vector<double> v;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) v.push_back(it->value);
    return v;
}

// A check box takes a click on its box or its text, not on the empty rest of its row.
void tick(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Text that is no number also reads as 0 here, so a test that must tell an empty field from a "0"
// has to compare the text itself.
double readout(QWidget& w, const QString& name) { return control<QLineEdit>(w, name)->text().toDouble(); }

// A failed check leaves this helper only. The failure is recorded, but the calling test goes on to
// its next line.
void click(QWidget& w, const QString& name)
{
    auto* b = control<QAbstractButton>(w, name);
    QVERIFY2(b, qPrintable(name));
    QTest::mouseClick(b, Qt::LeftButton);
}

// A window shown and laid out, so that axis coordinates map to pixels.
struct ShownWindow {
    explicit ShownWindow(ProcessingSource source = rampSource()) : dlg(std::move(source))
    {
        dlg.resize(1200, 800);
        dlg.show();
        // Pixel positions depend on the axis rectangles, which a replot lays out. Doing it at
        // once, rather than when the event loop next runs, lets a test call pixelAt() right after
        // construction.
        for (int k = 1; k <= 2; ++k) dlg.chart(k)->replot(QCustomPlot::rpImmediateRefresh);
    }
    CDialogData dlg;
};

// The result is in the chart's own widget coordinates and holds for the current ranges only, so
// work it out again after a zoom. Rounding to a whole pixel means that the way back gives a
// slightly different coordinate.
QPoint pixelAt(QCustomPlot* chart, double t, double y)
{
    return QPoint(qRound(chart->xAxis->coordToPixel(t)), qRound(chart->yAxis->coordToPixel(y)));
}

// The halfway move gives the chart a real movement before the end point, and the release comes
// where the last move left the pointer.
void drag(QWidget* chart, QPoint from, QPoint to)
{
    QTest::mousePress(chart, Qt::LeftButton, {}, from);
    QTest::mouseMove(chart, (from + to) / 2);
    QTest::mouseMove(chart, to);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, to);
}

}  // namespace

// Qt Test runs the slots in the order declared here. A slot ending in _data is not a test: it
// fills the table of rows for the slot of the same name. Each test builds its own window, so none
// depends on what another left behind.
class ProcessingWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheOrderedSnapshot();
    void notConnectedShowsZeros();
    void viewBoxInterplay();
    void cutoffWaitsForTheNextComputation();
    void cursorReadoutsAtOneEighthAndSevenEighths();
    void dragOfAVerticalLineUpdatesTheReadouts();
    void zoomOfOneChartMovesTheOtherTimeAxis();
    void bkgdTwiceRestoresEveryColour();
    void cancelledColourChooserKeepsTheColour_data();
    void cancelledColourChooserKeepsTheColour();
    void saveCurrentLeavesTheAcquisitionRunning_data();
    void saveCurrentLeavesTheAcquisitionRunning();
};

void ProcessingWindowTest::opensOnTheOrderedSnapshot()
{
    ShownWindow w;
    QCOMPARE(w.dlg.windowTitle(), QString("Traitement des acquisitions"));
    const QCPGraph* s1 = w.dlg.mainSeries(1);
    QCOMPARE(s1->data()->size(), 8000);
    QCOMPARE(s1->data()->at(0)->key, 0.0);
    QCOMPARE(s1->data()->at(0)->value, 0.0);
    QVERIFY(std::abs(s1->data()->at(7999)->key - 3.9995) < 1e-9);
    QVERIFY(std::abs(w.dlg.mainSeries(2)->data()->at(7999)->value - (7999 - 8000.0) * -kGain) < 1e-9);
    QVERIFY(control<QGroupBox>(w.dlg, "Voie un") != nullptr);
    QCOMPARE(w.dlg.chart(1)->xAxis->range().lower, 0.0);
    QVERIFY(std::abs(w.dlg.chart(1)->xAxis->range().upper - 3.9995) < 1e-9);
    // The value axis opens on the converter's span, not fitted to data that stay between 0 and 8.
    // The drags in the other tests rely on this when they aim at heights such as 500 or 800.
    QCOMPARE(w.dlg.chart(2)->yAxis->range(), QCPRange(0.0, 1023.0));
    QVERIFY(showsIcon(control<QPushButton>(w.dlg, "Cursor 1")->icon(), ":/icons/proc_cursor.svg"));
}

void ProcessingWindowTest::notConnectedShowsZeros()
{
    ProcessingSource source = rampSource();
    // The ring can still be copied, so the zeros must come from the connection flag and not from a
    // lack of data.
    source.connected = false;
    ShownWindow w(source);
    for (const QString name : {"t1 1", "t2 1", "Y1 1", "Y2 1", "Δt 1", "ΔY 1", "t1 2", "ΔY 2"})
        QCOMPARE(control<QLineEdit>(w.dlg, name)->text(), QString("0"));
    for (int k = 1; k <= 2; ++k) {
        const QCPGraph* s = w.dlg.mainSeries(k);
        QCOMPARE(s->data()->size(), 8000);
        bool found = false;
        // A range of 0 to 0 covers all 8000 points at once: a single one elsewhere would widen it.
        QCOMPARE(s->getKeyRange(found), QCPRange(0.0, 0.0));
        QCOMPARE(s->getValueRange(found), QCPRange(0.0, 0.0));
    }
}

void ProcessingWindowTest::viewBoxInterplay()
{
    ShownWindow w;
    auto* derivative = control<QCheckBox>(w.dlg, "Derivée centrée 1");
    auto* integral = control<QCheckBox>(w.dlg, "Intégrale (trapèzes) 1");
    auto* lowPass = control<QCheckBox>(w.dlg, "Filtre passe-bas 1");
    // This pointer is kept across all the view changes below, so the window has to refill the same
    // graph and not replace it. The filtered series comes and goes, and is fetched anew each time.
    const QCPGraph* main = w.dlg.mainSeries(1);

    tick(derivative);
    // y = 2 t everywhere, so the derivative is 2 at every point, ends included.
    for (double d : values(main)) QVERIFY(std::abs(d - 2.0) < 1e-6);

    tick(integral);
    QVERIFY(!derivative->isChecked());
    // Trapezoids are exact on a straight line, so the tolerance covers rounding only.
    QVERIFY(std::abs(values(main).back() - 3.9995 * 3.9995) < 1e-6);  // ∫ 2t dt = t²

    tick(derivative);
    QVERIFY(!integral->isChecked());
    // Each view starts from the channel's values, not from the view before it: the derivative of
    // the integral would read about 0.1 at sample 100, where t = 0.05 s.
    QVERIFY(std::abs(values(main)[100] - 2.0) < 1e-6);

    tick(lowPass);
    QVERIFY(w.dlg.filterSeries(1) != nullptr);
    QVERIFY(!derivative->isEnabled() && !integral->isEnabled());
    QVERIFY(derivative->isChecked());
    // The low-pass view smooths what the main series shows: the derivative.
    QVERIFY(std::abs(values(w.dlg.filterSeries(1))[500] - 2.0) < 1e-6);
    QCOMPARE(main->pen().color(), QColor(120, 120, 20));  // the darker shade of (240, 240, 40)
    QCOMPARE(w.dlg.filterSeries(1)->pen().color(), QColor(240, 240, 40));

    tick(lowPass);
    QVERIFY(w.dlg.filterSeries(1) == nullptr);
    QVERIFY(derivative->isEnabled() && integral->isEnabled());
    QCOMPARE(main->pen().color(), QColor(240, 240, 40));

    tick(derivative);
    // Sample 4000 is at t = 2 s, where both lines cross at 4.
    QVERIFY(std::abs(values(main)[4000] - 4.0) < 1e-9);  // plain values again
    // The other chart never moved.
    QVERIFY(std::abs(values(w.dlg.mainSeries(2))[4000] - (4000 - 8000.0) * -kGain) < 1e-9);
}

// Averaging hardly changes a straight line whatever the window, so the test filters the curved
// integral. Choosing a cutoff must leave the drawn points alone, and the next change that
// recomputes them, here the resolution, must pick it up.
void ProcessingWindowTest::cutoffWaitsForTheNextComputation()
{
    ShownWindow w;
    // Integral of 2t is t², whose moving average differs visibly with the window length.
    tick(control<QCheckBox>(w.dlg, "Intégrale (trapèzes) 2"));
    tick(control<QCheckBox>(w.dlg, "Filtre passe-bas 2"));
    const std::vector<double> before = values(w.dlg.filterSeries(2));

    control<QComboBox>(w.dlg, "Coupure 2")->setCurrentIndex(4);  // "50 Hz", 40 samples
    QVERIFY(values(w.dlg.filterSeries(2)) == before);

    control<QComboBox>(w.dlg, "Résolution")->setCurrentIndex(1);  // "1 ms": W = 20, h = 10
    const std::vector<double> after = values(w.dlg.filterSeries(2));
    const std::vector<double> main = values(w.dlg.mainSeries(2));
    QCOMPARE(after.size(), std::size_t(4000));
    double sum = 0.0;
    // The window is even, so it cannot be centred: it takes h points before the sample and h - 1
    // after it. For sample 1000 that is 990 to 1009, 20 points.
    for (int j = 1000 - 10; j <= 1000 + 9; ++j) sum += main[static_cast<std::size_t>(j)];
    QCOMPARE(after[1000], sum / 20);
}

void ProcessingWindowTest::cursorReadoutsAtOneEighthAndSevenEighths()
{
    ShownWindow w;
    const double span = 3.9995;
    click(w.dlg, "Cursor 1");
    QVERIFY(std::abs(readout(w.dlg, "t1 1") - span / 8) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "t2 1") - span * 7 / 8) < 1e-9);
    // The cursor stands between two samples, at 0.4999375 / 0.0005 = 999.875, so the value has to
    // be interpolated. Taking the nearest sample would give 1.0 instead of 0.999875, well outside
    // the tolerance.
    QVERIFY(std::abs(readout(w.dlg, "Y1 1") - 2 * span / 8) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "Y2 1") - 2 * span * 7 / 8) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "Δt 1") - span * 3 / 4) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "ΔY 1") - 2 * span * 3 / 4) < 1e-9);
    QCOMPARE(readout(w.dlg, "t1 2"), 0.0);  // the other chart's readouts stay
    QVERIFY(showsIcon(control<QPushButton>(w.dlg, "Cursor 1")->icon(), ":/icons/proc_cursor_on.svg"));
    for (const QString name : {"Filtre passe-bas 1", "Derivée centrée 1", "Intégrale (trapèzes) 1", "Adjust Y 1",
                                "Reset XY"})
        QVERIFY2(!control<QWidget>(w.dlg, name)->isEnabled(), qPrintable(name));
    QVERIFY(control<QWidget>(w.dlg, "Filtre passe-bas 2")->isEnabled());
    QCOMPARE(w.dlg.chart(1)->itemCount(), 4);
    // With the zoom rectangle off, a drag is free to move a cursor line.
    QCOMPARE(w.dlg.chart(1)->selectionRectMode(), QCP::srmNone);

    // Both charts' cursors: hiding one set enables "Reset XY" again.
    click(w.dlg, "Cursor 2");
    // Chart 2's cursors are still up at this point.
    click(w.dlg, "Cursor 1");
    QVERIFY(control<QWidget>(w.dlg, "Reset XY")->isEnabled());
    QVERIFY(control<QWidget>(w.dlg, "Derivée centrée 1")->isEnabled());
    // Hiding the cursors removes their items from the chart; making them invisible would leave the
    // count at 4.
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
    // The line is grabbed at height 500, far above the horizontal lines, which lie below 8, so the
    // press can only mean the vertical one.
    drag(chart, pixelAt(chart, t1, 500.0), to);

    // The line lands on a whole pixel, so the readouts are checked against that pixel's time and
    // not against 3.0.
    const double t = chart->xAxis->pixelToCoord(to.x());
    QVERIFY(std::abs(t - 3.0) < 0.05);
    QCOMPARE(readout(w.dlg, "t1 1"), t);
    QVERIFY(std::abs(readout(w.dlg, "Y1 1") - 2 * t) < 1e-6);
    // The differences are shown without sign: the first cursor stays left of the second, at about
    // 3.0 against 3.4996, and the field reads about 0.4996.
    QVERIFY(std::abs(readout(w.dlg, "Δt 1") - std::abs(t - t2)) < 1e-9);
    QVERIFY(std::abs(readout(w.dlg, "ΔY 1") - std::abs(2 * t - 2 * t2)) < 1e-6);
    QCOMPARE(readout(w.dlg, "t2 1"), t2);
    // No zoom started while the line was dragged.
    QCOMPARE(chart->xAxis->range().lower, x0);

    // A horizontal line goes back to the value at its time.
    const double y2 = readout(w.dlg, "Y2 1");
    // At 0.2 s the press is clear of both vertical lines, which now stand near 3.0 and 3.5 s.
    drag(chart, pixelAt(chart, 0.2, y2), pixelAt(chart, 0.2, 100.0));
    QCOMPARE(readout(w.dlg, "Y2 1"), y2);
    QCOMPARE(readout(w.dlg, "t2 1"), t2);
}

void ProcessingWindowTest::zoomOfOneChartMovesTheOtherTimeAxis()
{
    ShownWindow w;
    QCustomPlot* c1 = w.dlg.chart(1);
    QCustomPlot* c2 = w.dlg.chart(2);
    const QCPRange value1 = c1->yAxis->range();
    // The rectangle runs from top left to bottom right, since values grow upwards. Both of its
    // sides count on the chart it is drawn in, while the other chart follows in time only.
    drag(c2, pixelAt(c2, 1.0, 800.0), pixelAt(c2, 2.0, 200.0));

    QVERIFY(std::abs(c2->xAxis->range().lower - 1.0) < 0.05);
    QVERIFY(std::abs(c2->xAxis->range().upper - 2.0) < 0.05);
    QCOMPARE(c1->xAxis->range(), c2->xAxis->range());
    QCOMPARE(c1->yAxis->range(), value1);
    QVERIFY(c2->yAxis->range() != value1);
}

void ProcessingWindowTest::bkgdTwiceRestoresEveryColour()
{
    ShownWindow w;
    // The filtered series exists only while this box is ticked, and colours() reads its pen.
    tick(control<QCheckBox>(w.dlg, "Filtre passe-bas 1"));
    // Eight entries per chart: axis, tick labels, grid, main series, zoom rectangle, swatch, then
    // the top and bottom of the background. The filtered series comes last, so index 0 is chart
    // 1's axis and index 6 the top of its background.
    auto colours = [&w] {
        QList<QColor> c;
        for (int k = 1; k <= 2; ++k) {
            c << w.dlg.chart(k)->xAxis->basePen().color() << w.dlg.chart(k)->yAxis->tickLabelColor()
              << w.dlg.chart(k)->yAxis->grid()->pen().color() << w.dlg.mainSeries(k)->pen().color()
              << w.dlg.chart(k)->selectionRect()->pen().color()
              << control<TraceSwatch>(w.dlg, QString("Couleur donnée %1").arg(k))->color();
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
    const QList<QColor> once = colours();
    QCOMPARE(once[0], QColor(55, 55, 55));
    QCOMPARE(once[6], QColor(255, 255, 255));
    QCOMPARE(once.last(), QColor(15, 15, 215));  // the filtered trace takes the inverted colour
    // The shade goes halfway to white, (15 + 255) / 2 = 135, where it went halfway to black
    // before. It is also the exact inverse of the former 120.
    QCOMPARE(w.dlg.mainSeries(1)->pen().color(), QColor(135, 135, 235));  // and the plain one its lighter shade
    QCOMPARE(control<TraceSwatch>(w.dlg, "Couleur donnée 2")->color(), QColor(15, 215, 15));
    // No channel value is its own inverse, because 255 is odd, so an entry left unchanged was not
    // inverted.
    for (int i = 0; i < before.size(); ++i) QVERIFY2(once[i] != before[i], qPrintable(QString::number(i)));

    click(w.dlg, "Bkgd");
    QCOMPARE(colours(), before);
}

// The trace colours are those that rampSource() sets. It sets none for the cursors, so their rows
// hold the window's own defaults.
void ProcessingWindowTest::cancelledColourChooserKeepsTheColour_data()
{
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
    auto* button = control<TraceSwatch>(w.dlg, swatch);
    QCOMPARE(button->color(), initial);

    // Until a chooser is seen this colour stays invalid, which does not equal black, so the
    // comparison below also fails if no chooser opened.
    QColor offered;
    // The handler has to be in place before the click, since a modal dialog keeps the click from
    // returning until it closes.
    whenModalOpens([&offered](QWidget* modal) {
        auto* chooser = qobject_cast<QColorDialog*>(modal);
        if (chooser) offered = chooser->currentColor();
        modal->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(offered, QColor(0, 0, 0));  // the chooser starts at black
    QCOMPARE(button->color(), initial);

    // Accepting a colour through the same button shows that the first round kept the old one
    // because it was cancelled, not because the button does nothing.
    whenModalOpens([](QWidget* modal) {
        auto* chooser = qobject_cast<QColorDialog*>(modal);
        chooser->setCurrentColor(QColor(10, 20, 30));
        chooser->accept();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->color(), QColor(10, 20, 30));
}

void ProcessingWindowTest::saveCurrentLeavesTheAcquisitionRunning_data()
{
    QTest::addColumn<bool>("pausedBefore");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
}

void ProcessingWindowTest::saveCurrentLeavesTheAcquisitionRunning()
{
    QFETCH(bool, pausedBefore);
    WorkingFolder folder;
    MainWindow w;
    // Port 0 lets the system pick a free one, so the settings can be filled in only once the
    // simulator is up and knows its port.
    BoxsimProcess box({"--port", "0", "--signal", "counter"});
    CTramiloDlg& dlg = *w.dlg;
    dlg.settings.link.serverIp = 0x7F000001u;
    dlg.settings.link.serverPort = box.port();
    dlg.link.kind = SourceKind::Tcp;
    dlg.link.state = LinkState::Configured;
    dlg.UpdateLinkStatus();
    QTest::mouseClick(w.button("Connecter"), Qt::LeftButton);
    QCOMPARE(dlg.link.state, LinkState::Connected);
    QTest::qWait(600);  // about 1200 samples in the ring
    if (pausedBefore) QTest::mouseClick(w.button("Start"), Qt::LeftButton);

    // The handler only records what it sees, and the checks come after the dialog has closed: a
    // failed check inside it would leave the handler alone, with the dialog still open.
    bool pausedWhileOpen = false;
    int realSamples = 0;
    bool ascending = true;
    whenModalOpens([&](QWidget* modal) {
        auto* window = qobject_cast<CDialogData*>(modal);
        if (window) {
            pausedWhileOpen = dlg.link.paused;
            const auto& t = window->captureTime();
            for (std::size_t i = 1; i < t.size(); ++i) ascending = ascending && t[i - 1] <= t[i];
            // Only times from 0 on count as samples. About 1200 of the ring's slots are filled by
            // now, so the bound of 500 leaves room for a slow machine.
            for (double v : t) realSamples += v >= 0.0 ? 1 : 0;
            QTest::mouseClick(control<QPushButton>(*window, "Quitter"), Qt::LeftButton);
        } else {
            // Closing any other dialog lets the click on "Save Current" return, and the checks
            // below then fail instead of the test hanging.
            modal->close();
        }
    });
    QTest::mouseClick(w.button("Save Current"), Qt::LeftButton);

    QVERIFY(pausedWhileOpen);
    QVERIFY(ascending);
    QVERIFY(realSamples > 500);
    // This holds for both rows: closing the window sets the acquisition going even if it was
    // paused before.
    QVERIFY(!dlg.link.paused);
    QVERIFY(dlg.liveTimerActive());
    const int points = dlg.history().pointCount();
    // Flags alone would not prove that data still arrive, so the history has to grow past its
    // length at this moment within 3 s.
    QTRY_VERIFY_WITH_TIMEOUT(dlg.history().pointCount() > points, 3000);
}

// The class with Q_OBJECT is declared in a source file and not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(ProcessingWindowTest)
#include "processing_window_test.moc"
