#pragma once

#include <QColor>
#include <QPointF>
#include <QVector>

#include <cstddef>
#include <span>
#include <vector>

#include <qcustomplot.h>

#include "analysis/envelope_pyramid.h"
#include "ui/common/column_band.h"

namespace tramilo {

// One channel of a record as a chart draws it: either the envelope of each
// pixel column of the plot, a vertical run from the column's minimum to its
// maximum, or, zoomed in far enough, the samples themselves joined by lines.
//
// The runs are drawn as the live chart's peak band is (ColumnBand), each
// reaching to the one before it, as a line from sample to sample would;
// which samples a column holds is the pyramid's to say. Fewer than kGapColumns empty columns in a row (a frame or two lost)
// are bridged with the run before them; a longer gap stays empty.
class EnvelopeBand : public QCPAbstractPlottable {
public:
    static constexpr std::size_t kGapColumns = 3;

    EnvelopeBand(QCPAxis* keyAxis, QCPAxis* valueAxis);

    void setColor(const QColor& color);

    // Column c covers the times [lower + c width, lower + (c + 1) width), the
    // last one its end too; NaN bounds where it holds no sample.
    void showEnvelope(double lower, double width, const std::vector<Envelope>& columns);
    void showSamples(std::span<const double> time, std::span<const double> values);

    bool showsSamples() const { return showsSamples_; }
    double columnLower() const { return lower_; }
    double columnWidth() const { return width_; }
    const std::vector<Envelope>& columns() const { return columns_; }
    // Time and value of each sample joined, when showsSamples().
    const QVector<QPointF>& samples() const { return samples_; }

    double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    void drawRuns(QCPPainter* painter);
    void drawSamples(QCPPainter* painter);

    QColor color_ = Qt::yellow;
    bool showsSamples_ = true;
    double lower_ = 0.0;
    double width_ = 1.0;
    std::vector<Envelope> columns_;
    QVector<QPointF> samples_;
    // Kept from one picture to the next: redrawing allocates nothing.
    ColumnBand band_;
    QPolygonF polyline_;
};

}  // namespace tramilo
