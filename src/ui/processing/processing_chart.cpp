/*
 * Counts nested redraw suspensions and signals the end of mouse releases.
 */
#include "ui/processing/processing_chart.h"

namespace tramilo {

ProcessingChart::ProcessingChart(QWidget* parent) : QCustomPlot(parent) {}

void ProcessingChart::resumeRedraw()
{
    // After two suspensions the first resume leaves 1 and draws nothing.
    if (suspended_ > 0 && --suspended_ == 0) replot(QCustomPlot::rpQueuedReplot);
}

void ProcessingChart::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    QCustomPlot::mouseReleaseEvent(event);
    emit mouseReleaseDone(button);
}

}  // namespace tramilo
