#pragma once

#include <QColor>
#include <QPushButton>

namespace tramilo {

// A button whose whole face is a colour: a trace's or a cursor pair's colour,
// a click away from the colour chooser.
class TraceSwatch : public QPushButton {
    Q_OBJECT
public:
    explicit TraceSwatch(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::black;
};

}  // namespace tramilo
