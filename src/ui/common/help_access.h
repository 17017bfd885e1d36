#pragma once

#include <QLatin1String>
#include <QString>

class QAction;
class QPushButton;
class QWidget;

namespace tramilo {

class HelpWindow;

// Each window's section of the user guide: the anchor F1 and its "?" button open at.
namespace help_section {
inline constexpr QLatin1String kMainWindow{"fenetre-principale"};
inline constexpr QLatin1String kSourceChoice{"choix-source"};
inline constexpr QLatin1String kSerialLink{"liaison-serie"};
inline constexpr QLatin1String kNetworkLink{"liaison-reseau"};
inline constexpr QLatin1String kParameters{"parametres"};
inline constexpr QLatin1String kProcessing{"traitement"};
inline constexpr QLatin1String kViewer{"visionneuse"};
}  // namespace help_section

// Opens the guide at `section` in the help window of the window `from`
// belongs to, made the first time. Each window has its own, a child of it:
// a guide opened from a modal dialog answers while the dialog runs, and goes
// with it.
HelpWindow* openHelp(QWidget* from, const QString& section);

// F1 anywhere in `window` opens the guide at `section`. The action it adds
// ("Aide", F1) shows in the window's context menu when the window has one
// made of its actions.
QAction* installHelp(QWidget* window, const QString& section);

// The "?" button of `window`, for its layout: the guide at `section`, as F1.
QPushButton* makeHelpButton(QWidget* window, const QString& section);

}  // namespace tramilo
