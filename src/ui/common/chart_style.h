#pragma once

#include <QBrush>
#include <QColor>

#include "settings/settings.h"

class QCustomPlot;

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

}  // namespace tramilo
