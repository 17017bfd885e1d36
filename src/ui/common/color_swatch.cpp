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

void ColorSwatch::setFramed(bool framed)
{
    framed_ = framed;
    // A framed swatch sits among the processing window's buttons and behaves as one of them.
    setFlat(!framed);
    setAutoDefault(framed);
    setFocusPolicy(framed ? Qt::TabFocus : Qt::StrongFocus);
    updateGeometry();
    update();
}

void ColorSwatch::setColor(const QColor& color)
{
    if (color == color_) return;
    color_ = color;
    update();
}

QSize ColorSwatch::sizeHint() const
{
    if (framed_) return QPushButton::sizeHint();
    const int side = fontMetrics().height();
    return {side, side};
}

void ColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (framed_) {
        // The frame shows focus in the highlight colour, so no focus rectangle covers the colour.
        const QRect face = rect().adjusted(0, 0, -1, -1);
        painter.fillRect(face, color_);
        painter.setPen(hasFocus() ? palette().highlight().color() : palette().mid().color());
        painter.drawRect(face);
        return;
    }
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
