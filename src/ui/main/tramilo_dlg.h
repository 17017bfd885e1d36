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

#include "live/live_acquisition.h"
#include "settings/settings.h"
#include "acquisition/acquisition_link.h"

class QCustomPlot;
class QCPAxis;
class QCPGraph;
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

    double timeOrigin() const { return live_.timeOrigin(); }
    const DisplayHistory& history() const { return live_.history(); }
    // The live loop's unwrapped clock, on which a copy of the ring is ordered.
    const BoxClock& boxClock() const { return live_.clock(); }
    QCustomPlot* chart() const;
    bool liveTimerActive() const { return liveTimer_.isActive(); }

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

    std::unique_ptr<Ui::CTramiloDlg> ui_;
    MessageHook messageHook_;
    LiveAcquisition live_;
    QTimer liveTimer_;

    QIcon appIcon_;
    QPixmap lampConnected_;
    QPixmap lampNotConnected_;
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
    LiveTick newest_;
    QElapsedTimer sinceRedraw_;

    // A single sweep has ended: what the ring still yields belongs after it
    // and is thrown away until the acquisition runs again.
    bool sweepHeld_ = false;
    bool capturingOrigin_ = false;
    bool closed_ = false;
};

}  // namespace tramilo
