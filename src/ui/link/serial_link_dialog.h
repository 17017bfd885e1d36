#pragma once

#include <QDialog>
#include <QPixmap>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "acquisition/acquisition_link.h"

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

    SerialLink(LinkSettings& settings, AcquisitionLink& link, QWidget* parent = nullptr);
    ~SerialLink() override;

    // The current choice: taken from the settings, then from the user's selections.
    int baudRate() const { return baudRate_; }
    int portNumber() const { return portNumber_; }
    // The port numbers listed, in list order.
    const std::vector<int>& ports() const { return ports_; }
    // The last test's log, lines separated by "\r\n".
    const std::string& log() const { return log_; }

    void reject() override;

private:
    void listPorts();
    void runTest();
    void showLog(const std::string& text);
    void saveAndQuit();
    void quit();

    std::unique_ptr<Ui::SerialLink> ui_;
    LinkSettings& settings_;
    AcquisitionLink& link_;
    QPixmap checkMark_;
    QPixmap cross_;
    std::vector<int> ports_;
    int baudRate_;
    int portNumber_;
    std::string log_;
};

}  // namespace tramilo
