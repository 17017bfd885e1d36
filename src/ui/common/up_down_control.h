#pragma once

#include <QWidget>

class QToolButton;

namespace tramilo {

// A horizontal pair of arrows that steps a position within a range, as the
// resolution control of the main window does: the left arrow (or the Left and
// Down keys) asks for -1, the right arrow (or Right and Up) for +1. Before the
// position moves, deltaPos() tells the position it had and the step asked
// for, so the owner can derive its own index from them whatever the clamping.
class UpDownControl : public QWidget {
    Q_OBJECT
public:
    explicit UpDownControl(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    void setPosition(int position);
    int position() const { return position_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

    QToolButton* decrementButton() const { return down_; }
    QToolButton* incrementButton() const { return up_; }

    QSize sizeHint() const override;

signals:
    void deltaPos(int position, int delta);
    void positionChanged(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void step(int delta);

    QToolButton* down_;
    QToolButton* up_;
    int minimum_ = 0;
    int maximum_ = 0;
    int position_ = 0;
};

}  // namespace tramilo
