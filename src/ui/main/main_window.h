#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "live/live_session.h"
#include "settings/settings.h"
#include "ui/main/acquisition_panel.h"
#include "ui/main/link_panel.h"

class QCustomPlot;
class QCPItemStraightLine;

namespace Ui {
class CTramiloDlg;
}

namespace tramilo {

// The live acquisition window "Vesko": it shows the live session, which
// owns the link, the settings, the live loop, the trigger and the recording,
// and hands it what the user asks for through the three steps Configurer,
// Connecter, Start. A top-level window of its own; the program ends with it.
class CTramiloDlg : public QWidget {
    Q_OBJECT

    // First, so that the references below have something to refer to.
    LiveSession session_;

public:
    // Every message box of the window goes through one place; a hook, when
    // given, receives the message instead of a box on the screen.
    using MessageHook = std::function<void(QMessageBox::Icon icon, const QString& text)>;

    // The live loop takes what the ring holds every kTickMs, so the ring stays
    // nearly empty and a single sweep or a TCP acquisition ends on time, but it
    // redraws only when kRedrawMs have passed, every fifth tick: about 66 times
    // a second, as often as a screen shows, and no more, to spare the processor.
    static constexpr int kTickMs = 3;
    static constexpr int kRedrawMs = 13;
    static constexpr int kFirstSampleWaitMs = static_cast<int>(LiveSession::kFirstSampleWait.count());
    static constexpr int kRepluggedNoticeMs = static_cast<int>(LiveSession::kRepluggedNotice.count());
    static constexpr std::array<int, 9> resolutionTable = AcquisitionPanel::resolutionTable;

    explicit CTramiloDlg(QWidget* parent = nullptr, MessageHook messageHook = {});
    ~CTramiloDlg() override;

    // The session's records, edited in place by the window and its dialogs.
    SettingsSet& settings = session_.settings;
    // The link's status as the session holds it: read here, moved only by the session.
    const LiveSession::LinkStatus& link = session_.link();
    LiveSession& session() { return session_; }
    const LiveSession& session() const { return session_; }

    // The source dialogs' answer, as "Configurer" takes it.
    void useLink(const ChosenLink& chosen);
    // Brings the status text, the lamp, the icons and the enabled controls in
    // line with the session.
    void UpdateLinkStatus();
    // Shows a link's state as it would be shown for the session.
    void showLinkStatus(const LinkView& view);
    // Pushes both channels' settings into the edits, swatches, axes and series.
    void ApplyChannelSettings();
    // Opens the record viewer, modeless, on a recording or a CSV export; a raw
    // file is converted with the channels' settings of this moment. The viewer
    // tells itself what it cannot read.
    void openRecordViewer(const QString& path);
    // The same for a file named by the bytes the system holds, which may not
    // be text in the locale's encoding (a name given on the command line).
    void openRecordFile(const QByteArray& fileName);

    double timeOrigin() const { return session_.timeOrigin(); }
    const DisplayHistory& history() const { return session_.history(); }
    // The live loop's unwrapped clock, on which a copy of the ring is ordered.
    const BoxClock& boxClock() const { return session_.clock(); }
    QCustomPlot* chart() const;
    bool liveTimerActive() const { return liveTimer_.isActive(); }
    // An unplugged box is being waited for, to reconnect it when it is back.
    bool waitingForReturn() const { return session_.waitingForReturn(); }
    bool recording() const { return session_.recording(); }
    const TriggerSettings& trigger() const { return session_.trigger(); }
    const SweepTrigger& sweeps() const { return session_.sweeps(); }
    // The level's line on the chart, shown while a trigger mode is chosen.
    QCPItemStraightLine* triggerLevelLine() const;
    // How the window was left: QDialog::Accepted by "Quitter", Enter or the
    // close box (config.ini written), QDialog::Rejected by Escape.
    int result() const { return result_; }

public slots:
    void onConfigure();
    void onConnect();
    void onStart();
    void onOne();
    void onRaz();
    void onParam();
    void onSaveCurrent();
    // "Ouvrir un enregistrement" (Ctrl+O): a file dialog, then the viewer.
    void onOpenRecord();
    void onQuit();
    void onAbout();
    // Escape: the window closes without writing config.ini.
    void reject();

signals:
    // The window has closed, whichever way it was left: the program ends.
    void left();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter reaches "Quitter", the default button; Escape leaves.
    void keyPressEvent(QKeyEvent* event) override;
    // While an unplugged box is waited for: any press of the user's takes over.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void OnTimer();
    // Shows what the session says changed.
    void render(const LiveSession::Changes& changes);
    void showMessage(QMessageBox::Icon icon, const QString& text);
    void showConnectionFailure(LiveSession::Failure failure);
    void showRecordingEnded(const LiveSession::RecordingEnd& end);
    void refreshDisplay();
    void refreshRecording();
    // The ticks run while a link is open or opening, and slowly while a box is awaited.
    void runTimers();
    void onResolutionChosen(int resolution);
    // "Détection de crête": the session follows every frame, the chart draws the bands.
    void onPeakDetection(bool on);
    // The live loop and the ring take a new resolution, keeping the newest points.
    void applyLiveResolution(int resolution);
    void onNameChanged(int channel, const QString& text);
    void onUnitChanged(int channel, const QString& text);
    void onColorSwatch(int channel);
    // "Enregistrer": every frame of the link into a new file of the working
    // folder, whatever the display does meanwhile.
    void onRecord(bool on);
    // Quitting while a recording runs loses nothing, but may be a slip: the
    // user confirms. True when the window may close.
    bool mayQuit();
    // Before the window goes: the link closed, the recording complete.
    void leave(bool writeConfig, int result);
    ChannelSettings& channel(int n) { return n == 1 ? settings.channel1 : settings.channel2; }

    // "Déclenchement".
    bool triggerOn() const { return session_.triggerOn(); }
    // Takes a changed setting: keeps it for the next run and hands it to the session.
    void changeTrigger(const TriggerSettings& trigger);
    void showTriggerState();
    void placeLevelLine();
    void onLevelDragged(double level);

    std::unique_ptr<Ui::CTramiloDlg> ui_;
    MessageHook messageHook_;
    QTimer liveTimer_;
    QTimer watchTimer_;
    QIcon appIcon_;

    // Points taken since the last redraw, and the newest of them.
    bool redrawPending_ = false;
    bool valuesPending_ = false;  // the value displays lag the newest point
    QElapsedTimer sinceRedraw_;

    bool closed_ = false;
    bool quitConfirmed_ = false;
    int result_ = QDialog::Rejected;
    bool filteringInput_ = false;

    TriggerSettings savedTrigger_;  // as the user's settings hold it
};

}  // namespace tramilo
