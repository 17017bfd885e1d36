/*
 * Opens the per-user settings store in the platform's native format under fixed names.
 */
#include "ui/common/user_settings.h"

namespace tramilo {

QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tramilo"),
                     QStringLiteral("Tramilo"));
}

}  // namespace tramilo
