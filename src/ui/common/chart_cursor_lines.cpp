/*
 * Draws straight lines on a QCustomPlot chart and turns mouse presses, moves and releases into the
 * grabbed, dragged and released signals. A press stores the index of the line in reach in held_,
 * moves then report the pointer's coordinate, and the release puts held_ back to -1. The mouse
 * handlers leave the line where it is; place() is what moves it. A line's coordinate is kept in
 * its record as well as in its chart item, and hit testing reads the record. Nothing here replots,
 * so a change shows at the chart's next replot.
 */
#include "ui/common/chart_cursor_lines.h"

#include <qcustomplot.h>

#include <cmath>

namespace tramilo {

namespace {

// How near, in pixels, a press must fall to take hold of a line.
constexpr double kGrabPixels = 5.0;

}  // namespace

ChartCursorLines::ChartCursorLines(QCustomPlot* chart, QObject* parent) : QObject(parent), chart_(chart)
{
    connect(chart, &QCustomPlot::mousePress, this, &ChartCursorLines::onPress);
    connect(chart, &QCustomPlot::mouseMove, this, &ChartCursorLines::onMove);
    connect(chart, &QCustomPlot::mouseRelease, this, &ChartCursorLines::onRelease);
}

ChartCursorLines::~ChartCursorLines() { clear(); }

int ChartCursorLines::addVertical(const QPen& pen, double at)
{
    return add(Orientation::kVertical, chart_->xAxis, pen, at);
}

int ChartCursorLines::addHorizontal(QCPAxis* valueAxis, const QPen& pen, double at)
{
    return add(Orientation::kHorizontal, valueAxis, pen, at);
}

int ChartCursorLines::add(Orientation orientation, QCPAxis* axis, const QPen& pen, double at)
{
    auto* item = new QCPItemStraightLine(chart_);
    item->setSelectable(false);
    item->setPen(pen);
    lines_.push_back(Line{item, orientation, axis, at, true});
    setCoordinates(lines_.back());
    // The number is the index in lines_. It holds until clear(), since lines are only removed all
    // together; the methods that take a number need one from 0 to count() - 1.
    return count() - 1;
}

void ChartCursorLines::clear()
{
    // chart_ is null when the chart was destroyed first; its items went with it, and only the
    // records are left to empty.
    if (chart_) {
        // The pointer shape is put back only if a line had changed it, so a shape set by other
        // code stays.
        if (hovering_) chart_->unsetCursor();
        // removeItem() also deletes the item, which belongs to the chart. A null item is one that
        // is already gone.
        for (Line& line : lines_)
            if (line.item) chart_->removeItem(line.item);
    }
    hovering_ = false;
    lines_.clear();
    held_ = -1;
}

// Ties both ends to the line's axis and puts them at `at`, with a ratio of the axis rect from 0 to
// 1 in the other direction. A vertical line at 2.5 runs from (2.5, 0) to (2.5, 1), so zooming the
// value axis does not shorten it.
void ChartCursorLines::setCoordinates(Line& line)
{
    if (!line.item) return;
    // Along the line its ends sit at the plot's edges, whatever the range shown.
    const bool vertical = line.orientation == Orientation::kVertical;
    QCPAxis* keyAxis = vertical ? line.axis : chart_->xAxis;
    QCPAxis* valueAxis = vertical ? chart_->yAxis : line.axis;
    for (QCPItemPosition* end : {line.item->point1, line.item->point2}) {
        end->setAxes(keyAxis, valueAxis);
        end->setTypeX(vertical ? QCPItemPosition::ptPlotCoords : QCPItemPosition::ptAxisRectRatio);
        end->setTypeY(vertical ? QCPItemPosition::ptAxisRectRatio : QCPItemPosition::ptPlotCoords);
    }
    // Coordinates come last: changing an end's type can make QCustomPlot recompute them to keep
    // the old pixel position.
    if (vertical) {
        line.item->point1->setCoords(line.at, 0.0);
        line.item->point2->setCoords(line.at, 1.0);
    } else {
        line.item->point1->setCoords(0.0, line.at);
        line.item->point2->setCoords(1.0, line.at);
    }
}

// The axes and types were bound by setCoordinates(), so only the coordinate is updated here. The
// record is written first, so position() gives the new value even if the item is gone.
void ChartCursorLines::place(int line, double at)
{
    Line& l = lines_[static_cast<std::size_t>(line)];
    l.at = at;
    if (!l.item) return;
    if (l.orientation == Orientation::kVertical) {
        l.item->point1->setCoords(at, 0.0);
        l.item->point2->setCoords(at, 1.0);
    } else {
        l.item->point1->setCoords(0.0, at);
        l.item->point2->setCoords(1.0, at);
    }
}

double ChartCursorLines::position(int line) const { return lines_[static_cast<std::size_t>(line)].at; }

void ChartCursorLines::setPen(int line, const QPen& pen)
{
    if (QCPItemStraightLine* item = lines_[static_cast<std::size_t>(line)].item) item->setPen(pen);
}

void ChartCursorLines::setValueAxis(int line, QCPAxis* axis)
{
    Line& l = lines_[static_cast<std::size_t>(line)];
    // The coordinate itself is kept and now counts on the new axis, so the line may appear at
    // another height.
    l.axis = axis;
    setCoordinates(l);
}

void ChartCursorLines::setVisible(bool visible)
{
    for (int i = 0; i < count(); ++i) setVisible(i, visible);
}

void ChartCursorLines::setVisible(int line, bool visible)
{
    if (QCPItemStraightLine* item = lines_[static_cast<std::size_t>(line)].item) item->setVisible(visible);
    // Hiding the held line ends its drag without a released signal, as onRelease() will find held_
    // at -1.
    if (!visible && held_ == line) held_ = -1;
}

bool ChartCursorLines::visible(int line) const
{
    const QCPItemStraightLine* item = lines_[static_cast<std::size_t>(line)].item;
    return item && item->visible();
}

void ChartCursorLines::setDraggable(int line, bool draggable)
{
    lines_[static_cast<std::size_t>(line)].draggable = draggable;
}

QCPItemStraightLine* ChartCursorLines::item(int line) const { return lines_[static_cast<std::size_t>(line)].item; }

int ChartCursorLines::lineNear(const QPointF& pos) const
{
    if (!chart_ || !chart_->axisRect()->rect().contains(pos.toPoint())) return -1;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (!l.draggable || !l.item || !l.item->visible() || !l.axis) continue;
        const bool vertical = l.orientation == Orientation::kVertical;
        const double pixel = l.axis->coordToPixel(l.at);
        // Only the distance across the line counts: a vertical line drawn at pixel 200 is in reach
        // from x = 195 to x = 205, at any height in the plot.
        if (std::abs(pixel - (vertical ? pos.x() : pos.y())) <= kGrabPixels) return static_cast<int>(i);
    }
    return -1;
}

void ChartCursorLines::onPress(QMouseEvent* event)
{
    held_ = takesPress(*event) ? lineNear(event->position()) : -1;
    if (held_ >= 0) emit grabbed(held_);
}

// Changes no state, so other gesture code can ask about an event whether or not onPress() has seen
// it yet.
bool ChartCursorLines::takesPress(const QMouseEvent& event) const
{
    return event.button() == Qt::LeftButton && !event.modifiers().testFlag(Qt::ControlModifier) &&
           lineNear(event.position()) >= 0;
}

void ChartCursorLines::onMove(QMouseEvent* event)
{
    if (held_ < 0) {
        // A line says it can be taken before it is.
        const int near = lineNear(event->position());
        if (near >= 0) {
            const bool vertical = lines_[static_cast<std::size_t>(near)].orientation == Orientation::kVertical;
            chart_->setCursor(vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
            // Remembers that the shape was set here, so that leaving the line restores it once and
            // other moves do not touch it.
            hovering_ = true;
        } else if (hovering_) {
            chart_->unsetCursor();
            hovering_ = false;
        }
        return;
    }
    const Line& l = lines_[static_cast<std::size_t>(held_)];
    const QPointF p = event->position();
    const double at = l.axis->pixelToCoord(l.orientation == Orientation::kVertical ? p.x() : p.y());
    // A NaN or infinite coordinate is dropped, so slots of dragged() can use the value without
    // testing it.
    if (std::isfinite(at)) emit dragged(held_, at);
}

void ChartCursorLines::onRelease(QMouseEvent*)
{
    // Cleared before the signal, so a slot connected to released() already sees held() return -1.
    const int line = held_;
    held_ = -1;
    if (line >= 0) emit released(line);
}

}  // namespace tramilo
