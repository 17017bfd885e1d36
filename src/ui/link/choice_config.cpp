/*
 * Asks for a serial or network source, then runs the matching settings dialog. runSourceDialogs()
 * lets the chooser's exit code select the second dialog, whose own exit code decides whether the
 * caller's link is replaced. The small helpers supply icons and log text.
 */
#include "ui/link/choice_config.h"

#include <QHBoxLayout>
#include <QIcon>

#include "ui/common/help_access.h"

#include "ui/link/network_link_dialog.h"
#include "ui/link/serial_link_dialog.h"
#include "ui_choice_config.h"

// Resources of a static library are registered by hand, once, outside any namespace.
static void initLinkDialogResources() { Q_INIT_RESOURCE(link_dialogs); }

namespace tramilo {

namespace source_dialog {

namespace {
constexpr int kIconSize = 32;

QPixmap icon(const char* path)
{
    // Registration has to come before the first lookup of a resource path, or the icon would be
    // empty.
    static const bool registered = (initLinkDialogResources(), true);
    (void)registered;
    return QIcon(QString::fromLatin1(path)).pixmap(kIconSize, kIconSize);
}
}  // namespace

QPixmap checkMark() { return icon(":/link/check.svg"); }
QPixmap cross() { return icon(":/link/cross.svg"); }

QString logText(const std::string& log)
{
    // Only the pair is replaced: "a\r\nb" becomes "a\nb", while a lone carriage return stays.
    return QString::fromStdString(log).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace source_dialog

ChoiceConfig::ChoiceConfig(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::ChoiceConfig>())
{
    ui_->setupUi(this);
    installHelp(this, help_section::kSourceChoice);
    auto* helpRow = new QHBoxLayout;
    helpRow->addStretch(1);
    helpRow->addWidget(makeHelpButton(this, help_section::kSourceChoice));
    ui_->choiceLayout->addLayout(helpRow);
    connect(ui_->serialButton, &QPushButton::clicked, this, [this] { done(source_dialog::kSerialChosen); });
    connect(ui_->networkButton, &QPushButton::clicked, this, [this] { done(source_dialog::kNetworkChosen); });
}

ChoiceConfig::~ChoiceConfig() = default;

// Escape and closing the window arrive here, so they end with kCancelled, in the same set of codes
// as the two buttons.
void ChoiceConfig::reject() { done(source_dialog::kCancelled); }

SourceDialogsAnswer runSourceDialogs(QWidget* owner, ChosenLink& chosen)
{
    SourceDialogsAnswer answer;
    {
        // The inner scope destroys the chooser before the second dialog is built.
        ChoiceConfig chooser(owner);
        answer.choice = chooser.exec();
    }
    // The dialogs write the endpoints they save into a copy, taken only when saved.
    LinkSettings endpoints = chosen.endpoints;
    // Stays kCancelled when the chooser was cancelled: no second dialog opens, and `chosen` and
    // answer.link keep their values.
    int code = source_dialog::kCancelled;
    SourceKind kind = chosen.kind;
    if (answer.choice == source_dialog::kSerialChosen) {
        SerialLink dialog(endpoints, owner);
        code = dialog.exec();
        kind = SourceKind::Serial;
    } else if (answer.choice == source_dialog::kNetworkChosen) {
        NetworkLink dialog(endpoints, owner);
        code = dialog.exec();
        kind = SourceKind::Tcp;
    }
    if (code == source_dialog::kSaved) {
        // Kind and endpoints are replaced together, so a dialog left without saving cannot pair a
        // new kind with old endpoints.
        chosen = {kind, endpoints};
        answer.link = SourceChoice::Saved;
    } else if (code == source_dialog::kQuit) {
        answer.link = SourceChoice::Quit;
    }
    return answer;
}

}  // namespace tramilo
