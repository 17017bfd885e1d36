#include "ui/main/tramilo_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QToolTip>
#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "ui/main/about_dlg.h"
#include "ui/common/chart_style.h"
#include "ui/common/color_swatch.h"
#include "ui/common/up_down_control.h"
#include "settings/config_file.h"
#include "ui/settings/param_dlg.h"
#include "ui/link/choice_config.h"
#include "acquisition/sample_ring.h"
#include "platform/serial_port.h"
#include "record/record_writer.h"
#include "record/recording_file.h"
#include "ui/common/file_choice.h"
#include "ui/common/live_label.h"
#include "ui/processing/dialog_data.h"
#include "ui/viewer/record_viewer.h"
#include "ui/main/trigger_preferences.h"
#include "live/sweep_queue_feed.h"
#include "settings/number_text.h"
#include "ui_tramilo_dlg.h"

// The icons are compiled into tramilo_ui, a static library: the program has to
// ask for them by name, or the linker leaves them out.
static void registerTramiloResources() { Q_INIT_RESOURCE(tramilo); }

namespace tramilo {

namespace {

constexpr double kSweepSeconds = LiveAcquisition::kSweepSeconds;
constexpr int kLinkGaugeMax = 200;
constexpr int kBufferGaugeMax = SampleRing::kSlots;
const char* const kConfigFile = "config.ini";

// The grid of an axis is its colour at half strength, so the traces stand out.
QColor gridColor(Color c) { return toQColor((c >> 1) & 0x7F7F7Fu); }

void ensureResources()
{
    static const bool registered = (registerTramiloResources(), true);
    (void)registered;
}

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

CTramiloDlg::CTramiloDlg(QWidget* parent, MessageHook messageHook)
    : QDialog(parent), ui_(std::make_unique<Ui::CTramiloDlg>()), messageHook_(std::move(messageHook))
{
    ensureResources();
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    sorted_.reserve(DisplayHistory::kMaxPoints);

    liveTimer_.setInterval(kTickMs);
    connect(&liveTimer_, &QTimer::timeout, this, &CTramiloDlg::OnTimer);
    healthTimer_.setInterval(kHealthCheckMs);
    connect(&healthTimer_, &QTimer::timeout, this, &CTramiloDlg::checkLinkHealth);
    deviceCatalog_ = systemDeviceCatalog();

    connect(ui_->configureButton, &QPushButton::clicked, this, &CTramiloDlg::onConfigure);
    connect(ui_->connectButton, &QPushButton::clicked, this, &CTramiloDlg::onConnect);
    connect(ui_->startButton, &QPushButton::clicked, this, &CTramiloDlg::onStart);
    connect(ui_->oneButton, &QPushButton::clicked, this, &CTramiloDlg::onOne);
    connect(ui_->razButton, &QPushButton::clicked, this, &CTramiloDlg::onRaz);
    connect(ui_->paramButton, &QPushButton::clicked, this, &CTramiloDlg::onParam);
    connect(ui_->saveCurrentButton, &QPushButton::clicked, this, &CTramiloDlg::onSaveCurrent);
    connect(ui_->openRecordButton, &QPushButton::clicked, this, &CTramiloDlg::onOpenRecord);
    connect(ui_->quitButton, &QPushButton::clicked, this, &CTramiloDlg::onQuit);
    // toggled, not clicked: assistive technology's toggle action changes the
    // state without a click, and must start and stop a recording all the same.
    connect(ui_->recordButton, &QPushButton::toggled, this, &CTramiloDlg::onRecord);
    recordingTimer_.setInterval(kRecordingRefreshMs);
    connect(&recordingTimer_, &QTimer::timeout, this, &CTramiloDlg::refreshRecording);
    ui_->recordingLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(ui_->recordingLabel, &QLabel::linkActivated, this, [this] {
        if (!lastRecording_.isEmpty()) openRecordViewer(lastRecording_);
    });
    connect(ui_->resolutionSpin, &UpDownControl::deltaPos, this, &CTramiloDlg::onResolutionDelta);
    connect(ui_->colorSwatch1, &QPushButton::clicked, this, [this] { onColorSwatch(1); });
    connect(ui_->colorSwatch2, &QPushButton::clicked, this, [this] { onColorSwatch(2); });
    connect(ui_->showCheck1, &QCheckBox::toggled, this, [this](bool on) { onShowChannel(1, on); });
    connect(ui_->showCheck2, &QCheckBox::toggled, this, [this](bool on) { onShowChannel(2, on); });
    // Every change of the text, not only typing: a screen reader's dictation
    // or an on-screen keyboard sets it without a keystroke. ApplyChannelSettings
    // writing the records back into the edits stays silent instead.
    connect(ui_->nameEdit1, &QLineEdit::textChanged, this, [this](const QString& t) { onNameChanged(1, t); });
    connect(ui_->nameEdit2, &QLineEdit::textChanged, this, [this](const QString& t) { onNameChanged(2, t); });
    connect(ui_->unitEdit1, &QLineEdit::textChanged, this, [this](const QString& t) { onUnitChanged(1, t); });
    connect(ui_->unitEdit2, &QLineEdit::textChanged, this, [this](const QString& t) { onUnitChanged(2, t); });

    connect(ui_->triggerModeCombo, &QComboBox::currentIndexChanged, this, &CTramiloDlg::onTriggerMode);
    connect(ui_->triggerSourceCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        trigger_.source = index == 1 ? 2 : 1;
        triggerChanged();
    });
    connect(ui_->triggerEdgeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        trigger_.edge = index == 1 ? TriggerEdge::Falling : TriggerEdge::Rising;
        triggerChanged();
    });
    connect(ui_->triggerPositionCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(std::size(TriggerSettings::kPositions))) return;
        trigger_.positionPercent = TriggerSettings::kPositions[index];
        triggerChanged();
    });
    // Typed, the level takes effect when the edit is left or Enter pressed,
    // not at each keystroke ("7" on the way to "712" would start sweeps at 7).
    // Set without the keyboard, by dictation or an assistive tool, it takes
    // effect at once, since no end of typing will come.
    // A keystroke sends textEdited beside textChanged, a text set from outside
    // only textChanged: which it was is known once both have come.
    connect(ui_->triggerLevelEdit, &QLineEdit::textEdited, this, [this] { levelTyped_ = true; });
    connect(ui_->triggerLevelEdit, &QLineEdit::textChanged, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!levelTyped_) onTriggerLevelEdited();
            },
            Qt::QueuedConnection);
    });
    ui_->triggerLevelEdit->installEventFilter(this);
    connect(ui_->triggerLevelEdit, &QLineEdit::editingFinished, this, [this] {
        levelTyped_ = false;
        onTriggerLevelEdited();
    });
    connect(ui_->chart, &QCustomPlot::mousePress, this, &CTramiloDlg::onChartPress);
    connect(ui_->chart, &QCustomPlot::mouseMove, this, &CTramiloDlg::onChartMove);
    connect(ui_->chart, &QCustomPlot::mouseRelease, this, &CTramiloDlg::onChartRelease);

    OnInitDialog();
}

CTramiloDlg::~CTramiloDlg()
{
    liveTimer_.stop();
    // The file is completed even when the window goes without closing; there
    // is no one left to tell of an error.
    if (recorder_) {
        link.unsubscribe(recordingQueue_);
        recorder_->stop();
    }
    if (triggerQueue_) link.unsubscribe(triggerQueue_);
    healthTimer_.stop();
    stopWaitingForReturn();
}

QCustomPlot* CTramiloDlg::chart() const { return ui_->chart; }

void CTramiloDlg::OnInitDialog()
{
    auto* about = new QAction(QStringLiteral("&About Tramilo..."), this);
    about->setShortcut(QKeySequence(Qt::Key_F1));
    connect(about, &QAction::triggered, this, &CTramiloDlg::onAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    appIcon_ = QIcon(QStringLiteral(":/icons/tramilo.svg"));
    setWindowIcon(appIcon_);

    if (const ConfigLoad loaded = LoadConfig(kConfigFile, settings); loaded != ConfigLoad::kLoaded)
        showMessage(QMessageBox::Warning, QString::fromStdString(describeConfigLoad(loaded, kConfigFile)));

    setUpChart();
    trigger_ = LoadTriggerPreferences();
    savedTrigger_ = trigger_;
    showTriggerSettings();
    ApplyChannelSettings();
    onTriggerMode(ui_->triggerModeCombo->currentIndex());

    ui_->resolutionSpin->setRange(0, 8);
    ui_->resolutionSpin->decrementButton()->setAccessibleName(QStringLiteral("Résolution d'affichage -"));
    ui_->resolutionSpin->incrementButton()->setAccessibleName(QStringLiteral("Résolution d'affichage +"));
    showResolution();
    live_.beginConnection(settings.display.resolution);

    QPalette gaugePalette = ui_->bufferGauge->palette();
    gaugePalette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    ui_->bufferGauge->setPalette(gaugePalette);
    ui_->bufferGauge->setRange(0, kBufferGaugeMax);
    ui_->bufferGauge->setValue(0);
    ui_->linkGauge->setPalette(gaugePalette);
    ui_->linkGauge->setRange(0, kLinkGaugeMax);
    ui_->linkGauge->setValue(0);

    // A double quote would end the name early in config.ini.
    for (QLineEdit* edit : {ui_->nameEdit1, ui_->nameEdit2, ui_->unitEdit1, ui_->unitEdit2})
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"]*")), edit));

    QFont valueFont;
    valueFont.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"),
                           QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    valueFont.setStyleHint(QFont::TypeWriter);
    valueFont.setPointSize(20);
    const QFontMetrics valueMetrics(valueFont);
    const int valueWidth = valueMetrics.horizontalAdvance(QStringLiteral("-00000.000")) + 12;
    for (QLineEdit* value : {ui_->valueEdit1, ui_->valueEdit2}) {
        value->setFont(valueFont);
        value->setFixedWidth(valueWidth);
        value->setText(QString::asprintf("%lf", 0.0));
    }

    // Two lines of status, with tab stops every eight average characters as
    // edit fields have them on Windows, wide enough for the longest address.
    QPlainTextEdit* status = ui_->statusEdit;
    const QFontMetrics statusMetrics(status->font());
    const int tab = statusMetrics.averageCharWidth() * 8;
    status->setTabStopDistance(tab);
    const int lead = statusMetrics.horizontalAdvance(QStringLiteral("Configuré par liaison TCP/IP :"));
    const int longest = (lead / tab + 1) * tab + statusMetrics.horizontalAdvance(QStringLiteral("IP Serveur : 255.255.255.255"));
    const int margins = 2 * static_cast<int>(status->document()->documentMargin()) + 2 * status->frameWidth() + 4;
    status->setMinimumWidth(std::max(status->minimumWidth(), longest + margins));
    status->setFixedHeight(2 * statusMetrics.lineSpacing() + margins);
    // Disabled, as nothing is to be typed there, yet it must read well.
    QPalette statusPalette = status->palette();
    statusPalette.setColor(QPalette::Disabled, QPalette::Text, statusPalette.color(QPalette::Active, QPalette::Text));
    status->setPalette(statusPalette);

    const QSize lampSize(64, 32);
    lampConnected_ = QIcon(QStringLiteral(":/icons/lamp_green.svg")).pixmap(lampSize);
    lampNotConnected_ = QIcon(QStringLiteral(":/icons/lamp_red.svg")).pixmap(lampSize);
    lampSilent_ = QIcon(QStringLiteral(":/icons/lamp_orange.svg")).pixmap(lampSize);
    playIcon_ = QIcon(QStringLiteral(":/icons/play.svg"));
    singleSweepIcon_ = QIcon(QStringLiteral(":/icons/single_sweep.svg"));
    pauseIcon_ = QIcon(QStringLiteral(":/icons/pause.svg"));
    resetIcon_ = QIcon(QStringLiteral(":/icons/reset.svg"));
    gearIcon_ = QIcon(QStringLiteral(":/icons/gear.svg"));
    recordIcon_ = QIcon(QStringLiteral(":/icons/record.svg"));
    plugConnectIcon_ = QIcon(QStringLiteral(":/icons/plug_connect.svg"));
    plugDisconnectIcon_ = QIcon(QStringLiteral(":/icons/plug_disconnect.svg"));
    ui_->razButton->setIcon(resetIcon_);
    ui_->paramButton->setIcon(gearIcon_);
    ui_->saveCurrentButton->setIcon(recordIcon_);
    ui_->oneButton->setIcon(singleSweepIcon_);
    ui_->openRecordButton->setIcon(QIcon(QStringLiteral(":/icons/open_record.svg")));
    ui_->openRecordButton->setShortcut(QKeySequence::Open);

    recordingIcon_ = QIcon(QStringLiteral(":/icons/recording.svg"));
    ui_->recordButton->setIcon(recordingIcon_);
    // Room for the longest text it shows, so that the window keeps its size
    // while the figures grow.
    const QFontMetrics recordingMetrics(ui_->recordingLabel->font());
    ui_->recordingLabel->setFixedSize(
        std::max(recordingMetrics.horizontalAdvance(QStringLiteral("enregistrement-20000000-000000-00.csv")),
                 recordingMetrics.horizontalAdvance(QStringLiteral("00:00:00 · 000 000 000 échantillons"))) + 4,
        4 * recordingMetrics.lineSpacing());
    // What happened to a recording (lost frames, restarts, an unplugged box) may take a line or two more.
    ui_->recordingLabel->setWordWrap(true);

    UpdateLinkStatus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void CTramiloDlg::setUpChart()
{
    QCustomPlot* chart = ui_->chart;
    timeAxis_ = chart->xAxis;
    channelAxes_ = {chart->yAxis, chart->yAxis2};
    chart->xAxis2->setVisible(false);
    chart->yAxis2->setVisible(true);
    chart->yAxis2->grid()->setVisible(true);

    const QColor axisColor = toQColor(settings.display.axisColor);
    timeAxis_->setRange(0.0, kSweepSeconds);
    timeAxis_->setBasePen(QPen(axisColor));
    timeAxis_->setTickPen(QPen(axisColor));
    timeAxis_->setSubTickPen(QPen(axisColor));
    timeAxis_->setTickLabelColor(axisColor);
    timeAxis_->grid()->setPen(QPen(gridColor(settings.display.axisColor), 1, Qt::DotLine));

    series_[0] = chart->addGraph(timeAxis_, channelAxes_[0]);
    series_[1] = chart->addGraph(timeAxis_, channelAxes_[1]);
    for (QCPGraph* graph : series_) {
        graph->setAdaptiveSampling(true);
        graph->setAntialiased(false);
    }
    // The chart is redrawn up to a hundred times a second: thin, plain lines.
    chart->setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeSubGrid | QCP::aeAxes);
    chart->setPlottingHint(QCP::phFastPolylines, true);

    chart->legend->setVisible(true);
    chart->legend->setBrush(QColor(0, 0, 0, 140));
    chart->legend->setBorderPen(QPen(gridColor(settings.display.axisColor)));
    chart->legend->setTextColor(axisColor);
    chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

    levelLine_ = new QCPItemStraightLine(chart);
    levelLine_->setSelectable(false);
    levelLine_->setVisible(false);

    chart->setBackground(backgroundGradient(settings.display.bkgdTopColor, settings.display.bkgdBottomColor));
}

void CTramiloDlg::ApplyChannelSettings()
{
    const std::array<QLineEdit*, 2> names{ui_->nameEdit1, ui_->nameEdit2};
    const std::array<QLineEdit*, 2> units{ui_->unitEdit1, ui_->unitEdit2};
    const std::array<ColorSwatch*, 2> swatches{ui_->colorSwatch1, ui_->colorSwatch2};
    // Setting an edit's own text again would throw its cursor to the end. The
    // records are the source here: the edits must not hand them back.
    const auto show = [](QLineEdit* edit, const QString& text) {
        if (edit->text() == text) return;
        const QSignalBlocker quiet(edit);
        edit->setText(text);
    };
    for (int i = 0; i < 2; ++i) {
        const ChannelSettings& ch = channel(i + 1);
        const QString name = QString::fromStdWString(ch.name);
        const QString unit = QString::fromStdWString(ch.unit);
        show(names[i], name);
        show(units[i], unit);
        const QColor color = toQColor(ch.color);
        swatches[i]->setColor(color);

        QCPAxis* axis = channelAxes_[i];
        axis->setRange(ch.axisMin, ch.axisMax);
        axis->setBasePen(QPen(color));
        axis->setTickPen(QPen(color));
        axis->setSubTickPen(QPen(color));
        axis->grid()->setPen(QPen(gridColor(ch.color), 1, Qt::DotLine));
        axis->setTickLabelColor(color);
        axis->setLabel(unit);
        axis->setLabelColor(color);
        series_[i]->setPen(QPen(color, 1));
        series_[i]->setName(name);
    }
    // A new gain or range moves the level's meaning and its band, and the
    // running sweeps are drawn in the new unit.
    sweeps_->configure(trigger_, settings.channel1, settings.channel2);
    if (triggerOn() && !link.paused) redrawPending_ = true;
    placeLevelLine();
    showTriggerState();
    ui_->chart->replot(QCustomPlot::rpQueuedReplot);
}

void CTramiloDlg::UpdateLinkStatus()
{
    if (link.state == LinkState::NotConfigured) {
        statusText_ = QStringLiteral("Non configuré");
        ui_->connectButton->setEnabled(false);
    } else {
        statusText_ = QStringLiteral("Configuré par liaison ");
        const LinkSettings& s = settings.link;
        if (link.kind == SourceKind::Serial) {
            statusText_ += QStringLiteral("Série :\t");
            statusText_ += QStringLiteral("Port : COM%1\n\t\t\tVitesse : %2 Bauds")
                               .arg(s.comPort)
                               .arg(static_cast<std::uint32_t>(s.baudRate));
        } else {
            statusText_ += QStringLiteral("TCP/IP :\t");
            statusText_ += QStringLiteral("IP Serveur : %1.%2.%3.%4\n")
                               .arg((s.serverIp >> 24) & 0xFF)
                               .arg((s.serverIp >> 16) & 0xFF)
                               .arg((s.serverIp >> 8) & 0xFF)
                               .arg(s.serverIp & 0xFF);
            statusText_ += QStringLiteral("\t\t\tPort : %1\n").arg(s.serverPort);
        }
        ui_->connectButton->setEnabled(true);
    }

    const bool connected = link.state == LinkState::Connected;
    if (!connected) link.paused = true;
    ui_->linkLamp->setPixmap(connected ? lampConnected_ : lampNotConnected_);
    ui_->connectButton->setIcon(connected ? plugDisconnectIcon_ : plugConnectIcon_);
    ui_->startButton->setIcon(link.paused ? playIcon_ : pauseIcon_);
    ui_->startButton->setEnabled(connected);
    ui_->resolutionSpin->setEnabled(connected);
    ui_->razButton->setEnabled(connected && !link.paused);
    ui_->oneButton->setEnabled(connected && link.paused);

    showLinkNotice();
    if (ui_->statusEdit->toPlainText() != statusText_) ui_->statusEdit->setPlainText(statusText_);
    updateRecordingControls();
}

bool CTramiloDlg::CaptureTimeOrigin()
{
    QElapsedTimer waited;
    waited.start();
    capturingOrigin_ = true;
    bool captured = false;
    for (;;) {
        SampleRing* ring = link.activeRing();
        if (!ring) break;  // the link went away while we waited
        if (live_.tryCaptureTimeOrigin(*ring)) {
            captured = true;
            break;
        }
        if (waited.elapsed() >= kFirstSampleWaitMs) break;
        QThread::msleep(1);
        // Keep the window painted while the box wakes up, without letting the
        // user act on a link that is half open.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    capturingOrigin_ = false;
    return captured;
}

void CTramiloDlg::OnTimer()
{
    if (triggerQueue_) {
        const SweepTrigger::Events events = drainTrigger();
        if (events.singleDone) {
            // The sweep is complete: it is drawn whole, then the acquisition pauses on it.
            redrawPending_ = true;
            refreshDisplay();
            ui_->startButton->click();
        }
    }
    SampleRing* ring = link.activeRing();
    if (ring) {
        if (sweepHeld_) {
            while (ring->pop()) {
            }
        } else {
            const LiveTick tick =
                live_.tick(*ring, settings.channel1, settings.channel2, link.kind == SourceKind::Tcp);
            if (tick.points > 0) {
                newest_ = tick;
                valuesPending_ = true;
                // A triggered chart changes with its sweep, not with each point.
                if (!triggerOn()) redrawPending_ = true;
            }
            // The point that ends an acquisition is shown at once: it stays on screen.
            if (tick.sweepEnded || tick.tcpLimitReached) refreshDisplay();
            if (tick.sweepEnded) {
                sweepHeld_ = true;
                ui_->startButton->click();
            }
            if (tick.tcpLimitReached) {
                stopLiveTimer();
                // Through the event queue, as a click on "Connecter" would come.
                // A RAZ under way restarts the 120 s, so it wins.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (link.state == LinkState::Connected && !capturingOrigin_) endNetworkAcquisitionAtLimit();
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    if (!sinceRedraw_.isValid() || sinceRedraw_.elapsed() >= kRedrawMs) refreshDisplay();
}

void CTramiloDlg::refreshDisplay()
{
    sinceRedraw_.start();
    if (redrawPending_ || valuesPending_) {
        valuesPending_ = false;
        showValues(newest_.lastY1, newest_.lastY2);
    }
    if (redrawPending_) {
        redrawPending_ = false;
        if (triggerOn()) {
            feedTriggeredSeries();
        } else {
            feedSeries();
            timeAxis_->setRange(newest_.lastT - kSweepSeconds, newest_.lastT);
        }
        ui_->chart->replot(QCustomPlot::rpQueuedReplot);
    }
    showTriggerState();
    SampleRing* ring = link.activeRing();
    ui_->linkGauge->setValue(std::clamp(link.queuedBytes(), 0, kLinkGaugeMax));
    ui_->bufferGauge->setValue(ring ? std::clamp(ring->fillLevel(), 0, kBufferGaugeMax) : 0);
}

void CTramiloDlg::feedSeries()
{
    const DisplayHistory& h = live_.history();
    const int count = h.pointCount();
    const int capacity = h.capacity();
    sorted_.clear();
    bool inOrder = true;
    for (int k = 0, slot = h.oldest(); k < count; ++k) {
        const Point p{h.time(slot), h.value1(slot), h.value2(slot)};
        if (!sorted_.empty() && p.t < sorted_.back().t) inOrder = false;
        sorted_.push_back(p);
        if (++slot == capacity) slot = 0;
    }
    // After "RAZ" the older points keep their larger times until overwritten.
    if (!inOrder)
        std::stable_sort(sorted_.begin(), sorted_.end(), [](const Point& a, const Point& b) { return a.t < b.t; });

    const auto data1 = series_[0]->data();
    const auto data2 = series_[1]->data();
    data1->clear();
    data2->clear();
    for (const Point& p : sorted_) {
        data1->add(QCPGraphData(p.t, p.y1));
        data2->add(QCPGraphData(p.t, p.y2));
    }
}

void CTramiloDlg::showValues(double y1, double y2)
{
    ui_->valueEdit1->setText(QString::asprintf("%.3f", y1));
    ui_->valueEdit2->setText(QString::asprintf("%.3f", y2));
}

void CTramiloDlg::showMessage(QMessageBox::Icon icon, const QString& text)
{
    if (messageHook_) {
        messageHook_(icon, text);
        return;
    }
    QMessageBox box(icon, QStringLiteral("Tramilo"), text, QMessageBox::Ok, this);
    box.exec();
}

void CTramiloDlg::stopLiveTimer() { liveTimer_.stop(); }

void CTramiloDlg::connectionFailed()
{
    stopRecording();
    stopLiveTimer();
    link.disconnect();
    showMessage(QMessageBox::Warning, QStringLiteral("Connexion impossible ! Vérifier votre connexion."));
    link.state = LinkState::NotConfigured;
    UpdateLinkStatus();
}

void CTramiloDlg::closeLink()
{
    // Before the reader goes: the recording ends with the last frame it gave,
    // unless it waits for an unplugged box, its queue already detached.
    if (!recordingAwaitsBox_) stopRecording();
    stopLiveTimer();
    live_.cancelSingleSweep();
    link.disconnect();
    // The sweep on show stays; what the reader left in the queue belongs to
    // this connection and must not start the next one's sweeps.
    sweeps_->disarm();
    if (triggerQueue_)
        while (triggerQueue_->popInto(triggerBatch_) > 0) {
        }
    // The last points taken stay on the chart; the gauges fall to empty.
    refreshDisplay();
}

void CTramiloDlg::endNetworkAcquisitionAtLimit()
{
    forgetLostLink();
    healthTimer_.stop();
    stopRecording(QStringLiteral("arrêté par la limite de 120 s du réseau"));
    closeLink();
    link.state = LinkState::Configured;
    linkNotice_ = LinkNotice::NetworkTimeLimit;
    UpdateLinkStatus();
}

void CTramiloDlg::onConfigure()
{
    forgetLostLink();
    if (link.state == LinkState::Connected) onConnect();
    // The dialogs write settings.link, link.state and link.kind themselves.
    runSourceDialogs(this, settings.link, link);
    UpdateLinkStatus();
}

void CTramiloDlg::onConnect()
{
    forgetLostLink();
    switch (link.state) {
    case LinkState::Connected:
        closeLink();
        link.state = LinkState::Configured;
        UpdateLinkStatus();
        break;

    case LinkState::Configured: {
        if (!link.connect(settings.display.resolution)) {
            const SerialOpenError& error = link.serialOpenError();
            if (link.kind == SourceKind::Serial && error.step != SerialOpenStep::None) {
                QString text = QString::fromUtf8(serialOpenMessage(error.step));
                if (error.errorNumber != 0) text += QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(error.errorNumber));
                showMessage(QMessageBox::Warning, text);
            }
            connectionFailed();
            return;
        }
        live_.beginConnection(settings.display.resolution);
        live_.cancelSingleSweep();
        sweepHeld_ = false;
        redrawPending_ = false;
        if (!CaptureTimeOrigin()) {
            connectionFailed();
            return;
        }
        liveTimer_.start();
        link.state = LinkState::Connected;
        ui_->showCheck1->setChecked(true);
        ui_->showCheck2->setChecked(true);
        link.setRunning(true);
        link.paused = false;
        startTriggerForConnection();
        UpdateLinkStatus();
        startLinkWatch();
        break;
    }

    case LinkState::NotConfigured:
        UpdateLinkStatus();
        break;
    }
}

void CTramiloDlg::onStart()
{
    if (link.state != LinkState::Connected) return;
    if (link.paused) {
        link.setRunning(true);
        link.paused = false;
        sweepHeld_ = false;
        if (triggerOn()) armTrigger(false);
    } else {
        link.setRunning(false);
        live_.cancelSingleSweep();
        sweeps_->disarm();
        link.paused = true;
    }
    UpdateLinkStatus();
}

void CTramiloDlg::onOne()
{
    if (link.state != LinkState::Connected || !link.paused) return;
    if (triggerOn()) {
        // One sweep around the next event, then a pause: the trigger, not the
        // live loop, says when it is complete.
        onStart();
        armTrigger(true);
    } else {
        live_.armSingleSweep();
        onStart();
    }
    onRaz();
}

void CTramiloDlg::onRaz()
{
    if (link.state != LinkState::Connected) return;
    stopLiveTimer();
    if (!CaptureTimeOrigin()) {
        connectionFailed();
        return;
    }
    liveTimer_.start();
}

void CTramiloDlg::showResolution()
{
    // A resolution the list does not offer shows no text and the first position, and stays in force.
    int position = 0;
    QString text;
    for (int i = 0; i < 8; ++i) {
        if (resolutionTable[i] * 2 == settings.display.resolution) {
            position = i;
            text = QString::number(resolutionTable[i]);
            break;
        }
    }
    ui_->resolutionSpin->setPosition(position);
    ui_->resolutionEdit->setText(text);
}

void CTramiloDlg::onParam()
{
    const int running = settings.display.resolution;
    CParamDlg dialog(settings, this);
    // A colour reaches the records at once; show it at once too.
    connect(&dialog, &CParamDlg::colorChanged, this, [this] { ApplyChannelSettings(); });
    dialog.exec();
    // However the dialog was left, the records may have changed (OK, a colour, a loaded file).
    ApplyChannelSettings();
    // A loaded file brings its own resolution. The field tells what the chart
    // steps by, so an acquisition under way takes it now, as from the spin;
    // otherwise the next connection does.
    showResolution();
    if (settings.display.resolution != running && link.state == LinkState::Connected)
        applyLiveResolution(settings.display.resolution);
}

void CTramiloDlg::onSaveCurrent()
{
    // The reader throws its input away while the ring is copied and looked at.
    if (link.state == LinkState::Connected && !link.paused) onStart();

    ProcessingSource source;
    source.channel1 = settings.channel1;
    source.channel2 = settings.channel2;
    source.display = settings.display;
    source.connected = link.state == LinkState::Connected;
    source.originUs = std::llround(timeOrigin() * 1e6);
    source.copyRing = [this](SampleRing::Snapshot& dest) { return link.copyActiveRing(dest); };
    source.unwrap = [this](std::uint32_t timeUs) { return boxClock().microsecondsNear(timeUs); };
    // A triggered chart is opened on the sweep it shows, t = 0 at its event,
    // once that sweep is whole; the ring holds whatever came after it.
    if (triggerOn() && sweeps_->shownComplete()) source.record = sweeps_->shownRecord(settings.channel1, settings.channel2);
    {
        auto window = std::make_unique<CDialogData>(std::move(source), this);
        window->exec();
    }

    // Running again afterwards, even when it was paused before.
    if (link.state == LinkState::Connected) onStart();
}

void CTramiloDlg::onOpenRecord()
{
    const QString path = chooseFile(this, false, QString(), QString(),
                                    {QStringLiteral("Enregistrements (*.csv *.txt)"),
                                     QStringLiteral("Tous les fichiers (*)")});
    if (!path.isEmpty()) openRecordViewer(path);
}

void CTramiloDlg::openRecordViewer(const QString& path) { openRecordFile(QFile::encodeName(path)); }

void CTramiloDlg::openRecordFile(const QByteArray& fileName)
{
    // The viewer's boxes stand over the viewer; a hook of this window's catches them too.
    CRecordViewer::MessageHook hook;
    if (messageHook_) hook = [this](const QString& text) { messageHook_(QMessageBox::Warning, text); };
    // A child of this window, so that it takes input while this one runs
    // modally, and goes when the program does.
    auto* viewer =
        new CRecordViewer(fileName, settings.channel1, settings.channel2, settings.display, std::move(hook), this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}

void CTramiloDlg::onResolutionDelta(int position, int delta)
{
    const int i = delta > 0 ? std::min(position + 1, 7) : std::max(position - 1, 0);
    ui_->resolutionEdit->setText(QString::number(resolutionTable[i]));
    const int resolution = 2 * resolutionTable[i];
    // The same resolution again changes nothing, and resizing would drop points.
    if (resolution == settings.display.resolution) return;
    settings.display.resolution = resolution;
    applyLiveResolution(resolution);
}

void CTramiloDlg::applyLiveResolution(int resolution)
{
    const bool ticking = liveTimer_.isActive();
    stopLiveTimer();
    live_.changeResolution(resolution);
    if (SampleRing* ring = link.activeRing()) ring->setStride(resolution);
    if (triggerOn())
        feedTriggeredSeries();
    else
        feedSeries();
    ui_->chart->replot(QCustomPlot::rpQueuedReplot);
    if (ticking) liveTimer_.start();
}

void CTramiloDlg::onShowChannel(int n, bool shown)
{
    series_[n - 1]->setVisible(shown);
    ui_->chart->replot(QCustomPlot::rpQueuedReplot);
}

void CTramiloDlg::onNameChanged(int n, const QString& text)
{
    // Without its quotes, the text comes back here at once.
    if (dropQuotes(n == 1 ? *ui_->nameEdit1 : *ui_->nameEdit2)) return;
    channel(n).name = text.toStdWString();
    ApplyChannelSettings();
}

void CTramiloDlg::onUnitChanged(int n, const QString& text)
{
    if (dropQuotes(n == 1 ? *ui_->unitEdit1 : *ui_->unitEdit2)) return;
    channel(n).unit = text.toStdWString();
    ApplyChannelSettings();
}

void CTramiloDlg::onColorSwatch(int n)
{
    QColorDialog dialog(QColor(0, 0, 0), this);
    dialog.setObjectName(QStringLiteral("colorDialog"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) return;
    const QColor chosen = dialog.selectedColor();
    channel(n).color = rgb(chosen.red(), chosen.green(), chosen.blue());
    ApplyChannelSettings();
}

void CTramiloDlg::onRecord(bool on)
{
    if (on && !recorder_) {
        startRecording();
    } else if (!on) {
        stopRecording();
    }
    updateRecordingControls();
}

bool CTramiloDlg::startRecording()
{
    if (link.state != LinkState::Connected) return false;
    recordingNote_.clear();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // In the working folder, beside config.ini and the exports.
    record::CreatedFile file = record::createRecordingFile({}, local);
    const QString path = QFileInfo(QString::fromStdString(file.path.string())).absoluteFilePath();
    if (!file.ok()) {
        showMessage(QMessageBox::Warning, QStringLiteral("Le fichier %1 ne peut pas être créé : %2")
                                              .arg(path, QString::fromLocal8Bit(std::strerror(file.errorNumber))));
        return false;
    }
    // Converted with the channels as they are now, whatever is changed later:
    // a file's columns keep one meaning from its first line to its last.
    recordingQueue_ = link.subscribe(kRecordingQueueFrames);
    recorder_ = record::Recorder::start(recordingQueue_,
                                        record::RecordFormatter::converted(settings.channel1, settings.channel2),
                                        {file.fd, true, path.toStdString()});
    if (!recorder_) {
        if (recordingQueue_) link.unsubscribe(recordingQueue_);
        recordingQueue_.reset();
        QFile::remove(path);
        showMessage(QMessageBox::Warning, QStringLiteral("L'enregistrement dans %1 ne peut pas commencer.").arg(path));
        return false;
    }
    ui_->recordingLabel->setToolTip(path);
    refreshRecording();
    recordingTimer_.start();
    return true;
}

void CTramiloDlg::stopRecording(const QString& why)
{
    if (!recorder_) return;
    recordingTimer_.stop();
    recordingAwaitsBox_ = false;
    // Detached first: what the recorder then drains is every frame up to now.
    link.unsubscribe(recordingQueue_);
    const record::Recorder::Progress end = recorder_->stop();
    const QString path = QString::fromStdString(recorder_->name());
    recorder_.reset();
    recordingQueue_.reset();

    const bool failed = end.state == record::Recorder::State::Failed;
    const QString reason = failed ? QString::fromLocal8Bit(std::strerror(end.errorNumber)) : QString();
    if (failed && end.frames == 0) {
        // Not one sample reached the disk (it was full from the start): a
        // file without data would only be one more to sort out by hand.
        QFile::remove(path);
        lastRecording_.clear();
        setLiveLabelText(*ui_->recordingLabel, QString());
        ui_->recordingLabel->setToolTip(QString());
        ui_->recordButton->setChecked(false);
        updateRecordingControls();
        showMessage(QMessageBox::Warning,
                    QStringLiteral("L'enregistrement dans %1 n'a pas pu commencer : %2. Le fichier vide a été supprimé.")
                        .arg(path, reason));
        return;
    }
    // The name is a link: the record just made is one click from the viewer.
    lastRecording_ = path;
    QString text = QStringLiteral("<a href=\"open\">%1</a>").arg(QFileInfo(path).fileName().toHtmlEscaped());
    const QString events = recordingEvents(end);
    if (!events.isEmpty()) text += QStringLiteral("<br>") + events;
    const QString note = why.isEmpty() ? recordingNote_ : why;
    if (!note.isEmpty()) text += QStringLiteral("<br>") + note.toHtmlEscaped();
    recordingNote_.clear();
    setLiveLabelText(*ui_->recordingLabel, text);
    ui_->recordingLabel->setToolTip(path);
    ui_->recordButton->setChecked(false);
    updateRecordingControls();
    if (failed)
        showMessage(QMessageBox::Warning, QStringLiteral("L'enregistrement dans %1 s'est arrêté : %2").arg(path, reason));
}

void CTramiloDlg::refreshRecording()
{
    if (!recorder_) return;
    const record::Recorder::Progress p = recorder_->progress();
    // A write failed: the file is as complete as it can be. Not while the
    // window waits for a time origin: the message waits for that to end.
    if (p.state == record::Recorder::State::Failed && !capturingOrigin_) {
        stopRecording();
        return;
    }
    QString text = durationText(p.elapsed) + QStringLiteral(" · ") +
                   QLocale(QLocale::French).toString(static_cast<qulonglong>(p.frames)) +
                   QStringLiteral(" échantillons<br>") + sizeText(p.bytes);
    const QString events = recordingEvents(p);
    if (!events.isEmpty()) text += QStringLiteral(" · ") + events;
    if (!recordingNote_.isEmpty()) text += QStringLiteral("<br>") + recordingNote_.toHtmlEscaped();
    setLiveLabelText(*ui_->recordingLabel, text);
}

void CTramiloDlg::updateRecordingControls()
{
    // A recording under way ends with the connection, so the button is only
    // ever needed while connected.
    ui_->recordButton->setEnabled(link.state == LinkState::Connected);
    // Shown as it is, not a command: no toggled signal back into onRecord.
    const QSignalBlocker quiet(ui_->recordButton);
    ui_->recordButton->setChecked(recorder_ != nullptr);
}

void CTramiloDlg::onAbout()
{
    CAboutDlg about(this);
    about.exec();
}

bool CTramiloDlg::mayQuit()
{
    if (closed_ || quitConfirmed_ || !recorder_) return true;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Tramilo"),
                    QStringLiteral("Un enregistrement est en cours. Quitter ?"), QMessageBox::NoButton, this);
    ask.setObjectName(QStringLiteral("quitWhileRecording"));
    QPushButton* quit = ask.addButton(QStringLiteral("Quitter"), QMessageBox::AcceptRole);
    QPushButton* stay = ask.addButton(QStringLiteral("Continuer l'enregistrement"), QMessageBox::RejectRole);
    // A second Enter must not end what the first one nearly ended.
    ask.setDefaultButton(stay);
    ask.setEscapeButton(stay);
    ask.exec();
    // Asked once: the close that follows a "Quitter" does not ask again.
    quitConfirmed_ = ask.clickedButton() == quit;
    return quitConfirmed_;
}

void CTramiloDlg::onQuit()
{
    if (!mayQuit()) return;
    if (!closed_) {
        closed_ = true;
        forgetLostLink();
        healthTimer_.stop();
        closeLink();
        SaveConfig(kConfigFile, settings);
    }
    accept();
}

void CTramiloDlg::closeEvent(QCloseEvent* event)
{
    // The close box leaves the way "Quitter" does, settings written.
    if (!closed_) {
        if (!mayQuit()) {
            event->ignore();
            return;
        }
        onQuit();
    }
    event->accept();
}

void CTramiloDlg::reject()
{
    // Escape: leave without writing config.ini.
    if (!mayQuit()) return;
    if (!closed_) {
        closed_ = true;
        forgetLostLink();
        healthTimer_.stop();
        closeLink();
    }
    QDialog::reject();
}

// --- The link's health, and a box that is pulled out and plugged back ---

void CTramiloDlg::startLinkWatch()
{
    // Known by its serial number, the box is found again under whatever name
    // it gets when it is plugged back.
    if (link.kind == SourceKind::Serial) connectedDevice_ = identifySerialDevice(settings.link.comPort, *deviceCatalog_);
    linkWatch_.begin(link.paused, std::chrono::steady_clock::now());
    healthTimer_.start();
}

void CTramiloDlg::checkLinkHealth()
{
    // The ticks go on while the window waits for a first sample; that wait
    // has its own bound and its own way of failing.
    if (capturingOrigin_) return;
    if (waitingForReturn_) {
        lookForReturnedBox();
        return;
    }
    if (link.state != LinkState::Connected) {
        healthTimer_.stop();
        return;
    }

    LinkNotice notice = linkNotice_;
    if (notice == LinkNotice::Replugged && noticeShown_.elapsed() >= kRepluggedNoticeMs) notice = LinkNotice::None;
    const LinkHealth health = linkWatch_.update(link.stats(), link.paused, std::chrono::steady_clock::now());
    switch (health.state) {
    case LinkHealth::State::Lost:
        closeLostLink();
        return;
    case LinkHealth::State::Silent:
        notice = LinkNotice::Silent;
        break;
    case LinkHealth::State::Flowing:
        // Frames are back: the usual status says so by itself.
        if (notice == LinkNotice::Silent) notice = LinkNotice::None;
        break;
    }
    if (notice == linkNotice_ && (notice != LinkNotice::Silent || health.silentSeconds == silentSeconds_)) return;
    linkNotice_ = notice;
    silentSeconds_ = health.silentSeconds;
    UpdateLinkStatus();
}

void CTramiloDlg::closeLostLink()
{
    const bool serial = link.kind == SourceKind::Serial;
    resumePaused_ = link.paused;
    if (recorder_ && serial) {
        // Every frame up to the unplug is written; the rest waits for the box.
        link.unsubscribe(recordingQueue_);
        recordingAwaitsBox_ = true;
        recordingLeftAt_ = std::chrono::steady_clock::now();
        recordingNote_ = QStringLiteral("en attente du boîtier débranché");
        refreshRecording();
    } else if (recorder_) {
        stopRecording(QStringLiteral("arrêté : connexion fermée par le serveur"));
    }
    // As "Connecter" would: the reader's thread ends and the port or socket
    // closes, rather than a window that says "connected" while nothing comes.
    closeLink();
    link.state = LinkState::Configured;
    linkNotice_ = serial ? LinkNotice::Unplugged : LinkNotice::ClosedByServer;
    UpdateLinkStatus();
    if (!serial) return;
    // A loose cable or a board knocked out of its socket comes back soon.
    waitingForReturn_ = true;
    returnWait_.start();
    QCoreApplication::instance()->installEventFilter(this);
}

void CTramiloDlg::lookForReturnedBox()
{
    if (returnWait_.elapsed() >= kReplugWaitMs) {
        // Too long gone to be a slip of the cable: the user decides, and the
        // status goes on saying what is true.
        stopWaitingForReturn();
        return;
    }
    const auto port = findSerialDevice(connectedDevice_, *deviceCatalog_);
    if (!port) return;
    switch (reconnectReturnedBox(*port)) {
    case Reconnection::Done:
        stopWaitingForReturn();
        linkNotice_ = LinkNotice::Replugged;
        noticeShown_.start();
        UpdateLinkStatus();
        break;
    case Reconnection::NotYet:
        break;
    case Reconnection::GaveUp:
        // Back, but silent: not the box as it was. The user takes it from here.
        stopWaitingForReturn();
        linkNotice_ = LinkNotice::None;
        UpdateLinkStatus();
        break;
    }
}

CTramiloDlg::Reconnection CTramiloDlg::reconnectReturnedBox(int portNumber)
{
    // A board known by its serial number may come back behind another number:
    // the link follows it there.
    const int configured = settings.link.comPort;
    settings.link.comPort = portNumber;
    if (!link.connect(settings.display.resolution)) {
        // The node can be there a moment before it opens (its permissions are
        // still being set): the next look tries again.
        settings.link.comPort = configured;
        return Reconnection::NotYet;
    }
    if (recordingAwaitsBox_) resumeRecording();
    // The box restarted with its port: a fresh connection, its clock from the start.
    live_.beginConnection(settings.display.resolution);
    live_.cancelSingleSweep();
    sweepHeld_ = false;
    redrawPending_ = false;
    if (!CaptureTimeOrigin()) {
        link.disconnect();
        return Reconnection::GaveUp;
    }
    liveTimer_.start();
    link.state = LinkState::Connected;
    // Running or paused, as the user left it; the channels shown stay as they were.
    link.setRunning(!resumePaused_);
    link.paused = resumePaused_;
    startTriggerForConnection();
    startLinkWatch();
    return Reconnection::Done;
}

void CTramiloDlg::stopWaitingForReturn()
{
    if (recordingAwaitsBox_) {
        // The box is given up on: the recording ends with what it has.
        recordingAwaitsBox_ = false;
        stopRecording(QStringLiteral("arrêté : le boîtier débranché n'est pas revenu"));
    }
    if (!waitingForReturn_) return;
    waitingForReturn_ = false;
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void CTramiloDlg::resumeRecording()
{
    recordingAwaitsBox_ = false;
    const auto away = std::chrono::steady_clock::now() - recordingLeftAt_;
    // Noted before the queue takes the box's frames again, so that the gap
    // falls exactly before the first of them.
    recorder_->noteGap(std::chrono::duration_cast<std::chrono::microseconds>(away));
    if (!link.resubscribe(recordingQueue_)) {
        stopRecording(QStringLiteral("arrêté : la liaison ne peut plus être suivie"));
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(away).count();
    recordingNote_ = QStringLiteral("repris après un débranchement de %1 s").arg(seconds);
    refreshRecording();
}

void CTramiloDlg::forgetLostLink()
{
    stopWaitingForReturn();
    linkNotice_ = LinkNotice::None;
}

bool CTramiloDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui_->triggerLevelEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter confirms the level. Let through, it would reach the
            // window's default button, "Quitter", and end the program.
            levelTyped_ = false;
            onTriggerLevelEdited();
            return true;
        }
    }
    if (waitingForReturn_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            // The user has taken things in hand: a box that comes back now
            // must not reconnect behind their back.
            stopWaitingForReturn();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CTramiloDlg::showLinkNotice()
{
    const bool connected = link.state == LinkState::Connected;
    // A notice about a connection holds while it is open and acquiring; one
    // about a lost link, until another opens.
    switch (linkNotice_) {
    case LinkNotice::Silent:
        if (!connected || link.paused) linkNotice_ = LinkNotice::None;
        break;
    case LinkNotice::Replugged:
        if (!connected) linkNotice_ = LinkNotice::None;
        break;
    case LinkNotice::Unplugged:
    case LinkNotice::ClosedByServer:
    case LinkNotice::NetworkTimeLimit:
        if (connected) linkNotice_ = LinkNotice::None;
        break;
    case LinkNotice::None:
        break;
    }

    switch (linkNotice_) {
    case LinkNotice::None:
        break;
    case LinkNotice::Silent:
        statusText_ = QStringLiteral("Aucune donnée depuis %1 s").arg(silentSeconds_);
        ui_->linkLamp->setPixmap(lampSilent_);
        break;
    case LinkNotice::Unplugged:
        statusText_ = QStringLiteral("Boîtier débranché");
        break;
    case LinkNotice::Replugged:
        statusText_ = QStringLiteral("Boîtier rebranché");
        break;
    case LinkNotice::ClosedByServer:
        statusText_ = QStringLiteral("Connexion fermée par le serveur");
        break;
    case LinkNotice::NetworkTimeLimit:
        statusText_ = QStringLiteral("Acquisition réseau arrêtée après 120 s");
        break;
    }
}

}  // namespace tramilo

namespace tramilo {

void CTramiloDlg::showTriggerSettings()
{
    const QSignalBlocker quietMode(ui_->triggerModeCombo);
    const QSignalBlocker quietSource(ui_->triggerSourceCombo);
    const QSignalBlocker quietEdge(ui_->triggerEdgeCombo);
    const QSignalBlocker quietPosition(ui_->triggerPositionCombo);
    const QSignalBlocker quietLevel(ui_->triggerLevelEdit);
    ui_->triggerModeCombo->setCurrentIndex(static_cast<int>(trigger_.mode));
    ui_->triggerSourceCombo->setCurrentIndex(trigger_.source == 2 ? 1 : 0);
    ui_->triggerEdgeCombo->setCurrentIndex(trigger_.edge == TriggerEdge::Falling ? 1 : 0);
    const auto* position = std::find(std::begin(TriggerSettings::kPositions), std::end(TriggerSettings::kPositions),
                                     trigger_.positionPercent);
    ui_->triggerPositionCombo->setCurrentIndex(static_cast<int>(position - std::begin(TriggerSettings::kPositions)));
    ui_->triggerLevelEdit->setText(QString::fromStdString(FormatNumber(trigger_.level)));
}

void CTramiloDlg::triggerChanged()
{
    // A level being dragged is kept once it is let go, not at every pixel.
    if (trigger_ != savedTrigger_ && !draggingLevel_) {
        SaveTriggerPreferences(trigger_);
        savedTrigger_ = trigger_;
    }
    sweeps_->configure(trigger_, settings.channel1, settings.channel2);
    placeLevelLine();
    showTriggerState();
    if (triggerOn() && !sweeps_->shownCount()) {
        // Nothing on show yet: the empty sweep moves with the chosen position.
        redrawPending_ = true;
        refreshDisplay();
    }
    ui_->chart->replot(QCustomPlot::rpQueuedReplot);
}

void CTramiloDlg::onTriggerMode(int index)
{
    const bool wasOn = triggerOn() && triggerQueue_;
    trigger_.mode = static_cast<TriggerMode>(std::clamp(index, 0, 2));
    if (triggerOn() && !triggerQueue_) {
        triggerQueue_ = link.subscribe(kTriggerQueueFrames);
        if (!triggerQueue_) {
            showMessage(QMessageBox::Warning,
                        QStringLiteral("Le déclenchement ne peut pas suivre la liaison : trop de lecteurs y sont déjà abonnés."));
            trigger_.mode = TriggerMode::None;
            const QSignalBlocker quiet(ui_->triggerModeCombo);
            ui_->triggerModeCombo->setCurrentIndex(0);
        } else {
            triggerLost_ = triggerQueue_->lost();
        }
    } else if (!triggerOn() && triggerQueue_) {
        link.unsubscribe(triggerQueue_);
        triggerQueue_.reset();
        sweeps_->disarm();
    }
    if (triggerOn() && !wasOn) {
        // The live loop's own single sweep gives way to the trigger's.
        live_.cancelSingleSweep();
        sweeps_->restart();
        if (link.state == LinkState::Connected && !link.paused) armTrigger(false);
    }
    triggerChanged();
    if (triggerOn() != wasOn) {
        // Back to the last 4 s, or over to the sweeps, at once.
        redrawPending_ = true;
        refreshDisplay();
    }
}

void CTramiloDlg::onTriggerLevelEdited()
{
    QLineEdit* edit = ui_->triggerLevelEdit;
    const LevelText parsed = ParseTriggerLevel(edit->text().toStdString());
    if (parsed.level) {
        showLevelRefusal(QString());
        if (*parsed.level != trigger_.level) setTriggerLevel(*parsed.level);
        return;
    }
    // The level in force stays; the text stays too, for the user to mend.
    const QString why = QString::fromStdString(parsed.refusal);
    showLevelRefusal(why);
    QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), why, edit);
}

void CTramiloDlg::showLevelRefusal(const QString& why)
{
    QLineEdit* edit = ui_->triggerLevelEdit;
    edit->setStyleSheet(why.isEmpty() ? QString() : QStringLiteral("QLineEdit { background: #ffd8d8; }"));
    edit->setToolTip(why);
    edit->setAccessibleDescription(why);
}

void CTramiloDlg::setTriggerLevel(double level)
{
    trigger_.level = level;
    triggerChanged();
}

void CTramiloDlg::startTriggerForConnection()
{
    if (!triggerQueue_) return;
    sweeps_->restart();
    if (!link.paused) armTrigger(false);
}

void CTramiloDlg::armTrigger(bool single)
{
    sweeps_->arm(single);
    showTriggerState();
}

SweepTrigger::Events CTramiloDlg::drainTrigger()
{
    const int before = sweeps_->shownCount();
    const bool wasArmed = sweeps_->armed();
    const SweepTrigger::Events all = FeedSweepsFromQueue(*triggerQueue_, *sweeps_, triggerBatch_, triggerLost_);
    if (all.sweepStarted || sweeps_->shownCount() != before || sweeps_->armed() != wasArmed) redrawPending_ = true;
    return all;
}

void CTramiloDlg::feedTriggeredSeries()
{
    const auto data1 = series_[0]->data();
    const auto data2 = series_[1]->data();
    data1->clear();
    data2->clear();
    const ChannelSettings& c1 = settings.channel1;
    const ChannelSettings& c2 = settings.channel2;
    // Points come in time order: the containers take them without sorting.
    sweeps_->forEachShownPoint(settings.display.resolution, [&](double t, std::uint16_t raw1, std::uint16_t raw2) {
        data1->add(QCPGraphData(t, c1.convert(raw1)));
        data2->add(QCPGraphData(t, c2.convert(raw2)));
    });
    const double start = sweeps_->shownCount() ? -0.0005 * sweeps_->shownPreFrames()
                                               : SweepTrigger::sweepStart(trigger_.positionPercent);
    timeAxis_->setRange(start, start + kSweepSeconds);
}

bool CTramiloDlg::levelOutOfRange() const { return shownLevel() != trigger_.level; }

double CTramiloDlg::shownLevel() const
{
    // A level beyond the channel's range stands at the edge it lies beyond,
    // where the user sees it and can drag it back.
    const ChannelSettings& source = trigger_.source == 2 ? settings.channel2 : settings.channel1;
    return std::clamp(trigger_.level, std::min(source.axisMin, source.axisMax), std::max(source.axisMin, source.axisMax));
}

void CTramiloDlg::showTriggerState()
{
    const SweepTrigger::State state = triggerOn() ? sweeps_->state() : SweepTrigger::State::Idle;
    const bool outOfRange = triggerOn() && levelOutOfRange();
    if (state == shownTriggerState_ && outOfRange == shownLevelOutOfRange_) return;
    shownTriggerState_ = state;
    shownLevelOutOfRange_ = outOfRange;
    QString text;
    QString color;
    switch (state) {
    case SweepTrigger::State::Idle:
        break;
    case SweepTrigger::State::Waiting:
        text = QStringLiteral("Attente");
        color = QStringLiteral("#b36b00");
        break;
    case SweepTrigger::State::Triggered:
        text = QStringLiteral("Déclenché");
        color = QStringLiteral("#007a00");
        break;
    case SweepTrigger::State::Auto:
        text = QStringLiteral("Auto");
        color = QStringLiteral("#0050b0");
        break;
    }
    // Whatever the sweeps do, the user must know why no event can come.
    if (outOfRange) {
        text = QStringLiteral("Niveau hors de l'échelle");
        color = QStringLiteral("#d00000");
    }
    setLiveLabelText(*ui_->triggerStateLabel, text);
    ui_->triggerStateLabel->setStyleSheet(color.isEmpty() ? QString()
                                                          : QStringLiteral("QLabel { color: %1; font-weight: bold; }").arg(color));
}

void CTramiloDlg::placeLevelLine()
{
    if (!levelLine_) return;
    const int k = trigger_.source == 2 ? 1 : 0;
    QCPAxis* axis = levelAxis();
    for (QCPItemPosition* end : {levelLine_->point1, levelLine_->point2}) {
        end->setAxes(timeAxis_, axis);
        end->setTypeX(QCPItemPosition::ptAxisRectRatio);
        end->setTypeY(QCPItemPosition::ptPlotCoords);
    }
    levelLine_->point1->setCoords(0.0, shownLevel());
    levelLine_->point2->setCoords(1.0, shownLevel());
    levelLine_->setPen(QPen(toQColor(channel(k + 1).color), 1, Qt::DashLine));
    levelLine_->setVisible(triggerOn());
}

bool CTramiloDlg::nearLevelLine(const QPoint& pos) const
{
    if (!triggerOn() || !levelLine_ || !ui_->chart->axisRect()->rect().contains(pos)) return false;
    const double y = levelAxis()->coordToPixel(shownLevel());
    return std::abs(y - pos.y()) <= 5.0;
}

void CTramiloDlg::onChartPress(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && nearLevelLine(event->pos())) draggingLevel_ = true;
}

void CTramiloDlg::onChartMove(QMouseEvent* event)
{
    if (!draggingLevel_) {
        // The line says it can be taken before it is.
        if (nearLevelLine(event->pos()))
            ui_->chart->setCursor(Qt::SizeVerCursor);
        else
            ui_->chart->unsetCursor();
        return;
    }
    QCPAxis* axis = levelAxis();
    const double raw = axis->pixelToCoord(event->pos().y());
    // A level as a person would type it: a round step of about half a percent of the range.
    const double span = std::abs(axis->range().size());
    const double step = span > 0.0 ? std::pow(10.0, std::floor(std::log10(span / 200.0))) : 1.0;
    const double level = std::round(raw / step) * step;
    if (!std::isfinite(level)) return;
    {
        const QSignalBlocker quiet(ui_->triggerLevelEdit);
        ui_->triggerLevelEdit->setText(QString::fromStdString(FormatNumber(level)));
    }
    showLevelRefusal(QString());
    if (level != trigger_.level) setTriggerLevel(level);
}

void CTramiloDlg::onChartRelease(QMouseEvent*)
{
    if (!draggingLevel_) return;
    draggingLevel_ = false;
    triggerChanged();
}

}  // namespace tramilo
