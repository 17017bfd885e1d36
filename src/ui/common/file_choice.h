#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tramilo {

// The file dialog of every window: Qt's own (the same on every desktop, and
// driven offscreen by the tests), opening in the working folder where the
// program keeps its files. Its object name is "saveFileDialog" or
// "openFileDialog". An empty string when the user cancels.
QString chooseFile(QWidget* parent, bool save, const QString& proposed, const QString& defaultSuffix,
                   const QStringList& filters);

// A plain message box with OK, titled like its window, object name "messageBox".
void showMessageBox(QWidget* parent, const QString& title, const QString& text);

}  // namespace tramilo
