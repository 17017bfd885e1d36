#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

namespace tramilo::bench {

// The window keeps some choices (the trigger's) among the user's settings. A
// benchmark starts from the defaults and leaves the user's own untouched.
// Made before the application object, which reads the variable once.
class PrivateUserSettings {
public:
    PrivateUserSettings() { qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit()); }

private:
    QTemporaryDir dir_;
};

}  // namespace tramilo::bench
