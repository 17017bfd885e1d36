#pragma once

#include <functional>
#include <vector>

class QCustomPlot;

namespace tramilo {

// Charts that show one time span together: when the user moves or zooms the
// time axis of one, the others take the same range (each keeps its own value
// range). The window calls follow() from its axis's rangeChanged; the copies
// that this makes raise rangeChanged in turn, and are let go instead of
// bouncing back.
class LinkedTimeAxes {
public:
    // Whether `to` should follow `from` now (a chart showing a spectrum has no
    // time axis to share); every pair follows when unset.
    using Accepts = std::function<bool(const QCustomPlot& from, const QCustomPlot& to)>;

    void add(QCustomPlot* chart) { charts_.push_back(chart); }
    void setAccepts(Accepts accepts) { accepts_ = std::move(accepts); }

    // Copies the time range of `from` to every other chart that accepts it, and
    // asks them for a queued repaint.
    void follow(const QCustomPlot* from);

private:
    std::vector<QCustomPlot*> charts_;
    Accepts accepts_;
    bool following_ = false;
};

}  // namespace tramilo
