#include "ui/main/recording_panel.h"

#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <chrono>

#include "ui/common/live_label.h"
#include "ui_main_window.h"

namespace tramilo {

namespace {

// h:mm:ss, the hours going on past 24 for a recording that does.
QString durationText(std::chrono::steady_clock::duration d)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString sizeText(std::uint64_t bytes)
{
    const QLocale french(QLocale::French);
    if (bytes < 1024) return QStringLiteral("%1 o").arg(bytes);
    double value = static_cast<double>(bytes) / 1024.0;
    for (const char* unit : {"Ko", "Mo"}) {
        if (value < 1024.0) return french.toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(unit);
        value /= 1024.0;
    }
    return french.toString(value, 'f', 1) + QStringLiteral(" Go");
}

// What went amiss in the stream: frames lost, and restarts of the box, which
// the file's time goes on across.
QString recordingEvents(const record::Recorder::Progress& p)
{
    const QLocale french(QLocale::French);
    QStringList events;
    if (p.lost > 0) events << QStringLiteral("perdus : %1").arg(french.toString(static_cast<qulonglong>(p.lost)));
    if (p.restarts > 0)
        events << QStringLiteral("redémarrages du boîtier : %1").arg(french.toString(static_cast<qulonglong>(p.restarts)));
    if (events.isEmpty()) return {};
    return QStringLiteral("<span style=\"color:#d00000\">%1</span>").arg(events.join(QStringLiteral(" · ")));
}

}  // namespace

RecordingPanel::RecordingPanel(QWidget* parent) : QWidget(parent) {}

void RecordingPanel::bind(const Ui::CTramiloDlg& form)
{
    record_ = form.recordButton;
    label_ = form.recordingLabel;
    // toggled, not clicked: assistive technology's toggle action changes the
    // state without a click, and must start and stop a recording all the same.
    connect(record_, &QPushButton::toggled, this, &RecordingPanel::recordToggled);
    label_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(label_, &QLabel::linkActivated, this, [this] {
        if (!lastRecording_.isEmpty()) emit recordingOpened(lastRecording_);
    });
    record_->setIcon(QIcon(QStringLiteral(":/icons/recording.svg")));
    // Room for the longest text it shows, so that the window keeps its size
    // while the figures grow.
    const QFontMetrics metrics(label_->font());
    label_->setFixedSize(std::max(metrics.horizontalAdvance(QStringLiteral("enregistrement-20000000-000000-00.csv")),
                                  metrics.horizontalAdvance(QStringLiteral("00:00:00 · 000 000 000 échantillons"))) + 4,
                         4 * metrics.lineSpacing());
    // What happened to a recording (lost frames, restarts, an unplugged box) may take a line or two more.
    label_->setWordWrap(true);
}

void RecordingPanel::showAvailable(bool connected, bool recording)
{
    record_->setEnabled(connected);
    // Shown as it is, not a command: no toggled signal back to the window.
    const QSignalBlocker quiet(record_);
    record_->setChecked(recording);
}

void RecordingPanel::showStarted(const QString& path)
{
    label_->setToolTip(path);
}

QString RecordingPanel::noteText(LiveSession::RecordingNote note, std::int64_t awaySeconds)
{
    using Note = LiveSession::RecordingNote;
    switch (note) {
    case Note::None:
        return {};
    case Note::AwaitingBox:
        return QStringLiteral("en attente du boîtier débranché");
    case Note::Resumed:
        return QStringLiteral("repris après un débranchement de %1 s").arg(awaySeconds);
    case Note::NetworkTimeLimit:
        return QStringLiteral("arrêté par la limite de 120 s du réseau");
    case Note::ClosedByServer:
        return QStringLiteral("arrêté : connexion fermée par le serveur");
    case Note::BoxNotBack:
        return QStringLiteral("arrêté : le boîtier débranché n'est pas revenu");
    case Note::LinkNotFollowed:
        return QStringLiteral("arrêté : la liaison ne peut plus être suivie");
    }
    return {};
}

void RecordingPanel::showProgress(const record::Recorder::Progress& p, LiveSession::RecordingNote note,
                                  std::int64_t awaySeconds)
{
    QString text = durationText(p.elapsed) + QStringLiteral(" · ") +
                   QLocale(QLocale::French).toString(static_cast<qulonglong>(p.frames)) +
                   QStringLiteral(" échantillons<br>") + sizeText(p.bytes);
    const QString events = recordingEvents(p);
    if (!events.isEmpty()) text += QStringLiteral(" · ") + events;
    const QString noted = noteText(note, awaySeconds);
    if (!noted.isEmpty()) text += QStringLiteral("<br>") + noted.toHtmlEscaped();
    setLiveLabelText(*label_, text);
}

void RecordingPanel::showEnded(const LiveSession::RecordingEnd& end)
{
    const QString path = QString::fromStdString(end.path);
    if (end.discarded) {
        lastRecording_.clear();
        setLiveLabelText(*label_, QString());
        label_->setToolTip(QString());
        return;
    }
    // The name is a link: the record just made is one click from the viewer.
    lastRecording_ = path;
    QString text = QStringLiteral("<a href=\"open\">%1</a>").arg(QFileInfo(path).fileName().toHtmlEscaped());
    const QString events = recordingEvents(end.figures);
    if (!events.isEmpty()) text += QStringLiteral("<br>") + events;
    const QString note = noteText(end.why, end.awaySeconds);
    if (!note.isEmpty()) text += QStringLiteral("<br>") + note.toHtmlEscaped();
    setLiveLabelText(*label_, text);
    label_->setToolTip(path);
}

}  // namespace tramilo
