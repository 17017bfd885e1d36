#pragma once

class QWidget;

namespace tramilo {

// Moves what `window` lays out into a frameless scroll area that fills it:
// with room enough it looks and behaves as built, its charts taking the
// extra room; with less, it scrolls, and a control the focus moves to comes
// into view. For a window too large for its screen even at its smallest.
void scrollContent(QWidget* window);

}  // namespace tramilo
