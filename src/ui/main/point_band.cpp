/*
 * Keeps one channel's points as three parallel arrays and turns them into vertical pixel runs at
 * each redraw. clear() and add() change the arrays together, so one index names the same point in
 * all three. draw() finds the visible points by binary search, merges those sharing a pixel column
 * into columns_, then hands the runs, gaps filled in, to band_ for painting. The search and
 * getKeyRange() both rely on points being added in time order.
 */
#include "ui/main/point_band.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "live/display_history.h"

namespace tramilo {

PointBand::PointBand(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setAntialiased(false);
    setAntialiasedFill(false);
    for (auto* v : {&times_, &lows_, &highs_}) v->reserve(DisplayHistory::kMaxPoints);
    columns_.reserve(DisplayHistory::kMaxPoints);
}

void PointBand::setColor(const QColor& color)
{
    color_ = color;
    setPen(QPen(color, 1));
}

void PointBand::clear()
{
    times_.clear();
    lows_.clear();
    highs_.clear();
}

void PointBand::add(double t, double low, double high)
{
    times_.push_back(t);
    lows_.push_back(low);
    highs_.push_back(high);
}

// A negative distance tells QCustomPlot that the click missed, so the band is never picked.
double PointBand::selectTest(const QPointF&, bool, QVariant*) const { return -1.0; }

QCPRange PointBand::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    foundRange = !times_.empty();
    return foundRange ? QCPRange(times_.front(), times_.back()) : QCPRange();
}

// Scans every point held: the key range passed in is ignored, so the result also covers points
// outside the visible times.
QCPRange PointBand::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
    foundRange = !times_.empty();
    if (!foundRange) return {};
    return QCPRange(*std::min_element(lows_.begin(), lows_.end()), *std::max_element(highs_.begin(), highs_.end()));
}

void PointBand::draw(QCPPainter* painter)
{
    if (!mKeyAxis || !mValueAxis || times_.empty()) return;
    const QRect plot = mKeyAxis->axisRect()->rect();
    const double left = plot.left() - 1.0, right = plot.right() + 1.0;
    // Whole pixels make the exact comparison of columns below valid: 120.2 and 120.9 both become
    // 120.
    const auto x = [&](double t) { return std::floor(mKeyAxis->coordToPixel(t)); };
    // Far beyond the plot is as good as just beyond it, and stays finite.
    const auto y = [&](double v) { return std::clamp(mValueAxis->coordToPixel(v), plot.top() - 2.0, plot.bottom() + 2.0); };

    // The points on show and one either side, whose edges reach into the plot.
    const QCPRange shown = mKeyAxis->range();
    auto first = std::lower_bound(times_.begin(), times_.end(), std::min(shown.lower, shown.upper));
    auto last = std::upper_bound(times_.begin(), times_.end(), std::max(shown.lower, shown.upper));
    if (first != times_.begin()) --first;
    if (last != times_.end()) ++last;

    // The points' extremes, column by column.
    columns_.clear();
    for (auto i = static_cast<std::size_t>(first - times_.begin()); i < static_cast<std::size_t>(last - times_.begin());
         ++i) {
        const double px = x(times_[i]);
        // Pixel y grows downwards, so the high value normally gives the top; min and max keep that
        // order on a reversed axis too.
        const double top = std::min(y(highs_[i]), y(lows_[i])), bottom = std::max(y(highs_[i]), y(lows_[i]));
        if (!columns_.empty() && columns_.back().x == px) {
            columns_.back().top = std::min(columns_.back().top, top);
            columns_.back().bottom = std::max(columns_.back().bottom, bottom);
        } else {
            columns_.push_back({px, top, bottom});
        }
    }

    // One run per pixel column, across the gaps between points too.
    band_.begin(plot.size(), color_, ColumnBand::Rows::kCovered);
    const auto run = [&](double px, double top, double bottom) {
        // A column far beyond the plot is only the run the next one reaches to.
        band_.add(static_cast<int>(std::clamp(px, left - 1.0, right + 1.0)) - plot.left(), top - plot.top(),
                  bottom - plot.top());
    };
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const Column& a = columns_[c];
        run(a.x, a.top, a.bottom);
        if (c + 1 == columns_.size()) break;
        const Column& b = columns_[c + 1];
        const double width = b.x - a.x;
        // Starts and stops at the plot's edges, so a distant neighbour adds no steps outside it.
        // With a.x = 10, b.x = 14 and tops 100 and 60, columns 11, 12 and 13 get 90, 80 and 70.
        // Merging left neighbouring columns with different x, so width is not zero.
        for (double px = std::max(a.x + 1.0, left); px < std::min(b.x, right); px += 1.0) {
            const double f = (px - a.x) / width;
            run(px, a.top + f * (b.top - a.top), a.bottom + f * (b.bottom - a.bottom));
        }
    }
    band_.paint(*painter, plot.topLeft());
}

void PointBand::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const { painter->fillRect(rect, color_); }

}  // namespace tramilo
