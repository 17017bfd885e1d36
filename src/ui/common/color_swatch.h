#pragma once

#include <QColor>
#include <QPushButton>

namespace tramilo {

// A flat button whose whole face is a colour: the channel's colour in the main
// window, a click away from the colour chooser.
class ColorSwatch : public QPushButton {
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return color_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::black;
};

}  // namespace tramilo
