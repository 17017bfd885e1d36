/*
 * Converts the program's colours to Qt ones, dresses a chart with them and bounds axis ranges;
 * nothing here keeps state or replots.
 */
#include "ui/common/chart_style.h"

#include <QLinearGradient>
#include <QPen>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace tramilo {

QColor toQColor(Color c) { return QColor(redOf(c), greenOf(c), blueOf(c)); }

QBrush backgroundGradient(Color top, Color bottom)
{
    QLinearGradient gradient(0.0, 0.0, 0.0, 1.0);
    // Coordinates become fractions of the filled shape, 0 its top and 1 its bottom; in the default
    // mode the gradient would span a single pixel.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0.0, toQColor(top));
    gradient.setColorAt(1.0, toQColor(bottom));
    return QBrush(gradient);
}

void applyChartColors(QCustomPlot& chart, Color axis, Color top, Color bottom)
{
    const QColor color = toQColor(axis);
    for (QCPAxis* a : {chart.xAxis, chart.yAxis}) {
        a->setBasePen(QPen(color));
        a->setTickPen(QPen(color));
        a->setSubTickPen(QPen(color));
        a->setTickLabelColor(color);
        a->setLabelColor(color);
    }
    chart.yAxis->grid()->setPen(QPen(color, 0, Qt::DotLine));
    chart.setBackground(backgroundGradient(top, bottom));
    chart.selectionRect()->setPen(QPen(color));
}

QCPRange drawableRange(double lower, double upper)
{
    // The chart takes a span below maxRange whose ends both lie within it.
    static const double kLimit = QCPRange::maxRange * 0.49;
    // NaN is caught first because clamp lets it through: NaN to 5 becomes 0 to 5, and an infinite
    // end stops at the limit.
    const auto held = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -kLimit, kLimit); };
    return QCPRange(held(lower), held(upper));
}

}  // namespace tramilo
