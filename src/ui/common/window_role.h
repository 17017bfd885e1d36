#pragma once

#include <QMetaObject>

namespace tramilo {

// A plain widget made a top-level window is announced to assistive
// technology as a mere "filler" (the role of any QWidget), so that a screen
// reader would not say that a window opened. Widgets of the class `meta`
// names are announced with the role of a window instead. Call it before the
// first widget of that class is shown; calling it again does nothing.
void announceAsWindow(const QMetaObject& meta);

}  // namespace tramilo
