#pragma once

#include <QColor>

#include <vector>

#include <qcustomplot.h>

#include "ui/common/column_band.h"

namespace tramilo {

// One channel's peak band on the live chart: for each point, the lowest and
// highest values of the frames it stands for, filled between as one band.
//
// Up to 4000 points a channel are redrawn some 70 times a second, so the band
// is drawn as one vertical run per pixel column (ColumnBand, as the viewer
// draws a record's envelope): the extremes of the points in that column, or
// between two points further apart, the edges joined straight from one to the
// next. The cost is the plot's size whatever the resolution; a graph filled
// against another, or a polygon whose outline zigzags across every row, costs
// the processor several times as much. Nothing here allocates once the first
// picture is drawn.
class PointBand : public QCPAbstractPlottable {
public:
    PointBand(QCPAxis* keyAxis, QCPAxis* valueAxis);

    void setColor(const QColor& color);

    // Points in time order.
    void clear();
    void add(double t, double low, double high);
    int size() const { return static_cast<int>(times_.size()); }
    double time(int i) const { return times_[static_cast<std::size_t>(i)]; }
    double low(int i) const { return lows_[static_cast<std::size_t>(i)]; }
    double high(int i) const { return highs_[static_cast<std::size_t>(i)]; }

    double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    QColor color_;
    std::vector<double> times_, lows_, highs_;
    // Kept from one picture to the next.
    struct Column {
        double x, top, bottom;  // pixels, top above bottom
    };
    std::vector<Column> columns_;
    ColumnBand band_;
};

}  // namespace tramilo
