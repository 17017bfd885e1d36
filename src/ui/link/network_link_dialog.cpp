#include "ui/link/network_link_dialog.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "ui/link/choice_config.h"
#include "ui/common/help_access.h"
#include "ui/common/window_placement.h"
#include "ui/link/link_test_panel.h"
#include "acquisition/link_test_procedures.h"
#include "platform/tcp_client.h"
#include "ui_network_link.h"

namespace tramilo {

namespace {

// An octet may be left blank, as in an address control; it then reads as 0.
const QString kOctet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?");

}  // namespace

std::optional<std::uint32_t> parseAddressField(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() > 4) return std::nullopt;
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned octet = 0;
        if (i < parts.size() && !parts[i].isEmpty()) {
            bool ok = false;
            octet = parts[i].toUInt(&ok);
            if (!ok || octet > 255) return std::nullopt;
        }
        address = address << 8 | octet;
    }
    return address;
}

NetworkLink::NetworkLink(LinkSettings& settings, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::NetworkLink>()),
      settings_(settings),
      port_(settings.serverPort),
      testedPort_(settings.serverPort)
{
    ui_->setupUi(this);
    installHelp(this, help_section::kNetworkLink);
    QPushButton* help = makeHelpButton(this, help_section::kNetworkLink);
    ui_->buttonLayout->insertWidget(ui_->buttonLayout->indexOf(ui_->quitButton), help);
    // The keyboard meets it where the eye does, between the two ways out.
    setTabOrder(ui_->saveButton, help);
    setTabOrder(help, ui_->quitButton);
    keepWindowPlacement(this, QStringLiteral("networkLink"));

    // Like an address control: four octets from 0 to 255, nothing else can be typed.
    const QRegularExpression dotted(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(kOctet));
    ui_->ipEdit->setValidator(new QRegularExpressionValidator(dotted, ui_->ipEdit));
    ui_->ipEdit->setText(QString::fromStdString(formatIpv4(settings.serverIp)));
    // The port is checked when it is taken in, so that a wrong value is
    // explained rather than silently refused.
    ui_->portEdit->setText(QString::number(port_));

    LinkTestPanel* panel = ui_->testPanel;
    panel->setTest([this] {
        takePortField();  // on a wrong value the test goes on with the port taken in last
        testedPort_ = port_;
        return tcpLinkTestRun(addressField(), static_cast<std::uint16_t>(testedPort_));
    });
    // Saving is for the port that has just passed its test, and the test now running has not yet.
    connect(panel, &LinkTestPanel::testStarted, this, [this] { ui_->saveButton->setEnabled(false); });
    connect(panel, &LinkTestPanel::testFinished, ui_->saveButton, &QPushButton::setEnabled);
    // The panel's controls take their place in the order the dialog has always had.
    setTabOrder(ui_->portEdit, panel->testButton());
    setTabOrder(panel->testButton(), panel->cancelButton());
    setTabOrder(panel->cancelButton(), ui_->saveButton);
    setTabOrder(ui_->quitButton, panel->logField());
    connect(ui_->saveButton, &QPushButton::clicked, this, &NetworkLink::saveAndQuit);
    connect(ui_->quitButton, &QPushButton::clicked, this, &NetworkLink::quit);
}

NetworkLink::~NetworkLink() = default;

const std::string& NetworkLink::log() const { return ui_->testPanel->log(); }

bool NetworkLink::testing() const { return ui_->testPanel->running(); }

QString NetworkLink::portRangeMessage()
{
    return tr("Le port doit être un nombre entier compris entre 0 et %1.").arg(kMaxPort);
}

bool NetworkLink::takePortField()
{
    bool ok = false;
    const int value = ui_->portEdit->text().trimmed().toInt(&ok);
    if (ok && value >= 0 && value <= kMaxPort) {
        port_ = value;
        return true;
    }
    QMessageBox::warning(this, windowTitle(), portRangeMessage());
    ui_->portEdit->setFocus();
    ui_->portEdit->selectAll();
    return false;
}

std::uint32_t NetworkLink::addressField() const
{
    // The validator lets only octets up to 255 in; blanks read as 0.
    return parseAddressField(ui_->ipEdit->text()).value_or(0);
}

void NetworkLink::saveAndQuit()
{
    settings_.serverIp = addressField();
    settings_.serverPort = testedPort_;
    done(source_dialog::kSaved);
}

void NetworkLink::quit()
{
    done(source_dialog::kQuit);
}

void NetworkLink::reject() { done(source_dialog::kCancelled); }

void NetworkLink::done(int result)
{
    ui_->testPanel->stop();
    QDialog::done(result);
}

}  // namespace tramilo
