#pragma once

#include "settings/settings.h"

class QWidget;

namespace tramilo {

// Asks the user for a colour in Qt's own chooser (not the desktop's, so that
// it speaks the program's language and a test can reach it by its object name
// "colorDialog"). True and colour set when a colour was chosen; false and
// colour untouched on "Annuler": a trace or a cursor must not vanish because
// the user changed their mind.
bool chooseColour(QWidget* parent, Color& colour);

}  // namespace tramilo
