#include "ui/link/serial_link_dialog.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSocketNotifier>

#include "ui/link/choice_config.h"
#include "ui/common/help_access.h"
#include "ui/common/window_placement.h"
#include "ui/link/link_test_panel.h"
#include "acquisition/link_test_procedures.h"
#include "platform/serial_port.h"
#include "platform/serial_port_table.h"
#include "ui_serial_link.h"

namespace tramilo {

namespace {

constexpr int kSearchPollMs = 50;

}  // namespace

SerialLink::SerialLink(LinkSettings& settings, QWidget* parent)
    : SerialLink(settings, systemDeviceCatalog(), systemDeviceMonitor(), parent)
{
}

SerialLink::SerialLink(LinkSettings& settings, std::shared_ptr<DeviceCatalog> catalog,
                       std::unique_ptr<DeviceMonitor> monitor, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::SerialLink>()),
      settings_(settings),
      baudRate_(settings.baudRate),
      portNumber_(settings.comPort),
      catalog_(std::move(catalog)),
      monitor_(std::move(monitor))
{
    ui_->setupUi(this);
    installHelp(this, help_section::kSerialLink);
    QPushButton* help = makeHelpButton(this, help_section::kSerialLink);
    ui_->buttonLayout->insertWidget(ui_->buttonLayout->indexOf(ui_->quitButton), help);
    // The keyboard meets it where the eye does, between the two ways out.
    setTabOrder(ui_->saveButton, help);
    setTabOrder(help, ui_->quitButton);
    keepWindowPlacement(this, QStringLiteral("serialLink"));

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
    LinkTestPanel* panel = ui_->testPanel;
    panel->setTest([this] { return serialLinkTestRun(portNumber_, baudRate_); });
    connect(panel, &LinkTestPanel::testStarted, this, &SerialLink::testStarted);
    connect(panel, &LinkTestPanel::testFinished, this, &SerialLink::testFinished);
    // The panel's controls take their place in the order the dialog has always had.
    setTabOrder(ui_->searchButton, panel->testButton());
    setTabOrder(panel->testButton(), panel->cancelButton());
    setTabOrder(panel->cancelButton(), ui_->saveButton);
    setTabOrder(ui_->quitButton, panel->logField());
    connect(ui_->searchButton, &QPushButton::clicked, this, &SerialLink::startSearch);
    searchPoll_.setInterval(kSearchPollMs);
    connect(&searchPoll_, &QTimer::timeout, this, &SerialLink::pollSearch);

    // A board plugged in or pulled out while the dialog is open shows at once.
    if (monitor_ && monitor_->fd() >= 0) {
        deviceNotifier_ = new QSocketNotifier(monitor_->fd(), QSocketNotifier::Read, this);
        connect(deviceNotifier_, &QSocketNotifier::activated, this, &SerialLink::onDeviceEvents);
    }
    connect(ui_->saveButton, &QPushButton::clicked, this, &SerialLink::saveAndQuit);
    connect(ui_->quitButton, &QPushButton::clicked, this, &SerialLink::quit);
}

SerialLink::~SerialLink() = default;

const std::string& SerialLink::log() const { return ui_->testPanel->log(); }

bool SerialLink::testing() const { return ui_->testPanel->running(); }

void SerialLink::listPorts()
{
    // Rebuilt from scratch, without the selection handler: the choice is put
    // back below, not taken from whatever entry happens to come first.
    const QSignalBlocker quiet(ui_->portCombo);
    ui_->portCombo->clear();
    ports_.clear();

    // A port is listed when it can be opened now: a missing device or one that
    // another program holds is left out. Settings the device refuses do not
    // hide it; the test will say so.
    for (int n = 0; n < kSerialPortCount; ++n) {
        const auto path = serialDevicePath(n);
        if (!path) continue;
        SerialOpenError error;
        const auto probe = SerialPort::open(*path, baudRate_ > 0 ? baudRate_ : kSpeeds.front(), &error);
        if (!probe && error.step == SerialOpenStep::OpenPort) continue;
        // Device names change from one plugging to the next; what the board
        // is, and its serial number, tell the box from the other boards.
        const SerialDeviceInfo info = catalog_ ? catalog_->describe(*path) : SerialDeviceInfo{};
        QString tip = QStringLiteral("COM%1").arg(n);
        if (const std::string details = portDetails(info); !details.empty())
            tip += QLatin1Char('\n') + QString::fromStdString(details);
        ports_.push_back(n);
        ui_->portCombo->addItem(QString::fromStdString(portLabel(*path, info)), n);
        ui_->portCombo->setItemData(ui_->portCombo->count() - 1, tip, Qt::ToolTipRole);
    }
    if (ports_.empty()) return;  // the configured number stays
    const int listed = ui_->portCombo->findData(portNumber_);
    ui_->portCombo->setCurrentIndex(listed >= 0 ? listed : 0);
    portNumber_ = ports_[static_cast<std::size_t>(ui_->portCombo->currentIndex())];
}

void SerialLink::onDeviceEvents()
{
    if (!monitor_ || monitor_->takeEvents().empty()) return;
    // The search's threads or the test hold ports: a list made now would leave them out.
    if (search_ || testing()) {
        relistPending_ = true;
        return;
    }
    listPorts();
}

void SerialLink::startSearch()
{
    if (search_) return;
    // The list as it stands now: a port of the table that has not been listed
    // cannot be chosen anyway.
    std::string text = "Recherche du boîtier à " + std::to_string(baudRate_) + " bauds...";
    if (ports_.empty()) {
        ui_->testPanel->showLog(text + "\r\nAucun port à essayer.");
        return;
    }
    search_ = std::make_unique<SerialPortSearch>(ports_, baudRate_);
    searchTime_.start();
    ui_->searchButton->setEnabled(false);
    ui_->testPanel->setTestAllowed(false);
    ui_->testPanel->showLog(text);
    searchPoll_.start();
}

void SerialLink::pollSearch()
{
    if (!search_) return;
    if (!search_->finished()) {
        // A probe that has not ended by now is told to; it ends within milliseconds.
        if (searchTime_.elapsed() >= kSearchLimitMs) search_->cancel();
        return;
    }
    searchPoll_.stop();

    std::string text = log();
    for (const PortProbeResult& result : search_->results()) text += "\r\n" + probeLogLine(result);
    const std::optional<int> found = search_->found();
    // Released before the list is made again, or the ports would still be held.
    search_.reset();
    if (relistPending_) {
        relistPending_ = false;
        listPorts();
    }
    if (found) {
        const int index = ui_->portCombo->findData(*found);
        if (index >= 0) ui_->portCombo->setCurrentIndex(index);
        text += "\r\nBoîtier trouvé sur COM" + std::to_string(*found) + ".";
    } else {
        text += "\r\nAucun boîtier trouvé.";
    }
    ui_->testPanel->showLog(text);
    ui_->searchButton->setEnabled(true);
    ui_->testPanel->setTestAllowed(true);
}

void SerialLink::testStarted()
{
    // Saving is for a link that has just passed; the search would find the tested port held.
    ui_->saveButton->setEnabled(false);
    ui_->searchButton->setEnabled(false);
}

void SerialLink::testFinished(bool passed)
{
    ui_->saveButton->setEnabled(passed);
    ui_->searchButton->setEnabled(true);
    if (relistPending_) {
        relistPending_ = false;
        listPorts();
    }
}

void SerialLink::saveAndQuit()
{
    settings_.baudRate = baudRate_;
    settings_.comPort = portNumber_;
    done(source_dialog::kSaved);
}

void SerialLink::quit()
{
    done(source_dialog::kQuit);
}

void SerialLink::reject() { done(source_dialog::kCancelled); }

void SerialLink::done(int result)
{
    ui_->testPanel->stop();
    QDialog::done(result);
}

}  // namespace tramilo
