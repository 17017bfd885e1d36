#include "ui/link/serial_link_dialog.h"

#include <QComboBox>
#include <QPushButton>

#include "ui/link/choice_config.h"
#include "acquisition/link_test_procedures.h"
#include "platform/serial_port.h"
#include "platform/serial_port_table.h"
#include "ui_serial_link.h"

namespace tramilo {

SerialLink::SerialLink(LinkSettings& settings, AcquisitionLink& link, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::SerialLink>()),
      settings_(settings),
      link_(link),
      checkMark_(source_dialog::checkMark()),
      cross_(source_dialog::cross()),
      baudRate_(settings.baudRate),
      portNumber_(settings.comPort)
{
    ui_->setupUi(this);

    for (const int speed : kSpeeds) ui_->speedCombo->addItem(QString::number(speed), speed);
    // A rate from the file that is none of the six stays in force, with no
    // entry shown, until the user picks one.
    ui_->speedCombo->setCurrentIndex(ui_->speedCombo->findData(baudRate_));

    listPorts();

    connect(ui_->speedCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) baudRate_ = kSpeeds[static_cast<std::size_t>(index)];
    });
    connect(ui_->portCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) portNumber_ = ports_[static_cast<std::size_t>(index)];
    });
    connect(ui_->testButton, &QPushButton::clicked, this, &SerialLink::runTest);
    connect(ui_->saveButton, &QPushButton::clicked, this, &SerialLink::saveAndQuit);
    connect(ui_->quitButton, &QPushButton::clicked, this, &SerialLink::quit);
}

SerialLink::~SerialLink() = default;

void SerialLink::listPorts()
{
    // A port is listed when it can be opened now: a missing device or one that
    // another program holds is left out. Settings the device refuses do not
    // hide it; the test will say so.
    for (int n = 0; n < kSerialPortCount; ++n) {
        const auto path = serialDevicePath(n);
        if (!path) continue;
        SerialOpenError error;
        const auto probe = SerialPort::open(*path, baudRate_ > 0 ? baudRate_ : kSpeeds.front(), &error);
        if (!probe && error.step == SerialOpenStep::OpenPort) continue;
        ports_.push_back(n);
        ui_->portCombo->addItem(QString::fromStdString(*path), n);
        ui_->portCombo->setItemData(ui_->portCombo->count() - 1, QStringLiteral("COM%1").arg(n), Qt::ToolTipRole);
    }
    if (ports_.empty()) return;  // the configured number stays
    const int listed = ui_->portCombo->findData(portNumber_);
    ui_->portCombo->setCurrentIndex(listed >= 0 ? listed : 0);
    portNumber_ = ports_[static_cast<std::size_t>(ui_->portCombo->currentIndex())];
}

void SerialLink::runTest()
{
    ui_->resultIcon->clear();
    ui_->resultIcon->setAccessibleDescription(QString());
    ui_->resultIcon->repaint();

    LinkTestLog testLog([this](const std::string& text) { showLog(text); });
    const LinkTestOutcome outcome = runSerialLinkTest(portNumber_, baudRate_, testLog);

    ui_->resultIcon->setPixmap(outcome.passed ? checkMark_ : cross_);
    ui_->resultIcon->setAccessibleDescription(outcome.passed ? tr("Test réussi") : tr("Test échoué"));
    ui_->saveButton->setEnabled(outcome.passed);
}

void SerialLink::showLog(const std::string& text)
{
    // The test holds the thread: paint now, or the user sees nothing until it ends.
    log_ = text;
    ui_->logEdit->setPlainText(source_dialog::logText(log_));
    ui_->logEdit->repaint();
}

void SerialLink::saveAndQuit()
{
    settings_.baudRate = baudRate_;
    settings_.comPort = portNumber_;
    link_.state = LinkState::Configured;
    link_.kind = SourceKind::Serial;
    done(source_dialog::kSaved);
}

void SerialLink::quit()
{
    link_.state = LinkState::NotConfigured;
    done(source_dialog::kQuit);
}

void SerialLink::reject() { done(source_dialog::kCancelled); }

}  // namespace tramilo
