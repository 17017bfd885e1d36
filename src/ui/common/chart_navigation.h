#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <qcustomplot.h>

class QLabel;
class QRubberBand;

namespace tramilo {

// The gestures that let a person look closer at a chart that stands still:
// the wheel zooms the key (time) axis around the pointer, a drag pans it,
// Ctrl+drag or a drag with the right button zooms to a rectangle (key and
// value axes), a double click returns to the home ranges. As an option a
// readout near the pointer gives the key and the values of the nearest point.
//
// Attached to a chart and its axes; off until enabled, so that a chart that
// moves by itself is left alone. Disabling brings the home ranges back.
class ChartNavigation : public QObject {
    Q_OBJECT
public:
    // Wheel: each notch keeps this share of the key range (or gives it back).
    static constexpr double kWheelFactor = 0.85;
    // A rectangle narrower than this, in pixels, was a slip of the hand.
    static constexpr int kMinRectPixels = 4;

    ChartNavigation(QCustomPlot* plot, QCPAxis* keyAxis, QList<QCPAxis*> valueAxes);

    // On: the current ranges become home. Off: the home ranges come back.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    // What a double click returns to, for one of the attached axes.
    void setHome(QCPAxis* axis, const QCPRange& range);
    void goHome();
    // The user has moved or zoomed the view since it was last at home.
    bool moved() const { return moved_; }

    // A press where `taken` says yes belongs to something else (a line being
    // dragged): no gesture starts there.
    void setPressTaken(std::function<bool(const QMouseEvent&)> taken) { pressTaken_ = std::move(taken); }

    // The readout: the nearest point of the first visible graph by key, and
    // the value of each visible graph there, named as in the legend.
    // `keyName` and `keyUnit` say what the key is ("t", "s").
    void setReadout(QList<QCPGraph*> graphs, const QString& keyName, const QString& keyUnit);
    QLabel* readout() const { return readout_; }
    // The readout's text for a pointer at `pos`; empty away from any point.
    QString readoutAt(const QPoint& pos) const;

signals:
    // The user moved or zoomed the view.
    void viewChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Drag { None, Pan, Rect };

    bool inPlot(const QPoint& pos) const;
    void press(QMouseEvent* event);
    void move(QMouseEvent* event);
    void release(QMouseEvent* event);
    void wheel(QWheelEvent* event);
    void showReadout(const QPoint& pos);
    void changed();

    QCustomPlot* plot_;
    QCPAxis* keyAxis_;
    QList<QCPAxis*> valueAxes_;
    std::vector<QCPRange> home_;  // key axis first, then the value axes
    bool enabled_ = false;
    bool moved_ = false;
    std::function<bool(const QMouseEvent&)> pressTaken_;

    Drag drag_ = Drag::None;
    QPoint dragFrom_;
    QCPRange keyRangeAtPress_;
    QRubberBand* rubberBand_ = nullptr;

    QList<QCPGraph*> readoutGraphs_;
    QString keyName_, keyUnit_;
    QLabel* readout_ = nullptr;
};

}  // namespace tramilo
