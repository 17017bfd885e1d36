#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/span_statistics.h"
#include "analysis/spectrum.h"
#include "record/csv_record.h"
#include "record/record.h"
#include "settings/settings.h"

namespace tramilo {

// What a chart's main trace shows; the low-pass view comes on top of it.
enum class ViewKind { kPlain, kDerivative, kIntegral };

// The trace a set of cursors reads: chosen when the cursors are shown.
enum class MeasuredTrace { kMain, kLowPass, kSpectrum };

// What the six cursor fields of a chart show.
struct CursorReadouts {
    double t1 = 0.0, t2 = 0.0, y1 = 0.0, y2 = 0.0, dt = 0.0, dy = 0.0;
};

// One set of cursors: the times (or frequencies) of its two vertical lines
// and what they read. The horizontal lines always stand at y1 and y2.
struct CursorPair {
    bool shown = false;
    double t1 = 0.0, t2 = 0.0;
    MeasuredTrace measured = MeasuredTrace::kMain;
    CursorReadouts readouts;
};

// The processing window without its widgets: a record of both channels, the
// views computed from it at a resolution, the spans each chart shows, the
// cursors and what they read, the statistics, the spectra and what an export
// writes. Commands change it and recompute what depends on them; the window
// draws what it then holds, and hands it the moves the user makes on a chart.
// Channels are numbered 1 and 2, as the charts.
class ProcessingModel {
public:
    // The resolution list: entries 0 .. kResolutions - 1 of kStepTable.
    static constexpr int kResolutions = 7;
    // The cutoff lists: entries 1 .. kCutoffs of kStepTable.
    static constexpr int kCutoffs = 10;

    // The record with its own channel settings and the colours of `display`.
    explicit ProcessingModel(Record record, const DisplaySettings& display = DisplaySettings());

    // A loaded file: a new record, every view back to its opening state
    // (plain, no low-pass, cutoffs at 1 kHz, resolution 500 µs, thin traces,
    // no spectrum, the time span over the whole trace). The channel colours
    // and the cursors stay; cursors that read a low-pass view go on with the
    // main trace.
    void loadRecord(Record record);
    const Record& record() const { return record_; }

    // Resolution ---------------------------------------------------------------
    void setResolution(int index);
    int resolutionIndex() const { return resolutionIndex_; }
    std::int32_t viewStep() const { return viewStep_; }
    std::int32_t viewCount() const { return viewCount_; }
    std::span<const double> viewTime() const { return std::span<const double>(viewTime_).first(count()); }
    // Thins the record again and recomputes every view that is on.
    void recomputeViews();

    // Channel k ----------------------------------------------------------------
    const ChannelSettings& channel(int k) const { return side(k).channel; }
    void setColor(int k, Color color) { side(k).channel.color = color; }
    void setThick(int k, bool thick) { side(k).channel.penWidth = thick ? 2 : 1; }
    bool thick(int k) const { return side(k).channel.penWidth > 1; }
    void setAxisRange(int k, double min, double max);

    ViewKind viewKind(int k) const { return side(k).kind; }
    // A view box ticked or unticked: ticking one view replaces the other,
    // unticking the view shown brings back the plain values. Refused while
    // the chart's view boxes are frozen (see viewKindEditable).
    void showView(int k, ViewKind kind, bool on);
    bool lowPass(int k) const { return side(k).lowPass; }
    void setLowPass(int k, bool on);
    // Takes effect at the next computation of the low-pass view, not now.
    void setCutoff(int k, int index);
    int cutoffIndex(int k) const { return side(k).cutoffIndex; }
    std::int32_t filterWindow(int k) const { return side(k).filterWindow; }

    // The views at the current resolution, viewCount() points each.
    std::span<const double> plainView(int k) const { return view(side(k).value); }
    std::span<const double> mainView(int k) const;
    std::span<const double> derivativeView(int k) const { return view(side(k).derivative); }
    std::span<const double> integralView(int k) const { return view(side(k).integral); }
    std::span<const double> lowPassView(int k) const { return view(side(k).filtered); }

    // What the controls of chart k may do now.
    bool viewKindEditable(int k) const { return lowPassEditable(k) && !side(k).lowPass; }
    bool lowPassEditable(int k) const { return !side(k).spectrum && !side(k).timeCursors.shown; }
    bool adjustYEnabled(int k) const { return !cursors(k).shown; }
    bool resetXYEnabled() const { return resetXYEnabled_; }

    // Colours ------------------------------------------------------------------
    Color axisColor() const { return axisColor_; }
    Color bkgdTopColor() const { return bkgdTopColor_; }
    Color bkgdBottomColor() const { return bkgdBottomColor_; }
    bool shadeDarker() const { return shadeDarker_; }
    // "Bkgd": the scheme and both channel colours inverted, the shade flipped.
    void invertColors();
    struct TraceLook {
        Color color;
        std::int32_t width;
    };
    // The main trace is shaded under a low-pass view, which takes the channel's colour and width.
    TraceLook mainLook(int k) const;
    TraceLook lowPassLook(int k) const;
    Color cursorColor(int k, int pair) const { return pair == 1 ? side(k).cursorColor1 : side(k).cursorColor2; }
    void setCursorColor(int k, int pair, Color color);

    // Spans --------------------------------------------------------------------
    // What chart k shows of its time view: the time span, which the statistics
    // without cursors cover, and the value range. The record opens with the
    // time span over its whole trace and the value range of the channel's
    // axis. While the spectrum shows, both are set aside as they were, and
    // commands to change them are refused until it is hidden again.
    void setTimeSpan(int k, double from, double to);
    std::pair<double, double> timeSpan(int k) const { return side(k).timeSpan; }
    void setValueSpan(int k, double lower, double upper);
    std::pair<double, double> valueSpan(int k) const { return side(k).valueSpan; }
    // The frequencies the spectrum shows: all of them whenever it is drawn anew.
    std::pair<double, double> frequencySpan(int k) const { return side(k).frequencySpan; }
    // Chart k's horizontal axis moved (a zoom, a pan, the other chart's span
    // taken): its time span over the time view, its frequencies over the spectrum.
    void setSpanInView(int k, double from, double to);
    std::pair<double, double> spanInView(int k) const;
    // Whether a span moved on one chart means anything to the other: a span
    // of frequencies means nothing to a time axis, nor a time span to a spectrum.
    bool spansFollow() const { return side1_.spectrum == side2_.spectrum; }
    // "Reset XY": the views back to 500 µs, each chart's time view (shown or
    // set aside) over the whole trace as it was drawn before, at the value
    // range of the channel's axis, and a spectrum shown whole.
    void resetXY();

    // Cursors ------------------------------------------------------------------
    // The cursors of chart k over its time view, or over its spectrum while
    // shown: their lines start at one eighth and seven eighths of the points
    // of the measured trace within the span in view.
    void showCursors(int k);
    void hideCursors(int k);
    const CursorPair& cursors(int k) const;
    // Vertical line 1 or 2 dragged to x: its horizontal line follows the measured trace.
    void moveCursor(int k, int line, double x);
    // The measured trace of the shown cursors at x, interpolated on its points in place.
    double measuredAt(int k, double x) const;

    // Statistics of the view the cursors measure, over the span between them
    // or, while they are hidden, over the time span in view; empty when no point lies there.
    const std::optional<SpanStatistics>& statistics(int k) const { return side(k).statistics; }

    // Spectrum -----------------------------------------------------------------
    // The amplitude spectrum of the main trace replaces the time view; the
    // time cursors wait aside, and cursors shown go on over the spectrum.
    void showSpectrum(int k, bool on);
    bool spectrumShown(int k) const { return side(k).spectrum; }
    void setSpectrumWindow(int k, SpectrumWindow window);
    SpectrumWindow spectrumWindow(int k) const { return side(k).window; }
    void setDecibels(int k, bool on);
    bool decibels(int k) const { return side(k).decibels; }
    std::span<const double> spectrumFrequency(int k) const { return side(k).frequency; }
    std::span<const double> spectrumValue(int k) const { return side(k).amplitude; }
    std::optional<double> spectrumPeak(int k) const { return side(k).peak; }
    // Points per second of the views: half of it is the spectrum's last frequency.
    double sampleRate() const;

    // Export -------------------------------------------------------------------
    // The columns an export writes for chart k: its values and the views that are on.
    csv::ChartColumns exportColumns(int k) const;

private:
    struct Side {
        ChannelSettings channel;
        ViewKind kind = ViewKind::kPlain;
        bool lowPass = false;
        int cutoffIndex = 0;
        std::int32_t filterWindow = 2;
        std::vector<double> value, derivative, integral, filtered;

        Color cursorColor1 = 0x00FF0000;  // blue
        Color cursorColor2 = 0x000000FF;  // red
        CursorPair timeCursors, spectrumCursors;
        std::pair<double, double> timeSpan{0.0, 0.0}, valueSpan{0.0, 0.0}, frequencySpan{0.0, 0.0};
        std::optional<SpanStatistics> statistics;

        bool spectrum = false;
        SpectrumWindow window = SpectrumWindow::kHann;
        bool decibels = false;
        std::vector<double> frequency, amplitude;
        std::optional<double> peak;
    };

    Side& side(int k) { return k == 1 ? side1_ : side2_; }
    const Side& side(int k) const { return k == 1 ? side1_ : side2_; }
    CursorPair& activeCursors(int k);
    std::size_t count() const { return static_cast<std::size_t>(viewCount_); }
    std::span<const double> view(const std::vector<double>& v) const
    {
        return std::span<const double>(v).first(count());
    }

    void sizeViews();
    // The span of the points chart k's main trace draws (a NaN value is not
    // drawn), as wide as `width` around them when they stand at one time;
    // empty when it draws none.
    std::optional<std::pair<double, double>> wholeTrace(int k, double width) const;
    void spanWholeTrace(int k);
    void computeMainView(int k);
    void computeLowPass(int k);
    void refreshSpectrum(int k);
    void updateStatistics(int k);
    // The measured trace's points: times or frequencies, and their values.
    std::pair<std::span<const double>, std::span<const double>> measuredTrace(int k) const;
    void readCursor(int k, int line, double x);

    Record record_;
    Side side1_, side2_;
    int resolutionIndex_ = 0;
    std::int32_t viewStep_ = 1;
    std::int32_t viewCount_ = 0;
    std::vector<double> viewTime_;
    Color axisColor_ = 0, bkgdTopColor_ = 0, bkgdBottomColor_ = 0;
    bool shadeDarker_ = true;
    bool resetXYEnabled_ = true;
    amplitudeSpectrum transform_;
};

}  // namespace tramilo
