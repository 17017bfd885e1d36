#pragma once

#include <QString>
#include <QWidget>

#include "live/live_session.h"

class QLabel;
class QPushButton;

namespace Ui {
class CTramiloDlg;
}

namespace tramilo {

// "Enregistrer" and what the recording has done: its time, its samples, its
// size and what went amiss, then, once ended, the file's name as a link to
// the viewer.
class RecordingPanel : public QWidget {
    Q_OBJECT
public:
    explicit RecordingPanel(QWidget* parent = nullptr);
    void bind(const Ui::CTramiloDlg& form);

    // A recording under way ends with the connection, so the button is only
    // ever needed while connected.
    void showAvailable(bool connected, bool recording);
    void showStarted(const QString& path);
    void showProgress(const record::Recorder::Progress& progress, LiveSession::RecordingNote note,
                      std::int64_t awaySeconds);
    void showEnded(const LiveSession::RecordingEnd& end);
    // The file the last recording went to, offered to the viewer.
    const QString& lastRecording() const { return lastRecording_; }

    static QString noteText(LiveSession::RecordingNote note, std::int64_t awaySeconds);

signals:
    void recordToggled(bool on);
    void recordingOpened(const QString& path);

private:
    QPushButton* record_ = nullptr;
    QLabel* label_ = nullptr;
    QString lastRecording_;
};

}  // namespace tramilo
