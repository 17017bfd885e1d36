#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

#include "ui/main/main_window.h"

namespace tramilo::test {

// Runs `onModal` on the next modal window that opens, from inside its event loop.
inline void whenModalOpens(std::function<void(QWidget*)> onModal)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, onModal] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            onModal(modal);
        }
    });
    poll->start();
}

// Runs `onModal` on the next modal window of type T, letting others that are
// still closing go by. A window already answered is one of those: a file
// dialog that asked whether to replace a file is shown again for a moment
// after that question, and on a loaded machine the next answerer may look
// just then.
template <class T>
inline QPointer<QTimer> whenModalOfTypeOpens(std::function<void(T*)> onModal)
{
    static QList<QPointer<QWidget>> answered;
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, onModal] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible()) return;
        answered.removeAll(nullptr);
        if (answered.contains(modal)) return;
        answered.append(modal);
        poll->stop();
        poll->deleteLater();
        onModal(modal);
    });
    poll->start();
    return poll;
}

// Picks `path` in the next file dialog that opens, typed into its name field
// as a user does, while other modal windows stay open beneath it.
inline void chooseInNextFileDialog(const QString& path)
{
    whenModalOfTypeOpens<QFileDialog>([path](QFileDialog* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
        // Through QDialog, where accept() is public; QFileDialog's own still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
}

// The one control under `root` that screen readers know by this name, or
// nullptr when there is none or more than one.
template <class T>
T* control(QWidget& root, const QString& accessibleName)
{
    T* found = nullptr;
    for (T* w : root.findChildren<T*>()) {
        if (w->accessibleName() != accessibleName) continue;
        if (found) return nullptr;
        found = w;
    }
    return found;
}

// Whether an icon shows the picture of this resource, compared as rendered.
inline bool showsIcon(const QIcon& icon, const QString& resource, QSize size = QSize(24, 24))
{
    const QImage shown = icon.pixmap(size).toImage();
    return !shown.isNull() && shown == QIcon(resource).pixmap(size).toImage();
}

struct Message {
    QMessageBox::Icon icon;
    QString text;
};

// The main window as a person meets it, with its message boxes caught instead
// of shown.
class MainWindow {
public:
    MainWindow()
        : dlg(std::make_unique<CTramiloDlg>(nullptr, [this](QMessageBox::Icon icon, const QString& text) {
              messages.push_back({icon, text});
          }))
    {
        dlg->show();
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const Message& m : messages) texts << m.text;
        return texts;
    }

    QAbstractButton* button(const QString& name) { return control<QAbstractButton>(*dlg, name); }

    std::vector<Message> messages;
    std::unique_ptr<CTramiloDlg> dlg;
};

// A working folder of the test's own, so that config.ini is read and written
// there and nowhere else.
class WorkingFolder {
public:
    WorkingFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~WorkingFolder() { QDir::setCurrent(previous_); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace tramilo::test
