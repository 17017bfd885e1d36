#pragma once

#include <qcustomplot.h>

#include <array>
#include <memory>
#include <vector>

#include "live/display_history.h"
#include "live/sweep_trigger.h"
#include "live/trigger_settings.h"
#include "settings/settings.h"

namespace tramilo {

class ChartCursorLines;
class ChartNavigation;
class PointBand;

// The live chart: the last 4 s of both channels on their own axes, or the
// triggered sweep on show, and the trigger level's line, which the user can
// drag.
class LiveChartPanel : public QCustomPlot {
    Q_OBJECT
public:
    explicit LiveChartPanel(QWidget* parent = nullptr);
    ~LiveChartPanel() override;

    // The chart's own size when the window opens; it may shrink to fit a
    // laptop's screen and takes whatever room a larger window gives.
    QSize sizeHint() const override { return {700, 392}; }

    void setUp(const DisplaySettings& display);
    // Range, colours, grid, label and series of both channel axes.
    void showChannels(const ChannelSettings& channel1, const ChannelSettings& channel2);
    void showChannel(int channel, bool shown);
    // The history in time order; the time axis ends at `lastT`, or stays
    // where it is when `follow` is false.
    void showHistory(const DisplayHistory& history, double lastT, bool follow = true);
    // The sweep on show, one point every `resolution` frames, on an axis from
    // its start (or the chosen position's when nothing is on show).
    void showSweep(const SweepTrigger& sweeps, int resolution, const ChannelSettings& channel1,
                   const ChannelSettings& channel2, int positionPercent);
    // The level's line, on the source channel's axis, while a mode is chosen.
    void placeLevelLine(const TriggerSettings& trigger, const ChannelSettings& source, double shownLevel);

    // Peak detection: each channel also shows, as a filled band, the lowest and
    // highest values of the frames behind each point. Off, the chart has its
    // two series and nothing else.
    void setPeakDetection(bool on);
    bool peakDetection() const { return bands_[0] != nullptr; }
    // The band of a channel (1, 2), while peak detection is on.
    PointBand* band(int channel) const { return bands_[channel - 1]; }

    // A chart that stands still (paused, a sweep held) can be looked at
    // closer; back to moving, it shows the last 4 s again.
    void setStill(bool still);
    ChartNavigation* navigation() const { return navigation_; }

    QCPItemStraightLine* levelLine() const;
    bool draggingLevel() const;

signals:
    void levelDragged(double level);
    void levelReleased();

private:
    void onLevelDragged(double at);

    void colorBands();
    void showBandVisibility();
    // The time axis follows the newest data unless the user has moved the view.
    void setTimeRange(double lower, double upper);

    struct Point {
        double t, y1, y2;
        ValueBand band;
    };
    std::array<PointBand*, 2> bands_{};
    std::array<Color, 2> colors_{};
    ChartNavigation* navigation_ = nullptr;
    std::vector<Point> sorted_;
    std::array<QCPAxis*, 2> channelAxes_{};
    std::array<QCPGraph*, 2> series_{};
    // The trigger level's line, its only one.
    std::unique_ptr<ChartCursorLines> levelLine_;
};

}  // namespace tramilo
