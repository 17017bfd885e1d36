#include "ui/processing/processing_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "protocol/box.h"
#include "protocol/sample_frame.h"
#include "record/csv_record.h"
#include "record/record_file_reader.h"
#include "ui/common/chart_cursor_lines.h"
#include "ui/common/chart_navigation.h"
#include "ui/common/chart_style.h"
#include "ui/common/colour_choice.h"
#include "ui/common/file_choice.h"
#include "ui/common/help_access.h"
#include "ui/common/picture_export.h"
#include "ui/common/replacing_save.h"
#include "ui/common/window_placement.h"
#include "ui/processing/processing_chart.h"
#include "ui/processing/processing_side.h"
#include "ui_processing_window.h"
#include "ui_recup.h"

// The icons live in a static library, whose resources register only when asked.
static void initProcessingResources() { Q_INIT_RESOURCE(processing); }

namespace tramilo {

namespace {

QVector<double> vectorOf(std::span<const double> values) { return QVector<double>(values.begin(), values.end()); }

// The cursor lines of a chart, in the order the model numbers their readings.
enum CursorLine { kLineT1, kLineT2, kLineY1, kLineY2 };

}  // namespace

CRecup::CRecup(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::CRecup>())
{
    ui_->setupUi(this);
    ui_->progressBar->setRange(0, kCaptureSamples);
    ui_->progressBar->setValue(0);
}

CRecup::~CRecup() = default;

void CRecup::setProgress(int value)
{
    if (ui_->progressBar->value() != value) ui_->progressBar->setValue(value);
}

CDialogData::CDialogData(ProcessingSource source, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CDialogData>()), source_(std::move(source))
{
    initProcessingResources();
    ui_->setupUi(this);
    keepWindowPlacement(this, QStringLiteral("processing"));
    installHelp(this, help_section::kProcessing);
    ui_->resolutionLayout->insertWidget(ui_->resolutionLayout->indexOf(ui_->quitButton),
                                        makeHelpButton(this, help_section::kProcessing));
    // Its charts take whatever room the screen gives them.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    ui_->side1->setChart(1);
    ui_->side2->setChart(2);
    timeAxes_.add(ui_->chart1);
    timeAxes_.add(ui_->chart2);
    timeAxes_.setAccepts([this](const QCustomPlot&, const QCustomPlot&) { return model_->spansFollow(); });
    OnInitDialog();

    for (int k = 1; k <= 2; ++k) {
        ProcessingSide* s = side(k);
        connect(s, &ProcessingSide::viewToggled, this, [this, k](ViewKind kind, bool on) {
            if (kind == ViewKind::kDerivative)
                OnDerivative(k, on);
            else
                OnIntegral(k, on);
        });
        connect(s, &ProcessingSide::lowPassToggled, this, [this, k](bool on) { OnLowPass(k, on); });
        connect(s, &ProcessingSide::cutoffChosen, this, [this, k](int i) { OnCutoff(k, i); });
        connect(s, &ProcessingSide::adjustYClicked, this, [this, k] { OnAdjustY(k); });
        connect(s, &ProcessingSide::traceColorClicked, this, [this, k] { OnTraceColor(k); });
        connect(s, &ProcessingSide::thickToggled, this, [this, k](bool on) { OnThick(k, on); });
        connect(s, &ProcessingSide::cursorClicked, this, [this, k] { OnCursor(k); });
        connect(s, &ProcessingSide::cursorColorClicked, this, [this, k](int pair) { OnCursorColor(k, pair); });
        connect(s, &ProcessingSide::spectrumToggled, this, [this, k](bool on) { OnSpectrum(k, on); });
        connect(s, &ProcessingSide::windowChosen, this, [this, k](int i) {
            if (i < 0) return;
            model_->setSpectrumWindow(k, static_cast<SpectrumWindow>(i));
            drawSpectrum(k, false);
        });
        connect(s, &ProcessingSide::decibelsToggled, this, [this, k](bool on) {
            model_->setDecibels(k, on);
            if (!model_->spectrumShown(k)) return refresh(k);
            drawSpectrum(k, false);
            // Amplitudes and decibels share no range.
            fitSpectrumValues(k);
        });
        ProcessingChart* c = chart(k);
        connect(c, &ProcessingChart::mouseReleaseDone, this, [this, k](Qt::MouseButton b) { onChartRelease(k, b); });
        connect(view(k).navigation, &ChartNavigation::viewChanged, this, [this, k] { followTimeSpan(k); });
        // Without cursors the statistics are those of the span in view, wherever it moves.
        connect(c->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this, k] { onTimeAxisMoved(k); });
        connect(c->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, k](const QCPRange& r) { model_->setValueSpan(k, r.lower, r.upper); });
    }
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, [this] { copyChartUnderPointer(); });
    connect(ui_->resolutionCombo, &QComboBox::currentIndexChanged, this, &CDialogData::OnResolution);
    connect(ui_->resetXYButton, &QPushButton::clicked, this, &CDialogData::OnResetXY);
    connect(ui_->bkgdButton, &QPushButton::clicked, this, &CDialogData::OnBkgd);
    connect(ui_->saveCsvButton, &QPushButton::clicked, this, &CDialogData::SaveCsv);
    connect(ui_->loadCsvButton, &QPushButton::clicked, this, &CDialogData::LoadCsv);
    connect(ui_->saveImgButton, &QPushButton::clicked, this, &CDialogData::SaveImages);
    connect(ui_->quitButton, &QPushButton::clicked, this, &QDialog::accept);
}

// The charts own every series and go with the form; the cursor lines leave
// their chart first, or find it gone.
CDialogData::~CDialogData() = default;

ProcessingChart* CDialogData::chart(int k) const { return k == 1 ? ui_->chart1 : ui_->chart2; }

ProcessingSide* CDialogData::side(int k) const { return k == 1 ? ui_->side1 : ui_->side2; }

void CDialogData::OnInitDialog()
{
    for (int k = 1; k <= 2; ++k) {
        const ChannelSettings& channel =
            source_.record ? source_.record->channel(k) : (k == 1 ? source_.channel1 : source_.channel2);
        setUpChart(k, channel);
    }

    chart(1)->suspendRedraw();
    chart(2)->suspendRedraw();
    model_ = std::make_unique<ProcessingModel>(takeRecord(), source_.display);
    for (int k = 1; k <= 2; ++k) {
        applyColorScheme(k);
        applyTraceLooks(k);
    }
    {
        const QSignalBlocker quiet(ui_->resolutionCombo);
        ui_->resolutionCombo->setCurrentIndex(model_->resolutionIndex());
    }

    resetXYIcon_ = QIcon(QStringLiteral(":/icons/proc_reset_xy.svg"));
    saveCsvIcon_ = QIcon(QStringLiteral(":/icons/proc_save_csv.svg"));
    loadCsvIcon_ = QIcon(QStringLiteral(":/icons/proc_load_csv.svg"));
    saveImgIcon_ = QIcon(QStringLiteral(":/icons/proc_save_img.svg"));
    bkgdIcon_ = QIcon(QStringLiteral(":/icons/proc_bkgd.svg"));
    ui_->resetXYButton->setIcon(resetXYIcon_);
    ui_->bkgdButton->setIcon(bkgdIcon_);
    ui_->saveCsvButton->setIcon(saveCsvIcon_);
    ui_->loadCsvButton->setIcon(loadCsvIcon_);
    ui_->saveImgButton->setIcon(saveImgIcon_);

    // The time axes span the record, then stay there whatever the views.
    for (int k = 1; k <= 2; ++k) {
        drawViews(k);
        showTimeSpans(k);
        refresh(k);
    }
    chart(1)->resumeRedraw();
    chart(2)->resumeRedraw();
}

void CDialogData::setUpChart(int k, const ChannelSettings& channel)
{
    ProcessingChart* c = chart(k);
    view(k).series = c->addGraph(c->xAxis, c->yAxis);
    // Until the record is there to span, a capture's length.
    c->xAxis->setRange(0.0, kCaptureSeconds);
    c->xAxis->setLabel(QStringLiteral("Temps [s]"));
    c->yAxis->setRange(channel.axisMin, channel.axisMax);
    c->yAxis->setLabel(QString::fromStdWString(channel.unit));
    view(k).series->setName(QString::fromStdWString(channel.name));
    c->setSelectionRectMode(QCP::srmZoom);

    ChartNavigation* navigation = new ChartNavigation(c, c->xAxis, {c->yAxis});
    // The chart's own rectangle zoom answers every button while the cursors
    // are hidden; a press on a cursor line drags the line. The wheel and the
    // double click are always the navigation's, and so is a drag elsewhere
    // while the cursors are shown.
    navigation->setPressTaken([this, k, c](const QMouseEvent& press) {
        const ChartCursorLines* lines = view(k).cursorLines.get();
        return c->selectionRectMode() != QCP::srmNone || (lines && lines->takesPress(press));
    });
    navigation->setEnabled(true);
    view(k).navigation = navigation;
}

void CDialogData::applyColorScheme(int k)
{
    applyChartColors(*chart(k), model_->axisColor(), model_->bkgdTopColor(), model_->bkgdBottomColor());
}

QBrush CDialogData::chartBackground() const
{
    return backgroundGradient(model_->bkgdTopColor(), model_->bkgdBottomColor());
}

Record CDialogData::takeRecord()
{
    if (source_.record) {
        Record record = std::move(*source_.record);
        source_.record.reset();
        return record;
    }
    if (source_.connected && source_.snapshot) return takeSnapshot();
    // Without a link there is nothing to copy: a whole capture at time 0, value 0, until a file is loaded.
    return Record(static_cast<std::size_t>(kCaptureSamples), source_.channel1, source_.channel2);
}

Record CDialogData::takeSnapshot()
{
    CRecup recup(this);
    recup.show();
    return source_.snapshot([&recup](std::int32_t done) { recup.setProgress(done); });
}

void CDialogData::refresh(int k)
{
    side(k)->render(*model_);
    ui_->resetXYButton->setEnabled(model_->resetXYEnabled());
}

void CDialogData::drawViews(int k)
{
    ChartView& v = view(k);
    ProcessingChart* c = chart(k);
    c->suspendRedraw();
    const QVector<double> time = vectorOf(model_->viewTime());
    v.series->setData(time, vectorOf(model_->mainView(k)), true);
    if (model_->lowPass(k)) {
        if (!v.filterSeries) {
            v.filterSeries = c->addGraph(c->xAxis, c->yAxis);
            // Under a spectrum the low-pass view waits with the rest of the time view.
            v.filterSeries->setVisible(!model_->spectrumShown(k));
        }
        v.filterSeries->setData(time, vectorOf(model_->lowPassView(k)), true);
    } else if (v.filterSeries) {
        c->removeGraph(v.filterSeries);
        v.filterSeries = nullptr;
    }
    applyTraceLooks(k);
    // The record at a new resolution ends at another point.
    if (!model_->spectrumShown(k)) setNavigationHome(k);
    c->resumeRedraw();
}

void CDialogData::showTimeSpans(int k)
{
    ProcessingChart* c = chart(k);
    const auto [from, to] = model_->timeSpan(k);
    const auto [lower, upper] = model_->valueSpan(k);
    c->xAxis->setRange(from, to);
    c->yAxis->setRange(lower, upper);
    takeSpans(k);
}

void CDialogData::takeSpans(int k)
{
    const QCPRange x = chart(k)->xAxis->range(), y = chart(k)->yAxis->range();
    model_->setSpanInView(k, x.lower, x.upper);
    model_->setValueSpan(k, y.lower, y.upper);
}

void CDialogData::applyTraceLooks(int k)
{
    ChartView& v = view(k);
    const ProcessingModel::TraceLook main = model_->mainLook(k), filtered = model_->lowPassLook(k);
    v.series->setPen(QPen(toQColor(main.color), main.width));
    if (v.filterSeries) v.filterSeries->setPen(QPen(toQColor(filtered.color), filtered.width));
    if (v.spectrumSeries) v.spectrumSeries->setPen(QPen(toQColor(filtered.color), filtered.width));
}

void CDialogData::RecomputeViews()
{
    model_->recomputeViews();
    drawRecomputedViews();
}

void CDialogData::drawRecomputedViews()
{
    for (int k = 1; k <= 2; ++k) {
        drawViews(k);
        // A spectrum shown follows its trace to the new resolution, over its new span of frequencies.
        if (model_->spectrumShown(k)) drawSpectrum(k, true);
        refresh(k);
    }
}

void CDialogData::OnView(int k, ViewKind kind, bool on)
{
    model_->showView(k, kind, on);
    drawViews(k);
    refresh(k);
}

void CDialogData::OnLowPass(int k, bool on)
{
    model_->setLowPass(k, on);
    drawViews(k);
    refresh(k);
}

void CDialogData::OnCutoff(int k, int index)
{
    // Takes effect at the next computation of the low-pass view, not now.
    model_->setCutoff(k, index);
    refresh(k);
}

void CDialogData::OnResolution(int index)
{
    if (index < 0) return;
    model_->setResolution(index);
    drawRecomputedViews();
}

void CDialogData::OnAdjustY(int k)
{
    const auto [from, to] = model_->spanInView(k);
    if (!fitValueAxis(k, *fittedTrace(k), QCPRange(from, to))) return;
    chart(k)->replot(QCustomPlot::rpQueuedReplot);
}

bool CDialogData::fitValueAxis(int k, const QCPGraph& trace, const QCPRange& keys)
{
    bool found = false;
    const QCPRange range = trace.getValueRange(found, QCP::sdBoth, keys);
    if (!found) return false;
    QCPAxis* axis = chart(k)->yAxis;
    if (QCPRange::validRange(range.lower, range.upper)) {
        axis->setRange(range);
    } else if (range.upper > range.lower) {
        // Too wide for the chart (values near ±1e308): as wide as it can draw.
        axis->setRange(drawableRange(range.lower, range.upper));
    } else {
        // A flat trace: an empty range cannot be drawn, so the trace goes to the middle of the current span.
        axis->setRange(range.lower, axis->range().size(), Qt::AlignCenter);
    }
    return true;
}

void CDialogData::OnResetXY()
{
    model_->resetXY();
    // A time view under a spectrum takes its spans when it comes back.
    for (int k = 1; k <= 2; ++k)
        if (!model_->spectrumShown(k)) showTimeSpans(k);
    {
        const QSignalBlocker block(ui_->resolutionCombo);
        ui_->resolutionCombo->setCurrentIndex(model_->resolutionIndex());
    }
    drawRecomputedViews();
}

void CDialogData::OnBkgd()
{
    model_->invertColors();
    for (int k = 1; k <= 2; ++k) applyColorScheme(k);
    for (int k = 2; k >= 1; --k) {
        applyTraceLooks(k);
        refresh(k);
        chart(k)->replot(QCustomPlot::rpQueuedReplot);
    }
}

void CDialogData::OnTraceColor(int k)
{
    Color color = model_->channel(k).color;
    if (!chooseColour(this, color)) return;
    model_->setColor(k, color);
    applyTraceLooks(k);
    refresh(k);
    chart(k)->replot(QCustomPlot::rpQueuedReplot);
}

void CDialogData::OnThick(int k, bool on)
{
    model_->setThick(k, on);
    applyTraceLooks(k);
    refresh(k);
    chart(k)->replot(QCustomPlot::rpQueuedReplot);
}

// Cursors -------------------------------------------------------------------

void CDialogData::OnCursor(int k)
{
    if (model_->cursors(k).shown)
        hideCursors(k);
    else
        showCursors(k);
}

std::unique_ptr<ChartCursorLines> CDialogData::makeCursorLines(int k)
{
    ProcessingChart* c = chart(k);
    auto lines = std::make_unique<ChartCursorLines>(c);
    const QPen pen1(toQColor(model_->cursorColor(k, 1)), 1), pen2(toQColor(model_->cursorColor(k, 2)), 1);
    // In the order of CursorLine: the vertical lines are taken before the horizontal ones.
    lines->addVertical(pen1);
    lines->addVertical(pen2);
    lines->addHorizontal(c->yAxis, pen1);
    lines->addHorizontal(c->yAxis, pen2);
    connect(lines.get(), &ChartCursorLines::dragged, this,
            [this, k](int line, double at) { onCursorDragged(k, line, at); });
    return lines;
}

void CDialogData::placeCursorLines(int k)
{
    ChartCursorLines* lines = view(k).cursorLines.get();
    if (!lines) return;
    const CursorPair& c = model_->cursors(k);
    lines->place(kLineT1, c.t1);
    lines->place(kLineT2, c.t2);
    lines->place(kLineY1, c.readouts.y1);
    lines->place(kLineY2, c.readouts.y2);
}

void CDialogData::showCursors(int k)
{
    ProcessingChart* c = chart(k);
    model_->showCursors(k);
    c->suspendRedraw();
    view(k).cursorLines = makeCursorLines(k);
    placeCursorLines(k);
    // Dragging a line must never start a zoom.
    c->setSelectionRectMode(QCP::srmNone);
    c->resumeRedraw();
    refresh(k);
}

void CDialogData::hideCursors(int k)
{
    model_->hideCursors(k);
    view(k).cursorLines.reset();
    ProcessingChart* c = chart(k);
    c->setSelectionRectMode(QCP::srmZoom);
    c->replot(QCustomPlot::rpQueuedReplot);
    refresh(k);
}

void CDialogData::onCursorDragged(int k, int line, double at)
{
    // A horizontal line is put back at its vertical line's reading at each move.
    if (line == kLineT1 || line == kLineT2) model_->moveCursor(k, line == kLineT1 ? 1 : 2, at);
    placeCursorLines(k);
    refresh(k);
    chart(k)->replot(QCustomPlot::rpQueuedReplot);
}

void CDialogData::onChartRelease(int k, Qt::MouseButton button)
{
    // The right button draws the same zoom rectangle as the left.
    if (button != Qt::LeftButton && button != Qt::RightButton) return;
    followTimeSpan(k);
}

void CDialogData::followTimeSpan(int k)
{
    timeAxes_.follow(chart(k));
}

void CDialogData::setNavigationHome(int k)
{
    ChartView& v = view(k);
    ProcessingChart* c = chart(k);
    if (model_->spectrumShown(k)) {
        v.navigation->setHome(c->xAxis, c->xAxis->range());
        v.navigation->setHome(c->yAxis, c->yAxis->range());
        return;
    }
    bool found = false;
    const QCPRange keys = v.series->getKeyRange(found);
    if (found && QCPRange::validRange(keys.lower, keys.upper)) v.navigation->setHome(c->xAxis, keys);
    const ChannelSettings& channel = model_->channel(k);
    if (QCPRange::validRange(channel.axisMin, channel.axisMax))
        v.navigation->setHome(c->yAxis, QCPRange(channel.axisMin, channel.axisMax));
}

void CDialogData::onTimeAxisMoved(int k)
{
    const QCPRange span = chart(k)->xAxis->range();
    model_->setSpanInView(k, span.lower, span.upper);
    refresh(k);
}

void CDialogData::OnCursorColor(int k, int pair)
{
    Color color = model_->cursorColor(k, pair);
    if (!chooseColour(this, color)) return;
    model_->setCursorColor(k, pair, color);
    refresh(k);
    ChartCursorLines* lines = view(k).cursorLines.get();
    if (!lines) return;
    const QPen pen(toQColor(color), 1);
    lines->setPen(pair == 1 ? kLineT1 : kLineT2, pen);
    lines->setPen(pair == 1 ? kLineY1 : kLineY2, pen);
    chart(k)->replot(QCustomPlot::rpQueuedReplot);
}

// Spectrum ------------------------------------------------------------------

void CDialogData::OnSpectrum(int k, bool on)
{
    if (on == model_->spectrumShown(k)) return;
    if (on)
        showSpectrum(k);
    else
        hideSpectrum(k);
}

void CDialogData::showSpectrum(int k)
{
    ChartView& v = view(k);
    ProcessingChart* c = chart(k);
    c->suspendRedraw();
    // The model sets the time view's spans aside; its lines wait hidden, so that unticking brings it back as it was.
    v.timeLines = std::move(v.cursorLines);
    if (v.timeLines) v.timeLines->setVisible(false);
    model_->showSpectrum(k, true);

    v.series->setVisible(false);
    if (v.filterSeries) v.filterSeries->setVisible(false);
    v.spectrumSeries = c->addGraph(c->xAxis, c->yAxis);
    v.spectrumSeries->setName(QString::fromStdWString(model_->channel(k).name));
    applyTraceLooks(k);
    c->xAxis->setLabel(QStringLiteral("Fréquence [Hz]"));
    // Cursors shown go on measuring, now frequencies and amplitudes.
    if (model_->cursors(k).shown) v.cursorLines = makeCursorLines(k);
    drawSpectrum(k, true);
    c->resumeRedraw();
}

void CDialogData::hideSpectrum(int k)
{
    ChartView& v = view(k);
    ProcessingChart* c = chart(k);
    c->suspendRedraw();
    model_->showSpectrum(k, false);
    c->removeGraph(v.spectrumSeries);
    v.spectrumSeries = nullptr;

    v.cursorLines = std::move(v.timeLines);
    if (v.cursorLines) {
        // Colours chosen over the spectrum hold for the time cursors too.
        for (int pair = 1; pair <= 2; ++pair) {
            const QPen pen(toQColor(model_->cursorColor(k, pair)), 1);
            v.cursorLines->setPen(pair == 1 ? kLineT1 : kLineT2, pen);
            v.cursorLines->setPen(pair == 1 ? kLineY1 : kLineY2, pen);
        }
        v.cursorLines->setVisible(true);
    }

    v.series->setVisible(true);
    if (v.filterSeries) v.filterSeries->setVisible(true);
    c->xAxis->setLabel(QStringLiteral("Temps [s]"));
    c->yAxis->setLabel(QString::fromStdWString(model_->channel(k).unit));
    showTimeSpans(k);
    c->setSelectionRectMode(model_->cursors(k).shown ? QCP::srmNone : QCP::srmZoom);
    setNavigationHome(k);
    c->resumeRedraw();
    refresh(k);
}

void CDialogData::drawSpectrum(int k, bool rescale)
{
    ChartView& v = view(k);
    if (!model_->spectrumShown(k) || !v.spectrumSeries) return;
    ProcessingChart* c = chart(k);
    c->suspendRedraw();
    v.spectrumSeries->setData(vectorOf(model_->spectrumFrequency(k)), vectorOf(model_->spectrumValue(k)), true);
    c->yAxis->setLabel(model_->decibels(k) ? QStringLiteral("dB") : QString::fromStdWString(model_->channel(k).unit));
    if (rescale) {
        const auto [from, to] = model_->frequencySpan(k);
        c->xAxis->setRange(from, to);
        fitSpectrumValues(k);
        setNavigationHome(k);
    }
    // The cursors stay at their frequencies and read the new amplitudes there.
    placeCursorLines(k);
    c->resumeRedraw();
    refresh(k);
}

void CDialogData::fitSpectrumValues(int k)
{
    if (!fitValueAxis(k, *view(k).spectrumSeries)) return;
    chart(k)->replot(QCustomPlot::rpQueuedReplot);
}

QCPGraph* CDialogData::fittedTrace(int k) const
{
    const ChartView& v = view(k);
    return model_->spectrumShown(k) && v.spectrumSeries ? v.spectrumSeries : v.series;
}

namespace {

const QString kCsvFilter = QStringLiteral("Fichiers CSV (*.csv)");

// A header the reader cannot take apart would otherwise load nothing without a word, which looks like success.
const QString kNotARecord = QStringLiteral("Le fichier n'est pas un enregistrement lisible : rien n'a été chargé.");

}  // namespace

bool CDialogData::confirmRecordSave()
{
    QDialog warning(this);
    warning.setObjectName(QStringLiteral("recordSaveWarning"));
    warning.setWindowTitle(QStringLiteral("Enregistrement des données"));
    auto* layout = new QVBoxLayout(&warning);
    auto* heading = new QLabel(QStringLiteral("Avertissement :"), &warning);
    auto* body = new QLabel(QStringLiteral("Seules les données brutes + les données traitées (affichées à l'écran) "
                                           "seront enregistrées, dans la résolution choisie et dans l'intervalle "
                                           "de temps affiché."),
                            &warning);
    body->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(&warning);
    QPushButton* proceed = buttons->addButton(QStringLiteral("Continuer"), QDialogButtonBox::AcceptRole);
    QPushButton* quit = buttons->addButton(QStringLiteral("Quitter"), QDialogButtonBox::RejectRole);
    proceed->setAccessibleName(QStringLiteral("Continuer"));
    quit->setAccessibleName(QStringLiteral("Quitter"));
    proceed->setToolTip(QStringLiteral("Choisir le fichier et l'enregistrer"));
    quit->setToolTip(QStringLiteral("Ne rien enregistrer"));
    proceed->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &warning, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &warning, &QDialog::reject);
    layout->addWidget(heading);
    layout->addWidget(body);
    layout->addWidget(buttons);
    return warning.exec() == QDialog::Accepted;
}

QString CDialogData::chooseFile(bool save, const QString& proposed, const QString& defaultSuffix,
                                const QStringList& filters)
{
    return tramilo::chooseFile(this, save, proposed, defaultSuffix, filters);
}

void CDialogData::tell(const QString& text) { showMessageBox(this, windowTitle(), text); }

void CDialogData::SaveCsv()
{
    if (!confirmRecordSave()) return;
    const QString path = chooseFile(true, QString(), QStringLiteral("csv"), {kCsvFilter});
    if (path.isEmpty()) return;

    // Chart 1's time span, the one its spectrum hides included.
    const auto [from, to] = model_->timeSpan(1);
    const std::string text =
        csv::writeRecord(model_->viewTime(), model_->exportColumns(1), model_->exportColumns(2), from, to);
    const SaveResult saved = saveReplacing(path, [&text](QIODevice& file) {
        return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    });
    if (!saved)
        tell(QStringLiteral("Le fichier ne peut pas être enregistré.\n") + saveFailureDetail(path, saved.reason));
}

void CDialogData::LoadCsv()
{
    const QString path = chooseFile(false, QString(), QStringLiteral("csv"), {kCsvFilter});
    if (path.isEmpty()) return;
    // Only a regular file is read, and no more of it than the import can
    // use: a FIFO would freeze the window, /dev/zero would fill the memory.
    RecordFileResult loaded =
        readRecordFile(QFile::encodeName(path).toStdString(), importOptions(model_->channel(1), model_->channel(2)));
    if (!loaded.ok()) {
        using Kind = RecordFileProblem::Kind;
        switch (loaded.problem.kind) {
        case Kind::kCannotRead:
            tell(QStringLiteral("Le fichier ne peut pas être ouvert."));
            break;
        case Kind::kUnknownHeader:
            tell(kNotARecord);
            break;
        default:
            tell(QString::fromStdString(describeProblem(loaded.problem)));
        }
        return;
    }

    // The import resets the views, the spectra with them; they go while the old record is still there to measure.
    for (int k = 1; k <= 2; ++k)
        if (model_->spectrumShown(k)) hideSpectrum(k);

    // The file's points are the record: nothing of the previous one stays behind them.
    const std::string earlyEnd = describeEarlyEnd(loaded);
    model_->loadRecord(std::move(loaded.record));
    resetAfterImport();
    // The lines before a damaged one are shown, and the user learns where it is.
    if (!earlyEnd.empty()) tell(QString::fromStdString(earlyEnd));
}

void CDialogData::resetAfterImport()
{
    {
        const QSignalBlocker block(ui_->resolutionCombo);
        ui_->resolutionCombo->setCurrentIndex(model_->resolutionIndex());
    }
    for (int k = 1; k <= 2; ++k) {
        const ChannelSettings& channel = model_->channel(k);
        view(k).series->setName(QString::fromStdWString(channel.name));
        chart(k)->yAxis->setLabel(QString::fromStdWString(channel.unit));
        drawViews(k);
        // Cursors that read the removed low-pass view now read the main trace there.
        placeCursorLines(k);
        const auto [from, to] = model_->timeSpan(k);
        chart(k)->xAxis->setRange(from, to);
        if (fitValueAxis(k, *view(k).series))
            model_->setAxisRange(k, chart(k)->yAxis->range().lower, chart(k)->yAxis->range().upper);
        takeSpans(k);
        setNavigationHome(k);
        refresh(k);
        chart(k)->replot(QCustomPlot::rpQueuedReplot);
    }
}

void CDialogData::SaveImages()
{
    const QStringList filters{QStringLiteral("BMP Files (*.bmp)"), QStringLiteral("JPEG Files (*.jpg)"),
                              QStringLiteral("PNG Files (*.png)"), QStringLiteral("GIF Files (*.gif)"),
                              QStringLiteral("SVG Files (*.svg)"), QStringLiteral("PDF Files (*.pdf)"),
                              QStringLiteral("All Files (*.*)")};
    for (int k = 1; k <= 2; ++k) {
        const QString path = chooseFile(true, QString::fromStdWString(model_->channel(k).name) + QStringLiteral(".bmp"),
                                        QStringLiteral("bmp"), filters);
        // A cancelled choice, or an extension no writer knows, says nothing;
        // a picture the system would not take says which and why. The other
        // chart is offered all the same.
        if (path.isEmpty() || pictureFormatFor(path) == PictureFormat::kNone) continue;
        const SaveResult saved = saveChartPicture(*chart(k), chartBackground(), path);
        if (!saved)
            tell(QStringLiteral("L'image ne peut pas être enregistrée.\n") + saveFailureDetail(path, saved.reason));
    }
}

bool CDialogData::copyChartUnderPointer()
{
    // The pointer's own position: the key comes from the keyboard, which may be anywhere.
    const QPoint pointer = QCursor::pos();
    for (int k = 1; k <= 2; ++k) {
        ProcessingChart* c = chart(k);
        if (!c->isVisible() || !c->rect().contains(c->mapFromGlobal(pointer))) continue;
        QGuiApplication::clipboard()->setImage(chartPicture(*c, chartBackground()));
        return true;
    }
    return false;
}

}  // namespace tramilo
