#include "ui/common/help_access.h"

#include <QAction>
#include <QPushButton>

#include <algorithm>

#include "ui/common/help_window.h"

namespace tramilo {

HelpWindow* openHelp(QWidget* from, const QString& section)
{
    QWidget* host = from->window();
    auto* help = host->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!help) help = new HelpWindow(host);
    help->showSection(section);
    return help;
}

QAction* installHelp(QWidget* window, const QString& section)
{
    auto* action = new QAction(QStringLiteral("Aide"), window);
    action->setObjectName(QStringLiteral("helpAction"));
    action->setShortcut(QKeySequence(Qt::Key_F1));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, [window, section] { openHelp(window, section); });
    window->addAction(action);
    return action;
}

QPushButton* makeHelpButton(QWidget* window, const QString& section)
{
    auto* button = new QPushButton(QStringLiteral("?"), window);
    button->setObjectName(QStringLiteral("helpButton"));
    button->setAccessibleName(QStringLiteral("Aide"));
    button->setToolTip(QStringLiteral("Aide (F1)"));
    // In a dialog without a default button the first auto-default one becomes
    // it: Enter must keep doing what it did, not open the guide.
    button->setAutoDefault(false);
    // As narrow as it is high: one character on it.
    const int side = button->sizeHint().height();
    button->setFixedWidth(std::max(side, button->fontMetrics().horizontalAdvance(QStringLiteral("?")) + 12));
    QObject::connect(button, &QPushButton::clicked, window, [window, section] { openHelp(window, section); });
    return button;
}

}  // namespace tramilo
