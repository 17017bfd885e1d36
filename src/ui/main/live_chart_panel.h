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

    QCPItemStraightLine* levelLine() const;
    bool draggingLevel() const;

signals:
    void levelDragged(double level);
    void levelReleased();

private:
    void onLevelDragged(double at);

    struct Point {
        double t, y1, y2;
    };
    std::vector<Point> sorted_;
    std::array<QCPAxis*, 2> channelAxes_{};
    std::array<QCPGraph*, 2> series_{};
    // The trigger level's line, its only one.
    std::unique_ptr<ChartCursorLines> levelLine_;
};

}  // namespace tramilo
