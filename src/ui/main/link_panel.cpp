/*
 * Shows the state of the data link and passes on the presses of its two buttons. bind() takes the
 * controls from the form, sizes the status field and prepares the pictures, so it must come before
 * the show methods. showLink() rebuilds the status text, lamp and button from the LinkView it is
 * given and keeps no state of its own, so it can be called again at any time after bind(). The
 * decisions about connecting are left to whoever receives the signals.
 */
#include "ui/main/link_panel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "ui_main_window.h"

namespace tramilo {

namespace {

// Full scale of the gauge, in bytes: 350 waiting bytes show as a full bar.
constexpr int kLinkGaugeMax = 200;

QString configurationText(SourceKind kind, const LinkSettings& s)
{
    // The text is two lines aligned by tabs; bind() measures the same wording to size the field,
    // so a longer label here needs a change there.
    QString text = QStringLiteral("Configuré par liaison ");
    if (kind == SourceKind::Serial) {
        text += QStringLiteral("Série :\t");
        text += QStringLiteral("Port : COM%1\n\t\t\tVitesse : %2 Bauds")
                    .arg(s.comPort)
                    .arg(static_cast<std::uint32_t>(s.baudRate));
    } else {
        text += QStringLiteral("TCP/IP :\t");
        // The top byte of the address is its first number: 0x01020304 reads 1.2.3.4.
        text += QStringLiteral("IP Serveur : %1.%2.%3.%4\n")
                    .arg((s.serverIp >> 24) & 0xFF)
                    .arg((s.serverIp >> 16) & 0xFF)
                    .arg((s.serverIp >> 8) & 0xFF)
                    .arg(s.serverIp & 0xFF);
        text += QStringLiteral("\t\t\tPort : %1\n").arg(s.serverPort);
    }
    return text;
}

}  // namespace

LinkPanel::LinkPanel(QWidget* parent) : QGroupBox(parent) {}

void LinkPanel::bind(const Ui::CTramiloDlg& form)
{
    configureButton_ = form.configureButton;
    status_ = form.statusEdit;
    connectButton_ = form.connectButton;
    lamp_ = form.linkLamp;
    gauge_ = form.linkGauge;
    connect(configureButton_, &QPushButton::clicked, this, &LinkPanel::configureRequested);
    connect(connectButton_, &QPushButton::clicked, this, &LinkPanel::connectRequested);

    QPalette gaugePalette = gauge_->palette();
    gaugePalette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    gauge_->setPalette(gaugePalette);
    gauge_->setRange(0, kLinkGaugeMax);
    gauge_->setValue(0);

    // Two lines of status, with tab stops every eight average characters as
    // edit fields have them on Windows, wide enough for the longest address.
    const QFontMetrics metrics(status_->font());
    const int tab = metrics.averageCharWidth() * 8;
    status_->setTabStopDistance(tab);
    const int lead = metrics.horizontalAdvance(QStringLiteral("Configuré par liaison TCP/IP :"));
    // The address starts at the first tab stop past the lead text. With tabs of 56 pixels and a
    // lead of 190, 190 / 56 gives 3, so it starts at 4 * 56 = 224.
    const int longest = (lead / tab + 1) * tab + metrics.horizontalAdvance(QStringLiteral("IP Serveur : 255.255.255.255"));
    const int margins = 2 * static_cast<int>(status_->document()->documentMargin()) + 2 * status_->frameWidth() + 4;
    status_->setMinimumWidth(std::max(status_->minimumWidth(), longest + margins));
    status_->setFixedHeight(2 * metrics.lineSpacing() + margins);
    // Disabled, as nothing is to be typed there, yet it must read well.
    QPalette statusPalette = status_->palette();
    statusPalette.setColor(QPalette::Disabled, QPalette::Text, statusPalette.color(QPalette::Active, QPalette::Text));
    status_->setPalette(statusPalette);

    const QSize lampSize(64, 32);
    // Rendered once here, so that showLink() only swaps ready pictures.
    lampConnected_ = QIcon(QStringLiteral(":/icons/lamp_green.svg")).pixmap(lampSize);
    lampNotConnected_ = QIcon(QStringLiteral(":/icons/lamp_red.svg")).pixmap(lampSize);
    lampSilent_ = QIcon(QStringLiteral(":/icons/lamp_orange.svg")).pixmap(lampSize);
    plugConnectIcon_ = QIcon(QStringLiteral(":/icons/plug_connect.svg"));
    plugDisconnectIcon_ = QIcon(QStringLiteral(":/icons/plug_disconnect.svg"));
}

void LinkPanel::showLink(const LinkView& view)
{
    using Notice = LiveSession::Notice;
    const bool configured = view.state != LinkState::NotConfigured;
    const bool connected = view.state == LinkState::Connected;
    QString text = configured ? configurationText(view.kind, view.endpoints) : QStringLiteral("Non configuré");
    // The box is awaited with its port open: nothing to press until it answers or the wait ends.
    connectButton_->setEnabled(configured && !view.connecting);
    // The lamp first follows the connection alone; a Silent notice below replaces it with the
    // orange one, so this must stay ahead of the switch.
    lamp_->setPixmap(connected ? lampConnected_ : lampNotConnected_);
    connectButton_->setIcon(connected ? plugDisconnectIcon_ : plugConnectIcon_);

    switch (view.notice) {
    case Notice::None:
        break;
    case Notice::Silent:
        text = QStringLiteral("Aucune donnée depuis %1 s").arg(view.silentSeconds);
        lamp_->setPixmap(lampSilent_);
        break;
    case Notice::Unplugged:
        text = QStringLiteral("Boîtier débranché");
        break;
    case Notice::Replugged:
        text = QStringLiteral("Boîtier rebranché");
        break;
    case Notice::ClosedByServer:
        text = QStringLiteral("Connexion fermée par le serveur");
        break;
    case Notice::NetworkTimeLimit:
        text = QStringLiteral("Acquisition réseau arrêtée après 120 s");
        break;
    }
    // Setting the text again would rebuild the document and drop any selection and scroll
    // position, so an unchanged status is left alone.
    if (status_->toPlainText() != text) status_->setPlainText(text);
}

// QProgressBar ignores a value outside its range, so without the clamp a count above the maximum
// would leave the old bar standing.
void LinkPanel::showQueuedBytes(int bytes) { gauge_->setValue(std::clamp(bytes, 0, kLinkGaugeMax)); }

}  // namespace tramilo
