#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "acquisition/acquisition_link.h"
#include "acquisition/serial_port_search.h"
#include "platform/device_catalog.h"

class QSocketNotifier;

namespace Ui {
class SerialLink;
}

namespace tramilo {

// "Paramètres série": picks the speed and the port, tests the box behind
// them, and saves them into the settings once a test has passed.
class SerialLink : public QDialog {
    Q_OBJECT
public:
    static constexpr std::array<int, 6> kSpeeds{9600, 19200, 38400, 57600, 115200, 250000};

    // "Rechercher" gives up on the ports that have not answered by then.
    static constexpr int kSearchLimitMs = 5000;

    SerialLink(LinkSettings& settings, QWidget* parent = nullptr);
    // With the serial devices described by `catalog` and their coming and
    // going told by `monitor` (none: the list stays as it was opened).
    SerialLink(LinkSettings& settings, std::shared_ptr<DeviceCatalog> catalog,
               std::unique_ptr<DeviceMonitor> monitor, QWidget* parent = nullptr);
    ~SerialLink() override;

    // The current choice: taken from the settings, then from the user's selections.
    int baudRate() const { return baudRate_; }
    int portNumber() const { return portNumber_; }
    // The port numbers listed, in list order.
    const std::vector<int>& ports() const { return ports_; }
    // The last test's or search's log, lines separated by "\r\n".
    const std::string& log() const;
    bool searching() const { return search_ != nullptr; }
    bool testing() const;

    void reject() override;
    // A test that still runs is cancelled: leaving the dialog never waits for it.
    void done(int result) override;

private:
    // Lists the ports that can be opened now, each with what it is, and keeps
    // the chosen one when it is still there.
    void listPorts();
    void onDeviceEvents();
    void startSearch();
    void pollSearch();
    void testStarted();
    void testFinished(bool passed);
    void saveAndQuit();
    void quit();

    std::unique_ptr<Ui::SerialLink> ui_;
    LinkSettings& settings_;
    std::vector<int> ports_;
    int baudRate_;
    int portNumber_;

    std::shared_ptr<DeviceCatalog> catalog_;
    std::unique_ptr<DeviceMonitor> monitor_;
    QSocketNotifier* deviceNotifier_ = nullptr;
    bool relistPending_ = false;  // devices came or went while a search or a test held the ports

    std::unique_ptr<SerialPortSearch> search_;
    QTimer searchPoll_;
    QElapsedTimer searchTime_;
};

}  // namespace tramilo
