#include "ui/common/color_swatch.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace tramilo {

ColorSwatch::ColorSwatch(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setAutoDefault(false);
}

void ColorSwatch::setColor(const QColor& color)
{
    if (color == color_) return;
    color_ = color;
    update();
}

QSize ColorSwatch::sizeHint() const
{
    const int side = fontMetrics().height();
    return {side, side};
}

void ColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect face = rect();
    // A pressed swatch sinks a little, so a click is seen on a control without relief.
    if (isDown()) face.adjust(1, 1, -1, -1);
    painter.fillRect(face, isEnabled() ? color_ : color_.darker(150));
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = color_;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

}  // namespace tramilo
