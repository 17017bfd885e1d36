/*
 * Runs a modal chooser and writes the caller's colour only once it is accepted, copying red, green
 * and blue but no alpha.
 */
#include "ui/common/colour_choice.h"

#include <QColorDialog>

namespace tramilo {

bool chooseColour(QWidget* parent, Color& colour)
{
    QColorDialog dialog(QColor(0, 0, 0), parent);
    dialog.setObjectName(QStringLiteral("colorDialog"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QColor chosen = dialog.selectedColor();
    colour = rgb(chosen.red(), chosen.green(), chosen.blue());
    return true;
}

}  // namespace tramilo
