#include "ui/common/file_choice.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace tramilo {

QString chooseFile(QWidget* parent, bool save, const QString& proposed, const QString& defaultSuffix,
                   const QStringList& filters)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(save ? QStringLiteral("saveFileDialog") : QStringLiteral("openFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The working folder, not wherever Qt's dialog was last left.
    dialog.setDirectory(QDir::currentPath());
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(defaultSuffix);
    // The filter already lists the *.csv files; a proposed "*.csv" would be taken by Qt as a name.
    if (!proposed.isEmpty()) dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

void showMessageBox(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

}  // namespace tramilo
