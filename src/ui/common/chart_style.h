#pragma once

#include <QBrush>
#include <QColor>

#include "settings/settings.h"

class QCustomPlot;
class QCPRange;

namespace tramilo {

QColor toQColor(Color c);

// The charts' background: a vertical gradient from `top` to `bottom`,
// stretched over whatever rectangle it fills.
QBrush backgroundGradient(Color top, Color bottom);

// The look of the charts of the processing window and the record viewer:
// axes, ticks and their labels in `axis`, the value grid dotted in it (the
// time grid keeps the chart's own colour), the gradient background, and the
// frame of a rectangle zoom in `axis` too, so it shows on any background.
void applyChartColors(QCustomPlot& chart, Color axis, Color top, Color bottom);

// An axis range from `lower` to `upper` that the charts can draw. Values near
// the limits of a double (±1e308, which a file may hold) give infinite spans,
// and the chart refuses any range beyond about ±1e250 and leaves its axis
// where it was, showing nothing of them: the range is held within what can be
// drawn, so the values show, at the edge when they lie past it.
QCPRange drawableRange(double lower, double upper);

}  // namespace tramilo
