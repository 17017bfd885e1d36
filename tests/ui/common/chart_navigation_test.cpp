// The gestures of a chart that stands still, on a plain chart with known
// ranges: each gesture through the events a person's mouse sends, and where
// it leaves the axes.

#include <QAccessible>
#include <QLabel>
#include <QtTest>
#include <qcustomplot.h>

#include <functional>

#include "ui/common/chart_navigation.h"

using namespace tramilo;

namespace {

// A shown plot with round numbers, so that expected ranges can be worked out by hand. Time runs
// from 0 to 4, the left axis from 0 to 1000 and the right one from -10 to 10, so 50 units on the
// left are as tall as 1 on the right. Point i stands at t = 0.05 i, where A is 200 t and B is -5
// t.
struct Fixture {
    Fixture()
    {
        plot.resize(640, 420);
        plot.xAxis->setRange(0.0, 4.0);
        plot.yAxis->setRange(0.0, 1000.0);
        plot.yAxis2->setVisible(true);
        plot.yAxis2->setRange(-10.0, 10.0);
        QCPGraph* a = plot.addGraph(plot.xAxis, plot.yAxis);
        QCPGraph* b = plot.addGraph(plot.xAxis, plot.yAxis2);
        a->setName("A");
        b->setName("B");
        for (int i = 0; i <= 80; ++i) {
            a->addData(0.05 * i, 10.0 * i);
            b->addData(0.05 * i, -0.25 * i);
        }
        plot.show();
        plot.replot();
        nav.setReadout({a, b}, "t", "s");
        // Comes after the ranges are set: those in place when the navigation is switched on are
        // the home that a double click returns to.
        nav.setEnabled(true);
    }

    // The widget pixel of a time and a value of the left axis, rounded because mouse positions are
    // whole pixels. Tests that read the right axis still aim with left values.
    QPoint at(double t, double y) const
    {
        return {int(std::lround(plot.xAxis->coordToPixel(t))), int(std::lround(plot.yAxis->coordToPixel(y)))};
    }

    // Qt counts 120 for one wheel notch, so 360 is three notches forward and -240 two back.
    // sendEvent delivers before it returns, so the caller can read the ranges at once.
    void wheel(QPoint pos, int angle)
    {
        QWheelEvent e(pos, plot.mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &e);
    }

    // Moves through the midpoint before the end, so the chart sees a drag under way and not a
    // single jump. The modifiers go with the press and the release.
    void drag(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint from, QPoint to)
    {
        QTest::mousePress(&plot, button, mods, from);
        QTest::mouseMove(&plot, (from + to) / 2);
        QTest::mouseMove(&plot, to);
        QTest::mouseRelease(&plot, button, mods, to);
    }

    QCustomPlot plot;
    // Must stay below plot: its initialiser reads the plot's axes, and being destroyed first it
    // does not outlive the plot it points to.
    ChartNavigation nav{&plot, plot.xAxis, {plot.yAxis, plot.yAxis2}};
};

// One pixel of each axis, the precision a gesture has.
bool near(const QCPRange& r, double lower, double upper, double pixel)
{
    return std::abs(r.lower - lower) <= pixel && std::abs(r.upper - upper) <= pixel;
}

using Gesture = std::function<void(Fixture&)>;

}  // namespace

// Lets a gesture travel through a QVariant, which addColumn and QFETCH rely on.
Q_DECLARE_METATYPE(Gesture)

class ChartNavigationTest : public QObject {
    Q_OBJECT
private slots:
    void gestures_data();
    void gestures();
    void offLeavesTheChartAloneAndGoesHome();
    void pressTakenElsewhereStartsNothing();
    void readoutNamesTheNearestPoint();
};

void ChartNavigationTest::gestures_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<QCPRange>("time");
    QTest::addColumn<QCPRange>("left");
    QTest::addColumn<QCPRange>("right");
    const QCPRange allLeft(0, 1000), allRight(-10, 10);

    // Around the pointer: the instant under it stays under it.
    QTest::newRow("wheel forward at t = 1") << Gesture([](Fixture& f) { f.wheel(f.at(1.0, 500), 120); })
                                            << QCPRange(1.0 - 0.85, 1.0 + 3 * 0.85) << allLeft << allRight;
    // Two notches back divide the span by 0.85 twice, a factor of about 1.384. The 3 units left of
    // the pointer become 4.15 and the 1 unit right of it 1.38, so time runs from about -1.15 to
    // 4.38.
    QTest::newRow("wheel back two notches at t = 3")
        << Gesture([](Fixture& f) { f.wheel(f.at(3.0, 500), -240); })
        << QCPRange(3.0 - 3 / (0.85 * 0.85), 3.0 + 1 / (0.85 * 0.85)) << allLeft << allRight;
    QTest::newRow("drag from t = 1 to t = 2")
        << Gesture([](Fixture& f) { f.drag(Qt::LeftButton, Qt::NoModifier, f.at(1.0, 500), f.at(2.0, 300)); })
        << QCPRange(-1.0, 3.0) << allLeft << allRight;
    // The rectangle is given in left units; the right axis follows by height. 200 is a fifth of
    // the way up, so -10 + 200 / 50 = -6, and 800 gives 6.
    QTest::newRow("Ctrl+drag a rectangle")
        << Gesture([](Fixture& f) { f.drag(Qt::LeftButton, Qt::ControlModifier, f.at(1.0, 800), f.at(3.0, 200)); })
        << QCPRange(1.0, 3.0) << QCPRange(200, 800) << QCPRange(-6, 6);
    QTest::newRow("right-button rectangle, drawn backwards")
        << Gesture([](Fixture& f) { f.drag(Qt::RightButton, Qt::NoModifier, f.at(2.5, 100), f.at(0.5, 600)); })
        << QCPRange(0.5, 2.5) << QCPRange(100, 600) << QCPRange(-8, 2);
    QTest::newRow("a flat rectangle zooms time only")
        << Gesture([](Fixture& f) { f.drag(Qt::RightButton, Qt::NoModifier, f.at(1.0, 500), f.at(2.0, 500)); })
        << QCPRange(1.0, 2.0) << allLeft << allRight;
    // The home range is expected back after three changes on top of each other, so this is also
    // the row where moved() must have returned to false.
    QTest::newRow("double click after zooms and a drag")
        << Gesture([](Fixture& f) {
               f.wheel(f.at(1.0, 500), 360);
               f.drag(Qt::RightButton, Qt::NoModifier, f.at(1.0, 800), f.at(1.5, 200));
               f.drag(Qt::LeftButton, Qt::NoModifier, f.at(1.2, 500), f.at(1.4, 500));
               QTest::mouseDClick(&f.plot, Qt::LeftButton, Qt::NoModifier, f.at(1.3, 500));
           })
        << QCPRange(0, 4) << allLeft << allRight;
}

void ChartNavigationTest::gestures()
{
    QFETCH(Gesture, gesture);
    QFETCH(QCPRange, time);
    QFETCH(QCPRange, left);
    QFETCH(QCPRange, right);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.plot));
    // The size of a pixel is taken before the gesture, while the axes still show their full
    // ranges.
    const double pxTime = 4.0 / f.plot.axisRect()->width(), pxLeft = 1000.0 / f.plot.axisRect()->height();
    gesture(f);
    QVERIFY2(near(f.plot.xAxis->range(), time.lower, time.upper, 1.5 * pxTime),
             qPrintable(QString("time %1 .. %2").arg(f.plot.xAxis->range().lower).arg(f.plot.xAxis->range().upper)));
    QVERIFY2(near(f.plot.yAxis->range(), left.lower, left.upper, 1.5 * pxLeft),
             qPrintable(QString("left %1 .. %2").arg(f.plot.yAxis->range().lower).arg(f.plot.yAxis->range().upper)));
    // The right axis spans 20 where the left spans 1000, hence the division by 50.
    QVERIFY(near(f.plot.yAxis2->range(), right.lower, right.upper, 1.5 * pxLeft / 50));
    QCOMPARE(f.nav.moved(), time.lower != 0 || time.upper != 4);
}

void ChartNavigationTest::offLeavesTheChartAloneAndGoesHome()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.plot));
    f.drag(Qt::RightButton, Qt::NoModifier, f.at(1.0, 800), f.at(3.0, 200));
    QVERIFY(f.nav.moved());
    // Off: back to home, and the gestures do nothing.
    f.nav.setEnabled(false);
    // Compared exactly, without the pixel tolerance: home is put back as it was, not reached by a
    // gesture.
    QCOMPARE(f.plot.xAxis->range(), QCPRange(0, 4));
    QCOMPARE(f.plot.yAxis->range(), QCPRange(0, 1000));
    QCOMPARE(f.plot.yAxis2->range(), QCPRange(-10, 10));
    f.wheel(f.at(1.0, 500), 120);
    f.drag(Qt::LeftButton, Qt::NoModifier, f.at(1.0, 500), f.at(2.0, 500));
    QCOMPARE(f.plot.xAxis->range(), QCPRange(0, 4));
    // On again from elsewhere: that is home now.
    f.plot.xAxis->setRange(10, 14);
    f.nav.setEnabled(true);
    // The pointer is at the middle of 10 to 14, so one notch leaves about 10.3 to 13.7, a span of
    // 3.4.
    f.wheel(f.at(12, 500), 120);
    QVERIFY(f.plot.xAxis->range().size() < 4);
    QTest::mouseDClick(&f.plot, Qt::LeftButton, Qt::NoModifier, f.at(12, 500));
    QCOMPARE(f.plot.xAxis->range(), QCPRange(10, 14));
}

void ChartNavigationTest::pressTakenElsewhereStartsNothing()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.plot));
    const int lineRow = f.at(0, 500).y();
    // Claims presses within 5 pixels of the row of y = 500, as a draggable line there would.
    f.nav.setPressTaken([lineRow](const QMouseEvent& press) { return std::abs(press.pos().y() - lineRow) <= 5; });
    f.drag(Qt::LeftButton, Qt::NoModifier, f.at(1.0, 500), f.at(2.0, 500));
    QCOMPARE(f.plot.xAxis->range(), QCPRange(0, 4));
    // Starts far above the claimed row, so the drag by one unit works and the lower end lands near
    // -1; the limit of -0.9 leaves room for rounding.
    f.drag(Qt::LeftButton, Qt::NoModifier, f.at(1.0, 800), f.at(2.0, 800));
    QVERIFY(f.plot.xAxis->range().lower < -0.9);
}

void ChartNavigationTest::readoutNamesTheNearestPoint()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.plot));
    // Points are 0.05 apart, so 1.012 is nearest to t = 1, where A = 200 and B = -5.
    QTest::mouseMove(&f.plot, f.at(1.012, 500));
    QLabel* readout = f.nav.readout();
    QVERIFY(readout->isVisible());
    const QString expected = "t = 1.0000 s\nA = 200.000\nB = -5.000";
    QCOMPARE(readout->text(), expected);
    // A screen reader hears the readout's name and its text.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(readout);
    QCOMPARE(iface->text(QAccessible::Name), QString("Valeurs sous le pointeur"));
    QCOMPARE(iface->text(QAccessible::Description), expected);
    // A hidden graph has no value to give.
    f.plot.graph(1)->setVisible(false);
    // Nearest to the last point, t = 4. B's line disappears from the text altogether instead of
    // staying with a blank.
    QTest::mouseMove(&f.plot, f.at(3.99, 500));
    QCOMPARE(readout->text(), QString("t = 4.0000 s\nA = 800.000"));
    // Off the plot, nothing.
    QTest::mouseMove(&f.plot, QPoint(2, 2));
    QVERIFY(!readout->isVisible());
}

QTEST_MAIN(ChartNavigationTest)
#include "chart_navigation_test.moc"
