#pragma once

// The mouse as a person moves it over a chart: a drag in steps, and a turn of the wheel.

#include <QApplication>
#include <QPoint>
#include <QWheelEvent>
#include <QWidget>
#include <QString>
#include <QtTest>
#include <qcustomplot.h>

#include <cmath>

namespace tramilo::test {

// Pressed at `from`, moved through the middle to `to`, released there.
inline void dragOn(QWidget* chart, Qt::MouseButton button, Qt::KeyboardModifiers keys, QPoint from, QPoint to)
{
    QTest::mousePress(chart, button, keys, from);
    QTest::mouseMove(chart, (from + to) / 2);
    QTest::mouseMove(chart, to);
    QTest::mouseRelease(chart, button, keys, to);
}

// `angle` in eighths of a degree: 120 is one notch forward, away from the user.
inline void wheelOn(QWidget* chart, QPoint at, int angle)
{
    QWheelEvent e(at, chart->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &e);
}

// A gesture is as precise as a pixel: empty when each end of `got` lies within
// one and a half pixels (of `pixel` axis units) of `want`, else what the axis shows.
inline QString offByPixels(const QString& axis, const QCPRange& got, const QCPRange& want, double pixel)
{
    if (std::abs(got.lower - want.lower) <= 1.5 * pixel && std::abs(got.upper - want.upper) <= 1.5 * pixel) return {};
    return QStringLiteral("%1 %2 .. %3").arg(axis).arg(got.lower).arg(got.upper);
}

}  // namespace tramilo::test
