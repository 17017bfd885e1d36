#pragma once

#include <QColor>

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include <qcustomplot.h>

#include "analysis/envelope_pyramid.h"
#include "settings/settings.h"
#include "ui/viewer/envelope_band.h"
#include "viewer/record_samples.h"

namespace tramilo {

class ChartCursorLines;
class ChartNavigation;

// One channel of a record of any length, drawn at every zoom from the
// envelope pyramid: each pixel column of the plot shows the true minimum and
// maximum of the samples under it, so a spike of one sample is never lost;
// zoomed in to fewer than two samples a column, the samples themselves are
// joined (EnvelopeBand draws both). What it draws is taken again at each
// replot, once the plot is laid out, for the span and the width it is drawn
// at: never more than a column's worth of work per pixel column.
//
// The mouse: the gestures of every chart of ours (ChartNavigation), a double
// click going back to where "Tout afficher" last put the chart. A press on a
// cursor line takes the line instead.
class RecordChart : public QCustomPlot {
    Q_OBJECT
public:
    static constexpr int kCursors = 2;

    explicit RecordChart(QWidget* parent = nullptr);
    // The viewer's chart of channel k: its name, its tooltip, its clock-time
    // axis and the display's colours.
    RecordChart(int k, const DisplaySettings& display, QWidget* parent);
    ~RecordChart() override;

    // Channel k of the record to draw, which must outlive the chart's showing it.
    void setSamples(const RecordSamples* record, int k);
    void setTraceColor(const QColor& color);
    EnvelopeBand* trace() const { return trace_; }
    ChartNavigation* navigation() const { return navigation_; }

    void setCursorsShown(bool shown);
    bool cursorsShown() const { return cursorsShown_; }
    // Cursor k = 1 or 2.
    void setCursorTime(int k, double t);
    double cursorTime(int k) const { return cursorTimes_[static_cast<std::size_t>(k - 1)]; }
    void setCursorColor(int k, const QColor& color);

signals:
    // The user drags cursor k to time t (not yet snapped to a sample).
    void cursorDragged(int k, double t);

protected:
    void updateLayout() override;

private:
    void refreshTrace();

    EnvelopeBand* trace_ = nullptr;
    const RecordSamples* record_ = nullptr;
    int channel_ = 1;
    // Kept from one refresh to the next, so that redrawing allocates nothing.
    std::vector<std::size_t> edges_;
    std::vector<Envelope> columns_;

    // Line k - 1 is cursor k.
    std::unique_ptr<ChartCursorLines> cursorLines_;
    ChartNavigation* navigation_ = nullptr;  // the chart's child
    std::array<double, kCursors> cursorTimes_{};
    bool cursorsShown_ = false;
};

}  // namespace tramilo
