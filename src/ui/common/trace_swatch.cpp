/*
 * Paints a push button as a flat colour whose thin border shows keyboard focus.
 */
#include "ui/common/trace_swatch.h"

#include <QPainter>

namespace tramilo {

TraceSwatch::TraceSwatch(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::TabFocus); }

void TraceSwatch::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void TraceSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // drawRect() reaches one pixel past the rectangle's size, so the full rect would lose its
    // right and bottom edges.
    const QRect face = rect().adjusted(0, 0, -1, -1);
    p.fillRect(face, color_);
    p.setPen(hasFocus() ? palette().highlight().color() : palette().mid().color());
    p.drawRect(face);
}

}  // namespace tramilo
