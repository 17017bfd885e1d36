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

// The room windows are placed in, as if their screen offered just that;
// an empty rectangle gives each window its screen's room again. A test cannot
// choose the screen it runs on.
void setWindowRoom(QRect room);

// Keeps `window`'s place among the user's settings under `key`: read back
// when it is first shown, written each time it is hidden. A window too large
// for its screen even at its smallest shows its content in a scroll area.
void keepWindowPlacement(QWidget* window, const QString& key);

// A window of `wanted` size (at least `minimum`) within `available`, its
// frame adding `frame` around it, centred where it has to shrink.
QRect fittedGeometry(QRect wanted, QSize minimum, QSize frame, QRect available);

// Where a window goes whose content needs at least `minimum`: as
// fittedGeometry places it when that fits, or else scrolled, as large as its
// content wants within the room, scroll bars `scrollBar` pixels thick along
// the sides that scroll.
struct WindowFit {
    QRect geometry;
    bool scrolled = false;
};
WindowFit fittedOrScrolled(QRect wanted, QSize minimum, QSize frame, QRect available, int scrollBar);

}  // namespace tramilo
