/*
 * Builds a picture in memory, one column at a time, and paints it in one call. begin() comes
 * first, as it sizes and clears the image; each add() then stretches its run to meet the one
 * remembered from the add() before.
 */
#include "ui/common/column_band.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tramilo {

void ColumnBand::begin(const QSize& size, const QColor& ink, Rows rows)
{
    rows_ = rows;
    if (image_.size() != size) image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    ink_ = qPremultiply(ink.rgba());
    joined_ = false;
}

void ColumnBand::add(int x, double top, double bottom)
{
    // After a run from 10 to 20, one from 30 to 40 is inked from 20 to 40, but 30 and 40 are
    // remembered, so stretches never pile up.
    double from = top, to = bottom;
    if (joined_) {
        from = std::min(from, lastBottom_);
        to = std::max(to, lastTop_);
    }
    lastTop_ = top;
    lastBottom_ = bottom;
    joined_ = true;
    if (x < 0 || x >= image_.width()) return;
    // Far beyond the plot is as good as just beyond it, and stays an int.
    from = std::clamp(from, -2.0, image_.height() + 1.0);
    to = std::clamp(to, -2.0, image_.height() + 1.0);
    int first = 0, last = 0;
    if (rows_ == Rows::kNearest) {
        first = static_cast<int>(std::lround(from));
        last = static_cast<int>(std::lround(to));
    } else if (from == to) {
        first = last = static_cast<int>(std::floor(from + 0.5));
    } else {
        first = static_cast<int>(std::floor(from));
        last = static_cast<int>(std::floor(to));
    }
    // A run wholly outside the plot ends up with first beyond last, and the loop inks nothing.
    first = std::max(first, 0);
    last = std::min(last, image_.height() - 1);
    uchar* const bits = image_.bits();
    const qsizetype rowBytes = image_.bytesPerLine();
    for (int y = first; y <= last; ++y) reinterpret_cast<QRgb*>(bits + y * rowBytes)[x] = ink_;
}

void ColumnBand::paint(QPainter& painter, const QPoint& topLeft) const { painter.drawImage(topLeft, image_); }

}  // namespace tramilo
