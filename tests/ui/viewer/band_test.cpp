// The live chart's peak band and the viewer's envelope are drawn by one
// renderer: a small known band, put through each, inks the same pixel rows in
// the same columns, and each keeps its own way with columns it has no data for.

#include <QApplication>
#include <QtTest>
#include <qcustomplot.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ui/main/point_band.h"
#include "ui/viewer/envelope_band.h"

using namespace tramilo;

namespace {

const QColor kInk(0, 255, 0);
constexpr int kWidth = 200, kHeight = 120;

// A plot that fills its chart, one unit a pixel on both axes: time t is
// column t, value v is row kHeight - 1 - v.
void oneUnitAPixel(QCustomPlot& chart)
{
    chart.resize(kWidth, kHeight);
    chart.axisRect()->setAutoMargins(QCP::msNone);
    chart.axisRect()->setMargins(QMargins());
    chart.xAxis->setRange(0, kWidth);
    chart.yAxis->setRange(0, kHeight);
    chart.replot(QCustomPlot::rpImmediateRefresh);
}

// The rows of column x that hold the ink, as first and last; -1 when none.
std::pair<int, int> inkedRows(const QImage& shown, int x)
{
    int first = -1, last = -1;
    for (int y = 0; y < shown.height(); ++y) {
        if (shown.pixelColor(x, y) != kInk) continue;
        if (first < 0) first = y;
        last = y;
    }
    return {first, last};
}

QImage picture(QCustomPlot& chart)
{
    chart.replot(QCustomPlot::rpImmediateRefresh);
    return chart.toPixmap(kWidth, kHeight).toImage().convertToFormat(QImage::Format_RGB32);
}

// Per column: no data (NaN), or the band from low to high.
struct Column {
    double low = std::numeric_limits<double>::quiet_NaN(), high = low;
};

// Rows 79..89 over columns 20..59, a step up to rows 39..49 over 60..99, a
// gap of two columns, 102..109 as before it, a gap of twenty, 130..139.
std::vector<Column> knownBand()
{
    std::vector<Column> columns(kWidth);
    for (int c = 20; c < 60; ++c) columns[static_cast<std::size_t>(c)] = {30, 40};
    for (int c = 60; c < 140; ++c)
        if (c < 100 || (c >= 102 && c < 110) || c >= 130) columns[static_cast<std::size_t>(c)] = {70, 80};
    return columns;
}

}  // namespace

class BandTest : public QObject {
    Q_OBJECT
private slots:
    void bothBandsDrawTheKnownBandAlike();
};

void BandTest::bothBandsDrawTheKnownBandAlike()
{
    const std::vector<Column> band = knownBand();

    QCustomPlot live;
    oneUnitAPixel(live);
    auto* points = new PointBand(live.xAxis, live.yAxis);
    points->setColor(kInk);
    for (int c = 0; c < kWidth; ++c) {
        const Column& at = band[static_cast<std::size_t>(c)];
        // A point in the middle of its column; none where the band has no data.
        if (!std::isnan(at.low)) points->add(c + 0.5, at.low, at.high);
    }

    QCustomPlot viewer;
    oneUnitAPixel(viewer);
    auto* envelope = new EnvelopeBand(viewer.xAxis, viewer.yAxis);
    envelope->setColor(kInk);
    std::vector<Envelope> columns(kWidth);
    for (int c = 0; c < kWidth; ++c)
        columns[static_cast<std::size_t>(c)] = {band[static_cast<std::size_t>(c)].low, band[static_cast<std::size_t>(c)].high};
    envelope->showEnvelope(0.0, 1.0, columns);

    const QImage a = picture(live), b = picture(viewer);
    for (int x = 1; x < kWidth - 1; ++x) {
        std::pair<int, int> want{-1, -1};
        if (x >= 20 && x < 60) want = {79, 89};
        else if (x == 60) want = {39, 79};  // the step reaches down to the run before it
        else if (x > 60 && x < 110) want = {39, 49};  // the short gap bridged by both
        else if (x >= 130 && x < 140) want = {39, 49};
        else if (x >= 110 && x < 130) want = {-1, -1};  // the envelope's long gap
        const QString where = QStringLiteral("column %1").arg(x);
        QVERIFY2(inkedRows(b, x) == want, qPrintable(where));
        // The live band joins its points across any gap: its own way.
        if (x >= 110 && x < 130) want = {39, 49};
        QVERIFY2(inkedRows(a, x) == want, qPrintable(where));
    }
}

QTEST_MAIN(BandTest)
#include "band_test.moc"
