#include "ui/processing/processing_window.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCursor>
#include <QDir>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include "protocol/sample_frame.h"
#include "record/csv_record.h"
#include "record/record_file_reader.h"
#include "ui/common/chart_style.h"
#include "ui/common/file_choice.h"
#include "ui/common/help_access.h"
#include "ui/common/picture_export.h"
#include "ui/common/readout.h"
#include "ui/common/replacing_save.h"
#include "ui/processing/processing_chart.h"
#include "ui/common/color_swatch.h"
#include "ui/common/window_placement.h"
#include "ui_processing_window.h"
#include "ui_recup.h"

// The icons live in a static library, whose resources register only when asked.
static void initProcessingResources() { Q_INIT_RESOURCE(processing); }

namespace tramilo {

namespace {

Color inverted(Color c) { return ~c & 0x00FFFFFFu; }

// Measurements show six significant digits: beyond them a capture holds noise, not information.
QString measurementText(double v) { return QString::number(v, 'g', 6); }
QString measurementText(const std::optional<double>& v) { return v ? measurementText(*v) : QString(); }

// How near, in pixels, a press must fall to take hold of a cursor line.
constexpr double kGrabPixels = 5.0;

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
    side1_.viewValue = &viewValue1_;
    side1_.derivative = &derivative1_;
    side1_.integral = &integral1_;
    side1_.filtered = &filtered1_;
    side2_.viewValue = &viewValue2_;
    side2_.derivative = &derivative2_;
    side2_.integral = &integral2_;
    side2_.filtered = &filtered2_;
    bindSide(1);
    bindSide(2);
    bindMeasurements(1);
    bindMeasurements(2);
    OnInitDialog();

    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        // A tick changes by a click, a key or a screen reader's toggle, which
        // clicks nothing: the views follow the tick itself.
        connect(s.derivativeBox, &QCheckBox::toggled, this, [this, k] { OnDerivative(k); });
        connect(s.integralBox, &QCheckBox::toggled, this, [this, k] { OnIntegral(k); });
        connect(s.lowPassBox, &QCheckBox::toggled, this, [this, k] { OnLowPass(k); });
        connect(s.cutoff, &QComboBox::currentIndexChanged, this, [this, k](int i) { OnCutoff(k, i); });
        connect(s.adjustY, &QPushButton::clicked, this, [this, k] { OnAdjustY(k); });
        connect(s.swatch, &QPushButton::clicked, this, [this, k] { OnTraceColor(k); });
        connect(s.thick, &QCheckBox::toggled, this, [this, k] { OnThick(k); });
        connect(s.cursorButton, &QPushButton::clicked, this, [this, k] { OnCursor(k); });
        connect(s.cursorSwatch1, &QPushButton::clicked, this, [this, k] { OnCursorColor(k, 1); });
        connect(s.cursorSwatch2, &QPushButton::clicked, this, [this, k] { OnCursorColor(k, 2); });
        connect(s.chart, &QCustomPlot::mousePress, this, [this, k](QMouseEvent* e) { onChartPress(k, e); });
        connect(s.chart, &QCustomPlot::mouseMove, this, [this, k](QMouseEvent* e) { onChartMove(k, e); });
        connect(s.chart, &ProcessingChart::mouseReleaseDone, this,
                [this, k](Qt::MouseButton b) { onChartRelease(k, b); });
        // Without cursors the statistics are those of the span in view, wherever it moves.
        connect(s.chart->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, k] { updateStatistics(k); });
        connect(s.spectrumBox, &QCheckBox::toggled, this, [this, k] { OnSpectrum(k); });
        connect(s.windowList, &QComboBox::currentIndexChanged, this, [this, k] {
            if (spectrumShown(k)) refreshSpectrum(k, false);
        });
        connect(s.decibelBox, &QCheckBox::toggled, this, [this, k] {
            if (!spectrumShown(k)) return;
            refreshSpectrum(k, false);
            // Amplitudes and decibels share no range.
            fitSpectrumValues(k);
        });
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

// The charts own every series and cursor line and go with the form.
CDialogData::~CDialogData() = default;

void CDialogData::bindSide(int k)
{
    Side& s = side(k);
    const bool first = k == 1;
    s.chart = first ? ui_->chart1 : ui_->chart2;
    s.swatch = first ? ui_->colorSwatch1 : ui_->colorSwatch2;
    s.cursorSwatch1 = first ? ui_->cursorColor1Swatch1 : ui_->cursorColor1Swatch2;
    s.cursorSwatch2 = first ? ui_->cursorColor2Swatch1 : ui_->cursorColor2Swatch2;
    s.adjustY = first ? ui_->adjustYButton1 : ui_->adjustYButton2;
    s.cursorButton = first ? ui_->cursorButton1 : ui_->cursorButton2;
    s.thick = first ? ui_->thickCheck1 : ui_->thickCheck2;
    s.derivativeBox = first ? ui_->derivativeCheck1 : ui_->derivativeCheck2;
    s.integralBox = first ? ui_->integralCheck1 : ui_->integralCheck2;
    s.lowPassBox = first ? ui_->lowPassCheck1 : ui_->lowPassCheck2;
    s.cutoff = first ? ui_->cutoffCombo1 : ui_->cutoffCombo2;
    s.group = first ? ui_->groupBox1 : ui_->groupBox2;
    s.edits = first ? std::array<QLineEdit*, 6>{ui_->t1Edit1, ui_->t2Edit1, ui_->y1Edit1, ui_->y2Edit1, ui_->dtEdit1,
                                                ui_->dyEdit1}
                    : std::array<QLineEdit*, 6>{ui_->t1Edit2, ui_->t2Edit2, ui_->y1Edit2, ui_->y2Edit2, ui_->dtEdit2,
                                                ui_->dyEdit2};
}

void CDialogData::bindMeasurements(int k)
{
    Side& s = side(k);
    const bool first = k == 1;
    s.timeCaptions = first ? std::array<QLabel*, 3>{ui_->t1Label1, ui_->t2Label1, ui_->dtLabel1}
                           : std::array<QLabel*, 3>{ui_->t1Label2, ui_->t2Label2, ui_->dtLabel2};
    s.statisticsEdits = first ? std::array<QLineEdit*, 6>{ui_->minEdit1, ui_->maxEdit1, ui_->meanEdit1, ui_->rmsEdit1,
                                                          ui_->peakToPeakEdit1, ui_->frequencyEdit1}
                              : std::array<QLineEdit*, 6>{ui_->minEdit2, ui_->maxEdit2, ui_->meanEdit2, ui_->rmsEdit2,
                                                          ui_->peakToPeakEdit2, ui_->frequencyEdit2};
    s.spectrumBox = first ? ui_->spectrumCheck1 : ui_->spectrumCheck2;
    s.decibelBox = first ? ui_->decibelCheck1 : ui_->decibelCheck2;
    // The floor is where silence lies on the dB scale: said, so a flat line there reads as none.
    const QString floor = QStringLiteral("Amplitude en dB (20 log10), jamais sous %1 dB").arg(kDecibelFloor);
    s.decibelBox->setToolTip(floor);
    s.decibelBox->setAccessibleDescription(floor);
    s.windowList = first ? ui_->windowCombo1 : ui_->windowCombo2;
    s.peakEdit = first ? ui_->peakEdit1 : ui_->peakEdit2;
}

void CDialogData::OnInitDialog()
{
    axisColor_ = source_.display.axisColor;
    bkgdTopColor_ = source_.display.bkgdTopColor;
    bkgdBottomColor_ = source_.display.bkgdBottomColor;
    side1_.channel = source_.record ? source_.record->channel1() : source_.channel1;
    side2_.channel = source_.record ? source_.record->channel2() : source_.channel2;
    for (int k = 1; k <= 2; ++k) setUpChart(k);

    side1_.chart->suspendRedraw();
    side2_.chart->suspendRedraw();
    takeRecord();
    sizeViews();
    const std::span<const double> time = record_.time();
    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        const std::span<const double> value = record_.value(k);
        s.series->setData(QVector<double>(time.begin(), time.end()), QVector<double>(value.begin(), value.end()),
                          true);
        s.series->rescaleKeyAxis();
    }
    std::copy(time.begin(), time.end(), viewTime_.begin());
    std::copy(record_.value1().begin(), record_.value1().end(), viewValue1_.begin());
    std::copy(record_.value2().begin(), record_.value2().end(), viewValue2_.begin());

    side1_.filterWindow = side2_.filterWindow = kStepTable[1];
    side1_.cutoff->setCurrentIndex(0);
    side2_.cutoff->setCurrentIndex(0);
    ui_->resolutionCombo->setCurrentIndex(0);
    viewStep_ = kStepTable[0];

    adjustYIcon_ = QIcon(QStringLiteral(":/icons/proc_adjust_y.svg"));
    resetXYIcon_ = QIcon(QStringLiteral(":/icons/proc_reset_xy.svg"));
    cursorIcon_ = QIcon(QStringLiteral(":/icons/proc_cursor.svg"));
    cursorOnIcon_ = QIcon(QStringLiteral(":/icons/proc_cursor_on.svg"));
    saveCsvIcon_ = QIcon(QStringLiteral(":/icons/proc_save_csv.svg"));
    loadCsvIcon_ = QIcon(QStringLiteral(":/icons/proc_load_csv.svg"));
    saveImgIcon_ = QIcon(QStringLiteral(":/icons/proc_save_img.svg"));
    bkgdIcon_ = QIcon(QStringLiteral(":/icons/proc_bkgd.svg"));
    ui_->resetXYButton->setIcon(resetXYIcon_);
    ui_->bkgdButton->setIcon(bkgdIcon_);
    ui_->saveCsvButton->setIcon(saveCsvIcon_);
    ui_->loadCsvButton->setIcon(loadCsvIcon_);
    ui_->saveImgButton->setIcon(saveImgIcon_);

    // A screen reader announces a list by the label it belongs to, so each cutoff list has a caption; a
    // small one, so that the row stays within the width of the readouts below it.
    for (QLabel* caption : {ui_->cutoffLabel1, ui_->cutoffLabel2, ui_->windowLabel1, ui_->windowLabel2}) {
        QFont small = caption->font();
        if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.85);
        else small.setPixelSize(std::max(1, small.pixelSize() * 85 / 100));
        caption->setFont(small);
    }

    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        s.adjustY->setIcon(adjustYIcon_);
        s.cursorButton->setIcon(cursorIcon_);
        s.cursorSwatch1->setColor(toQColor(s.cursors.color1));
        s.cursorSwatch2->setColor(toQColor(s.cursors.color2));
        s.swatch->setColor(toQColor(s.channel.color));
        const QString name = QString::fromStdWString(s.channel.name);
        s.group->setTitle(name);
        s.group->setAccessibleName(name);
        {
            const QSignalBlocker block(s.thick);
            s.thick->setChecked(false);
        }
        pushReadouts(k);
        s.windowList->setCurrentIndex(static_cast<int>(SpectrumWindow::kHann));
    }

    RecomputeViews();
    side1_.chart->resumeRedraw();
    side2_.chart->resumeRedraw();
}

void CDialogData::setUpChart(int k)
{
    Side& s = side(k);
    ProcessingChart* c = s.chart;
    s.series = c->addGraph(c->xAxis, c->yAxis);
    s.channel.penWidth = 1;
    c->xAxis->setRange(0.0, 4.0);
    c->xAxis->setLabel(QStringLiteral("Temps [s]"));
    c->yAxis->setRange(s.channel.axisMin, s.channel.axisMax);
    c->yAxis->setLabel(QString::fromStdWString(s.channel.unit));
    s.series->setName(QString::fromStdWString(s.channel.name));
    applyColorScheme(k);
    applyTraceLooks(k);
    c->setSelectionRectMode(QCP::srmZoom);
}

void CDialogData::applyColorScheme(int k)
{
    applyChartColors(*side(k).chart, axisColor_, bkgdTopColor_, bkgdBottomColor_);
}

QBrush CDialogData::chartBackground() const { return backgroundGradient(bkgdTopColor_, bkgdBottomColor_); }

void CDialogData::takeRecord()
{
    if (source_.record) {
        record_ = std::move(*source_.record);
        source_.record.reset();
    } else if (source_.connected && source_.snapshot) {
        takeSnapshot();
    } else {
        // Without a link there is nothing to copy: a whole capture at time 0, value 0, until a file is loaded.
        record_ = Record(static_cast<std::size_t>(kCaptureSamples), source_.channel1, source_.channel2);
    }
}

void CDialogData::takeSnapshot()
{
    CRecup recup(this);
    recup.show();
    record_ = source_.snapshot([&recup](std::int32_t done) { recup.setProgress(done); });
}

void CDialogData::sizeViews()
{
    // At 500 µs every sample is a view point, so no view is ever longer than the record.
    const std::size_t n = record_.size();
    for (std::vector<double>* v : {&viewTime_, &viewValue1_, &viewValue2_, &derivative1_, &derivative2_,
                                   &integral1_, &integral2_, &filtered1_, &filtered2_})
        v->assign(n, 0.0);
}

void CDialogData::beginChartUpdate(int k)
{
    ProcessingChart* c = side(k).chart;
    c->suspendRedraw();
    // Axes stay where they are whatever the new view: "Adjust Y" and "Reset XY" rescale.
}

void CDialogData::endChartUpdate(int k)
{
    side(k).chart->resumeRedraw();
    updateStatistics(k);
}

void CDialogData::setMainView(int k, const std::vector<double>& values)
{
    Side& s = side(k);
    const int n = viewCount();
    s.series->setData(QVector<double>(viewTime_.begin(), viewTime_.begin() + n),
                      QVector<double>(values.begin(), values.begin() + n), true);
    s.shown = &values;
}

void CDialogData::applyTraceLooks(int k)
{
    Side& s = side(k);
    const QColor color = toQColor(s.channel.color);
    if (s.filterSeries) {
        s.series->setPen(QPen(toQColor(ShadeColor(s.channel.color, shadeDarker_)), 1));
        s.filterSeries->setPen(QPen(color, s.channel.penWidth));
    } else {
        s.series->setPen(QPen(color, s.channel.penWidth));
    }
    if (s.spectrumSeries) s.spectrumSeries->setPen(QPen(color, s.channel.penWidth));
}

void CDialogData::RecomputeViews()
{
    viewCount_ = Decimate(record_.time(), record_.value1(), record_.value2(), viewStep_, viewTime_, viewValue1_,
                          viewValue2_);
    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        beginChartUpdate(k);
        setMainView(k, *s.viewValue);
        if (s.derivativeBox->isChecked()) OnDerivative(k);
        if (s.integralBox->isChecked()) OnIntegral(k);
        if (s.lowPassBox->isChecked()) OnLowPass(k);
        endChartUpdate(k);
        // A spectrum shown follows its trace to the new resolution, over its new span of frequencies.
        if (spectrumShown(k)) refreshSpectrum(k, true);
    }
}

void CDialogData::OnDerivative(int k)
{
    Side& s = side(k);
    const int n = viewCount();
    beginChartUpdate(k);
    if (s.derivativeBox->isChecked()) {
        centredDerivative(std::span(viewTime_).first(n), std::span(*s.viewValue).first(n),
                          std::span(*s.derivative).first(n));
        setMainView(k, *s.derivative);
    } else {
        setMainView(k, *s.viewValue);
    }
    endChartUpdate(k);
    if (s.derivativeBox->isChecked()) {
        // The derivative stays shown: unticking the integral must not bring the plain values back.
        const QSignalBlocker block(s.integralBox);
        s.integralBox->setChecked(false);
    }
}

void CDialogData::OnIntegral(int k)
{
    Side& s = side(k);
    const int n = viewCount();
    beginChartUpdate(k);
    if (s.integralBox->isChecked()) {
        trapezoidalIntegral(std::span(viewTime_).first(n), std::span(*s.viewValue).first(n),
                            std::span(*s.integral).first(n));
        setMainView(k, *s.integral);
    } else {
        setMainView(k, *s.viewValue);
    }
    endChartUpdate(k);
    if (s.integralBox->isChecked()) {
        const QSignalBlocker block(s.derivativeBox);
        s.derivativeBox->setChecked(false);
    }
}

void CDialogData::OnLowPass(int k)
{
    Side& s = side(k);
    const int n = viewCount();
    if (s.lowPassBox->isChecked()) {
        s.derivativeBox->setEnabled(false);
        s.integralBox->setEnabled(false);
        beginChartUpdate(k);
        if (!s.filterSeries) s.filterSeries = s.chart->addGraph(s.chart->xAxis, s.chart->yAxis);
        applyTraceLooks(k);
        lowPass(std::span(*s.shown).first(n), s.filterWindow, viewStep_, std::span(*s.filtered).first(n));
        s.filterSeries->setData(QVector<double>(viewTime_.begin(), viewTime_.begin() + n),
                                QVector<double>(s.filtered->begin(), s.filtered->begin() + n), true);
        endChartUpdate(k);
    } else {
        beginChartUpdate(k);
        if (s.filterSeries) {
            s.chart->removeGraph(s.filterSeries);
            s.filterSeries = nullptr;
        }
        applyTraceLooks(k);
        endChartUpdate(k);
        s.derivativeBox->setEnabled(true);
        s.integralBox->setEnabled(true);
    }
}

void CDialogData::OnCutoff(int k, int index)
{
    // Takes effect at the next computation of the low-pass view, not now.
    if (index >= 0) side(k).filterWindow = kStepTable[static_cast<std::size_t>(index) + 1];
}

void CDialogData::OnResolution(int index)
{
    if (index < 0) return;
    viewStep_ = kStepTable[static_cast<std::size_t>(index)];
    RecomputeViews();
}

void CDialogData::OnAdjustY(int k)
{
    Side& s = side(k);
    if (!fitValueAxis(k, *fittedTrace(k), s.chart->xAxis->range())) return;
    s.chart->replot(QCustomPlot::rpQueuedReplot);
}

bool CDialogData::fitValueAxis(int k, const QCPGraph& trace, const QCPRange& keys)
{
    bool found = false;
    const QCPRange range = trace.getValueRange(found, QCP::sdBoth, keys);
    if (!found) return false;
    QCPAxis* axis = side(k).chart->yAxis;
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
    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        if (s.timeView) {
            // Over a spectrum, the time view it hides is reset as the chart would be, for when it comes back.
            bool found = false;
            const QCPRange keys = s.series->getKeyRange(found);
            if (found) {
                const double size = s.timeView->timeRange.size();
                s.timeView->timeRange = QCPRange::validRange(keys.lower, keys.upper)
                                            ? keys
                                            : QCPRange(keys.lower - size / 2, keys.lower + size / 2);
            }
            s.timeView->valueRange = QCPRange(s.channel.axisMin, s.channel.axisMax);
            continue;
        }
        s.series->rescaleKeyAxis();
        s.chart->yAxis->setRange(s.channel.axisMin, s.channel.axisMax);
    }
    {
        const QSignalBlocker block(ui_->resolutionCombo);
        ui_->resolutionCombo->setCurrentIndex(0);
    }
    viewStep_ = kStepTable[0];
    RecomputeViews();
}

void CDialogData::OnBkgd()
{
    axisColor_ = inverted(axisColor_);
    bkgdTopColor_ = inverted(bkgdTopColor_);
    bkgdBottomColor_ = inverted(bkgdBottomColor_);
    for (int k = 1; k <= 2; ++k) {
        side(k).channel.color = inverted(side(k).channel.color);
        applyColorScheme(k);
    }
    shadeDarker_ = !shadeDarker_;
    for (int k = 2; k >= 1; --k) {
        side(k).swatch->setColor(toQColor(side(k).channel.color));
        applyTraceLooks(k);
        side(k).chart->replot(QCustomPlot::rpQueuedReplot);
    }
}

bool CDialogData::chooseColor(Color& color)
{
    QColorDialog dialog(QColor(0, 0, 0), this);
    dialog.setObjectName(QStringLiteral("colorDialog"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // Cancel keeps the colour: a trace or cursor must not vanish because the user changed their mind.
    if (dialog.exec() != QDialog::Accepted) return false;
    const QColor chosen = dialog.selectedColor();
    color = rgb(chosen.red(), chosen.green(), chosen.blue());
    return true;
}

void CDialogData::OnTraceColor(int k)
{
    Side& s = side(k);
    if (!chooseColor(s.channel.color)) return;
    s.swatch->setColor(toQColor(s.channel.color));
    applyTraceLooks(k);
    s.chart->replot(QCustomPlot::rpQueuedReplot);
}

void CDialogData::OnThick(int k)
{
    Side& s = side(k);
    s.channel.penWidth = s.thick->isChecked() ? 2 : 1;
    applyTraceLooks(k);
    s.chart->replot(QCustomPlot::rpQueuedReplot);
}

void CDialogData::OnCursor(int k)
{
    if (side(k).cursors.shown)
        hideCursors(k);
    else
        showCursors(k);
}

double CDialogData::interpolate(const QCPGraph* series, double t) const
{
    const auto data = series->data();
    const int n = std::min<int>(data->size(), viewCount());
    std::vector<double> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] = data->at(i)->key;
        y[static_cast<std::size_t>(i)] = data->at(i)->value;
    }
    return InterpolateAt(x, y, t);
}

void CDialogData::showCursors(int k)
{
    Side& s = side(k);
    ChartCursors& cur = s.cursors;
    if (s.spectrumSeries)
        cur.reference = s.spectrumSeries;
    else
        cur.reference = s.lowPassBox->isChecked() && s.filterSeries ? s.filterSeries : s.series;
    s.chart->suspendRedraw();
    auto makeLine = [&s](Color color) {
        auto* line = new QCPItemStraightLine(s.chart);
        line->setPen(QPen(toQColor(color), 1));
        return line;
    };
    cur.lineT1 = makeLine(cur.color1);
    cur.lineT2 = makeLine(cur.color2);
    cur.lineY1 = makeLine(cur.color1);
    cur.lineY2 = makeLine(cur.color2);

    // The lines start at one eighth and seven eighths of the data in view.
    const QCPRange visible = s.chart->xAxis->range();
    double tmin = 0.0, tmax = 0.0;
    bool found = false;
    for (auto it = cur.reference->data()->constBegin(); it != cur.reference->data()->constEnd(); ++it) {
        if (!visible.contains(it->key)) continue;
        tmin = found ? std::min(tmin, it->key) : it->key;
        tmax = found ? std::max(tmax, it->key) : it->key;
        found = true;
    }
    const double g = (tmax - tmin) * 0.125;
    Readouts& r = s.readouts;
    r.t1 = tmin + g;
    r.t2 = tmax - g;
    r.y1 = interpolate(cur.reference, r.t1);
    r.y2 = interpolate(cur.reference, r.t2);
    r.dy = std::abs(r.y1 - r.y2);
    r.dt = std::abs(r.t1 - r.t2);
    pushReadouts(k);
    cur.lastT1 = r.t1;
    cur.lastT2 = r.t2;
    cur.lineT1->point1->setCoords(r.t1, 0.0);
    cur.lineT1->point2->setCoords(r.t1, 1.0);
    cur.lineT2->point1->setCoords(r.t2, 0.0);
    cur.lineT2->point2->setCoords(r.t2, 1.0);
    cur.lineY1->point1->setCoords(0.0, r.y1);
    cur.lineY1->point2->setCoords(1.0, r.y1);
    cur.lineY2->point1->setCoords(0.0, r.y2);
    cur.lineY2->point2->setCoords(1.0, r.y2);
    // Dragging a line must never start a zoom.
    s.chart->setSelectionRectMode(QCP::srmNone);
    s.chart->resumeRedraw();

    s.cursorButton->setIcon(cursorOnIcon_);
    s.lowPassBox->setEnabled(false);
    s.derivativeBox->setEnabled(false);
    s.integralBox->setEnabled(false);
    s.adjustY->setEnabled(false);
    ui_->resetXYButton->setEnabled(false);
    cur.shown = true;
    updateStatistics(k);
}

void CDialogData::hideCursors(int k)
{
    Side& s = side(k);
    ChartCursors& cur = s.cursors;
    for (QCPItemStraightLine** line : {&cur.lineT1, &cur.lineT2, &cur.lineY1, &cur.lineY2}) {
        s.chart->removeItem(*line);
        *line = nullptr;
    }
    cur.reference = nullptr;
    cur.dragged = 0;
    s.chart->setSelectionRectMode(QCP::srmZoom);
    s.chart->replot(QCustomPlot::rpQueuedReplot);
    s.cursorButton->setIcon(cursorIcon_);
    // Over a spectrum the view boxes wait for the time view they act on.
    if (!s.spectrumSeries) {
        s.lowPassBox->setEnabled(true);
        // The low-pass view freezes the main view, cursors or not.
        s.derivativeBox->setEnabled(!s.lowPassBox->isChecked());
        s.integralBox->setEnabled(!s.lowPassBox->isChecked());
    }
    s.adjustY->setEnabled(true);
    ui_->resetXYButton->setEnabled(true);
    cur.shown = false;
    updateStatistics(k);
}

void CDialogData::onCursorMoved(int k, int line, double x)
{
    Side& s = side(k);
    ChartCursors& cur = s.cursors;
    // A removed low-pass series leaves the main series to measure.
    const QCPGraph* reference = cur.reference ? cur.reference.data() : s.series;
    Readouts& r = s.readouts;
    auto placeY = [](QCPItemStraightLine* l, double v) {
        l->point1->setCoords(0.0, v);
        l->point2->setCoords(1.0, v);
    };
    switch (line) {
    case 1: {
        const double v = interpolate(reference, x);
        cur.lineT1->point1->setCoords(x, 0.0);
        cur.lineT1->point2->setCoords(x, 1.0);
        placeY(cur.lineY1, v);
        cur.lastT1 = x;
        r.t1 = x;
        r.y1 = v;
        r.dt = std::abs(x - r.t2);
        r.dy = std::abs(v - r.y2);
        pushReadouts(k);
        break;
    }
    case 2: {
        const double v = interpolate(reference, x);
        cur.lineT2->point1->setCoords(x, 0.0);
        cur.lineT2->point2->setCoords(x, 1.0);
        placeY(cur.lineY2, v);
        cur.lastT2 = x;
        r.t2 = x;
        r.y2 = v;
        r.dt = std::abs(x - r.t1);
        r.dy = std::abs(v - r.y1);
        pushReadouts(k);
        break;
    }
    case 3:
        placeY(cur.lineY1, interpolate(reference, cur.lastT1));
        break;
    default:
        placeY(cur.lineY2, interpolate(reference, cur.lastT2));
        break;
    }
    // Over a spectrum the cursors read frequencies; the statistics stay those of the time view.
    if ((line == 1 || line == 2) && !s.spectrumSeries) updateStatistics(k);
    s.chart->replot(QCustomPlot::rpQueuedReplot);
}

void CDialogData::onChartPress(int k, QMouseEvent* event)
{
    ChartCursors& cur = side(k).cursors;
    cur.dragged = 0;
    if (!cur.shown || event->button() != Qt::LeftButton) return;
    ProcessingChart* c = side(k).chart;
    const QPointF p = event->position();
    auto near = [&](double pixel, double at) { return std::abs(pixel - at) <= kGrabPixels; };
    if (near(c->xAxis->coordToPixel(cur.lastT1), p.x()))
        cur.dragged = 1;
    else if (near(c->xAxis->coordToPixel(cur.lastT2), p.x()))
        cur.dragged = 2;
    else if (near(cur.lineY1->point1->pixelPosition().y(), p.y()))
        cur.dragged = 3;
    else if (near(cur.lineY2->point1->pixelPosition().y(), p.y()))
        cur.dragged = 4;
}

void CDialogData::onChartMove(int k, QMouseEvent* event)
{
    ChartCursors& cur = side(k).cursors;
    if (!cur.shown || cur.dragged == 0) return;
    const double x = side(k).chart->xAxis->pixelToCoord(event->position().x());
    onCursorMoved(k, cur.dragged, x);
}

void CDialogData::onChartRelease(int k, Qt::MouseButton button)
{
    side(k).cursors.dragged = 0;
    if (button != Qt::LeftButton) return;
    // A span of frequencies means nothing to a time axis, nor a time span to a spectrum.
    if (spectrumShown(k) != spectrumShown(k == 1 ? 2 : 1)) return;
    // Only the time span follows; each chart keeps its own value range.
    Side& o = other(k);
    o.chart->xAxis->setRange(side(k).chart->xAxis->range());
    o.chart->replot(QCustomPlot::rpQueuedReplot);
}

void CDialogData::OnCursorColor(int k, int pair)
{
    Side& s = side(k);
    ChartCursors& cur = s.cursors;
    Color& color = pair == 1 ? cur.color1 : cur.color2;
    if (!chooseColor(color)) return;
    (pair == 1 ? s.cursorSwatch1 : s.cursorSwatch2)->setColor(toQColor(color));
    if (!cur.shown) return;
    const QPen pen(toQColor(color), 1);
    (pair == 1 ? cur.lineT1 : cur.lineT2)->setPen(pen);
    (pair == 1 ? cur.lineY1 : cur.lineY2)->setPen(pen);
    s.chart->replot(QCustomPlot::rpQueuedReplot);
}

void CDialogData::pushReadouts(int k)
{
    Side& s = side(k);
    const Readouts& r = s.readouts;
    const std::array<double, 6> values{r.t1, r.t2, r.y1, r.y2, r.dt, r.dy};
    for (std::size_t i = 0; i < values.size(); ++i) showReadout(*s.edits[i], values[i]);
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

    const auto n = static_cast<std::size_t>(viewCount());
    auto columns = [n](const Side& s) {
        return csv::ChartColumns{&s.channel,
                                 {s.derivativeBox->isChecked(), s.integralBox->isChecked(), s.lowPassBox->isChecked()},
                                 std::span<const double>(*s.viewValue).first(n),
                                 std::span<const double>(*s.derivative).first(n),
                                 std::span<const double>(*s.integral).first(n),
                                 std::span<const double>(*s.filtered).first(n)};
    };
    const QCPRange shown = timeRange(1);
    const std::string text =
        csv::writeRecord(std::span<const double>(viewTime_).first(n), columns(side1_), columns(side2_), shown.lower,
                         shown.upper);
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
        readRecordFile(QFile::encodeName(path).toStdString(), importOptions(side1_.channel, side2_.channel));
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
    for (int k = 1; k <= 2; ++k) side(k).spectrumBox->setChecked(false);

    // The file's points are the record: nothing of the previous one stays behind them.
    const std::string earlyEnd = describeEarlyEnd(loaded);
    record_ = std::move(loaded.record);
    sizeViews();
    for (int k = 1; k <= 2; ++k) {
        side(k).channel.name = record_.channel(k).name;
        side(k).channel.unit = record_.channel(k).unit;
    }
    resetAfterImport();
    // The lines before a damaged one are shown, and the user learns where it is.
    if (!earlyEnd.empty()) tell(QString::fromStdString(earlyEnd));
}

void CDialogData::resetAfterImport()
{
    side1_.filterWindow = side2_.filterWindow = kStepTable[1];
    side1_.cutoff->setCurrentIndex(0);
    side2_.cutoff->setCurrentIndex(0);
    {
        // The views are computed once, below, when everything else is in place.
        const QSignalBlocker block(ui_->resolutionCombo);
        ui_->resolutionCombo->setCurrentIndex(0);
    }
    viewStep_ = kStepTable[0];

    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        const QString name = QString::fromStdWString(s.channel.name);
        s.group->setTitle(name);
        s.group->setAccessibleName(name);
        s.series->setName(name);
        s.chart->yAxis->setLabel(QString::fromStdWString(s.channel.unit));
        for (QCheckBox* box : {s.thick, s.derivativeBox, s.integralBox, s.lowPassBox}) {
            const QSignalBlocker block(box);
            box->setChecked(false);
        }
        // With no view left on, the boxes are free again, unless the cursors hold them.
        if (!s.cursors.shown) {
            s.derivativeBox->setEnabled(true);
            s.integralBox->setEnabled(true);
            s.lowPassBox->setEnabled(true);
        }
        if (s.filterSeries) {
            // Cursors measuring on it fall back to the main series (their reference is a guarded pointer).
            s.chart->removeGraph(s.filterSeries);
            s.filterSeries = nullptr;
        }
        s.channel.penWidth = 1;
        applyTraceLooks(k);
        pushReadouts(k);
    }

    RecomputeViews();

    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        s.series->rescaleKeyAxis();
        if (fitValueAxis(k, *s.series)) {
            s.channel.axisMin = s.chart->yAxis->range().lower;
            s.channel.axisMax = s.chart->yAxis->range().upper;
        }
        s.chart->replot(QCustomPlot::rpQueuedReplot);
    }
}

void CDialogData::SaveImages()
{
    const QStringList filters{QStringLiteral("BMP Files (*.bmp)"), QStringLiteral("JPEG Files (*.jpg)"),
                              QStringLiteral("PNG Files (*.png)"), QStringLiteral("GIF Files (*.gif)"),
                              QStringLiteral("SVG Files (*.svg)"), QStringLiteral("PDF Files (*.pdf)"),
                              QStringLiteral("All Files (*.*)")};
    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        const QString path = chooseFile(true, QString::fromStdWString(s.channel.name) + QStringLiteral(".bmp"),
                                        QStringLiteral("bmp"), filters);
        // A cancelled choice, or an extension no writer knows, says nothing;
        // a picture the system would not take says which and why. The other
        // chart is offered all the same.
        if (path.isEmpty() || pictureFormatFor(path) == PictureFormat::kNone) continue;
        const SaveResult saved = saveChartPicture(*s.chart, chartBackground(), path);
        if (!saved)
            tell(QStringLiteral("L'image ne peut pas être enregistrée.\n") + saveFailureDetail(path, saved.reason));
    }
}

bool CDialogData::copyChartUnderPointer()
{
    // The pointer's own position: the key comes from the keyboard, which may be anywhere.
    const QPoint pointer = QCursor::pos();
    for (int k = 1; k <= 2; ++k) {
        ProcessingChart* c = side(k).chart;
        if (!c->isVisible() || !c->rect().contains(c->mapFromGlobal(pointer))) continue;
        QGuiApplication::clipboard()->setImage(chartPicture(*c, chartBackground()));
        return true;
    }
    return false;
}

// Statistics ------------------------------------------------------------------

void CDialogData::updateStatistics(int k)
{
    Side& s = side(k);
    // A new record resizes the arrays before its views are counted: never read past either.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(viewCount(), 0)), viewTime_.size());
    if (n == 0 || !s.shown) {
        s.statistics.reset();
        pushStatistics(k);
        return;
    }
    // The view the cursors measure: the low-pass view when it is on, else the main trace.
    const std::vector<double>& values = s.lowPassBox->isChecked() && s.filterSeries ? *s.filtered : *s.shown;
    const ChartCursors& cursors = s.timeView ? s.timeView->cursors : s.cursors;
    double from = 0.0, to = 0.0;
    if (cursors.shown) {
        from = cursors.lastT1;
        to = cursors.lastT2;
    } else {
        const QCPRange range = timeRange(k);
        from = range.lower;
        to = range.upper;
    }
    const std::span<const double> time = std::span<const double>(viewTime_).first(n);
    const auto [first, last] = pointsBetween(time, from, to);
    s.statistics = spanStatistics(time.subspan(first, last - first),
                                  std::span<const double>(values).subspan(first, last - first));
    pushStatistics(k);
}

void CDialogData::pushStatistics(int k)
{
    Side& s = side(k);
    const std::optional<SpanStatistics>& st = s.statistics;
    const std::array<QString, 6> texts =
        st ? std::array<QString, 6>{measurementText(st->min),  measurementText(st->max),
                                    measurementText(st->mean), measurementText(st->rms),
                                    measurementText(st->peakToPeak), measurementText(st->frequency)}
           : std::array<QString, 6>{};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (s.statisticsEdits[i]->text() == texts[i]) continue;
        s.statisticsEdits[i]->setText(texts[i]);
        s.statisticsEdits[i]->setCursorPosition(0);
    }
}

QCPRange CDialogData::timeRange(int k) const
{
    const Side& s = side(k);
    return s.timeView ? s.timeView->timeRange : s.chart->xAxis->range();
}

QCPGraph* CDialogData::fittedTrace(int k) const
{
    const Side& s = side(k);
    return s.spectrumSeries ? s.spectrumSeries : s.series;
}

// Spectrum ----------------------------------------------------------------------

void CDialogData::OnSpectrum(int k)
{
    const bool wanted = side(k).spectrumBox->isChecked();
    if (wanted && !spectrumShown(k))
        showSpectrum(k);
    else if (!wanted && spectrumShown(k))
        hideSpectrum(k);
}

void CDialogData::showSpectrum(int k)
{
    Side& s = side(k);
    ProcessingChart* c = s.chart;
    c->suspendRedraw();
    // The time view is put aside whole, so that unticking brings it back as it was.
    s.timeView = TimeView{c->xAxis->range(), c->yAxis->range(), s.cursors, s.readouts};
    const bool cursorsWereShown = s.cursors.shown;
    if (cursorsWereShown)
        for (QCPItemStraightLine* line : {s.cursors.lineT1, s.cursors.lineT2, s.cursors.lineY1, s.cursors.lineY2})
            line->setVisible(false);
    ChartCursors spectrumCursors;
    spectrumCursors.color1 = s.cursors.color1;
    spectrumCursors.color2 = s.cursors.color2;
    s.cursors = spectrumCursors;
    // A new set of cursors, whose readouts start at 0 as they do when the window opens.
    s.readouts = Readouts{};
    pushReadouts(k);

    s.series->setVisible(false);
    if (s.filterSeries) s.filterSeries->setVisible(false);
    s.spectrumSeries = c->addGraph(c->xAxis, c->yAxis);
    s.spectrumSeries->setName(QString::fromStdWString(s.channel.name));
    applyTraceLooks(k);
    c->xAxis->setLabel(QStringLiteral("Fréquence [Hz]"));
    s.timeCaptions[0]->setText(QStringLiteral("f1="));
    s.timeCaptions[1]->setText(QStringLiteral("f2="));
    s.timeCaptions[2]->setText(QStringLiteral("|Δf|="));
    refreshSpectrum(k, true);

    // The view boxes act on the time view; they wait for it to come back.
    s.derivativeBox->setEnabled(false);
    s.integralBox->setEnabled(false);
    s.lowPassBox->setEnabled(false);
    // Cursors shown go on measuring, now frequencies and amplitudes.
    if (cursorsWereShown) showCursors(k);
    c->resumeRedraw();
}

void CDialogData::hideSpectrum(int k)
{
    Side& s = side(k);
    if (!s.timeView) return;
    ProcessingChart* c = s.chart;
    c->suspendRedraw();
    const bool spectrumCursorsShown = s.cursors.shown;
    if (spectrumCursorsShown)
        for (QCPItemStraightLine* line : {s.cursors.lineT1, s.cursors.lineT2, s.cursors.lineY1, s.cursors.lineY2})
            c->removeItem(line);
    c->removeGraph(s.spectrumSeries);
    s.spectrumSeries = nullptr;

    TimeView view = std::move(*s.timeView);
    s.timeView.reset();
    // Colours chosen over the spectrum hold for the time cursors too.
    const Color color1 = s.cursors.color1, color2 = s.cursors.color2;
    s.cursors = view.cursors;
    s.cursors.color1 = color1;
    s.cursors.color2 = color2;
    s.cursors.dragged = 0;
    if (s.cursors.shown) {
        for (QCPItemStraightLine* line : {s.cursors.lineT1, s.cursors.lineY1}) {
            line->setPen(QPen(toQColor(color1), 1));
            line->setVisible(true);
        }
        for (QCPItemStraightLine* line : {s.cursors.lineT2, s.cursors.lineY2}) {
            line->setPen(QPen(toQColor(color2), 1));
            line->setVisible(true);
        }
    }
    s.readouts = view.readouts;

    s.series->setVisible(true);
    if (s.filterSeries) s.filterSeries->setVisible(true);
    c->xAxis->setLabel(QStringLiteral("Temps [s]"));
    c->yAxis->setLabel(QString::fromStdWString(s.channel.unit));
    s.timeCaptions[0]->setText(QStringLiteral("t1="));
    s.timeCaptions[1]->setText(QStringLiteral("t2="));
    s.timeCaptions[2]->setText(QStringLiteral("|Δt|="));
    c->xAxis->setRange(view.timeRange);
    c->yAxis->setRange(view.valueRange);

    // The controls as the time view's cursors and low-pass view leave them.
    const bool shown = s.cursors.shown;
    c->setSelectionRectMode(shown ? QCP::srmNone : QCP::srmZoom);
    s.cursorButton->setIcon(shown ? cursorOnIcon_ : cursorIcon_);
    s.lowPassBox->setEnabled(!shown);
    s.derivativeBox->setEnabled(!shown && !s.lowPassBox->isChecked());
    s.integralBox->setEnabled(!shown && !s.lowPassBox->isChecked());
    s.adjustY->setEnabled(!shown);
    if (shown)
        ui_->resetXYButton->setEnabled(false);
    else if (spectrumCursorsShown)
        ui_->resetXYButton->setEnabled(true);  // as hiding those cursors would have
    s.peakEdit->clear();
    pushReadouts(k);
    c->resumeRedraw();
    updateStatistics(k);
}

void CDialogData::refreshSpectrum(int k, bool rescale)
{
    Side& s = side(k);
    if (!s.spectrumSeries || !s.shown) return;
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(viewCount(), 0)), s.shown->size());
    const double rate = kSamplesPerSecond / viewStep_;
    const auto window = static_cast<SpectrumWindow>(std::max(0, s.windowList->currentIndex()));
    const std::span<const double> amplitude = spectrum_.compute(std::span<const double>(*s.shown).first(n), window);

    QVector<double> frequency(static_cast<qsizetype>(amplitude.size()));
    QVector<double> value(static_cast<qsizetype>(amplitude.size()));
    for (std::size_t i = 0; i < amplitude.size(); ++i) frequency[static_cast<qsizetype>(i)] = binFrequency(i, n, rate);
    const bool decibels = s.decibelBox->isChecked();
    if (decibels)
        toDecibels(amplitude, std::span<double>(value.data(), amplitude.size()));
    else
        std::copy(amplitude.begin(), amplitude.end(), value.begin());

    s.chart->suspendRedraw();
    s.spectrumSeries->setData(frequency, value, true);
    s.chart->yAxis->setLabel(decibels ? QStringLiteral("dB") : QString::fromStdWString(s.channel.unit));
    if (rescale) {
        s.chart->xAxis->setRange(0.0, rate / 2);
        fitSpectrumValues(k);
    }
    if (s.cursors.shown) {
        // The cursors stay at their frequencies and read the new amplitudes there.
        onCursorMoved(k, 1, s.cursors.lastT1);
        onCursorMoved(k, 2, s.cursors.lastT2);
    }
    s.chart->resumeRedraw();
    s.peakEdit->setText(measurementText(peakFrequency(amplitude, n, rate, window)));
    s.peakEdit->setCursorPosition(0);
}

void CDialogData::fitSpectrumValues(int k)
{
    Side& s = side(k);
    if (!fitValueAxis(k, *s.spectrumSeries)) return;
    s.chart->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace tramilo
