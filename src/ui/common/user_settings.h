#pragma once

#include <QSettings>

namespace tramilo {

// What the program keeps for each user between runs, in the user's own
// configuration folder. config.ini stays as the box's users know it.
QSettings userSettings();

}  // namespace tramilo
