#pragma once

#include <QBrush>
#include <QDialog>
#include <qcustomplot.h>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "settings/settings.h"
#include "record/record.h"
#include "analysis/span_statistics.h"
#include "analysis/spectrum.h"
#include "analysis/views.h"

class QCPGraph;
class QCPItemStraightLine;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QGroupBox;

namespace Ui {
class CDialogData;
class CRecup;
}  // namespace Ui

namespace tramilo {

class ProcessingChart;
class ColorSwatch;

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
// chart's main trace.
class CDialogData : public QDialog {
    Q_OBJECT
public:
    struct Readouts {
        double t1 = 0.0, t2 = 0.0, y1 = 0.0, y2 = 0.0, dt = 0.0, dy = 0.0;
    };

    explicit CDialogData(ProcessingSource source, QWidget* parent = nullptr);
    ~CDialogData() override;

    // Rebuilds the views at the current resolution and gives them to both charts.
    void RecomputeViews();

    const Readouts& readouts(int chart) const { return side(chart).readouts; }
    ProcessingChart* chart(int k) const { return side(k).chart; }
    QCPGraph* mainSeries(int k) const { return side(k).series; }
    QCPGraph* filterSeries(int k) const { return side(k).filterSeries; }
    // The amplitude spectrum of chart k while "Spectre k" is ticked, else nullptr.
    QCPGraph* spectrumSeries(int k) const { return side(k).spectrumSeries; }
    // What the statistics readouts of chart k show; empty when no point lies in the span.
    const std::optional<SpanStatistics>& statistics(int k) const { return side(k).statistics; }
    std::int32_t viewStep() const { return viewStep_; }
    // What the charts show at 500 µs, in ascending time.
    const Record& record() const { return record_; }
    std::int32_t viewCount() const { return viewCount_; }

    // "Save CSV", "Load CSV" and "Save IMG".
    void SaveCsv();
    void LoadCsv();
    void SaveImages();
    // Ctrl+C: a picture of the chart under the pointer, as "Save IMG" draws it,
    // on the clipboard. False when the pointer is over neither chart.
    bool copyChartUnderPointer();

private:
    struct ChartCursors {
        QCPItemStraightLine* lineT1 = nullptr;
        QCPItemStraightLine* lineT2 = nullptr;
        QCPItemStraightLine* lineY1 = nullptr;
        QCPItemStraightLine* lineY2 = nullptr;
        QPointer<QCPGraph> reference;
        double lastT1 = 0.0, lastT2 = 0.0;
        Color color1 = 0x00FF0000;
        Color color2 = 0x000000FF;
        bool shown = false;
        int dragged = 0;  // 1 or 2 while a vertical line is held, 3 or 4 for a horizontal one
    };

    // What a chart's time view was when its spectrum replaced it, to come back to.
    struct TimeView {
        QCPRange timeRange;
        QCPRange valueRange;
        ChartCursors cursors;  // their lines hidden, not removed
        Readouts readouts;
    };

    // Everything one half of the window holds for its chart.
    struct Side {
        ChannelSettings channel;
        ProcessingChart* chart = nullptr;
        QCPGraph* series = nullptr;
        QCPGraph* filterSeries = nullptr;
        std::vector<double>* viewValue = nullptr;
        std::vector<double>* derivative = nullptr;
        std::vector<double>* integral = nullptr;
        std::vector<double>* filtered = nullptr;
        // The view the main series shows now: the low-pass view smooths it.
        const std::vector<double>* shown = nullptr;
        std::int32_t filterWindow = 2;
        ChartCursors cursors;
        Readouts readouts;
        ColorSwatch* swatch = nullptr;
        ColorSwatch* cursorSwatch1 = nullptr;
        ColorSwatch* cursorSwatch2 = nullptr;
        QPushButton* adjustY = nullptr;
        QPushButton* cursorButton = nullptr;
        QCheckBox* thick = nullptr;
        QCheckBox* derivativeBox = nullptr;
        QCheckBox* integralBox = nullptr;
        QCheckBox* lowPassBox = nullptr;
        QComboBox* cutoff = nullptr;
        QGroupBox* group = nullptr;
        std::array<QLineEdit*, 6> edits{};
        // The captions of t1, t2 and |Δt|, which read frequencies over a spectrum.
        std::array<QLabel*, 3> timeCaptions{};

        std::optional<SpanStatistics> statistics;
        std::array<QLineEdit*, 6> statisticsEdits{};  // min, max, mean, RMS, peak-to-peak, frequency

        QCheckBox* spectrumBox = nullptr;
        QCheckBox* decibelBox = nullptr;
        QComboBox* windowList = nullptr;
        QLineEdit* peakEdit = nullptr;
        QCPGraph* spectrumSeries = nullptr;
        std::optional<TimeView> timeView;  // set while the spectrum is shown
    };

    void OnInitDialog();
    // The charts' background gradient from the two background colours.
    QBrush chartBackground() const;
    void takeRecord();
    void takeSnapshot();
    void sizeViews();
    void setUpChart(int k);
    void bindSide(int k);
    Side& side(int k) { return k == 1 ? side1_ : side2_; }
    const Side& side(int k) const { return k == 1 ? side1_ : side2_; }
    Side& other(int k) { return k == 1 ? side2_ : side1_; }

    void bindMeasurements(int k);
    void beginChartUpdate(int k);
    void endChartUpdate(int k);
    void setMainView(int k, const std::vector<double>& values);
    void applyTraceLooks(int k);
    void applyColorScheme(int k);

    void OnDerivative(int k);
    void OnIntegral(int k);
    void OnLowPass(int k);
    void OnCutoff(int k, int index);
    void OnResolution(int index);
    void OnAdjustY(int k);
    void OnResetXY();
    void OnBkgd();
    void OnTraceColor(int k);
    void OnThick(int k);
    void OnCursor(int k);
    void OnCursorColor(int k, int pair);
    void showCursors(int k);
    void hideCursors(int k);
    void onCursorMoved(int k, int line, double x);
    void onChartPress(int k, QMouseEvent* event);
    void onChartMove(int k, QMouseEvent* event);
    void onChartRelease(int k, Qt::MouseButton button);
    double interpolate(const QCPGraph* series, double t) const;
    void pushReadouts(int k);

    // The statistics of the view that the cursors measure, over the span
    // between them or, while they are hidden, over the time span in view.
    void updateStatistics(int k);
    void pushStatistics(int k);

    void OnSpectrum(int k);
    void showSpectrum(int k);
    void hideSpectrum(int k);
    // Recomputes the spectrum of chart k from its main trace; `rescale` fits
    // the frequency axis to 0 .. half the sampling rate and the value axis to the amplitudes.
    void refreshSpectrum(int k, bool rescale);
    void fitSpectrumValues(int k);
    bool spectrumShown(int k) const { return side(k).spectrumSeries != nullptr; }
    // The time span chart k shows, or showed before its spectrum replaced it.
    QCPRange timeRange(int k) const;
    // The trace "Adjust Y" fits: the spectrum when shown, else the main series.
    QCPGraph* fittedTrace(int k) const;
    // Chart k's value axis over the trace's values (within `keys`, when given);
    // false, leaving the axis, when the trace has none there.
    bool fitValueAxis(int k, const QCPGraph& trace, const QCPRange& keys = QCPRange());
    bool chooseColor(Color& color);
    bool confirmRecordSave();
    QString chooseFile(bool save, const QString& proposed, const QString& defaultSuffix, const QStringList& filters);
    void tell(const QString& text);
    void resetAfterImport();

    std::unique_ptr<Ui::CDialogData> ui_;
    ProcessingSource source_;
    Side side1_, side2_;
    Color axisColor_ = 0, bkgdTopColor_ = 0, bkgdBottomColor_ = 0;
    bool shadeDarker_ = true;
    std::int32_t viewStep_ = 1;
    std::int32_t viewCount_ = 0;
    QIcon adjustYIcon_, resetXYIcon_, cursorIcon_, cursorOnIcon_, saveCsvIcon_, loadCsvIcon_, saveImgIcon_, bkgdIcon_;

    amplitudeSpectrum spectrum_;
    Record record_;
    // Sized once per record, to its length: the view at 500 µs is the whole record.
    std::vector<double> viewTime_, viewValue1_, viewValue2_;
    std::vector<double> derivative1_, derivative2_, integral1_, integral2_;
    std::vector<double> filtered1_, filtered2_;
};

}  // namespace tramilo
