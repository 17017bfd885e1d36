#pragma once

// The mouse as a person moves it over a chart: a drag in steps, and a turn of the wheel.

#include <QApplication>
#include <QPoint>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest>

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

}  // namespace tramilo::test
