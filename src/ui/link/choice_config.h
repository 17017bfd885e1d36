#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <memory>
#include <string>

#include "settings/settings.h"
#include "acquisition/acquisition_link.h"

namespace Ui {
class ChoiceConfig;
}

namespace tramilo {

// The codes the source dialogs end with. The cancel code is the one a dialog
// closed by its close box or Escape has always ended with, kept apart from
// the codes of the buttons.
namespace source_dialog {
constexpr int kSerialChosen = 11;
constexpr int kNetworkChosen = 12;
constexpr int kSaved = 0;
constexpr int kQuit = 1;
constexpr int kCancelled = 2;

// The check mark and the cross shown after a test.
QPixmap checkMark();
QPixmap cross();

// A test's log as a text field shows it (the log ends its lines with "\r\n").
QString logText(const std::string& log);
}  // namespace source_dialog

// "Choix de la source": the kind of source, serial or TCP.
class ChoiceConfig : public QDialog {
    Q_OBJECT
public:
    explicit ChoiceConfig(QWidget* parent = nullptr);
    ~ChoiceConfig() override;

    void reject() override;

private:
    std::unique_ptr<Ui::ChoiceConfig> ui_;
};

// How the source dialogs were left: a link saved, "Quitter" (no link any
// more), or closed without a word (the link stays as it was).
enum class SourceChoice { Saved, Quit, Cancelled };

struct SourceDialogsAnswer {
    int choice = source_dialog::kCancelled;  // the code the choice of the source ended with
    SourceChoice link = SourceChoice::Cancelled;
};

// What "Configurer" runs once the link is disconnected: the choice of the
// source, then the serial or network dialog. `chosen` comes in as the link
// stands, its endpoints offered first, and holds the saved link when the
// answer is Saved; the link itself is the caller's to change.
SourceDialogsAnswer runSourceDialogs(QWidget* owner, ChosenLink& chosen);

}  // namespace tramilo
