#include "ui/viewer/record_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/common/chart_cursor_lines.h"

namespace tramilo {

namespace {

// A rectangle narrower than this is a slip of the hand, not a zoom.
constexpr int kSmallestRectangle = 3;

}  // namespace

RecordChart::RecordChart(QWidget* parent) : QCustomPlot(parent)
{
    // Owned by the chart, as every plottable.
    trace_ = new EnvelopeBand(xAxis, yAxis);
    setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeSubGrid | QCP::aeAxes);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    setSelectionRectMode(QCP::srmNone);

    // Connected before the cursor lines, so the press is sorted out before they look at it.
    connect(this, &QCustomPlot::mousePress, this, &RecordChart::onPress);
    cursorLines_ = std::make_unique<ChartCursorLines>(this);
    cursorLines_->addVertical(QPen(QColor(0, 0, 255), 1));
    cursorLines_->addVertical(QPen(QColor(255, 0, 0), 1));
    cursorLines_->setVisible(false);
    // A cursor held is dragged, not the view under it.
    connect(cursorLines_.get(), &ChartCursorLines::grabbed, this, [this] { setInteraction(QCP::iRangeDrag, false); });
    connect(cursorLines_.get(), &ChartCursorLines::released, this, [this] { setInteraction(QCP::iRangeDrag, true); });
    connect(cursorLines_.get(), &ChartCursorLines::dragged, this,
            [this](int line, double t) { emit cursorDragged(line + 1, t); });
    connect(selectionRect(), &QCPSelectionRect::accepted, this,
            [this](const QRect& rect, QMouseEvent*) { onRectangle(rect); });
}

void RecordChart::setSamples(const RecordSamples* record, int k)
{
    record_ = record;
    channel_ = k;
    replot(rpQueuedReplot);
}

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
    const auto columns = static_cast<std::size_t>(std::max(1, axisRect()->width()));
    const std::size_t first = record_->lowerBound(range.lower, 0, n);
    const std::size_t last =
        record_->lowerBound(std::nextafter(range.upper, std::numeric_limits<double>::infinity()), first, n);
    // One sample on each side beyond the view carries the line to its edges.
    const std::size_t before = first > 0 ? first - 1 : first;
    const std::size_t after = std::min(last + 1, n);

    if (last - first <= 2 * columns) {
        const Record near = record_->slice(before, after);
        return trace_->showSamples(near.time(), near.value(channel_));
    }

    // Column c covers the times [lower + c w, lower + (c + 1) w): its samples
    // are found by time, not by count, so a gap in the record stays a gap.
    edges_.resize(columns + 1);
    columns_.resize(columns);
    const double width = range.size() / static_cast<double>(columns);
    edges_[0] = first;
    edges_[columns] = last;
    for (std::size_t c = 1; c < columns; ++c)
        edges_[c] = record_->columnEdge(range.lower + width * static_cast<double>(c), edges_[c - 1], last,
                                        (last - first) / columns);
    record_->pyramid(channel_).columns(edges_, columns_);

    trace_->showEnvelope(range.lower, width, columns_);
}

RecordChart::~RecordChart() = default;

void RecordChart::setCursorsShown(bool shown)
{
    cursorsShown_ = shown;
    cursorLines_->setVisible(shown);
    replot(rpQueuedReplot);
}

void RecordChart::setCursorTime(int k, double t)
{
    cursorTimes_[static_cast<std::size_t>(k - 1)] = t;
    cursorLines_->place(k - 1, t);
    replot(rpQueuedReplot);
}

void RecordChart::setCursorColor(int k, const QColor& color) { cursorLines_->setPen(k - 1, QPen(color, 1)); }

void RecordChart::onPress(QMouseEvent* event)
{
    // Called before the chart itself handles the press, so the choice made
    // here decides whether it drags the view, draws a rectangle or neither;
    // the cursor lines, which leave a press with Ctrl alone, may then take it.
    const bool rectangle = event->button() == Qt::RightButton ||
                           (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier));
    setSelectionRectMode(rectangle ? QCP::srmCustom : QCP::srmNone);
}

void RecordChart::onRectangle(const QRect& rect)
{
    setSelectionRectMode(QCP::srmNone);
    const QRect r = rect.normalized();
    if (r.width() < kSmallestRectangle) return;
    const double t1 = xAxis->pixelToCoord(r.left()), t2 = xAxis->pixelToCoord(r.right());
    xAxis->setRange(std::min(t1, t2), std::max(t1, t2));
    if (r.height() >= kSmallestRectangle) {
        const double y1 = yAxis->pixelToCoord(r.top()), y2 = yAxis->pixelToCoord(r.bottom());
        yAxis->setRange(std::min(y1, y2), std::max(y1, y2));
    }
    replot(rpQueuedReplot);
}

}  // namespace tramilo
