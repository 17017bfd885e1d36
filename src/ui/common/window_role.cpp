/*
 * Gives chosen widget classes the accessible role of a window, through one factory that looks up a
 * shared set of class names.
 */
#include "ui/common/window_role.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QSet>
#include <QString>
#include <QWidget>

namespace tramilo {

namespace {

// The user-interface thread is the only one that asks.
QSet<QString>& windowClasses()
{
    static QSet<QString> classes;
    return classes;
}

QAccessibleInterface* asWindow(const QString& className, QObject* object)
{
    // Null declines the object, so Qt goes on to its other factories.
    if (!windowClasses().contains(className)) return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

}  // namespace

void announceAsWindow(const QMetaObject& meta)
{
    // The static initialiser installs the factory on the first call only; later calls just add
    // names.
    static const bool installed = (QAccessible::installFactory(asWindow), true);
    (void)installed;
    windowClasses().insert(QString::fromLatin1(meta.className()));
}

}  // namespace tramilo
