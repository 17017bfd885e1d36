/*
 * Adds mouse navigation to a QCustomPlot through an event filter: the wheel zooms the key axis, a
 * left drag pans it, a right drag or Ctrl with a left drag draws a rectangle to zoom into, and a
 * left double click returns to the home ranges. press() sets the mode in drag_, move() follows it
 * and release() ends it. Zooms and pans finish in changed(), which marks the view as moved, queues
 * a replot and emits viewChanged. An optional label shows the plotted values nearest the pointer.
 */
#include "ui/common/chart_navigation.h"

#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

#include <cmath>

#include "ui/common/live_label.h"

namespace tramilo {

ChartNavigation::ChartNavigation(QCustomPlot* plot, QCPAxis* keyAxis, QList<QCPAxis*> valueAxes)
    : QObject(plot), plot_(plot), keyAxis_(keyAxis), valueAxes_(std::move(valueAxes))
{
    // home_[0] belongs to the key axis and home_[i + 1] to valueAxes_[i]; setEnabled(), setHome()
    // and goHome() depend on this order.
    home_.push_back(keyAxis_->range());
    for (QCPAxis* axis : valueAxes_) home_.push_back(axis->range());
    plot_->installEventFilter(this);
    // Without tracking, Qt sends moves only while a button is down, and the readout would not
    // follow a free pointer.
    plot_->setMouseTracking(true);
}

void ChartNavigation::setEnabled(bool on)
{
    // A repeated call must do nothing: enabling again would otherwise take a zoomed view as the
    // new home.
    if (on == enabled_) return;
    if (on) {
        home_[0] = keyAxis_->range();
        for (int i = 0; i < valueAxes_.size(); ++i) home_[static_cast<std::size_t>(i) + 1] = valueAxes_[i]->range();
    } else {
        drag_ = Drag::None;
        if (rubberBand_) rubberBand_->hide();
        if (readout_) readout_->hide();
        goHome();
    }
    enabled_ = on;
}

// Changes only what goHome() will restore; the range on screen stays as it is. An axis that is not
// one of the navigated ones is ignored.
void ChartNavigation::setHome(QCPAxis* axis, const QCPRange& range)
{
    if (axis == keyAxis_) home_[0] = range;
    for (int i = 0; i < valueAxes_.size(); ++i)
        if (valueAxes_[i] == axis) home_[static_cast<std::size_t>(i) + 1] = range;
}

// Does not emit viewChanged itself: the double click emits it afterwards, while disabling
// navigation goes home without it.
void ChartNavigation::goHome()
{
    keyAxis_->setRange(home_[0]);
    for (int i = 0; i < valueAxes_.size(); ++i) valueAxes_[i]->setRange(home_[static_cast<std::size_t>(i) + 1]);
    moved_ = false;
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void ChartNavigation::setReadout(QList<QCPGraph*> graphs, const QString& keyName, const QString& keyUnit)
{
    readoutGraphs_ = std::move(graphs);
    keyName_ = keyName;
    keyUnit_ = keyUnit;
    // A later call changes the graphs and names but keeps the label made by the first.
    if (readout_) return;
    readout_ = new QLabel(plot_);
    readout_->setObjectName(QStringLiteral("pointerReadout"));
    readout_->setAccessibleName(QStringLiteral("Valeurs sous le pointeur"));
    readout_->setToolTip(QStringLiteral("Le temps et les valeurs du point tracé le plus proche du pointeur"));
    readout_->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0, 0, 0, 170); color: white; padding: 2px 4px; }"));
    // The label lies over the plot and would otherwise take the mouse events meant for it.
    readout_->setAttribute(Qt::WA_TransparentForMouseEvents);
    readout_->hide();
}

bool ChartNavigation::inPlot(const QPoint& pos) const { return keyAxis_->axisRect()->rect().contains(pos); }

bool ChartNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != plot_ || !enabled_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel:
        wheel(static_cast<QWheelEvent*>(event));
        // The wheel event stops here, so the plot does not handle it as well. The other events are
        // passed on after being used, and the plot still receives them.
        return true;
    case QEvent::MouseButtonPress:
        press(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        move(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        release(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            drag_ = Drag::None;
            goHome();
            emit viewChanged();
        }
        break;
    case QEvent::Leave:
        if (readout_) readout_->hide();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ChartNavigation::wheel(QWheelEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Despite the name this is an angle, 120 for one step of a usual wheel: 240 applies
    // kWheelFactor squared, -120 its inverse, and finer devices give fractions of a step.
    const int notches = event->angleDelta().y();
    if (!inPlot(pos) || notches == 0) return;
    // Forward (away from the user) looks closer, as in a map.
    const double factor = std::pow(kWheelFactor, notches / 120.0);
    // Scaling about the pointer's own coordinate keeps that instant under the pointer.
    keyAxis_->scaleRange(factor, keyAxis_->pixelToCoord(pos.x()));
    changed();
}

void ChartNavigation::press(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    // pressTaken_ is optional; when it returns true the press belongs to something else and no
    // drag starts.
    if (!inPlot(pos) || (pressTaken_ && pressTaken_(*event))) return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->button() == Qt::RightButton || (event->button() == Qt::LeftButton && ctrl)) {
        drag_ = Drag::Rect;
        if (!rubberBand_) rubberBand_ = new QRubberBand(QRubberBand::Rectangle, plot_);
        rubberBand_->setGeometry(QRect(pos, QSize()));
        rubberBand_->show();
    } else if (event->button() == Qt::LeftButton) {
        drag_ = Drag::Pan;
        keyRangeAtPress_ = keyAxis_->range();
    } else {
        return;
    }
    dragFrom_ = pos;
}

void ChartNavigation::move(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    switch (drag_) {
    case Drag::Pan: {
        // Measured on the range of the press, so the grabbed instant stays under the pointer.
        keyAxis_->setRange(keyRangeAtPress_);
        // With 0 to 10 shown over 100 pixels, a drag from pixel 50 to pixel 70 gives 5 - 7 = -2.
        // The range becomes -2 to 8, which puts the grabbed 5 at pixel 70.
        const double shift = keyAxis_->pixelToCoord(dragFrom_.x()) - keyAxis_->pixelToCoord(pos.x());
        keyAxis_->setRange(keyRangeAtPress_.lower + shift, keyRangeAtPress_.upper + shift);
        changed();
        break;
    }
    case Drag::Rect:
        rubberBand_->setGeometry(QRect(dragFrom_, pos).normalized());
        break;
    case Drag::None:
        break;
    }
    showReadout(pos);
}

void ChartNavigation::release(QMouseEvent* event)
{
    // The mode is cleared whatever it was. A pan has nothing left to do, since move() has already
    // set its range.
    const Drag drag = drag_;
    drag_ = Drag::None;
    if (drag != Drag::Rect) return;
    rubberBand_->hide();
    // Normalized so the rectangle can be drawn in any direction, and clipped because the pointer
    // may be released outside the plot.
    const QRect r = QRect(dragFrom_, event->pos()).normalized().intersected(keyAxis_->axisRect()->rect());
    // Width and height are tested separately, so a wide, flat rectangle zooms the key axis alone.
    if (r.width() >= kMinRectPixels) keyAxis_->setRange(keyAxis_->pixelToCoord(r.left()), keyAxis_->pixelToCoord(r.right()));
    if (r.height() >= kMinRectPixels)
        for (QCPAxis* axis : valueAxes_) axis->setRange(axis->pixelToCoord(r.bottom()), axis->pixelToCoord(r.top()));
    if (r.width() >= kMinRectPixels || r.height() >= kMinRectPixels) changed();
}

void ChartNavigation::changed()
{
    moved_ = true;
    plot_->replot(QCustomPlot::rpQueuedReplot);
    emit viewChanged();
}

// The first visible graph that has data decides which point is nearest; the others are read at
// that point's key. Empty text means there is nothing to show.
QString ChartNavigation::readoutAt(const QPoint& pos) const
{
    if (!inPlot(pos)) return {};
    QCPGraph* first = nullptr;
    for (QCPGraph* g : readoutGraphs_)
        if (g->visible() && !g->data()->isEmpty()) {
            first = g;
            break;
        }
    if (!first) return {};
    const double key = keyAxis_->pixelToCoord(pos.x());
    const auto data = first->data();
    auto it = data->findBegin(key, false);
    // findBegin() gives the first point at or after the key, or the end when the pointer is past
    // the last point. Stepping back is valid because the graph is not empty.
    if (it == data->constEnd()) --it;
    // With points at 1.0 and 2.0 and the pointer at 1.3, `it` is at 2.0; 0.3 is less than 0.7, so
    // it steps back to 1.0. A tie keeps the later point.
    if (it != data->constBegin() && std::abs(std::prev(it)->key - key) < std::abs(it->key - key)) --it;
    const double nearest = it->key;

    QStringList lines{QStringLiteral("%1 = %2 %3").arg(keyName_, QString::number(nearest, 'f', 4), keyUnit_)};
    for (QCPGraph* g : readoutGraphs_) {
        if (!g->visible()) continue;
        const auto at = g->data()->findBegin(nearest, false);
        // Exact comparison works for graphs filled with the same keys, as `nearest` is copied from
        // a point and not computed. A graph without a point at that key gets no line.
        if (at == g->data()->constEnd() || at->key != nearest) continue;
        lines << QStringLiteral("%1 = %2").arg(g->name(), QString::number(at->value, 'f', 3));
    }
    return lines.join(QLatin1Char('\n'));
}

void ChartNavigation::showReadout(const QPoint& pos)
{
    if (!readout_) return;
    const QString text = readoutAt(pos);
    if (text.isEmpty()) {
        readout_->hide();
        return;
    }
    setLiveLabelText(*readout_, text);
    // Resized before it is placed, since the tests below use the width and height for the new
    // text.
    readout_->adjustSize();
    // Beside the pointer, on the side where it fits.
    QPoint at = pos + QPoint(14, 14);
    // In a plot 400 pixels wide, a 100-pixel label for a pointer at x = 300 would end at 414, so
    // it goes to the left, at 186.
    if (at.x() + readout_->width() > plot_->width()) at.rx() = pos.x() - 14 - readout_->width();
    if (at.y() + readout_->height() > plot_->height()) at.ry() = pos.y() - 14 - readout_->height();
    readout_->move(at);
    readout_->show();
}

}  // namespace tramilo
