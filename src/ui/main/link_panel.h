#pragma once

#include <QGroupBox>
#include <QPixmap>
#include <QIcon>
#include <QString>

#include "acquisition/acquisition_link.h"
#include "live/live_session.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace Ui {
class CTramiloDlg;
}

namespace tramilo {

// What the link's controls show: the link's state, what it is, and what is
// said of it instead of its configuration while it is not as it should be.
struct LinkView {
    LinkState state = LinkState::NotConfigured;
    SourceKind kind = SourceKind::Serial;
    bool paused = true;
    LinkSettings endpoints;
    LiveSession::Notice notice = LiveSession::Notice::None;
    int silentSeconds = 0;
    bool connecting = false;  // opened, its first sample awaited
};

// "Serveur de données": step 1 "Configurer", the status, step 2 "Connecter",
// the lamp and the gauge of bytes waiting in the link.
class LinkPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit LinkPanel(QWidget* parent = nullptr);
    // Takes its controls from the window's form, once it is set up.
    void bind(const Ui::CTramiloDlg& form);

    void showLink(const LinkView& view);
    void showQueuedBytes(int bytes);

signals:
    void configureRequested();
    void connectRequested();

private:
    QPushButton* configureButton_ = nullptr;
    QPlainTextEdit* status_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QLabel* lamp_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QPixmap lampConnected_, lampNotConnected_, lampSilent_;
    QIcon plugConnectIcon_, plugDisconnectIcon_;
};

}  // namespace tramilo
