#include "ui/viewer/record_viewer.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "analysis/cursor_placement.h"
#include "protocol/sample_frame.h"
#include "record/csv_format.h"
#include "ui/common/chart_navigation.h"
#include "ui/common/chart_style.h"
#include "ui/common/file_choice.h"
#include "ui/common/freed_memory.h"
#include "ui/common/help_access.h"
#include "ui/common/readout.h"
#include "ui/common/replacing_save.h"
#include "ui/processing/processing_window.h"
#include "ui/viewer/record_chart.h"
#include "ui/viewer/record_time_ticker.h"
#include "ui/common/window_placement.h"

namespace tramilo {

namespace {

constexpr int kProgressSteps = 1000;
// The record is drawn a little inside the value axis, so its extremes do not sit on the frame.
constexpr double kValueMargin = 0.05;
// An export is written in pieces of this size, so an hour's selection never doubles in memory.
constexpr std::size_t kExportBlock = 4u << 20;
constexpr std::size_t kExportSamples = 1u << 16;

const QString kCsvFilter = QStringLiteral("Fichiers CSV (*.csv)");

// A plain widget made a window is announced as a mere filler, so that a
// screen reader would not say a window opened; the viewer is one.
QAccessibleInterface* viewerAsWindow(const QString& className, QObject* object)
{
    if (className != QLatin1String(CRecordViewer::staticMetaObject.className())) return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

}  // namespace

static std::atomic<std::uint64_t> indexedFromBytes{kIndexedFromBytes};

void CRecordViewer::setIndexedFromBytes(std::uint64_t bytes) { indexedFromBytes = bytes; }

namespace {

// A few pictures a second: enough to see the record come, few enough that
// drawing them costs the reading little.
std::chrono::milliseconds partialEvery{250};
std::function<void()> afterPartial;

}  // namespace

void CRecordViewer::setPartialPictureHook(std::chrono::milliseconds every, std::function<void()> afterEach)
{
    partialEvery = every;
    afterPartial = std::move(afterEach);
}

CRecordViewer::CRecordViewer(const QString& path, const ChannelSettings& channel1, const ChannelSettings& channel2,
                             const DisplaySettings& display, MessageHook messageHook, QWidget* parent)
    : CRecordViewer(QFile::encodeName(path), channel1, channel2, display, std::move(messageHook), parent)
{
}

CRecordViewer::CRecordViewer(const QByteArray& fileName, const ChannelSettings& channel1,
                             const ChannelSettings& channel2, const DisplaySettings& display,
                             MessageHook messageHook, QWidget* parent)
    : QWidget(parent, Qt::Window), fileName_(fileName), path_(QFile::decodeName(fileName)), display_(display),
      messageHook_(std::move(messageHook))
{
    static const bool announcedAsWindow = (QAccessible::installFactory(viewerAsWindow), true);
    (void)announcedAsWindow;
    setWindowTitle(QStringLiteral("Enregistrement - ") + QFileInfo(path_).fileName());
    buildWindow();
    keepWindowPlacement(this, QStringLiteral("viewer"));
    readouts_[0].group->setTitle(QString::fromStdWString(channel1.name));
    readouts_[1].group->setTitle(QString::fromStdWString(channel2.name));
    setCommandsEnabled(false);
    startLoading(channel1, channel2);
}

CRecordViewer::~CRecordViewer()
{
    cancel_ = true;
    if (loader_.joinable()) loader_.join();
    // The record goes with the members, after this body: the memory is handed
    // back once the window is gone.
    if (QCoreApplication* app = QCoreApplication::instance()) QTimer::singleShot(0, app, [] { returnFreedMemory(); });
}

const Record& CRecordViewer::record() const
{
    static const Record none;
    const auto* whole = dynamic_cast<const ViewedRecord*>(data_.get());
    return whole ? whole->record() : none;
}

void CRecordViewer::buildWindow()
{
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    auto* loading = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setAccessibleName(QStringLiteral("Progression"));
    progress_->setToolTip(QStringLiteral("Avancement de la lecture du fichier"));
    progress_->setRange(0, kProgressSteps);
    progress_->setValue(0);
    cancelButton_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancelButton_->setAccessibleName(QStringLiteral("Annuler"));
    cancelButton_->setToolTip(QStringLiteral("Arrêter la lecture du fichier ; la fenêtre se ferme"));
    loading->addWidget(progress_, 1);
    loading->addWidget(cancelButton_);
    left->addLayout(loading);

    for (int k = 1; k <= 2; ++k) {
        auto* chart = new RecordChart(this);
        chart->setAccessibleName(QStringLiteral("Graphique enregistrement %1").arg(k));
        chart->setToolTip(QStringLiteral("Molette : zoom autour du pointeur ; glisser : déplacer ; Ctrl + glisser ou "
                                         "bouton droit : zoom sur un rectangle ; double clic : tout afficher ; "
                                         "glisser une ligne de curseur la déplace"));
        chart->setMinimumSize(480, 200);
        chart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        chart->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new RecordTimeTicker));
        chart->xAxis->setLabel(QStringLiteral("Temps [s]"));
        applyChartColors(*chart, display_.axisColor, display_.bkgdTopColor, display_.bkgdBottomColor);
        charts_[static_cast<std::size_t>(k - 1)] = chart;
        timeAxes_.add(chart);
        left->addWidget(chart, 1);
        connect(chart->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, k](const QCPRange& range) { onTimeRangeChanged(k, range); });
        connect(chart, &RecordChart::cursorDragged, this, &CRecordViewer::onCursorDragged);
        connect(chart, &QCustomPlot::afterReplot, this, &CRecordViewer::alignPlots);
        // New value labels may need less room: the margins start again from what each chart needs.
        connect(chart->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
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
    showAllButton_ = new QPushButton(QStringLiteral("Tout afficher"), this);
    showAllButton_->setToolTip(QStringLiteral("Revenir à l'enregistrement entier"));
    cursorsButton_ = new QPushButton(QStringLiteral("Curseurs"), this);
    cursorsButton_->setCheckable(true);
    cursorsButton_->setToolTip(QStringLiteral("Montrer ou cacher deux curseurs, qui mesurent les échantillons entre eux"));
    processButton_ = new QPushButton(QStringLiteral("Traiter"), this);
    processButton_->setToolTip(QStringLiteral("Ouvre le traitement sur 4 s à partir du curseur 1"));
    exportButton_ = new QPushButton(QStringLiteral("Exporter la sélection"), this);
    exportButton_->setToolTip(QStringLiteral("Écrit les échantillons entre les curseurs dans un fichier CSV"));
    for (QPushButton* b : {showAllButton_, cursorsButton_, processButton_, exportButton_}) {
        b->setAccessibleName(b->text());
        side->addWidget(b);
    }

    // The readouts scroll on a short screen, so that the charts keep their room
    // and the window fits a laptop's; the buttons and "Quitter" stay in view.
    auto* readouts = new QWidget;
    auto* readoutColumn = new QVBoxLayout(readouts);
    readoutColumn->setContentsMargins(0, 0, 0, 0);
    auto* times = new QFormLayout;
    t1_ = makeReadout(QStringLiteral("t1"), QStringLiteral("Temps du curseur 1 (s)"), this);
    t2_ = makeReadout(QStringLiteral("t2"), QStringLiteral("Temps du curseur 2 (s)"), this);
    dt_ = makeReadout(QStringLiteral("Δt"), QStringLiteral("Écart de temps entre les curseurs (s)"), this);
    times->addRow(QStringLiteral("t1 ="), t1_);
    times->addRow(QStringLiteral("t2 ="), t2_);
    times->addRow(QStringLiteral("|Δt| ="), dt_);
    readoutColumn->addLayout(times);
    readoutColumn->addWidget(buildChannelGroup(1));
    readoutColumn->addWidget(buildChannelGroup(2));
    readoutColumn->addStretch(1);
    auto* scroller = new QScrollArea(this);
    scroller->setWidget(readouts);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);  // the charts take the width
    scroller->setFocusPolicy(Qt::NoFocus);  // the readouts themselves take the focus
    scroller->setMinimumWidth(readouts->sizeHint().width() + scroller->verticalScrollBar()->sizeHint().width());
    side->addWidget(scroller, 1);
    quitButton_ = new QPushButton(QStringLiteral("Quitter"), this);
    quitButton_->setAccessibleName(QStringLiteral("Quitter"));
    quitButton_->setToolTip(QStringLiteral("Fermer la visionneuse"));
    auto* leave = new QHBoxLayout;
    leave->addWidget(makeHelpButton(this, help_section::kViewer));
    leave->addWidget(quitButton_, 1);
    side->addLayout(leave);
    installHelp(this, help_section::kViewer);
    layout->addLayout(side);

    connect(cancelButton_, &QPushButton::clicked, this, &CRecordViewer::cancelLoading);
    connect(showAllButton_, &QPushButton::clicked, this, &CRecordViewer::showAll);
    // The toggle action of assistive technology sends toggled without a click.
    connect(cursorsButton_, &QPushButton::toggled, this, &CRecordViewer::showCursors);
    connect(processButton_, &QPushButton::clicked, this, &CRecordViewer::process);
    connect(exportButton_, &QPushButton::clicked, this, &CRecordViewer::exportSelection);
    connect(quitButton_, &QPushButton::clicked, this, &QWidget::close);
    resize(1100, 720);
}

QGroupBox* CRecordViewer::buildChannelGroup(int k)
{
    ChannelReadouts& r = readouts_[static_cast<std::size_t>(k - 1)];
    r.group = new QGroupBox(this);
    auto* form = new QFormLayout(r.group);
    auto add = [&](QLineEdit*& edit, const QString& caption, const QString& name, const QString& tip) {
        edit = makeReadout(QStringLiteral("%1 %2").arg(name).arg(k), tip, r.group);
        form->addRow(caption, edit);
    };
    const QString between = QStringLiteral(" des échantillons entre les curseurs");
    add(r.y1, QStringLiteral("Y1 ="), QStringLiteral("Y1"), QStringLiteral("Valeur au curseur 1"));
    add(r.y2, QStringLiteral("Y2 ="), QStringLiteral("Y2"), QStringLiteral("Valeur au curseur 2"));
    add(r.dy, QStringLiteral("|ΔY| ="), QStringLiteral("ΔY"), QStringLiteral("Écart de valeur entre les curseurs"));
    add(r.min, QStringLiteral("Min"), QStringLiteral("Min"), QStringLiteral("Minimum") + between);
    add(r.max, QStringLiteral("Max"), QStringLiteral("Max"), QStringLiteral("Maximum") + between);
    add(r.mean, QStringLiteral("Moyenne"), QStringLiteral("Moyenne"), QStringLiteral("Moyenne") + between);
    add(r.rms, QStringLiteral("RMS"), QStringLiteral("RMS"),
        QStringLiteral("Valeur efficace, moyenne comprise,") + between);
    add(r.peakToPeak, QStringLiteral("Crête à crête"), QStringLiteral("Crête à crête"),
        QStringLiteral("Écart entre maximum et minimum") + between);
    add(r.count, QStringLiteral("Échantillons"), QStringLiteral("Échantillons"),
        QStringLiteral("Nombre d'échantillons entre les curseurs, ceux des curseurs compris"));
    return r.group;
}

void CRecordViewer::setCommandsEnabled(bool enabled)
{
    for (QPushButton* b : {showAllButton_, cursorsButton_, processButton_}) b->setEnabled(enabled);
    // The selection is what lies between the cursors.
    exportButton_->setEnabled(enabled && cursorsShown_);
    progress_->setVisible(!enabled);
    cancelButton_->setVisible(!enabled);
}

void CRecordViewer::startLoading(const ChannelSettings& channel1, const ChannelSettings& channel2)
{
    RecordReadOptions options;
    options.channel1 = channel1;
    options.channel2 = channel2;
    options.cancel = &cancel_;
    const std::string file = fileName_.toStdString();
    // The thread reads, the window's thread shows: everything crosses by queued calls.
    loader_ = std::thread([this, file, options = std::move(options)]() mutable {
        int told = -1;
        options.progress = [this, &told](double fraction) {
            const int permille = static_cast<int>(fraction * kProgressSteps);
            if (permille == told) return;
            told = permille;
            QMetaObject::invokeMethod(this, [this, permille] { onProgress(permille); }, Qt::QueuedConnection);
        };
        PartialRecordWatch partial;
        partial.every = partialEvery;
        partial.soFar = [this, after = afterPartial](std::shared_ptr<const RecordSamples> soFar) {
            bool waiting = false;
            {
                const std::lock_guard lock(pendingMutex_);
                waiting = pendingPartial_ != nullptr;
                pendingPartial_ = std::move(soFar);
            }
            if (!waiting) QMetaObject::invokeMethod(this, [this] { onPartial(); }, Qt::QueuedConnection);
            if (after) after();
        };
        OpenedRecord opened = openRecordForViewing(file, options, indexedFromBytes.load(), partial);
        QMetaObject::invokeMethod(
            this, [this, opened = std::move(opened)] { onLoaded(opened); }, Qt::QueuedConnection);
    });
}

void CRecordViewer::onProgress(int permille) { progress_->setValue(permille); }

void CRecordViewer::cancelLoading() { cancel_ = true; }

void CRecordViewer::closeEvent(QCloseEvent* event)
{
    // A window closed while it loads leaves nothing working behind it.
    cancel_ = true;
    event->accept();
}

void CRecordViewer::onLoaded(const OpenedRecord& opened)
{
    if (loader_.joinable()) loader_.join();
    if (!opened.samples) {
        if (opened.problem.kind != RecordFileProblem::Kind::kCancelled)
            tell(QString::fromStdString(describeProblem(opened.problem)));
        close();
        return;
    }
    data_ = opened.samples;
    drawOnCharts(*data_);
    partial_.reset();
    {
        const std::lock_guard lock(pendingMutex_);
        pendingPartial_.reset();
    }
    // What the reading built and let go (a record's pieces, an index's copies) is not kept.
    returnFreedMemory();
    setCommandsEnabled(true);
    showAll();
    for (RecordChart* c : charts_) c->replot(QCustomPlot::rpImmediateRefresh);
    emit loaded();
    if (opened.cutLine > 0) {
        tell(QStringLiteral("Le fichier est coupé dans sa ligne %1 : les %2 lignes de données entières "
                            "avant elle sont ouvertes.")
                 .arg(opened.cutLine)
                 .arg(data_->size()));
    }
}

void CRecordViewer::onPartial()
{
    std::shared_ptr<const RecordSamples> soFar;
    {
        const std::lock_guard lock(pendingMutex_);
        soFar.swap(pendingPartial_);
    }
    // A picture of the part read never replaces the whole record.
    if (data_ || !soFar || soFar->size() == 0) return;
    // The charts draw from it until the next one is on them.
    std::shared_ptr<const RecordSamples> before = std::move(partial_);
    partial_ = std::move(soFar);
    drawOnCharts(*partial_);
    showWhole(*partial_, true);
}

void CRecordViewer::drawOnCharts(const RecordSamples& samples)
{
    for (int k = 1; k <= 2; ++k) {
        RecordChart* c = chart(k);
        const ChannelSettings& channel = samples.channel(k);
        c->setTraceColor(toQColor(channel.color));
        c->trace()->setName(QString::fromStdWString(channel.name));
        c->yAxis->setLabel(QString::fromStdWString(channel.unit));
        c->setSamples(&samples, k);
        readouts_[static_cast<std::size_t>(k - 1)].group->setTitle(QString::fromStdWString(channel.name));
    }
}

void CRecordViewer::showAll()
{
    if (data_) showWhole(*data_);
}

void CRecordViewer::showWhole(const RecordSamples& samples, bool keepMovedView)
{
    const std::size_t n = samples.size();
    double first = samples.time(0), last = samples.time(n - 1);
    // A single instant still needs a span to be drawn across.
    if (!(last > first)) {
        first -= 0.5;
        last += 0.5;
    }
    // While a record is read, a view the user has zoomed or moved stays: a
    // new picture of the part read only changes where a double click returns.
    const bool keep = keepMovedView && (chart(1)->navigation()->moved() || chart(2)->navigation()->moved());
    if (!keep) chart(1)->xAxis->setRange(first, last);
    for (int k = 1; k <= 2; ++k) {
        RecordChart* c = chart(k);
        // The top of the pyramid is the whole channel: its extremes at no cost.
        const SpanSums all = samples.pyramid(k).statistics(0, n);
        // Each end scaled before the difference: values near ±1e308 would make the span infinite.
        const double margin = all.max > all.min ? all.max * kValueMargin - all.min * kValueMargin
                                                : std::max(std::abs(all.max) * kValueMargin, 1.0);
        const QCPRange values = drawableRange(all.min - margin, all.max + margin);
        if (!keep) c->yAxis->setRange(values);
        // A double click on a chart comes back here.
        c->navigation()->setHome(c->xAxis, keep ? QCPRange(first, last) : c->xAxis->range());
        c->navigation()->setHome(c->yAxis, keep ? values : c->yAxis->range());
        c->replot(QCustomPlot::rpQueuedReplot);
    }
}

void CRecordViewer::onTimeRangeChanged(int k, const QCPRange& range)
{
    for (RecordChart* c : charts_) c->xAxis->setLabel(RecordTimeTicker::axisLabel(range));
    timeAxes_.follow(chart(k));
}

void CRecordViewer::alignPlots()
{
    // One time on both charts stands at one x, so the cursors and the eye
    // compare the channels across: the wider value labels set both plots' left edge.
    const int left = std::max(chart(1)->axisRect()->margins().left(), chart(2)->axisRect()->margins().left());
    for (RecordChart* c : charts_) {
        if (c->axisRect()->margins().left() == left) continue;
        c->axisRect()->setMinimumMargins(QMargins(left, 0, 0, 0));
        c->replot(QCustomPlot::rpQueuedReplot);
    }
}

std::size_t CRecordViewer::nearestSample(double t) const
{
    const std::size_t n = data_ ? data_->size() : 0;
    if (n == 0) return 0;
    const std::size_t at = data_->lowerBound(t, 0, n);
    if (at == 0) return 0;
    if (at == n) return n - 1;
    return t - data_->time(at - 1) <= data_->time(at) - t ? at - 1 : at;
}

std::size_t CRecordViewer::firstSampleInView() const
{
    const std::size_t n = data_ ? data_->size() : 0;
    const std::size_t at = n ? data_->lowerBound(chart(1)->xAxis->range().lower, 0, n) : 0;
    return std::min(at, n == 0 ? 0 : n - 1);
}

void CRecordViewer::placeCursor(int k, double t)
{
    if (!data_) return;
    const std::size_t i = nearestSample(t);
    cursorIndex_[static_cast<std::size_t>(k - 1)] = i;
    const double snapped = data_->time(i);
    for (RecordChart* c : charts_) c->setCursorTime(k, snapped);
    pushReadouts();
}

void CRecordViewer::toggleCursors() { showCursors(!cursorsShown_); }

void CRecordViewer::showCursors(bool shown)
{
    if (!data_ || shown == cursorsShown_) {
        const QSignalBlocker quiet(cursorsButton_);
        cursorsButton_->setChecked(cursorsShown_);
        return;
    }
    cursorsShown_ = shown;
    {
        const QSignalBlocker quiet(cursorsButton_);
        cursorsButton_->setChecked(cursorsShown_);
    }
    exportButton_->setEnabled(cursorsShown_);
    if (cursorsShown_) {
        const QCPRange view = chart(1)->xAxis->range();
        const CursorPlacement at = cursorsWithin(view.lower, view.upper);
        placeCursor(1, at.first);
        placeCursor(2, at.second);
    }
    for (RecordChart* c : charts_) c->setCursorsShown(cursorsShown_);
    pushReadouts();
}

void CRecordViewer::onCursorDragged(int k, double t) { placeCursor(k, t); }

void CRecordViewer::pushReadouts()
{
    std::vector<QLineEdit*> all{t1_, t2_, dt_};
    for (const ChannelReadouts& r : readouts_)
        all.insert(all.end(), {r.y1, r.y2, r.dy, r.min, r.max, r.mean, r.rms, r.peakToPeak, r.count});
    if (!cursorsShown_ || !data_) {
        for (QLineEdit* e : all) e->clear();
        return;
    }
    const std::size_t i1 = cursorIndex_[0], i2 = cursorIndex_[1];
    const double t1 = data_->time(i1), t2 = data_->time(i2);
    showReadout(*t1_, t1);
    showReadout(*t2_, t2);
    showReadout(*dt_, std::abs(t2 - t1));
    const std::size_t from = std::min(i1, i2), to = std::max(i1, i2) + 1;
    for (int k = 1; k <= 2; ++k) {
        const ChannelReadouts& r = readouts_[static_cast<std::size_t>(k - 1)];
        const double y1 = data_->value(k, i1), y2 = data_->value(k, i2);
        const SpanSums s = data_->pyramid(k).statistics(from, to);
        showReadout(*r.y1, y1);
        showReadout(*r.y2, y2);
        showReadout(*r.dy, std::abs(y2 - y1));
        showReadout(*r.min, s.min);
        showReadout(*r.max, s.max);
        showReadout(*r.mean, s.mean());
        showReadout(*r.rms, s.rms());
        showReadout(*r.peakToPeak, s.peakToPeak());
        showReadout(*r.count, static_cast<double>(s.count));
    }
    tellIfFileChanged();
}

std::size_t CRecordViewer::processingStart() const
{
    const std::size_t n = data_ ? data_->size() : 0;
    const std::size_t wanted = cursorsShown_ ? cursorIndex_[0] : firstSampleInView();
    const std::size_t capture = std::min<std::size_t>(kCaptureSamples, n);
    return std::min(wanted, n - capture);
}

void CRecordViewer::process()
{
    if (!data_) return;
    const std::size_t first = processingStart();
    ProcessingSource source;
    source.channel1 = data_->channel(1);
    source.channel2 = data_->channel(2);
    source.display = display_;
    source.record = data_->slice(first, first + kCaptureSamples);
    tellIfFileChanged();
    // Modeless too, and as many as wanted: one capture beside another.
    auto* window = new CDialogData(std::move(source), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    window->show();
}

void CRecordViewer::exportSelection()
{
    if (!data_ || !cursorsShown_) return;
    const QString target = chooseFile(this, true, QString(), QStringLiteral("csv"), {kCsvFilter});
    if (target.isEmpty()) return;
    const std::size_t from = std::min(cursorIndex_[0], cursorIndex_[1]);
    const std::size_t to = std::max(cursorIndex_[0], cursorIndex_[1]) + 1;

    const SaveResult saved = saveReplacing(target, [&](QIODevice& file) {
        std::string block = csv::plainHeader(data_->channel(1), data_->channel(2));
        block.reserve(kExportBlock + 256);
        bool written = true;
        auto flush = [&] {
            written = written && file.write(block.data(), static_cast<qint64>(block.size())) ==
                                     static_cast<qint64>(block.size());
            block.clear();
        };
        // A piece of the selection at a time: an hour's selection of a day's
        // record is never held whole.
        for (std::size_t at = from; at < to && written; at += kExportSamples) {
            const Record piece = data_->slice(at, std::min(to, at + kExportSamples));
            for (std::size_t i = 0; i < piece.size(); ++i) {
                csv::appendPlainLine(block, piece.time()[i], piece.value1()[i], piece.value2()[i]);
                if (block.size() >= kExportBlock) flush();
            }
        }
        flush();
        return written && !data_->fileChanged();
    });
    tellIfFileChanged();
    if (!saved)
        tell(QStringLiteral("Le fichier ne peut pas être enregistré.\n") + saveFailureDetail(target, saved.reason));
}

void CRecordViewer::tellIfFileChanged()
{
    if (!data_ || !data_->fileChanged() || toldFileChanged_) return;
    toldFileChanged_ = true;
    tell(QStringLiteral("Le fichier a changé depuis son ouverture : les valeurs relues sont manquantes (NaN). "
                        "Rouvrez-le pour voir ce qu'il contient maintenant."));
}

void CRecordViewer::tell(const QString& text)
{
    if (messageHook_) {
        messageHook_(text);
        return;
    }
    showMessageBox(this, windowTitle(), text);
}

}  // namespace tramilo
