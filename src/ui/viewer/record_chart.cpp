#include "ui/viewer/record_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/common/chart_cursor_lines.h"
#include "ui/common/chart_navigation.h"
#include "ui/common/chart_style.h"
#include "ui/viewer/record_time_ticker.h"

namespace tramilo {

RecordChart::RecordChart(QWidget* parent) : QCustomPlot(parent)
{
    // Owned by the chart, as every plottable.
    trace_ = new EnvelopeBand(xAxis, yAxis);
    setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeSubGrid | QCP::aeAxes);

    cursorLines_ = std::make_unique<ChartCursorLines>(this);
    cursorLines_->addVertical(QPen(QColor(0, 0, 255), 1));
    cursorLines_->addVertical(QPen(QColor(255, 0, 0), 1));
    cursorLines_->setVisible(false);
    connect(cursorLines_.get(), &ChartCursorLines::dragged, this,
            [this](int line, double t) { emit cursorDragged(line + 1, t); });

    navigation_ = new ChartNavigation(this, xAxis, {yAxis});
    // A cursor held is dragged, not the view under it.
    navigation_->setPressTaken([this](const QMouseEvent& press) { return cursorLines_->takesPress(press); });
    navigation_->setEnabled(true);
}

RecordChart::RecordChart(int k, const DisplaySettings& display, QWidget* parent) : RecordChart(parent)
{
    setAccessibleName(QStringLiteral("Graphique enregistrement %1").arg(k));
    setToolTip(QStringLiteral("Molette : zoom autour du pointeur ; glisser : déplacer ; Ctrl + glisser ou "
                              "bouton droit : zoom sur un rectangle ; double clic : tout afficher ; "
                              "glisser une ligne de curseur la déplace"));
    setMinimumSize(480, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new RecordTimeTicker));
    xAxis->setLabel(QStringLiteral("Temps [s]"));
    applyChartColors(*this, display.axisColor, display.bkgdTopColor, display.bkgdBottomColor);
}

void RecordChart::setSamples(const RecordSamples* record, int k)
{
    record_ = record;
    channel_ = k;
    replot(rpQueuedReplot);
}

// The base class must lay the plot out first, as refreshTrace() counts its columns from the width
// of the axis rectangle.
void RecordChart::updateLayout()
{
    QCustomPlot::updateLayout();
    // Before it the plot may still have the width of the last picture.
    refreshTrace();
}

void RecordChart::setTraceColor(const QColor& color) { trace_->setColor(color); }

void RecordChart::refreshTrace()
{
    const std::size_t n = record_ ? record_->size() : 0;
    if (n == 0) return trace_->showSamples({}, {});
    const QCPRange range = xAxis->range();
    // A plot squeezed to no width still counts one column, which keeps the divisions below
    // defined.
    const auto columns = static_cast<std::size_t>(std::max(1, axisRect()->width()));
    const std::size_t first = record_->lowerBound(range.lower, 0, n);
    // lowerBound() stops before a time equal to its argument, so the next double above the edge is
    // passed to include a sample right on it: with times 1.9, 2.0 and 2.1 and an upper edge of
    // 2.0, last is 2 and not 1.
    const std::size_t last =
        record_->lowerBound(std::nextafter(range.upper, std::numeric_limits<double>::infinity()), first, n);
    // One sample on each side beyond the view carries the line to its edges.
    const std::size_t before = first > 0 ? first - 1 : first;
    // When the view falls between two samples, first equals last, and these bounds still take one
    // neighbour on each side, so the line crosses the plot.
    const std::size_t after = std::min(last + 1, n);

    // At 800 columns up to 1600 samples are joined, plus the two neighbours, which bounds what
    // slice() copies.
    if (last - first <= 2 * columns) {
        const Record near = record_->slice(before, after);
        return trace_->showSamples(near.time(), near.value(channel_));
    }

    // Column c covers the times [lower + c w, lower + (c + 1) w): its samples
    // are found by time, not by count, so a gap in the record stays a gap.
    edges_.resize(columns + 1);
    columns_.resize(columns);
    const double width = range.size() / static_cast<double>(columns);
    // Column c owns the samples from edges_[c] up to edges_[c + 1], hence one more edge than
    // columns. The outer two are already known.
    edges_[0] = first;
    edges_[columns] = last;
    for (std::size_t c = 1; c < columns; ++c)
        edges_[c] = record_->columnEdge(range.lower + width * static_cast<double>(c), edges_[c - 1], last,
                                        (last - first) / columns);
    record_->pyramid(channel_).columns(edges_, columns_);

    trace_->showEnvelope(range.lower, width, columns_);
}

// Defined here, where ChartCursorLines is a complete type, as the unique_ptr needs in order to
// delete it.
RecordChart::~RecordChart() = default;

void RecordChart::setCursorsShown(bool shown)
{
    cursorsShown_ = shown;
    cursorLines_->setVisible(shown);
    replot(rpQueuedReplot);
}

// k must be 1 or 2: it is not checked before indexing. The time is stored even while the lines are
// hidden.
void RecordChart::setCursorTime(int k, double t)
{
    cursorTimes_[static_cast<std::size_t>(k - 1)] = t;
    cursorLines_->place(k - 1, t);
    replot(rpQueuedReplot);
}

void RecordChart::setCursorColor(int k, const QColor& color) { cursorLines_->setPen(k - 1, QPen(color, 1)); }

}  // namespace tramilo
