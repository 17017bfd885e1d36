#include "ui/viewer/record_chart.h"

#include <algorithm>
#include <cmath>

#include "ui/common/chart_cursor_lines.h"

namespace tramilo {

namespace {

// A rectangle narrower than this is a slip of the hand, not a zoom.
constexpr int kSmallestRectangle = 3;

// The first index in [from, to) whose time is not below t, as lower_bound
// gives it, for a t beyond time[from - 1]. The columns' edges march forwards
// through an hour of times, 57 MB that a binary search would cross with a
// cache miss at each of its 23 steps, for every column. The guess from the
// mean step between here and the end is exact for evenly spaced samples; from
// it the search gallops, so an uneven record costs a few steps more, no more.
std::size_t edgeFrom(std::span<const double> time, std::size_t from, std::size_t to, double t)
{
    if (from >= to || time[from] >= t) return from;
    if (time[to - 1] < t) return to;
    // time[from] < t <= time[to - 1]: the edge lies in (from, to - 1].
    const double share = (t - time[from]) / (time[to - 1] - time[from]);
    std::size_t guess = from + 1 + static_cast<std::size_t>(share * static_cast<double>(to - 1 - from));
    guess = std::min(guess, to - 1);
    std::size_t lo, hi;  // time[lo] < t <= time[hi]
    if (time[guess] >= t) {
        hi = guess;
        std::size_t step = 1;
        lo = guess - 1;
        while (lo > from && time[lo] >= t) {
            hi = lo;
            lo = lo > from + step ? lo - step : from;
            step *= 2;
        }
    } else {
        lo = guess;
        std::size_t step = 1;
        hi = guess + 1;
        while (time[hi] < t) {
            lo = hi;
            hi = std::min(hi + step, to - 1);
            step *= 2;
        }
    }
    return static_cast<std::size_t>(std::lower_bound(time.begin() + lo + 1, time.begin() + hi, t) - time.begin());
}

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

void RecordChart::setSamples(std::span<const double> time, std::span<const double> values,
                             const EnvelopePyramid* pyramid)
{
    time_ = time;
    values_ = values.first(std::min(values.size(), time.size()));
    pyramid_ = pyramid;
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
    const std::size_t n = values_.size();
    if (n == 0 || !pyramid_) return trace_->showSamples({}, {});
    const QCPRange range = xAxis->range();
    const auto columns = static_cast<std::size_t>(std::max(1, axisRect()->width()));
    const std::size_t first = static_cast<std::size_t>(
        std::lower_bound(time_.begin(), time_.begin() + n, range.lower) - time_.begin());
    const std::size_t last = static_cast<std::size_t>(
        std::upper_bound(time_.begin() + first, time_.begin() + n, range.upper) - time_.begin());
    // One sample on each side beyond the view carries the line to its edges.
    const std::size_t before = first > 0 ? first - 1 : first;
    const std::size_t after = std::min(last + 1, n);

    if (last - first <= 2 * columns)
        return trace_->showSamples(time_.subspan(before, after - before), values_.subspan(before, after - before));

    // Column c covers the times [lower + c w, lower + (c + 1) w): its samples
    // are found by time, not by count, so a gap in the record stays a gap.
    edges_.resize(columns + 1);
    columns_.resize(columns);
    const double width = range.size() / static_cast<double>(columns);
    edges_[0] = first;
    edges_[columns] = last;
    for (std::size_t c = 1; c < columns; ++c)
        edges_[c] = edgeFrom(time_, edges_[c - 1], last, range.lower + width * static_cast<double>(c));
    pyramid_->columns(edges_, columns_);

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
