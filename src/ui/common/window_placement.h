#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace tramilo {

// Windows open where and as large as the user left them last time, and
// always within the screen they open on. Off until the program turns it on,
// so that windows made elsewhere (tests, screenshots) open as they are built.
void setWindowPlacementKept(bool kept);
bool windowPlacementKept();

// Keeps `window`'s place among the user's settings under `key`: read back
// when it is first shown, written each time it is hidden.
void keepWindowPlacement(QWidget* window, const QString& key);

// A window of `wanted` size (at least `minimum`) within `available`, its
// frame adding `frame` around it, centred where it has to shrink.
QRect fittedGeometry(QRect wanted, QSize minimum, QSize frame, QRect available);

}  // namespace tramilo
