/*
 * Runs the window that loads a record, shows its two channels on charts and measures, processes or
 * exports what lies between two cursors. A loading thread reports to the model, and a queued call
 * brings each report to onNews(), which shows partial pictures until onLoaded() puts the finished
 * record on the charts and enables the commands. From then on the slots pass user actions to the
 * model and copy its answers back to both charts and the readouts. The model holds the samples the
 * charts point to, and loading must be stopped before the window's members go.
 */
#include "ui/viewer/record_viewer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/common/chart_navigation.h"
#include "ui/common/chart_style.h"
#include "ui/common/file_choice.h"
#include "ui/common/freed_memory.h"
#include "ui/common/help_access.h"
#include "ui/common/replacing_save.h"
#include "ui/common/window_placement.h"
#include "ui/common/window_role.h"
#include "ui/processing/processing_window.h"
#include "ui/viewer/record_chart.h"
#include "ui/viewer/record_readouts.h"
#include "ui/viewer/record_time_ticker.h"

namespace tramilo {

namespace {

const QString kCsvFilter = QStringLiteral("Fichiers CSV (*.csv)");

}  // namespace

CRecordViewer::CRecordViewer(const QByteArray& fileName, const ChannelSettings& channel1,
                             const ChannelSettings& channel2, const DisplaySettings& display,
                             MessageHook messageHook, QWidget* parent, RecordOpener opener)
    : QWidget(parent, Qt::Window), path_(QFile::decodeName(fileName)), display_(display),
      messageHook_(std::move(messageHook))
{
    announceAsWindow(staticMetaObject);
    setWindowTitle(QStringLiteral("Enregistrement - ") + QFileInfo(path_).fileName());
    buildWindow();
    keepWindowPlacement(this, QStringLiteral("viewer"));
    // The caller's names stand until a picture of the record brings its own, in drawOnCharts().
    readouts_->setChannelName(1, QString::fromStdWString(channel1.name));
    readouts_->setChannelName(2, QString::fromStdWString(channel2.name));
    setCommandsEnabled(false);
    // The thread reads, the window's thread shows: the news crosses by a queued call.
    if (!opener) opener = openerOfFile(fileName.toStdString());
    model_.startLoading(std::move(opener), channel1, channel2, [this] {
        // With the window as context, Qt drops a call still queued when the window is destroyed,
        // so onNews() does not run on a dead object.
        QMetaObject::invokeMethod(this, [this] { onNews(); }, Qt::QueuedConnection);
    });
}

// Loading is stopped first, while the members are still whole: the callback given to
// startLoading() uses this window.
CRecordViewer::~CRecordViewer()
{
    model_.stopLoading();
    // The record goes with the members, after this body: the memory is handed
    // back once the window is gone.
    if (QCoreApplication* app = QCoreApplication::instance()) QTimer::singleShot(0, app, [] { returnFreedMemory(); });
}

void CRecordViewer::buildWindow()
{
    auto* layout = new QHBoxLayout(this);
    // Every button is known to a screen reader by its caption.
    const auto button = [this](const QString& caption, const QString& tip) {
        auto* b = new QPushButton(caption, this);
        b->setAccessibleName(caption);
        b->setToolTip(tip);
        return b;
    };

    auto* left = new QVBoxLayout;
    auto* loading = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setAccessibleName(QStringLiteral("Progression"));
    progress_->setToolTip(QStringLiteral("Avancement de la lecture du fichier"));
    progress_->setRange(0, RecordViewerModel::kProgressSteps);
    progress_->setValue(0);
    cancelButton_ = button(QStringLiteral("Annuler"), QStringLiteral("Arrêter la lecture du fichier ; la fenêtre se ferme"));
    loading->addWidget(progress_, 1);
    loading->addWidget(cancelButton_);
    left->addLayout(loading);

    // k is captured by value in the slots below, since they run long after the loop has ended.
    for (int k = 1; k <= 2; ++k) {
        auto* chart = new RecordChart(k, display_, this);
        charts_[static_cast<std::size_t>(k - 1)] = chart;
        timeAxes_.add(chart);
        left->addWidget(chart, 1);
        // rangeChanged has two signatures in QCustomPlot; qOverload picks the one with the new
        // range only.
        connect(chart->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, k](const QCPRange& range) { onTimeRangeChanged(k, range); });
        connect(chart, &RecordChart::cursorDragged, this, &CRecordViewer::placeCursor);
        connect(chart, &QCustomPlot::afterReplot, this, &CRecordViewer::alignPlots);
        // New value labels may need less room: the margins start again from what each chart needs.
        connect(chart->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
            // Both charts are reset, not only the one that changed: a margin forced on the other
            // by alignPlots() would otherwise keep the left edge wide after the labels have
            // shrunk.
            for (RecordChart* c : charts_) c->axisRect()->setMinimumMargins(QMargins());
        });
    }
    auto* hint = new QLabel(QStringLiteral("Molette : zoom autour du pointeur  ·  glisser : déplacer  ·  "
                                           "Ctrl + glisser ou bouton droit : zoom sur un rectangle  ·  "
                                           "double clic : tout afficher"),
                            this);
    hint->setWordWrap(true);
    left->addWidget(hint);
    layout->addLayout(left, 1);

    auto* side = new QVBoxLayout;
    showAllButton_ = button(QStringLiteral("Tout afficher"), QStringLiteral("Revenir à l'enregistrement entier"));
    cursorsButton_ = button(QStringLiteral("Curseurs"),
                            QStringLiteral("Montrer ou cacher deux curseurs, qui mesurent les échantillons entre eux"));
    cursorsButton_->setCheckable(true);
    processButton_ = button(QStringLiteral("Traiter"), QStringLiteral("Ouvre le traitement sur 4 s à partir du curseur 1"));
    exportButton_ = button(QStringLiteral("Exporter la sélection"),
                           QStringLiteral("Écrit les échantillons entre les curseurs dans un fichier CSV"));
    for (QPushButton* b : {showAllButton_, cursorsButton_, processButton_, exportButton_}) side->addWidget(b);

    // The readouts scroll on a short screen, so that the charts keep their room
    // and the window fits a laptop's; the buttons and "Quitter" stay in view.
    readouts_ = new RecordReadouts;
    auto* scroller = new QScrollArea(this);
    scroller->setWidget(readouts_);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);  // the charts take the width
    scroller->setFocusPolicy(Qt::NoFocus);  // the readouts themselves take the focus
    // Room for the vertical scroll bar is included, so that its appearance does not cut into the
    // fields.
    scroller->setMinimumWidth(readouts_->sizeHint().width() + scroller->verticalScrollBar()->sizeHint().width());
    side->addWidget(scroller, 1);
    auto* quitButton = button(QStringLiteral("Quitter"), QStringLiteral("Fermer la visionneuse"));
    auto* leave = new QHBoxLayout;
    leave->addWidget(makeHelpButton(this, help_section::kViewer));
    leave->addWidget(quitButton, 1);
    side->addLayout(leave);
    installHelp(this, help_section::kViewer);
    layout->addLayout(side);

    connect(cancelButton_, &QPushButton::clicked, this, &CRecordViewer::cancelLoading);
    connect(showAllButton_, &QPushButton::clicked, this, &CRecordViewer::showAll);
    // The toggle action of assistive technology sends toggled without a click.
    connect(cursorsButton_, &QPushButton::toggled, this, &CRecordViewer::showCursors);
    connect(processButton_, &QPushButton::clicked, this, &CRecordViewer::process);
    connect(exportButton_, &QPushButton::clicked, this, &CRecordViewer::exportSelection);
    connect(quitButton, &QPushButton::clicked, this, &QWidget::close);
    resize(1100, 720);
}

// Switches between two states: while loading, the progress bar and its cancel button show and the
// commands are off; afterwards the reverse. Export needs cursors as well, so showCursors() sets
// that button again.
void CRecordViewer::setCommandsEnabled(bool enabled)
{
    for (QPushButton* b : {showAllButton_, cursorsButton_, processButton_}) b->setEnabled(enabled);
    // The selection is what lies between the cursors.
    exportButton_->setEnabled(enabled && model_.canExport());
    progress_->setVisible(!enabled);
    cancelButton_->setVisible(!enabled);
}

// Also reached through close() in onLoaded(), when loading has failed or was cancelled.
void CRecordViewer::closeEvent(QCloseEvent* event)
{
    // A window closed while it loads leaves nothing working behind it.
    model_.cancelLoading();
    event->accept();
}

void CRecordViewer::onNews()
{
    // The queued call carries no data: what has happened is asked of the model here, on the
    // window's thread.
    const RecordViewerModel::News news = model_.takeNews();
    progress_->setValue(news.permille);
    // The end is dealt with before any picture, as onLoaded() puts the final samples on the charts
    // itself.
    if (news.finished) return onLoaded();
    if (!news.newPicture) return;
    // The charts draw from the new picture until the next one is on them.
    drawOnCharts(*model_.shown());
    // Passing true keeps a view the user has already moved while the reading goes on.
    showWhole(*model_.shown(), true);
}

void CRecordViewer::onLoaded()
{
    if (!model_.loaded()) {
        // A cancelled reading closes the window without a message, since the user asked for it;
        // other problems are told first.
        if (model_.problem().kind != RecordFileProblem::Kind::kCancelled)
            tell(QString::fromStdString(describeProblem(model_.problem())));
        close();
        return;
    }
    // The charts leave the last partial picture for the finished record here, before anything is
    // drawn again.
    drawOnCharts(*model_.samples());
    // What the reading built and let go (a record's pieces, an index's copies) is not kept.
    returnFreedMemory();
    setCommandsEnabled(true);
    showAll();
    // Drawn at once rather than queued, so that the record is on the charts when loaded() is
    // emitted.
    for (RecordChart* c : charts_) c->replot(QCustomPlot::rpImmediateRefresh);
    emit loaded();
    if (model_.cutLine() > 0) {
        tell(QStringLiteral("Le fichier est coupé dans sa ligne %1 : les %2 lignes de données entières "
                            "avant elle sont ouvertes.")
                 .arg(model_.cutLine())
                 .arg(model_.samples()->size()));
    }
}

// setSamples() keeps the address of `samples`, so the object passed must outlive this call; both
// callers pass one held by the model.
void CRecordViewer::drawOnCharts(const RecordSamples& samples)
{
    for (int k = 1; k <= 2; ++k) {
        RecordChart* c = chart(k);
        const ChannelSettings& channel = samples.channel(k);
        c->setTraceColor(toQColor(channel.color));
        c->trace()->setName(QString::fromStdWString(channel.name));
        c->yAxis->setLabel(QString::fromStdWString(channel.unit));
        c->setSamples(&samples, k);
        readouts_->setChannelName(k, QString::fromStdWString(channel.name));
    }
}

void CRecordViewer::showAll()
{
    if (model_.loaded()) showWhole(*model_.samples());
}

void CRecordViewer::showWhole(const RecordSamples& samples, bool keepMovedView)
{
    const RecordViewerModel::Span time = RecordViewerModel::timeSpan(samples);
    // While a record is read, a view the user has zoomed or moved stays: a
    // new picture of the part read only changes where a double click returns.
    const bool keep = keepMovedView && (chart(1)->navigation()->moved() || chart(2)->navigation()->moved());
    // Only the first chart is set: its rangeChanged signal runs onTimeRangeChanged(), which has
    // the linked time axes follow. The loop below then reads the range of each chart's own axis.
    if (!keep) chart(1)->xAxis->setRange(time.lower, time.upper);
    for (int k = 1; k <= 2; ++k) {
        RecordChart* c = chart(k);
        const RecordViewerModel::Span value = RecordViewerModel::valueSpan(samples, k);
        const QCPRange values = drawableRange(value.lower, value.upper);
        if (!keep) c->yAxis->setRange(values);
        // A double click on a chart comes back here.
        c->navigation()->setHome(c->xAxis, keep ? QCPRange(time.lower, time.upper) : c->xAxis->range());
        c->navigation()->setHome(c->yAxis, keep ? values : c->yAxis->range());
        c->replot(QCustomPlot::rpQueuedReplot);
    }
}

// The caption changes on both charts with the length of the span: 60 s or more reads as h:mm:ss,
// 59 s as seconds.
void CRecordViewer::onTimeRangeChanged(int k, const QCPRange& range)
{
    for (RecordChart* c : charts_) c->xAxis->setLabel(RecordTimeTicker::axisLabel(range));
    timeAxes_.follow(chart(k));
}

// Runs after each replot of either chart. With left margins of 48 and 62, the first chart is given
// 62 and queued to replot; the run after that finds both at 62 and does nothing more.
void CRecordViewer::alignPlots()
{
    // One time on both charts stands at one x, so the cursors and the eye
    // compare the channels across: the wider value labels set both plots' left edge.
    const int left = std::max(chart(1)->axisRect()->margins().left(), chart(2)->axisRect()->margins().left());
    for (RecordChart* c : charts_) {
        // Without this test each replot would queue another one, endlessly.
        if (c->axisRect()->margins().left() == left) continue;
        c->axisRect()->setMinimumMargins(QMargins(left, 0, 0, 0));
        c->replot(QCustomPlot::rpQueuedReplot);
    }
}

// Takes a cursor dragged on either chart. Both charts get the time the model settled on, not t, so
// the dragged line and its twin stand at the same place.
void CRecordViewer::placeCursor(int k, double t)
{
    if (!model_.loaded()) return;
    model_.placeCursor(k, t);
    for (RecordChart* c : charts_) c->setCursorTime(k, model_.cursorTime(k));
    pushReadouts();
}

void CRecordViewer::showCursors(bool shown)
{
    const QCPRange view = chart(1)->xAxis->range();
    const bool changed = model_.showCursors(shown, view.lower, view.upper);
    {
        // The button is set to what the model decided, which may differ from what was clicked.
        // Unblocked, setChecked() would emit toggled and enter this method again.
        const QSignalBlocker quiet(cursorsButton_);
        cursorsButton_->setChecked(model_.cursorsShown());
    }
    // Comes after the button has been corrected, so that a request the model did not follow still
    // leaves the button right.
    if (!changed) return;
    exportButton_->setEnabled(model_.canExport());
    for (RecordChart* c : charts_) {
        // The times are placed before the lines are shown, so the lines do not appear at an old
        // position. When hiding, the loop does not run at all.
        for (int k = 1; k <= 2 && model_.cursorsShown(); ++k) c->setCursorTime(k, model_.cursorTime(k));
        c->setCursorsShown(model_.cursorsShown());
    }
    pushReadouts();
}

// The readouts come first: measuring may read blocks of the file again, and that is where a change
// in it is discovered.
void CRecordViewer::pushReadouts()
{
    readouts_->showReadouts(model_.readouts());
    tellIfFileChanged();
}

// The left edge of the first chart's view is passed along, the same argument process() gives for
// its capture.
std::size_t CRecordViewer::processingStart() const
{
    return model_.processingStart(chart(1)->xAxis->range().lower);
}

void CRecordViewer::process()
{
    if (!model_.loaded()) return;
    // The settings are copied into the source, which is then moved into the new window.
    ProcessingSource source;
    source.channel1 = model_.samples()->channel(1);
    source.channel2 = model_.samples()->channel(2);
    source.display = display_;
    source.record = model_.processingCapture(chart(1)->xAxis->range().lower);
    tellIfFileChanged();
    // Modeless too, and as many as wanted: one capture beside another.
    auto* window = new CDialogData(std::move(source), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    window->show();
}

void CRecordViewer::exportSelection()
{
    // The cursors are what make a selection, so nothing is asked of the user without one.
    if (!model_.canExport()) return;
    const QString target = chooseFile(this, true, QString(), QStringLiteral("csv"), {kCsvFilter});
    // An empty name means that no file was chosen.
    if (target.isEmpty()) return;
    const SaveResult saved = saveReplacing(target, [this](QIODevice& file) {
        return model_.exportSelection([&file](std::string_view piece) {
            // A piece counts as written only when all its bytes were taken: 4096 given and 4000
            // written returns false, as does the -1 of a failed write.
            return file.write(piece.data(), static_cast<qint64>(piece.size())) == static_cast<qint64>(piece.size());
        });
    });
    // Asked whether or not the save succeeded: a file written without error may still hold NaN for
    // blocks that changed.
    tellIfFileChanged();
    if (!saved)
        tell(QStringLiteral("Le fichier ne peut pas être enregistré.\n") + saveFailureDetail(target, saved.reason));
}

// Called after the readouts, a capture and an export, each of which may have read samples from the
// file again.
void CRecordViewer::tellIfFileChanged()
{
    if (!model_.takeFileChangedNotice()) return;
    tell(QStringLiteral("Le fichier a changé depuis son ouverture : les valeurs relues sont manquantes (NaN). "
                        "Rouvrez-le pour voir ce qu'il contient maintenant."));
}

// A hook given to the constructor takes every message in place of the message box.
void CRecordViewer::tell(const QString& text)
{
    if (messageHook_) return messageHook_(text);
    showMessageBox(this, windowTitle(), text);
}

}  // namespace tramilo
