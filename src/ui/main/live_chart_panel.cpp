/*
 * Draws both channels against time, either as a rolling history or as one triggered sweep. setUp()
 * creates the axes' graphs, the level line and the navigation, and has to run once before data or
 * channel settings are shown. showHistory() and showSweep() each refill the same two graphs, and
 * the bands when peak detection is on, then ask setTimeRange() for the new view, which gives way
 * once the user has moved it. They do not replot: the caller does that after them. Dragging the
 * level line leaves as a rounded value in levelDragged.
 */
#include "ui/main/live_chart_panel.h"

#include <algorithm>
#include <cmath>

#include "live/live_acquisition.h"
#include "ui/common/chart_cursor_lines.h"
#include "live/stride_peaks.h"
#include "ui/common/chart_navigation.h"
#include "ui/common/chart_style.h"
#include "ui/main/point_band.h"

namespace tramilo {

namespace {

constexpr double kSweepSeconds = LiveAcquisition::kSweepSeconds;

// The grid of an axis is its colour at half strength, so the traces stand out.
QColor gridColor(Color c) { return toQColor((c >> 1) & 0x7F7F7Fu); }

// The bands lie under the lines, which stay readable through them.
const QString kBandLayer = QStringLiteral("bands");
constexpr int kBandAlpha = 90;

}  // namespace

LiveChartPanel::LiveChartPanel(QWidget* parent) : QCustomPlot(parent)
{
    // clear() keeps this capacity, so refilling up to kMaxPoints points at each redraw allocates
    // nothing.
    sorted_.reserve(DisplayHistory::kMaxPoints);
}

// Defined here, where ChartCursorLines is a complete type, as the unique_ptr needs to delete it.
LiveChartPanel::~LiveChartPanel() = default;

// Null until setUp() has made the line.
QCPItemStraightLine* LiveChartPanel::levelLine() const { return levelLine_ ? levelLine_->item(0) : nullptr; }

bool LiveChartPanel::draggingLevel() const { return levelLine_ && levelLine_->held() >= 0; }

void LiveChartPanel::setUp(const DisplaySettings& display)
{
    QCPAxis* timeAxis = xAxis;
    channelAxes_ = {yAxis, yAxis2};
    xAxis2->setVisible(false);
    yAxis2->setVisible(true);
    yAxis2->grid()->setVisible(true);

    const QColor axisColor = toQColor(display.axisColor);
    timeAxis->setRange(0.0, kSweepSeconds);
    timeAxis->setBasePen(QPen(axisColor));
    timeAxis->setTickPen(QPen(axisColor));
    timeAxis->setSubTickPen(QPen(axisColor));
    timeAxis->setTickLabelColor(axisColor);
    timeAxis->grid()->setPen(QPen(gridColor(display.axisColor), 1, Qt::DotLine));
    timeAxis->setLabel(QStringLiteral("s"));
    timeAxis->setLabelColor(axisColor);

    // Index 0 is channel 1 on the left axis and index 1 is channel 2 on the right one; the other
    // arrays of this class follow the same order.
    series_[0] = addGraph(timeAxis, channelAxes_[0]);
    series_[1] = addGraph(timeAxis, channelAxes_[1]);
    for (QCPGraph* graph : series_) {
        graph->setAdaptiveSampling(true);
        graph->setAntialiased(false);
    }
    // The chart is redrawn up to a hundred times a second: thin, plain lines.
    setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeSubGrid | QCP::aeAxes);
    setPlottingHint(QCP::phFastPolylines, true);

    legend->setVisible(true);
    legend->setBrush(QColor(0, 0, 0, 140));
    legend->setBorderPen(QPen(gridColor(display.axisColor)));
    legend->setTextColor(axisColor);
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

    levelLine_ = std::make_unique<ChartCursorLines>(this);
    levelLine_->addHorizontal(channelAxes_[0], QPen());
    levelLine_->setVisible(false);
    connect(levelLine_.get(), &ChartCursorLines::dragged, this, [this](int, double at) { onLevelDragged(at); });
    connect(levelLine_.get(), &ChartCursorLines::released, this, &LiveChartPanel::levelReleased);

    // The layer must exist before setPeakDetection() puts bands on it by name.
    addLayer(kBandLayer, layer(QStringLiteral("main")), QCustomPlot::limBelow);
    navigation_ = new ChartNavigation(this, timeAxis, {channelAxes_[0], channelAxes_[1]});
    // A press on the trigger level's line drags the line, not the view.
    navigation_->setPressTaken([this](const QMouseEvent& press) { return levelLine_->takesPress(press); });
    navigation_->setReadout({series_[0], series_[1]}, QStringLiteral("t"), QStringLiteral("s"));

    setBackground(backgroundGradient(display.bkgdTopColor, display.bkgdBottomColor));
}

// Puts the value axes back to the ranges in the records at each call, whatever range they had
// before, and makes those ranges the ones navigation returns to.
void LiveChartPanel::showChannels(const ChannelSettings& channel1, const ChannelSettings& channel2)
{
    const ChannelSettings* channels[] = {&channel1, &channel2};
    for (int i = 0; i < 2; ++i) {
        const ChannelSettings& ch = *channels[i];
        const QColor color = toQColor(ch.color);
        QCPAxis* axis = channelAxes_[i];
        axis->setRange(ch.axisMin, ch.axisMax);
        axis->setBasePen(QPen(color));
        axis->setTickPen(QPen(color));
        axis->setSubTickPen(QPen(color));
        axis->grid()->setPen(QPen(gridColor(ch.color), 1, Qt::DotLine));
        axis->setTickLabelColor(color);
        axis->setLabel(QString::fromStdWString(ch.unit));
        axis->setLabelColor(color);
        series_[i]->setPen(QPen(color, 1));
        series_[i]->setName(QString::fromStdWString(ch.name));
        colors_[i] = ch.color;
        // Read back from the axis rather than from the record, as QCustomPlot puts reversed bounds
        // in order.
        if (navigation_) navigation_->setHome(axis, axis->range());
    }
    colorBands();
    replot(QCustomPlot::rpQueuedReplot);
}

void LiveChartPanel::showChannel(int channel, bool shown)
{
    // Channels are numbered from 1 here; a hidden channel takes its band with it.
    series_[channel - 1]->setVisible(shown);
    showBandVisibility();
    replot(QCustomPlot::rpQueuedReplot);
}

void LiveChartPanel::setPeakDetection(bool on)
{
    // bands_[0] being set is what "on" means, so asking for the present state must not create a
    // second pair of bands. New bands are empty until the next showHistory() or showSweep().
    if (on == peakDetection()) return;
    for (int i = 0; i < 2; ++i) {
        if (on) {
            bands_[i] = new PointBand(xAxis, channelAxes_[i]);
            bands_[i]->setLayer(kBandLayer);
            bands_[i]->removeFromLegend();
        } else {
            // removePlottable() deletes the band, so the pointer has to be cleared with it.
            removePlottable(bands_[i]);
            bands_[i] = nullptr;
        }
    }
    colorBands();
    showBandVisibility();
}

void LiveChartPanel::colorBands()
{
    if (!peakDetection()) return;
    for (int i = 0; i < 2; ++i) {
        QColor fill = toQColor(colors_[i]);
        fill.setAlpha(kBandAlpha);
        bands_[i]->setColor(fill);
    }
}

void LiveChartPanel::showBandVisibility()
{
    if (!peakDetection()) return;
    for (int i = 0; i < 2; ++i) bands_[i]->setVisible(series_[i]->visible());
}

void LiveChartPanel::setStill(bool still) { navigation_->setEnabled(still); }

void LiveChartPanel::setTimeRange(double lower, double upper)
{
    // Points that came in just before a pause still move the view, until the user does.
    if (navigation_->isEnabled()) navigation_->setHome(xAxis, QCPRange(lower, upper));
    // Once the user has moved the view, only the home range set above goes on following the data.
    if (!navigation_->moved()) xAxis->setRange(lower, upper);
}

void LiveChartPanel::showHistory(const DisplayHistory& h, double lastT, bool follow)
{
    const int count = h.pointCount();
    const int capacity = h.capacity();
    sorted_.clear();
    bool inOrder = true;
    // Walks the ring from its oldest slot and wraps at the end: with a capacity of 5, 5 points and
    // the oldest in slot 3, the slots are read 3, 4, 0, 1, 2.
    for (int k = 0, slot = h.oldest(); k < count; ++k) {
        const Point p{h.time(slot), h.value1(slot), h.value2(slot), h.band(slot)};
        // Noting a step back in time here spares the sort in the usual case where the points are
        // already in order.
        if (!sorted_.empty() && p.t < sorted_.back().t) inOrder = false;
        sorted_.push_back(p);
        if (++slot == capacity) slot = 0;
    }
    // After "RAZ" the older points keep their larger times until overwritten.
    if (!inOrder)
        std::stable_sort(sorted_.begin(), sorted_.end(), [](const Point& a, const Point& b) { return a.t < b.t; });

    const auto data1 = series_[0]->data();
    const auto data2 = series_[1]->data();
    data1->clear();
    data2->clear();
    for (const Point& p : sorted_) {
        // The points are in time order by now, so the container appends each one instead of
        // searching for its place.
        data1->add(QCPGraphData(p.t, p.y1));
        data2->add(QCPGraphData(p.t, p.y2));
    }
    if (peakDetection()) {
        for (PointBand* band : bands_) band->clear();
        for (const Point& p : sorted_) {
            bands_[0]->add(p.t, p.band.min1, p.band.max1);
            bands_[1]->add(p.t, p.band.min2, p.band.max2);
        }
    }
    // The axis ends at the newest point: with a window of 4 s and lastT at 10, it runs from 6 to
    // 10.
    if (follow) setTimeRange(lastT - kSweepSeconds, lastT);
}

void LiveChartPanel::showSweep(const SweepTrigger& sweeps, int resolution, const ChannelSettings& c1,
                               const ChannelSettings& c2, int positionPercent)
{
    const auto data1 = series_[0]->data();
    const auto data2 = series_[1]->data();
    data1->clear();
    data2->clear();
    // Points come in time order: the containers take them without sorting.
    if (peakDetection()) {
        for (PointBand* band : bands_) band->clear();
        forEachShownBand(sweeps, resolution, [&](double t, std::uint16_t raw1, std::uint16_t raw2, const RawBand& b) {
            // Sweeps hold raw samples and are converted at each drawing, so a new gain also
            // applies to a sweep taken before it.
            data1->add(QCPGraphData(t, c1.convert(raw1)));
            data2->add(QCPGraphData(t, c2.convert(raw2)));
            const ValueBand v = b.converted(c1, c2);
            bands_[0]->add(t, v.min1, v.max1);
            bands_[1]->add(t, v.min2, v.max2);
        });
    } else {
        sweeps.forEachShownPoint(resolution, [&](double t, std::uint16_t raw1, std::uint16_t raw2) {
            data1->add(QCPGraphData(t, c1.convert(raw1)));
            data2->add(QCPGraphData(t, c2.convert(raw2)));
        });
    }
    // A sweep on show starts before time 0 by its own pre-frames: 100 of them put the start 100
    // sample periods below 0. With nothing on show the start comes from the chosen position
    // instead, so the empty axis already has the right place.
    const double start =
        sweeps.shownCount() ? -kSamplePeriodSeconds * sweeps.shownPreFrames() : SweepTrigger::sweepStart(positionPercent);
    setTimeRange(start, start + kSweepSeconds);
}

void LiveChartPanel::placeLevelLine(const TriggerSettings& trigger, const ChannelSettings& source, double shownLevel)
{
    if (!levelLine_) return;
    // Any source other than 2 is drawn on channel 1's axis. The axis is set before the level is
    // placed, as the level is a value on that axis.
    levelLine_->setValueAxis(0, channelAxes_[trigger.source == 2 ? 1 : 0]);
    levelLine_->place(0, shownLevel);
    levelLine_->setPen(0, QPen(toQColor(source.color), 1, Qt::DashLine));
    levelLine_->setVisible(trigger.mode != TriggerMode::None);
}

void LiveChartPanel::onLevelDragged(double raw)
{
    // A level as a person would type it: a round step of about half a percent of the range.
    QCPAxis* axis = levelLine()->point1->valueAxis();
    const double span = std::abs(axis->range().size());
    // The step is the power of ten at or below a 200th of the range. A range of 100 gives 0.5,
    // hence a step of 0.1, and 12.34 becomes 12.3; a range of 4000 gives 20, hence a step of 10.
    // An empty range falls back to 1, as it has no logarithm.
    const double step = span > 0.0 ? std::pow(10.0, std::floor(std::log10(span / 200.0))) : 1.0;
    const double level = std::round(raw / step) * step;
    if (!std::isfinite(level)) return;
    emit levelDragged(level);
}

}  // namespace tramilo
