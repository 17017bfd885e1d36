#pragma once

#include <qcustomplot.h>

namespace tramilo {

// A chart whose redrawing can be held over a batch of changes (nested), and
// which tells when a mouse release is over, after its own rectangle zoom has
// been applied, so another chart can take over the zoomed span.
class ProcessingChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit ProcessingChart(QWidget* parent = nullptr);

    void suspendRedraw() { ++suspended_; }
    // The last resume redraws once, queued, however many changes were made.
    void resumeRedraw();
    bool redrawSuspended() const { return suspended_ > 0; }

signals:
    void mouseReleaseDone(Qt::MouseButton button);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int suspended_ = 0;
};

}  // namespace tramilo
