/*
 * Joins the live session to the window's panels and chart. User actions arrive as signals and go
 * to the session; the Changes that many of its calls return pass through render(), which marks
 * what to redraw and updates status, recording and messages. Two timers share OnTimer(), a fast
 * one for live data and a slow one while the box is awaited, and UpdateLinkStatus() picks between
 * them through runTimers(). Drawing waits in redrawPending_ and valuesPending_ until
 * refreshDisplay(). "Quitter", Escape and the close box all end in leave(), which acts once.
 */
#include "ui/main/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <qcustomplot.h>

#include <cstring>

#include "platform/serial_port.h"
#include "settings/config_file.h"
#include "ui/common/colour_choice.h"
#include "ui/common/file_choice.h"
#include "ui/common/help_access.h"
#include "ui/common/user_settings.h"
#include "ui/link/choice_config.h"
#include "ui/main/about_dlg.h"
#include "ui/main/data_panel.h"
#include "ui/main/live_chart_panel.h"
#include "ui/main/recording_panel.h"
#include "ui/main/trigger_panel.h"
#include "ui/main/trigger_preferences.h"
#include "ui/processing/processing_window.h"
#include "ui/settings/param_dlg.h"
#include "ui/viewer/record_viewer.h"
#include "ui_main_window.h"
#include "ui/common/window_placement.h"
#include "ui/common/window_role.h"

// The icons are compiled into tramilo_ui, a static library: the program has to
// ask for them by name, or the linker leaves them out.
static void registerTramiloResources() { Q_INIT_RESOURCE(tramilo); }

namespace tramilo {

namespace {

const char* const kConfigFile = "config.ini";
const QString kPeakDetectionKey = QStringLiteral("display/peakDetection");

void ensureResources()
{
    // A static local is initialised once, so the resources are registered by the first window and
    // later ones skip it.
    static const bool registered = (registerTramiloResources(), true);
    (void)registered;
}

LiveSession::Clock::time_point now() { return LiveSession::Clock::now(); }

}  // namespace

// The order matters: setupUi() creates the controls, bind() hands them to the panels, the signals
// are connected, and OnInitDialog() comes last because it already shows settings through all of
// these.
CTramiloDlg::CTramiloDlg(QWidget* parent, MessageHook messageHook)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::CTramiloDlg>()), messageHook_(std::move(messageHook))
{
    // Ahead of setupUi() and the panels' bind(), which loads icons from the resources.
    ensureResources();
    announceAsWindow(staticMetaObject);
    ui_->setupUi(this);
    QPushButton* help = makeHelpButton(this, help_section::kMainWindow);
    help->setFixedSize(ui_->paramButton->minimumSize());
    ui_->helpParamRow->insertWidget(1, help);
    keepWindowPlacement(this, QStringLiteral("main"));
    ui_->linkGroup->bind(*ui_);
    ui_->acquisitionPanel->bind(*ui_);
    ui_->recordingPanel->bind(*ui_);
    ui_->dataGroup->bind(*ui_);
    ui_->triggerGroup->bind(*ui_);
    // As in a dialog: Enter on a button presses that button, anywhere else it
    // reaches the default one, "Quitter".
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(true);

    liveTimer_.setInterval(kTickMs);
    connect(&liveTimer_, &QTimer::timeout, this, &CTramiloDlg::OnTimer);
    // Both timers call OnTimer(); they differ in period and in when runTimers() lets them run.
    watchTimer_.setInterval(static_cast<int>(LiveSession::kWatchPeriod.count()));
    connect(&watchTimer_, &QTimer::timeout, this, &CTramiloDlg::OnTimer);

    LinkPanel* linkPanel = ui_->linkGroup;
    connect(linkPanel, &LinkPanel::configureRequested, this, &CTramiloDlg::onConfigure);
    connect(linkPanel, &LinkPanel::connectRequested, this, &CTramiloDlg::onConnect);

    AcquisitionPanel* acquisition = ui_->acquisitionPanel;
    connect(acquisition, &AcquisitionPanel::startRequested, this, &CTramiloDlg::onStart);
    connect(acquisition, &AcquisitionPanel::oneRequested, this, &CTramiloDlg::onOne);
    connect(acquisition, &AcquisitionPanel::razRequested, this, &CTramiloDlg::onRaz);
    connect(acquisition, &AcquisitionPanel::saveCurrentRequested, this, &CTramiloDlg::onSaveCurrent);
    connect(acquisition, &AcquisitionPanel::resolutionChosen, this, &CTramiloDlg::onResolutionChosen);
    connect(acquisition, &AcquisitionPanel::peakDetectionToggled, this, &CTramiloDlg::onPeakDetection);

    RecordingPanel* recordingPanel = ui_->recordingPanel;
    connect(recordingPanel, &RecordingPanel::recordToggled, this, &CTramiloDlg::onRecord);
    connect(recordingPanel, &RecordingPanel::recordingOpened, this, &CTramiloDlg::openRecordViewer);

    DataPanel* data = ui_->dataGroup;
    connect(data, &DataPanel::nameEdited, this, &CTramiloDlg::onNameChanged);
    connect(data, &DataPanel::unitEdited, this, &CTramiloDlg::onUnitChanged);
    connect(data, &DataPanel::colorRequested, this, &CTramiloDlg::onColorSwatch);
    connect(data, &DataPanel::channelShown, ui_->chart, &LiveChartPanel::showChannel);

    TriggerPanel* triggerPanel = ui_->triggerGroup;
    connect(triggerPanel, &TriggerPanel::modeChosen, this, [this](TriggerMode mode) {
        // Each trigger handler copies the current settings, changes one field and hands over the
        // whole, so that changeTrigger() can still compare with, or fall back on, what was in
        // force.
        TriggerSettings t = trigger();
        t.mode = mode;
        changeTrigger(t);
    });
    connect(triggerPanel, &TriggerPanel::sourceChosen, this, [this](int source) {
        TriggerSettings t = trigger();
        t.source = source;
        changeTrigger(t);
    });
    connect(triggerPanel, &TriggerPanel::edgeChosen, this, [this](TriggerEdge edge) {
        TriggerSettings t = trigger();
        t.edge = edge;
        changeTrigger(t);
    });
    connect(triggerPanel, &TriggerPanel::positionChosen, this, [this](int percent) {
        TriggerSettings t = trigger();
        t.positionPercent = percent;
        changeTrigger(t);
    });
    connect(triggerPanel, &TriggerPanel::levelEntered, this, [this](double level) {
        // Entering the level already in force stops here, without a redraw or another subscription
        // attempt.
        if (level == trigger().level) return;
        TriggerSettings t = trigger();
        t.level = level;
        changeTrigger(t);
    });
    connect(ui_->chart, &LiveChartPanel::levelDragged, this, &CTramiloDlg::onLevelDragged);
    // A level being dragged is kept once it is let go, not at every pixel.
    connect(ui_->chart, &LiveChartPanel::levelReleased, this, [this] { changeTrigger(trigger()); });

    connect(ui_->paramButton, &QPushButton::clicked, this, &CTramiloDlg::onParam);
    connect(ui_->openRecordButton, &QPushButton::clicked, this, &CTramiloDlg::onOpenRecord);
    connect(ui_->quitButton, &QPushButton::clicked, this, &CTramiloDlg::onQuit);

    OnInitDialog();
}

// Stops the timers and takes the input filter off while the window is still whole, so neither
// calls into it during destruction.
CTramiloDlg::~CTramiloDlg()
{
    liveTimer_.stop();
    watchTimer_.stop();
    // The filter sits on the application, not on this window. instance() is null when the
    // application object has gone first, and then there is nothing to remove.
    if (filteringInput_)
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

QCustomPlot* CTramiloDlg::chart() const { return ui_->chart; }

QCPItemStraightLine* CTramiloDlg::triggerLevelLine() const { return ui_->chart->levelLine(); }

// Runs once, at the end of the constructor. Settings are loaded first, then the session is told,
// then the chart is set up, and only then do the trigger and channel settings reach it.
void CTramiloDlg::OnInitDialog()
{
    // F1 opens the guide; the About box stays in the window's menu.
    installHelp(this, help_section::kMainWindow);
    auto* about = new QAction(QStringLiteral("&About Tramilo..."), this);
    connect(about, &QAction::triggered, this, &CTramiloDlg::onAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    appIcon_ = QIcon(QStringLiteral(":/icons/tramilo.svg"));
    setWindowIcon(appIcon_);

    // A failed load is reported and the start goes on with what settings then holds.
    if (const ConfigLoad loaded = LoadConfig(kConfigFile, settings); loaded != ConfigLoad::kLoaded)
        showMessage(QMessageBox::Warning, QString::fromStdString(describeConfigLoad(loaded, kConfigFile)));
    session_.settingsLoaded();

    // Creates the graphs and the level line, which changeTrigger() and ApplyChannelSettings()
    // below draw on.
    ui_->chart->setUp(settings.display);
    // Stored before changeTrigger() is called, so that settings accepted as they were read are not
    // written straight back.
    savedTrigger_ = loadTriggerPreferences();
    ui_->triggerGroup->showSettings(savedTrigger_);
    changeTrigger(savedTrigger_);
    ApplyChannelSettings();

    ui_->acquisitionPanel->showResolution(settings.display.resolution);
    // Off when nothing was ever stored. The chart starts without bands, so only "on" needs
    // applying.
    const bool peaks = userSettings().value(kPeakDetectionKey, false).toBool();
    ui_->acquisitionPanel->showPeakDetection(peaks);
    if (peaks) onPeakDetection(true);
    ui_->paramButton->setIcon(QIcon(QStringLiteral(":/icons/gear.svg")));
    ui_->openRecordButton->setIcon(QIcon(QStringLiteral(":/icons/open_record.svg")));
    ui_->openRecordButton->setShortcut(QKeySequence::Open);

    UpdateLinkStatus();
    resize(sizeHint());
}

// The common path for any change to the channel records: the parameter dialog, a name, a unit or a
// colour. It shows the records everywhere, yet only marks the curves for redrawing, which the next
// refreshDisplay() carries out.
void CTramiloDlg::ApplyChannelSettings()
{
    ui_->dataGroup->showChannels(settings.channel1, settings.channel2);
    ui_->chart->showChannels(settings.channel1, settings.channel2);
    // A new gain or range moves the level's meaning and its band, and the
    // running sweeps are drawn in the new unit.
    if (session_.channelsChanged()) redrawPending_ = true;
    placeLevelLine();
    showTriggerState();
}

// Collects the link's state afresh from the session at each call, so it can be called whenever
// something may have changed. Besides the panels it also sets the timers and whether the chart can
// be zoomed.
void CTramiloDlg::UpdateLinkStatus()
{
    LinkView view;
    view.state = link.state;
    view.kind = link.kind;
    view.paused = link.paused;
    view.endpoints = settings.link;
    view.notice = session_.notice();
    view.silentSeconds = session_.silentSeconds();
    view.connecting = session_.connecting();
    showLinkStatus(view);
    // A stopping link gets its last redraw in here, before the line below opens the chart to the
    // user's zoom.
    runTimers();
    // Paused or holding a sweep, the chart can be looked at closer; running, it follows the last 4 s.
    ui_->chart->setStill(session_.standingStill());
}

void CTramiloDlg::showLinkStatus(const LinkView& view)
{
    const bool connected = view.state == LinkState::Connected;
    // A link that is not connected is always shown paused.
    const bool paused = view.paused || !connected;
    ui_->linkGroup->showLink(view);
    ui_->acquisitionPanel->showRun(connected, paused);
    ui_->recordingPanel->showAvailable(connected, session_.recording());
}

// Brings the timers and the input filter in line with the session. Each step compares with the
// present state first, so repeated calls neither restart a running timer nor install the filter
// twice.
void CTramiloDlg::runTimers()
{
    const bool live = session_.needsFastTick();
    if (live && !liveTimer_.isActive()) liveTimer_.start();
    if (!live && liveTimer_.isActive()) {
        liveTimer_.stop();
        // The last points taken stay on the chart; the gauges fall to empty.
        refreshDisplay();
    }
    const bool awaiting = session_.waitingForReturn();
    if (awaiting && !watchTimer_.isActive()) watchTimer_.start();
    if (!awaiting) watchTimer_.stop();
    // While the box is awaited, the user's first press takes things in hand.
    if (awaiting != filteringInput_) {
        // Mirrors whether the filter is installed; the destructor and eventFilter() rely on it.
        filteringInput_ = awaiting;
        if (awaiting)
            QCoreApplication::instance()->installEventFilter(this);
        else
            QCoreApplication::instance()->removeEventFilter(this);
    }
}

void CTramiloDlg::OnTimer()
{
    // The session moves on at every tick, while drawing is held to once per kRedrawMs. render()
    // comes first because it can stop the live timer, and runTimers() has then already made the
    // last redraw. An invalid sinceRedraw_ means that nothing has been drawn yet.
    render(session_.tick(now()));
    if (liveTimer_.isActive() && (!sinceRedraw_.isValid() || sinceRedraw_.elapsed() >= kRedrawMs)) refreshDisplay();
}

// Turns one set of changes into screen updates. The pending flags are set first so that a showNow
// drawing includes the points that came with it.
void CTramiloDlg::render(const LiveSession::Changes& changes)
{
    if (changes.points) {
        valuesPending_ = true;
        // A triggered chart changes with its sweep, not with each point.
        if (!triggerOn()) redrawPending_ = true;
    }
    if (changes.sweeps && triggerOn()) redrawPending_ = true;
    // The point that ends an acquisition is shown at once: it stays on screen.
    if (changes.showNow) refreshDisplay();
    if (changes.connected) ui_->dataGroup->showBothChannels();
    if (changes.recordingEnded) showRecordingEnded(*changes.recordingEnded);
    // A recording that has just ended was shown by the line above, so only a running one has its
    // progress refreshed.
    if (changes.recording && session_.recording()) refreshRecording();
    if (changes.status) UpdateLinkStatus();
    // Comes last because a message box can wait for the user: the status behind it is then already
    // up to date.
    if (changes.failure != LiveSession::Failure::None) showConnectionFailure(changes.failure);
}

void CTramiloDlg::refreshDisplay()
{
    // Restarted before the drawing, so the interval in OnTimer() runs from the start of one redraw
    // to the next and includes the time spent here.
    sinceRedraw_.start();
    // Values follow either flag, since a redraw asked for by new settings may also change what the
    // figures mean. The chart below follows redrawPending_ alone, so under a trigger the figures
    // can move while the sweep stands.
    if (redrawPending_ || valuesPending_) {
        valuesPending_ = false;
        ui_->dataGroup->showValues(session_.newest().lastY1, session_.newest().lastY2);
    }
    if (redrawPending_) {
        redrawPending_ = false;
        if (triggerOn())
            ui_->chart->showSweep(sweeps(), settings.display.resolution, settings.channel1, settings.channel2,
                                  trigger().positionPercent);
        else
            ui_->chart->showHistory(history(), session_.newest().lastT);
        ui_->chart->replot(QCustomPlot::rpQueuedReplot);
    }
    // From here on nothing depends on the flags: the trigger's state and both gauges are refreshed
    // at each call.
    showTriggerState();
    ui_->linkGroup->showQueuedBytes(session_.queuedBytes());
    ui_->acquisitionPanel->showBacklog(session_.bufferFill());
}

void CTramiloDlg::showMessage(QMessageBox::Icon icon, const QString& text)
{
    // A hook takes the place of the box, so with one set nothing here waits for the user.
    if (messageHook_) {
        messageHook_(icon, text);
        return;
    }
    QMessageBox box(icon, QStringLiteral("Tramilo"), text, QMessageBox::Ok, this);
    box.exec();
}

void CTramiloDlg::showConnectionFailure(LiveSession::Failure failure)
{
    const SerialOpenError& error = session_.serialOpenError();
    if (failure == LiveSession::Failure::Open && link.kind == SourceKind::Serial && error.step != SerialOpenStep::None) {
        QString text = QString::fromUtf8(serialOpenMessage(error.step));
        if (error.errorNumber != 0) text += QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(error.errorNumber));
        showMessage(QMessageBox::Warning, text);
    }
    showMessage(QMessageBox::Warning, QStringLiteral("Connexion impossible ! Vérifier votre connexion."));
}

void CTramiloDlg::useLink(const ChosenLink& chosen) { render(session_.configure(chosen)); }

void CTramiloDlg::onConfigure()
{
    // The link is closed before the source is chosen again.
    render(session_.disconnect(now()));
    // The dialogs start from the present source. Leaving them with Cancelled changes neither kind
    // nor endpoints, but the link was closed above and stays closed.
    ChosenLink chosen{link.kind, settings.link};
    switch (runSourceDialogs(this, chosen).link) {
    case SourceChoice::Saved:
        render(session_.configure(chosen));
        break;
    case SourceChoice::Quit:
        render(session_.forgetLink());
        break;
    case SourceChoice::Cancelled:
        break;
    }
    UpdateLinkStatus();
}

void CTramiloDlg::onConnect()
{
    render(session_.connectOrDisconnect(now()));
    UpdateLinkStatus();
}

void CTramiloDlg::onStart() { render(session_.toggleRun(now())); }

void CTramiloDlg::onOne() { render(session_.single(now())); }

void CTramiloDlg::onRaz() { render(session_.reset(now())); }

void CTramiloDlg::onParam()
{
    // Taken before the dialog, which works on settings itself; it is compared afterwards to tell
    // whether the resolution changed.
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
    ui_->acquisitionPanel->showResolution(settings.display.resolution);
    if (settings.display.resolution != running && session_.connected())
        applyLiveResolution(settings.display.resolution);
}

// Holds the session, runs the saving window on it, then resumes. The two session calls form a pair
// around the modal window, so an early return between them would leave the session held.
void CTramiloDlg::onSaveCurrent()
{
    render(session_.holdForSaveCurrent(now()));

    ProcessingSource source;
    source.channel1 = settings.channel1;
    source.channel2 = settings.channel2;
    source.display = settings.display;
    source.connected = session_.connected();
    // Called by the window while it is open, so it reads the session as it is then; it captures
    // this, which outlives the window.
    source.snapshot = [this](const SnapshotProgress& progress) { return session_.snapshot(progress); };
    source.record = session_.shownSweep();
    {
        // The block destroys the window, and with it the snapshot function it was given, before
        // the session resumes.
        auto window = std::make_unique<CDialogData>(std::move(source), this);
        window->exec();
    }

    render(session_.resumeAfterSaveCurrent(now()));
}

void CTramiloDlg::onOpenRecord()
{
    const QString path = chooseFile(this, false, QString(), QString(),
                                    {QStringLiteral("Enregistrements (*.csv *.txt)"),
                                     QStringLiteral("Tous les fichiers (*)")});
    // An empty path means that no file was chosen.
    if (!path.isEmpty()) openRecordViewer(path);
}

// Turns the path into the bytes the system uses for file names, as openRecordFile() expects.
void CTramiloDlg::openRecordViewer(const QString& path) { openRecordFile(QFile::encodeName(path)); }

void CTramiloDlg::openRecordFile(const QByteArray& fileName)
{
    // The viewer's boxes stand over the viewer; a hook of this window's catches them too.
    CRecordViewer::MessageHook hook;
    if (messageHook_) hook = [this](const QString& text) { messageHook_(QMessageBox::Warning, text); };
    // A child of this window, so that it goes when the program does.
    auto* viewer =
        new CRecordViewer(fileName, settings.channel1, settings.channel2, settings.display, std::move(hook), this);
    // The viewer is not modal: show() returns at once, several can be open together, and each
    // deletes itself when closed.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}

void CTramiloDlg::onResolutionChosen(int resolution)
{
    // The same resolution again changes nothing, and resizing would drop points.
    if (resolution == settings.display.resolution) return;
    applyLiveResolution(resolution);
}

void CTramiloDlg::onPeakDetection(bool on)
{
    if (!session_.setPeakDetection(on)) {
        showMessage(QMessageBox::Warning, QStringLiteral("La détection de crête ne peut pas suivre la liaison : trop "
                                                         "de lecteurs y sont déjà abonnés."));
        // After a refusal the box is unticked and "on" becomes false, so what is stored and drawn
        // below is the state really in force and not the one asked for.
        ui_->acquisitionPanel->showPeakDetection(false);
        on = false;
    }
    userSettings().setValue(kPeakDetectionKey, on);
    ui_->chart->setPeakDetection(on);
    // The points already drawn are shown with their bands, or without, at once.
    redrawPending_ = true;
    refreshDisplay();
}

// Draws here rather than through redrawPending_, because refreshDisplay() would make the time axis
// follow the newest point. Passing false to showHistory() keeps the axis where it is while the
// number of points changes.
void CTramiloDlg::applyLiveResolution(int resolution)
{
    session_.setResolution(resolution);
    if (triggerOn())
        ui_->chart->showSweep(sweeps(), resolution, settings.channel1, settings.channel2, trigger().positionPercent);
    else
        ui_->chart->showHistory(history(), session_.newest().lastT, false);
    ui_->chart->replot(QCustomPlot::rpQueuedReplot);
}

void CTramiloDlg::onNameChanged(int n, const QString& text)
{
    channel(n).name = text.toStdWString();
    // This shows the record in the edit being typed in as well; the panel skips a text that is
    // already there, so the cursor stays put.
    ApplyChannelSettings();
}

void CTramiloDlg::onUnitChanged(int n, const QString& text)
{
    channel(n).unit = text.toStdWString();
    ApplyChannelSettings();
}

void CTramiloDlg::onColorSwatch(int n)
{
    // False means that no colour was taken, so there is nothing to show again.
    if (!chooseColour(this, channel(n).color)) return;
    ApplyChannelSettings();
}

// --- the recording -----------------------------------------------------------------

void CTramiloDlg::onRecord(bool on)
{
    // Asking to start while a recording runs takes neither branch and only sets the panel again.
    if (on && !session_.recording()) {
        using Start = LiveSession::RecordingStart;
        const Start started = session_.startRecording(LiveSession::WallClock::now());
        // Read after the attempt, even a failed one, because the warnings below name the file too.
        const QString path = QString::fromStdString(session_.recordingPath());
        if (started == Start::FileNotCreated)
            showMessage(QMessageBox::Warning,
                        QStringLiteral("Le fichier %1 ne peut pas être créé : %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(session_.recordingErrorNumber()))));
        else if (started == Start::NotStarted)
            showMessage(QMessageBox::Warning, QStringLiteral("L'enregistrement dans %1 ne peut pas commencer.").arg(path));
        if (started == Start::Started) {
            ui_->recordingPanel->showStarted(path);
            refreshRecording();
        }
    } else if (!on) {
        // The end of the recording comes back through render(), which calls showRecordingEnded()
        // as it does for one that ended by itself.
        render(session_.stopRecording());
    }
    // After a failed start recording() is still false, and this tells the panel so.
    ui_->recordingPanel->showAvailable(session_.connected(), session_.recording());
}

void CTramiloDlg::refreshRecording()
{
    // Does nothing when the session has no progress to give.
    if (const auto progress = session_.recordingProgress())
        ui_->recordingPanel->showProgress(*progress, session_.recordingNote(), session_.recordingAwaySeconds());
}

// Serves both a stop by the user and an end met on the way. The panel shows either; a message box
// appears only when the recorder failed, with a separate wording when the file was discarded.
void CTramiloDlg::showRecordingEnded(const LiveSession::RecordingEnd& end)
{
    ui_->recordingPanel->showEnded(end);
    ui_->recordingPanel->showAvailable(session_.connected(), session_.recording());
    if (end.figures.state != record::Recorder::State::Failed) return;
    const QString path = QString::fromStdString(end.path);
    const QString reason = QString::fromLocal8Bit(std::strerror(end.figures.errorNumber));
    if (end.discarded)
        showMessage(QMessageBox::Warning,
                    QStringLiteral("L'enregistrement dans %1 n'a pas pu commencer : %2. Le fichier vide a été supprimé.")
                        .arg(path, reason));
    else
        showMessage(QMessageBox::Warning, QStringLiteral("L'enregistrement dans %1 s'est arrêté : %2").arg(path, reason));
}

// --- leaving ---------------------------------------------------------------------------

void CTramiloDlg::onAbout()
{
    CAboutDlg about(this);
    connect(&about, &CAboutDlg::guideRequested, this, [this] { openHelp(this, QString()); });
    about.exec();
}

bool CTramiloDlg::mayQuit()
{
    // Asks only when a recording would be cut short, and not again once the window has been left
    // or the user has agreed.
    if (closed_ || quitConfirmed_ || !session_.recording()) return true;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Tramilo"),
                    QStringLiteral("Un enregistrement est en cours. Quitter ?"), QMessageBox::NoButton, this);
    ask.setObjectName(QStringLiteral("quitWhileRecording"));
    QPushButton* quit = ask.addButton(QStringLiteral("Quitter"), QMessageBox::AcceptRole);
    QPushButton* stay = ask.addButton(QStringLiteral("Continuer l'enregistrement"), QMessageBox::RejectRole);
    quit->setToolTip(QStringLiteral("Arrêter l'enregistrement, dont le fichier est complet, et fermer Tramilo"));
    stay->setToolTip(QStringLiteral("Ne pas quitter : l'enregistrement continue"));
    // A second Enter must not end what the first one nearly ended.
    ask.setDefaultButton(stay);
    ask.setEscapeButton(stay);
    // Escape counts as "Continuer", so any answer but a press on "Quitter" keeps the window open.
    ask.exec();
    // Asked once: the close that follows a "Quitter" does not ask again.
    quitConfirmed_ = ask.clickedButton() == quit;
    return quitConfirmed_;
}

void CTramiloDlg::leave(bool writeConfig, int result)
{
    if (closed_) return;
    // Set before the rest, because render() can show a box and let events in: a second attempt to
    // leave then finds the work taken.
    closed_ = true;
    // Closing the link first also lets its last changes be shown before the settings are written.
    render(session_.disconnect(now()));
    if (writeConfig) SaveConfig(kConfigFile, settings);
    result_ = result;
}

void CTramiloDlg::onQuit()
{
    if (!mayQuit()) return;
    leave(true, QDialog::Accepted);
    // close() leads to closeEvent(), which finds closed_ set and so only accepts the event and
    // emits left().
    close();
}

void CTramiloDlg::reject()
{
    // Escape: leave without writing config.ini.
    if (!mayQuit()) return;
    leave(false, QDialog::Rejected);
    close();
}

void CTramiloDlg::closeEvent(QCloseEvent* event)
{
    // The close box leaves the way "Quitter" does, settings written.
    if (!closed_) {
        if (!mayQuit()) {
            // Ignoring the event keeps the window open; nothing has been closed or saved by then.
            event->ignore();
            return;
        }
        leave(true, QDialog::Accepted);
    }
    event->accept();
    // Sent for each accepted close, whether it began with a button, Escape or the close box.
    emit left();
}

void CTramiloDlg::keyPressEvent(QKeyEvent* event)
{
    // As a dialog does: Enter anywhere but on a button reaches the default
    // button, "Quitter"; Escape leaves.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The numeric keypad's Enter arrives with KeypadModifier, so it has to be let through.
        // With Shift, Ctrl or Alt held, the key goes to the base class instead.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            onQuit();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (event->modifiers() == Qt::NoModifier) {
            reject();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// Sees the input of the whole application, but only while the box is awaited. The press is not
// swallowed: it still reaches its target, so a press on the connect button both ends the wait and
// does its usual work.
bool CTramiloDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (filteringInput_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            // The user has taken things in hand: a box that comes back now
            // must not reconnect behind their back.
            render(session_.stopWaitingForReturn());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- the trigger ---------------------------------------------------------------------------

void CTramiloDlg::changeTrigger(const TriggerSettings& wanted)
{
    // Taken before setTrigger(), so that switching on or off can be recognised below.
    const bool wasOn = triggerOn();
    if (!session_.setTrigger(wanted)) {
        showMessage(QMessageBox::Warning,
                    QStringLiteral("Le déclenchement ne peut pas suivre la liaison : trop de lecteurs y sont déjà abonnés."));
        // After a refusal the panel is set back to what the session holds. The rest of the method
        // likewise works from trigger(), not from what was wanted.
        ui_->triggerGroup->showSettings(trigger());
    }
    // During a drag the settings change many times and are not saved. The chart's levelReleased
    // then calls this method with unchanged settings, and this test writes the final level.
    if (trigger() != savedTrigger_ && !ui_->chart->draggingLevel()) {
        saveTriggerPreferences(trigger());
        savedTrigger_ = trigger();
    }
    placeLevelLine();
    showTriggerState();
    // Back to the last 4 s, or over to the sweeps, at once; with nothing on
    // show yet, the empty sweep moves with the chosen position.
    if (triggerOn() != wasOn || (triggerOn() && !sweeps().shownCount())) {
        redrawPending_ = true;
        refreshDisplay();
    }
    ui_->chart->replot(QCustomPlot::rpQueuedReplot);
}

void CTramiloDlg::onLevelDragged(double level)
{
    ui_->triggerGroup->showLevel(level);
    // The chart rounds the dragged level to a step, so many mouse moves give the same value; those
    // stop here after the field has been refreshed.
    if (level == trigger().level) return;
    TriggerSettings t = trigger();
    t.level = level;
    changeTrigger(t);
}

void CTramiloDlg::showTriggerState()
{
    // With the trigger off the state shown is Idle, whatever the sweeps still hold.
    const SweepTrigger::State state = triggerOn() ? sweeps().state() : SweepTrigger::State::Idle;
    ui_->triggerGroup->showState(state, triggerOn() && session_.triggerLevelOutOfRange());
}

void CTramiloDlg::placeLevelLine()
{
    const TriggerSettings& t = trigger();
    // The line stands at the level the session reports for display, not at the stored t.level, and
    // takes the colour of the source channel.
    ui_->chart->placeLevelLine(t, t.source == 2 ? settings.channel2 : settings.channel1, session_.shownTriggerLevel());
}

}  // namespace tramilo
