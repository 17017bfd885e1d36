#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "acquisition/acquisition_link.h"

namespace Ui {
class NetworkLink;
}

namespace tramilo {

// The address field's text as an address, first octet most significant.
// Octets left blank count as 0; text that is no dotted address gives nothing.
std::optional<std::uint32_t> parseAddressField(const QString& text);

// "Paramètres réseaux": the box's server address and port, a test against
// it, and saving them into the settings once a test has passed.
class NetworkLink : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxPort = 65535;

    NetworkLink(LinkSettings& settings, QWidget* parent = nullptr);
    ~NetworkLink() override;

    // The port taken in last from the field.
    int port() const { return port_; }
    // The last test's log, lines separated by "\r\n".
    const std::string& log() const;
    bool testing() const;

    void reject() override;
    // A test that still runs is cancelled: leaving the dialog never waits for it.
    void done(int result) override;

    // Shown when the port field holds no whole number from 0 to 65535.
    static QString portRangeMessage();

private:
    bool takePortField();
    std::uint32_t addressField() const;
    void saveAndQuit();
    void quit();

    std::unique_ptr<Ui::NetworkLink> ui_;
    LinkSettings& settings_;
    int port_;
    int testedPort_;
};

}  // namespace tramilo
