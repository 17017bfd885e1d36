#pragma once

#include <QColor>
#include <QPushButton>

namespace tramilo {

// A button whose whole face is a colour, a click away from the colour
// chooser: a channel's colour in the main window (flat, the size of a line of
// text), a trace's or a cursor pair's colour in the processing window
// (framed, sized by its layout, reached with Tab).
class ColorSwatch : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool framed READ framed WRITE setFramed)
public:
    explicit ColorSwatch(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return color_; }

    bool framed() const { return framed_; }
    void setFramed(bool framed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::black;
    bool framed_ = false;
};

}  // namespace tramilo
