#pragma once

#include <QObject>
#include <QPen>
#include <QPointer>

#include <vector>

class QCPAxis;
class QCPItemStraightLine;
class QCustomPlot;
class QMouseEvent;

namespace tramilo {

// Straight lines across a chart that the user takes with the left button and
// drags: vertical lines at a time (cursors), horizontal lines at a value
// (cursors' readings, a trigger level). The lines only show where their
// owner puts them: a drag says where the pointer is, and the owner decides
// where the line goes (snapped to a sample, rounded, put back on a trace).
//
// The lines are the chart's items while they exist; they go with this
// object, or with the chart if it goes first. A press with Ctrl held is left
// to the chart (a zoom rectangle in the record viewer), as are the other
// buttons.
class ChartCursorLines : public QObject {
    Q_OBJECT
public:
    enum class Orientation { kVertical, kHorizontal };

    explicit ChartCursorLines(QCustomPlot* chart, QObject* parent = nullptr);
    ~ChartCursorLines() override;

    // A new line, numbered from 0 in the order added: a vertical one at a
    // coordinate of the chart's time axis, a horizontal one at a coordinate of
    // `valueAxis`. It spans the whole plot the other way.
    int addVertical(const QPen& pen, double at = 0.0);
    int addHorizontal(QCPAxis* valueAxis, const QPen& pen, double at = 0.0);
    // Takes every line off the chart.
    void clear();
    int count() const { return static_cast<int>(lines_.size()); }

    void place(int line, double at);
    double position(int line) const;
    void setPen(int line, const QPen& pen);
    // A horizontal line moved onto another value axis (another channel's).
    void setValueAxis(int line, QCPAxis* axis);
    void setVisible(bool visible);
    void setVisible(int line, bool visible);
    bool visible(int line) const;
    // A line that cannot be taken is only shown.
    void setDraggable(int line, bool draggable);
    QCPItemStraightLine* item(int line) const;

    // The line held, or -1.
    int held() const { return held_; }
    // The line within grabbing reach of `pos`, the first added first; -1 for
    // none. A press there takes the line, so the chart's own gestures leave it.
    int lineNear(const QPointF& pos) const;
    // Whether this press grabs a line; the chart's own gestures leave it then.
    bool takesPress(const QMouseEvent& event) const;

signals:
    void grabbed(int line);
    // The pointer, in the line's axis coordinate, while `line` is held.
    void dragged(int line, double at);
    void released(int line);

private:
    struct Line {
        QPointer<QCPItemStraightLine> item;
        Orientation orientation;
        QCPAxis* axis;
        double at;
        bool draggable;
    };

    int add(Orientation orientation, QCPAxis* axis, const QPen& pen, double at);
    void setCoordinates(Line& line);
    void onPress(QMouseEvent* event);
    void onMove(QMouseEvent* event);
    void onRelease(QMouseEvent* event);

    QPointer<QCustomPlot> chart_;
    std::vector<Line> lines_;
    int held_ = -1;
    bool hovering_ = false;
};

}  // namespace tramilo
