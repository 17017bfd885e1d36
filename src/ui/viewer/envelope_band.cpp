/*
 * Draws one channel as a QCustomPlot plottable, from either per-column envelopes or individual
 * samples. showEnvelope and showSamples each select their mode and empty the other's container,
 * and the range queries and draw then follow showsSamples_. Data is kept in axis coordinates and
 * turned into pixels at each draw. Neither setter asks for a replot, so the caller does that.
 */
#include "ui/viewer/envelope_band.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramilo {

EnvelopeBand::EnvelopeBand(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
{
    // The plottable takes no part in selection, and selectTest agrees by reporting a miss for
    // every position.
    setSelectable(QCP::stNone);
    setAntialiased(false);
}

void EnvelopeBand::setColor(const QColor& color)
{
    color_ = color;
    setPen(QPen(color, 1));
}

void EnvelopeBand::showEnvelope(double lower, double width, const std::vector<Envelope>& columns)
{
    showsSamples_ = false;
    lower_ = lower;
    width_ = width;
    columns_.assign(columns.begin(), columns.end());
    samples_.clear();
}

void EnvelopeBand::showSamples(std::span<const double> time, std::span<const double> values)
{
    showsSamples_ = true;
    columns_.clear();
    // The shorter of the two spans sets the count, so neither is read past its end.
    samples_.resize(static_cast<int>(std::min(time.size(), values.size())));
    for (int i = 0; i < samples_.size(); ++i)
        samples_[i] = QPointF(time[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]);
}

double EnvelopeBand::selectTest(const QPointF&, bool, QVariant*) const { return -1.0; }

// The samples' range is taken from the first and last one, which relies on ascending time. For
// columns it is computed: lower 2, width 0.5 and 8 columns give 2 to 6.
QCPRange EnvelopeBand::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    foundRange = showsSamples_ ? !samples_.isEmpty() : !columns_.empty();
    if (!foundRange) return {};
    if (showsSamples_) return QCPRange(samples_.front().x(), samples_.back().x());
    return QCPRange(lower_, lower_ + width_ * static_cast<double>(columns_.size()));
}

QCPRange EnvelopeBand::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
    // Starting from an inverted pair lets the final lo <= hi test tell whether any value was met.
    // NaN samples drop out by themselves, since std::min and std::max keep their first argument
    // when the comparison is false.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    if (showsSamples_) {
        for (const QPointF& p : samples_) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    } else {
        for (const Envelope& e : columns_) {
            if (std::isnan(e.min)) continue;
            lo = std::min(lo, e.min);
            hi = std::max(hi, e.max);
        }
    }
    foundRange = lo <= hi;
    return foundRange ? QCPRange(lo, hi) : QCPRange();
}

void EnvelopeBand::draw(QCPPainter* painter)
{
    if (!mKeyAxis || !mValueAxis) return;
    if (showsSamples_)
        drawSamples(painter);
    else
        drawRuns(painter);
}

void EnvelopeBand::drawSamples(QCPPainter* painter)
{
    // A line needs two points, so a lone sample draws nothing.
    if (samples_.size() < 2) return;
    polyline_.resize(samples_.size());
    for (int i = 0; i < samples_.size(); ++i)
        polyline_[i] = QPointF(mKeyAxis->coordToPixel(samples_[i].x()), mValueAxis->coordToPixel(samples_[i].y()));
    painter->setPen(QPen(color_, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(polyline_);
}

void EnvelopeBand::drawRuns(QCPPainter* painter)
{
    const QRect plot = mKeyAxis->axisRect()->rect();
    if (plot.isEmpty()) return;
    band_.begin(plot.size(), color_, ColumnBand::Rows::kNearest);
    // Rows are counted from the top of the plot; paint adds the plot's corner back.
    const auto row = [this, &plot](double v) { return mValueAxis->coordToPixel(v) - plot.top(); };
    // Column c goes to pixel c, so columns beyond the plot's width are left out, as when the plot
    // has shrunk since they were computed.
    const std::size_t count = std::min(columns_.size(), static_cast<std::size_t>(plot.width()));
    for (std::size_t c = 0; c < count; ++c) {
        const Envelope& e = columns_[c];
        if (!std::isnan(e.min)) {
            // The maximum comes first because pixel rows grow downwards on an ordinary value axis.
            band_.add(static_cast<int>(c), row(e.max), row(e.min));
            continue;
        }
        // Finds the end of the gap. With columns 5 and 6 empty, next is 7 and the distances 2 and
        // then 1 are below kGapColumns, so both are bridged. With 5 to 7 empty the distance is 3
        // and the band is cut. A gap that runs to the right edge is never bridged.
        std::size_t next = c;
        while (next < count && std::isnan(columns_[next].min)) ++next;
        // A short gap between two runs takes the run before it; a long one, nothing.
        if (band_.joined() && next < count && next - c < kGapColumns) {
            band_.repeat(static_cast<int>(c));
            continue;
        }
        band_.cut();
        // Skips the rest of the gap, so that its last columns are not measured again as a short
        // one.
        c = next - 1;
    }
    band_.paint(*painter, plot.topLeft());
}

void EnvelopeBand::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    painter->fillRect(rect, color_);
}

}  // namespace tramilo
