#pragma once

#include <QMetaType>
#include <QtTest>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/boxsim_process.h"
#include "support/port_folder.h"
#include "support/window_driver.h"

namespace tramilo::test {

enum class Transport { Tcp, Pty };

constexpr std::uint32_t kLoopback = 0x7F000001u;
constexpr int kComPort = 7;

// Port number kComPort stands for `device` while the object lives.
class ComPortDevice {
public:
    explicit ComPortDevice(const std::string& device) { folder_.link(kComPort, device); }

private:
    PortFolder folder_;
};

// The simulated box, and the settings that the link dialogs would have saved
// for it. It sends a counter unless told another signal ("sine", "constant"),
// with `extra` options after it.
class SimulatedBox {
public:
    explicit SimulatedBox(Transport transport, std::vector<std::string> extra = {},
                          const std::string& sends = "counter")
        : transport_(transport)
    {
        std::vector<std::string> args = transport == Transport::Tcp ? std::vector<std::string>{"--port", "0"}
                                                                     : std::vector<std::string>{"--pty"};
        args.insert(args.end(), {"--signal", sends});
        args.insert(args.end(), extra.begin(), extra.end());
        process_ = std::make_unique<BoxsimProcess>(args);
        if (transport == Transport::Pty) ports_ = std::make_unique<ComPortDevice>(process_->ptyPath());
    }

    ChosenLink link(const LinkSettings& others) const { return chosenLink(transport_, others, process_->port()); }

    // As if the source dialogs had saved this box's link.
    void configure(CTramiloDlg& dlg) const { dlg.useLink(link(dlg.settings.link)); }

    // The link that the source dialogs save for a box over this transport, the
    // endpoints of the other kind kept from `others`.
    static ChosenLink chosenLink(Transport transport, const LinkSettings& others, std::uint16_t tcpPort)
    {
        ChosenLink chosen{SourceKind::Tcp, others};
        if (transport == Transport::Tcp) {
            chosen.endpoints.serverIp = kLoopback;
            chosen.endpoints.serverPort = tcpPort;
        } else {
            chosen.kind = SourceKind::Serial;
            chosen.endpoints.comPort = kComPort;
        }
        return chosen;
    }

    // SIGSTOP holds the box still, with its line or connection open; SIGCONT lets it go on.
    void signal(int signo) const { process_->sendSignal(signo); }

private:
    Transport transport_;
    std::unique_ptr<BoxsimProcess> process_;
    std::unique_ptr<ComPortDevice> ports_;
};

// "Connecter" pressed, then the wait for the box's first sample, or for the
// connection to fail.
inline bool pressConnect(MainWindow& w)
{
    QTest::mouseClick(w.button("Connecter"), Qt::LeftButton);
    // Whichever way it ends, the link's state says how.
    static_cast<void>(QTest::qWaitFor(
        [&] { return w.dlg->session().state() != LiveSession::State::Connecting; }, CTramiloDlg::kFirstSampleWaitMs + 2000));
    return w.dlg->link.state == LinkState::Connected;
}

// "Connecter" pressed on the box, as configured by the link dialogs.
inline bool connectTo(MainWindow& w, const SimulatedBox& box)
{
    box.configure(*w.dlg);
    w.messages.clear();  // "config.ini" not found, in a fresh working folder
    return pressConnect(w);
}

}  // namespace tramilo::test

Q_DECLARE_METATYPE(tramilo::test::Transport)
