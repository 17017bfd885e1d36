/*
 * Steps an integer within a range from two arrow buttons or the arrow keys. Both inputs end in
 * step(), which announces the request, moves the position and then reports a real change.
 * setRange() and setPosition() clamp without emitting anything.
 */
#include "ui/common/up_down_control.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

namespace tramilo {

UpDownControl::UpDownControl(QWidget* parent)
    : QWidget(parent), down_(new QToolButton(this)), up_(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    down_->setArrowType(Qt::LeftArrow);
    up_->setArrowType(Qt::RightArrow);
    down_->setObjectName(QStringLiteral("decrement"));
    up_->setObjectName(QStringLiteral("increment"));
    for (QToolButton* b : {down_, up_}) {
        // Holding an arrow steps on, as a spin does.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
    setFocusPolicy(Qt::StrongFocus);
}

void UpDownControl::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    // std::clamp needs ordered bounds, so a maximum below the minimum collapses the range: (3, 1)
    // becomes 3..3.
    maximum_ = std::max(minimum, maximum);
    position_ = std::clamp(position_, minimum_, maximum_);
}

void UpDownControl::setPosition(int position) { position_ = std::clamp(position, minimum_, maximum_); }

QSize UpDownControl::sizeHint() const
{
    const int h = fontMetrics().height();
    return {2 * h + 4, h};
}

void UpDownControl::step(int delta)
{
    const int before = position_;
    // Emitted even at the end of the range: at 5 in 0..5, a step of +1 gives deltaPos(5, 1) and no
    // positionChanged(). The new position is computed from `before`, so a setPosition() made by a
    // slot here is overwritten.
    emit deltaPos(before, delta);
    position_ = std::clamp(before + delta, minimum_, maximum_);
    if (position_ != before) emit positionChanged(position_);
}

void UpDownControl::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        step(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        step(+1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

}  // namespace tramilo
