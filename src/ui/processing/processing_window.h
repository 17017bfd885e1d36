#pragma once

#include <QBrush>
#include <QDialog>
#include <qcustomplot.h>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "analysis/processing_model.h"
#include "record/record.h"
#include "settings/settings.h"
#include "ui/common/linked_time_axes.h"

class QCPGraph;

namespace Ui {
class CDialogData;
class CRecup;
}  // namespace Ui

namespace tramilo {

class ChartCursorLines;
class ChartNavigation;
class ProcessingChart;
class ProcessingSide;

// What the processing window takes from its opener, once, at set-up; it never
// writes back. The record shown is either `record`, ready (in ascending time,
// with its own channel settings), or a copy of the ring converted with
// `channel1` and `channel2` by `snapshot`, which tells how many of the
// ring's kCaptureSamples slots it has done as it goes.
struct ProcessingSource {
    ChannelSettings channel1;
    ChannelSettings channel2;
    DisplaySettings display;
    std::optional<Record> record;
    bool connected = false;
    std::function<Record(const std::function<void(std::int32_t done)>& progress)> snapshot;
};

// "Récupération des données...": how far the snapshot has got.
class CRecup : public QDialog {
    Q_OBJECT
public:
    explicit CRecup(QWidget* parent = nullptr);
    ~CRecup() override;
    void setProgress(int value);

private:
    std::unique_ptr<Ui::CRecup> ui_;
};

// "Traitement des acquisitions": a frozen record of both channels (the last
// 4 s of the ring, or a loaded file), each on its own chart, with derived
// views, cursors and appearance controls, and the measurements made on them:
// the statistics of the span between the cursors (of the whole time span in
// view while the cursors are hidden) and the amplitude spectrum of each
// chart's main trace. What it shows is a ProcessingModel's: the controls
// hand their changes to the model, and the window draws what the model then
// holds.
class CDialogData : public QDialog {
    Q_OBJECT
public:
    explicit CDialogData(ProcessingSource source, QWidget* parent = nullptr);
    ~CDialogData() override;

    // Rebuilds the views at the current resolution and gives them to both charts.
    void RecomputeViews();

    const ProcessingModel& model() const { return *model_; }
    const CursorReadouts& readouts(int k) const { return model_->cursors(k).readouts; }
    ProcessingChart* chart(int k) const;
    QCPGraph* mainSeries(int k) const { return view(k).series; }
    QCPGraph* filterSeries(int k) const { return view(k).filterSeries; }
    // The amplitude spectrum of chart k while "Spectre k" is ticked, else nullptr.
    QCPGraph* spectrumSeries(int k) const { return view(k).spectrumSeries; }
    // What the statistics readouts of chart k show; empty when no point lies in the span.
    const std::optional<SpanStatistics>& statistics(int k) const { return model_->statistics(k); }
    std::int32_t viewStep() const { return model_->viewStep(); }
    // What the charts show at 500 µs, in ascending time.
    const Record& record() const { return model_->record(); }
    std::int32_t viewCount() const { return model_->viewCount(); }

    // "Save CSV", "Load CSV" and "Save IMG".
    void SaveCsv();
    void LoadCsv();
    void SaveImages();
    // Ctrl+C: a picture of the chart under the pointer, as "Save IMG" draws it,
    // on the clipboard. False when the pointer is over neither chart.
    bool copyChartUnderPointer();

private:
    // What a chart draws of the model: its series and its cursor lines.
    struct ChartView {
        QCPGraph* series = nullptr;
        QCPGraph* filterSeries = nullptr;
        QCPGraph* spectrumSeries = nullptr;
        std::unique_ptr<ChartCursorLines> cursorLines;  // of the cursors shown
        std::unique_ptr<ChartCursorLines> timeLines;    // of the time cursors, hidden under a spectrum
        ChartNavigation* navigation = nullptr;          // the chart's child
    };

    void OnInitDialog();
    // The charts' background gradient from the two background colours.
    QBrush chartBackground() const;
    Record takeRecord();
    Record takeSnapshot();
    void setUpChart(int k, const ChannelSettings& channel);
    ProcessingSide* side(int k) const;
    ChartView& view(int k) { return k == 1 ? view1_ : view2_; }
    const ChartView& view(int k) const { return k == 1 ? view1_ : view2_; }

    // The chart's traces as the model has them; the axes stay where they are:
    // "Adjust Y" and "Reset XY" rescale.
    void drawViews(int k);
    // Both charts after the model has recomputed its views.
    void drawRecomputedViews();
    // Chart k's axes where the model's time view stands. A span the chart
    // cannot draw is refused, and the axis stays: the model takes what the
    // chart then shows (takeSpans).
    void showTimeSpans(int k);
    void takeSpans(int k);
    void applyTraceLooks(int k);
    void applyColorScheme(int k);
    void refresh(int k);

    void OnView(int k, ViewKind kind, bool on);
    void OnDerivative(int k, bool on) { OnView(k, ViewKind::kDerivative, on); }
    void OnIntegral(int k, bool on) { OnView(k, ViewKind::kIntegral, on); }
    void OnLowPass(int k, bool on);
    void OnCutoff(int k, int index);
    void OnResolution(int index);
    void OnAdjustY(int k);
    void OnResetXY();
    void OnBkgd();
    void OnTraceColor(int k);
    void OnThick(int k, bool on);
    void OnCursor(int k);
    void OnCursorColor(int k, int pair);
    void showCursors(int k);
    void hideCursors(int k);
    std::unique_ptr<ChartCursorLines> makeCursorLines(int k);
    void placeCursorLines(int k);
    void onCursorDragged(int k, int line, double at);
    void onChartRelease(int k, Qt::MouseButton button);
    // The other chart takes chart k's horizontal span, when the model says it follows.
    void followTimeSpan(int k);
    // Where a double click takes chart k back to: the whole record at the
    // channel's value range, or the whole spectrum as first drawn.
    void setNavigationHome(int k);
    // Chart k's horizontal axis moved: the model takes its span, in time or frequency.
    void onTimeAxisMoved(int k);

    void OnSpectrum(int k, bool on);
    void showSpectrum(int k);
    void hideSpectrum(int k);
    // Draws the spectrum of chart k as the model has it; `rescale` puts the
    // frequency axis at the model's span and fits the value axis to the amplitudes.
    void drawSpectrum(int k, bool rescale);
    void fitSpectrumValues(int k);
    // The trace "Adjust Y" fits: the spectrum when shown, else the main series.
    QCPGraph* fittedTrace(int k) const;
    // Chart k's value axis over the trace's values (within `keys`, when given);
    // false, leaving the axis, when the trace has none there.
    bool fitValueAxis(int k, const QCPGraph& trace, const QCPRange& keys = QCPRange());
    bool confirmRecordSave();
    QString chooseFile(bool save, const QString& proposed, const QString& defaultSuffix, const QStringList& filters);
    void tell(const QString& text);
    void resetAfterImport();

    std::unique_ptr<Ui::CDialogData> ui_;
    ProcessingSource source_;
    std::unique_ptr<ProcessingModel> model_;
    ChartView view1_, view2_;
    LinkedTimeAxes timeAxes_;
    QIcon resetXYIcon_, saveCsvIcon_, loadCsvIcon_, saveImgIcon_, bkgdIcon_;
};

}  // namespace tramilo
