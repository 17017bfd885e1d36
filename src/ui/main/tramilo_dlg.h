#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "live/link_watch.h"
#include "live/live_acquisition.h"
#include "live/sweep_trigger.h"
#include "settings/settings.h"
#include "acquisition/acquisition_link.h"
#include "platform/device_catalog.h"
#include "record/recorder.h"

class QCustomPlot;
class QCPAxis;
class QCPGraph;
class QCPItemStraightLine;
class QMouseEvent;
class QLineEdit;

namespace Ui {
class CTramiloDlg;
}

namespace tramilo {

class ColorSwatch;

// The live acquisition window "Vesko": it owns the link, the settings, the
// live chart and its history for the whole run, and leads the user through
// the three steps Configurer, Connecter, Start.
class CTramiloDlg : public QDialog {
    Q_OBJECT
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
    // How long a connection may take to deliver its first sample: an Arduino
    // resets when its port opens and needs a good two seconds to talk again.
    static constexpr int kFirstSampleWaitMs = 5000;
    static constexpr std::array<int, 9> resolutionTable{1, 2, 5, 10, 20, 50, 100, 200, 500};
    // The link's health is looked at this often while connected.
    static constexpr int kHealthCheckMs = 250;
    // An unplugged box is waited for this long, then left to the user.
    static constexpr int kReplugWaitMs = 60000;
    // "Boîtier rebranché" shows this long before the usual status comes back.
    static constexpr int kRepluggedNoticeMs = 4000;

    explicit CTramiloDlg(QWidget* parent = nullptr, MessageHook messageHook = {});
    ~CTramiloDlg() override;

    // Declared before the link, which reads its endpoints from settings.link.
    SettingsSet settings;
    AcquisitionLink link{settings.link};

    // Brings the status text, the lamp, the icons and the enabled controls in
    // line with link.state and link.paused.
    void UpdateLinkStatus();
    // Pushes both channels' settings into the edits, swatches, axes and series.
    void ApplyChannelSettings();
    // Takes the next sample's time stamp as t = 0; false when none came in time.
    bool CaptureTimeOrigin();
    // Opens the record viewer, modeless, on a recording or a CSV export; a raw
    // file is converted with the channels' settings of this moment. The viewer
    // tells itself what it cannot read.
    void openRecordViewer(const QString& path);
    // The same for a file named by the bytes the system holds, which may not
    // be text in the locale's encoding (a name given on the command line).
    void openRecordFile(const QByteArray& fileName);

    double timeOrigin() const { return live_.timeOrigin(); }
    const DisplayHistory& history() const { return live_.history(); }
    // The live loop's unwrapped clock, on which a copy of the ring is ordered.
    const BoxClock& boxClock() const { return live_.clock(); }
    QCustomPlot* chart() const;
    bool liveTimerActive() const { return liveTimer_.isActive(); }
    // An unplugged box is being waited for, to reconnect it when it is back.
    bool waitingForReturn() const { return waitingForReturn_; }

    // Frames between the reader and a recording's file: over two minutes of a
    // box at its usual rate (2 MB), for a disk that stalls.
    static constexpr std::size_t kRecordingQueueFrames = std::size_t{1} << 18;
    // How often the recording's label is brought up to date.
    static constexpr int kRecordingRefreshMs = 250;
    bool recording() const { return recorder_ != nullptr; }

    // Frames between the reader and the trigger, looked at on every tick: 32 s
    // of the box, for a window kept busy elsewhere.
    static constexpr std::size_t kTriggerQueueFrames = std::size_t{1} << 16;
    const TriggerSettings& trigger() const { return trigger_; }
    const SweepTrigger& sweeps() const { return *sweeps_; }
    // The level's line on the chart, shown while a trigger mode is chosen.
    QCPItemStraightLine* triggerLevelLine() const { return levelLine_; }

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
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // While an unplugged box is waited for: any press of the user's takes over.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void OnTimer();
    void setUpChart();
    void showMessage(QMessageBox::Icon icon, const QString& text);
    void connectionFailed();
    void stopLiveTimer();
    void closeLink();
    void refreshDisplay();
    void feedSeries();
    void showValues(double y1, double y2);
    void onResolutionDelta(int position, int delta);
    // The live loop and the ring take a new resolution, keeping the newest points.
    void applyLiveResolution(int resolution);
    // The resolution field and the spin position from settings.display.resolution.
    void showResolution();
    void onNameChanged(int channel, const QString& text);
    void onUnitChanged(int channel, const QString& text);
    void onColorSwatch(int channel);
    void onShowChannel(int channel, bool shown);
    ChannelSettings& channel(int n) { return n == 1 ? settings.channel1 : settings.channel2; }

    // What the status field says instead of the link's configuration while
    // the link is not as it should be, or has just come back.
    enum class LinkNotice { None, Silent, Unplugged, Replugged, ClosedByServer, NetworkTimeLimit };
    // A connection has opened: watch its frames, and remember which device it is.
    void startLinkWatch();
    void checkLinkHealth();
    // The device or the server has gone: close the link, say so, wait for the box.
    void closeLostLink();
    void lookForReturnedBox();
    enum class Reconnection { Done, NotYet, GaveUp };
    Reconnection reconnectReturnedBox(int portNumber);
    void stopWaitingForReturn();
    // The user acts on the link: what was said about the last one no longer holds.
    void forgetLostLink();
    void showLinkNotice();
    // "Enregistrer": every frame of the link into a new file of the working
    // folder, whatever the display does meanwhile.
    void onRecord(bool on);
    bool startRecording();
    // Ends the recording under way, if any, with a complete file; tells the
    // user when it had ended on a write error.
    // `why`, when given, stays under the file's name in the label.
    void stopRecording(const QString& why = QString());
    // A TCP acquisition has run its 120 s: the link closes, and the status
    // and the recording say that the limit, not a fault, ended it.
    void endNetworkAcquisitionAtLimit();
    // The box is back: the recording's queue takes its frames again, after a
    // gap as long as the box was away.
    void resumeRecording();
    // Quitting while a recording runs loses nothing, but may be a slip: the
    // user confirms. True when the window may close.
    bool mayQuit();
    void refreshRecording();
    void updateRecordingControls();

    // "Déclenchement": the chart shows 4 s sweeps cut around an event of the
    // source channel instead of the last 4 s.
    bool triggerOn() const { return trigger_.mode != TriggerMode::None; }
    void showTriggerSettings();
    // Takes a changed setting: keeps it for the next run and hands it to the sweeps.
    void triggerChanged();
    void onTriggerMode(int index);
    void onTriggerLevelEdited();
    void setTriggerLevel(double level);
    // The sweeps look for events while the acquisition runs, and stop while it pauses.
    void startTriggerForConnection();
    void armTrigger(bool single);
    // Every frame the reader has handed the trigger since the last tick.
    SweepTrigger::Events drainTrigger();
    void feedTriggeredSeries();
    void showTriggerState();
    void placeLevelLine();
    void onChartPress(QMouseEvent* event);
    void onChartMove(QMouseEvent* event);
    void onChartRelease(QMouseEvent* event);
    bool nearLevelLine(const QPoint& pos) const;
    QCPAxis* levelAxis() const { return channelAxes_[trigger_.source == 2 ? 1 : 0]; }
    // Shades the level edit and says why its text is refused; nothing when `why` is empty.
    void showLevelRefusal(const QString& why);

    std::unique_ptr<Ui::CTramiloDlg> ui_;
    MessageHook messageHook_;
    LiveAcquisition live_;
    QTimer liveTimer_;

    QIcon appIcon_;
    QPixmap lampConnected_;
    QPixmap lampNotConnected_;
    QPixmap lampSilent_;
    QIcon playIcon_, pauseIcon_, resetIcon_, gearIcon_, recordIcon_, singleSweepIcon_;
    QIcon plugConnectIcon_, plugDisconnectIcon_;
    QString statusText_;

    QCPAxis* timeAxis_ = nullptr;
    std::array<QCPAxis*, 2> channelAxes_{};
    std::array<QCPGraph*, 2> series_{};

    // The history in time order, rebuilt for the chart at each drawing tick.
    struct Point {
        double t, y1, y2;
    };
    std::vector<Point> sorted_;
    // Points taken since the last redraw, and the newest of them.
    bool redrawPending_ = false;
    bool valuesPending_ = false;  // the value displays lag the newest point
    LiveTick newest_;
    QElapsedTimer sinceRedraw_;

    // A single sweep has ended: what the ring still yields belongs after it
    // and is thrown away until the acquisition runs again.
    bool sweepHeld_ = false;
    bool capturingOrigin_ = false;
    bool closed_ = false;
    bool quitConfirmed_ = false;

    QTimer healthTimer_;
    LinkWatch linkWatch_;
    LinkNotice linkNotice_ = LinkNotice::None;
    int silentSeconds_ = 0;
    QElapsedTimer noticeShown_;
    std::shared_ptr<DeviceCatalog> deviceCatalog_;
    SerialDeviceIdentity connectedDevice_;
    bool waitingForReturn_ = false;
    bool resumePaused_ = false;  // how the acquisition stood when the box went
    QElapsedTimer returnWait_;
    // The recording is a subscriber of the link: the reader hands it every
    // frame whether the display runs, pauses or is looked at elsewhere.
    std::shared_ptr<FrameQueue> recordingQueue_;
    std::unique_ptr<record::Recorder> recorder_;
    QTimer recordingTimer_;
    QIcon recordingIcon_;
    QString lastRecording_;  // the file the last recording went to, offered to the viewer
    // An unplugged box takes the recording's stream with it, not the
    // recording: its queue waits detached for the box to come back, and the
    // time it was away goes into the file as a gap of lost frames.
    bool recordingAwaitsBox_ = false;
    std::chrono::steady_clock::time_point recordingLeftAt_;
    QString recordingNote_;  // what happened to the recording, under its figures

    TriggerSettings trigger_;
    TriggerSettings savedTrigger_;  // as the user's settings hold it
    std::unique_ptr<SweepTrigger> sweeps_ = std::make_unique<SweepTrigger>();
    std::shared_ptr<FrameQueue> triggerQueue_;
    std::uint64_t triggerLost_ = 0;  // the queue's losses already dealt with
    std::array<RawSample, 512> triggerBatch_{};
    QCPItemStraightLine* levelLine_ = nullptr;
    bool draggingLevel_ = false;
    bool levelTyped_ = false;  // typed since the edit was last finished
    SweepTrigger::State shownTriggerState_ = SweepTrigger::State::Idle;
    bool shownLevelOutOfRange_ = false;
    // The level lies beyond the source channel's Y range: no sweep can start on it.
    bool levelOutOfRange() const;
    // Where the level's line stands: the level, or the edge of the range it lies beyond.
    double shownLevel() const;
};

}  // namespace tramilo
