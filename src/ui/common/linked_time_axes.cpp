/*
 * Copies one chart's x range to the others; setRange signals at once, so following_ stays set
 * through the loop and nested calls return early.
 */
#include "ui/common/linked_time_axes.h"

#include <qcustomplot.h>

namespace tramilo {

void LinkedTimeAxes::follow(const QCustomPlot* from)
{
    if (following_ || from == nullptr) return;
    following_ = true;
    for (QCustomPlot* to : charts_) {
        if (to == from || (accepts_ && !accepts_(*from, *to))) continue;
        to->xAxis->setRange(from->xAxis->range());
        to->replot(QCustomPlot::rpQueuedReplot);
    }
    following_ = false;
}

}  // namespace tramilo
