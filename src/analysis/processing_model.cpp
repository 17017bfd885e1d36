/*
 * Turns a two-channel record into the traces, spans, cursor readings, statistics and spectra of a
 * processing window. Record samples are decimated into view buffers at the chosen step; a
 * derivative or integral is taken from those points, the low-pass view from whichever main view is
 * shown, and the statistics or spectrum from the result. That order matters, since a later stage
 * reads the buffers an earlier one filled. The buffers are sized for the whole record, and only
 * their first viewCount_ entries belong to the current resolution. The two channels have their own
 * settings and cursors but share the time axis, the resolution, the transform and the
 * resetXYEnabled_ flag.
 */
#include "analysis/processing_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/cursor_placement.h"
#include "analysis/views.h"
#include "protocol/box.h"

namespace tramilo {

namespace {

// Flips the 24 colour bits and clears the top byte: 0x00102030 becomes 0x00EFDFCF. Inverting again
// gives the first colour back as long as its top byte was zero.
Color inverted(Color c) { return ~c & 0x00FFFFFFu; }

}  // namespace

ProcessingModel::ProcessingModel(Record record, const DisplaySettings& display)
    : record_(std::move(record)),
      axisColor_(display.axisColor),
      bkgdTopColor_(display.bkgdTopColor),
      bkgdBottomColor_(display.bkgdBottomColor)
{
    for (int k = 1; k <= 2; ++k) {
        side(k).channel = record_.channel(k);
        side(k).channel.penWidth = 1;
    }
    // The buffers need their full length before recomputeViews, because Decimate writes into them.
    // The spans are set afterwards since wholeTrace reads the finished views, and the statistics
    // are then taken again over the real span.
    sizeViews();
    recomputeViews();
    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        // A trace of one instant shows in a span as long as a capture.
        s.timeSpan = wholeTrace(k, kCaptureSeconds).value_or(std::pair{0.0, kCaptureSeconds});
        s.valueSpan = {s.channel.axisMin, s.channel.axisMax};
        updateStatistics(k);
    }
}

// Swaps the record while keeping the window's look: from the new channels only name and unit are
// taken, so colours, axis limits, value spans and the time cursors' positions stay. Views, filter
// and resolution go back to their starting state.
void ProcessingModel::loadRecord(Record record)
{
    record_ = std::move(record);
    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        s.channel.name = record_.channel(k).name;
        s.channel.unit = record_.channel(k).unit;
        s.channel.penWidth = 1;
        s.kind = ViewKind::kPlain;
        s.lowPass = false;
        // Index 0 and kStepTable[1] belong together, by the same offset of one that setCutoff
        // applies.
        s.cutoffIndex = 0;
        s.filterWindow = kStepTable[1];
        // The spectrum goes with the views it was taken from; its cursors with it.
        if (s.spectrum) showSpectrum(k, false);
        if (s.timeCursors.measured == MeasuredTrace::kLowPass) s.timeCursors.measured = MeasuredTrace::kMain;
    }
    // Set directly rather than through setResolution, which would recompute at once, before
    // sizeViews has fitted the buffers to the new record.
    resolutionIndex_ = 0;
    viewStep_ = kStepTable[0];
    sizeViews();
    recomputeViews();
    // Comes last because the whole trace is found in the new views. A channel with no value to
    // show keeps its former span.
    for (int k = 1; k <= 2; ++k) spanWholeTrace(k);
}

// Reallocating here can invalidate spans handed out earlier, and viewCount_ still describes the
// previous views until recomputeViews has run.
void ProcessingModel::sizeViews()
{
    // At 500 µs every sample is a view point, so no view is ever longer than the record.
    const std::size_t n = record_.size();
    viewTime_.assign(n, 0.0);
    for (int k = 1; k <= 2; ++k) {
        Side& s = side(k);
        for (std::vector<double>* v : {&s.value, &s.derivative, &s.integral, &s.filtered}) v->assign(n, 0.0);
    }
}

void ProcessingModel::setResolution(int index)
{
    // An index out of range leaves the current resolution as it is.
    if (index < 0 || index >= kResolutions) return;
    resolutionIndex_ = index;
    viewStep_ = kStepTable[static_cast<std::size_t>(index)];
    recomputeViews();
}

void ProcessingModel::recomputeViews()
{
    // The return value is the number of points at this step. Entries beyond it are not part of the
    // view and must not be read, hence the first(n) cuts wherever a buffer is written.
    viewCount_ = Decimate(record_.time(), record_.value1(), record_.value2(), viewStep_, viewTime_, side1_.value,
                          side2_.value);
    for (int k = 1; k <= 2; ++k) {
        computeMainView(k);
        if (side(k).lowPass) computeLowPass(k);
        updateStatistics(k);
        // A spectrum shown follows its trace to the new resolution, and shows whole over its new frequencies.
        if (side(k).spectrum) {
            refreshSpectrum(k);
            // The upper limit is half the sampling rate of the view, not of the record: doubling
            // viewStep_ halves it.
            side(k).frequencySpan = {0.0, sampleRate() / 2};
        }
    }
}

void ProcessingModel::computeMainView(int k)
{
    Side& s = side(k);
    const std::size_t n = count();
    // Both derived views start from the plain values, never from each other.
    if (s.kind == ViewKind::kDerivative)
        centredDerivative(viewTime(), view(s.value), std::span<double>(s.derivative).first(n));
    else if (s.kind == ViewKind::kIntegral)
        trapezoidalIntegral(viewTime(), view(s.value), std::span<double>(s.integral).first(n));
}

// Filters the main view, so with a derivative or integral shown it is that curve which is
// smoothed. computeMainView must therefore have run first.
void ProcessingModel::computeLowPass(int k)
{
    Side& s = side(k);
    tramilo::lowPass(mainView(k), s.filterWindow, viewStep_, std::span<double>(s.filtered).first(count()));
}

// Gives a window onto the buffer of the current kind, not a copy; its contents change with the
// next recompute.
std::span<const double> ProcessingModel::mainView(int k) const
{
    const Side& s = side(k);
    switch (s.kind) {
    case ViewKind::kDerivative:
        return view(s.derivative);
    case ViewKind::kIntegral:
        return view(s.integral);
    case ViewKind::kPlain:
        break;
    }
    return view(s.value);
}

void ProcessingModel::setAxisRange(int k, double min, double max)
{
    side(k).channel.axisMin = min;
    side(k).channel.axisMax = max;
}

void ProcessingModel::showView(int k, ViewKind kind, bool on)
{
    Side& s = side(k);
    // The plain view cannot be asked for by name; it returns when the derived view now shown is
    // switched off. Switching on one derived view replaces the other, and switching off one that
    // is not shown changes nothing.
    if (!viewKindEditable(k) || kind == ViewKind::kPlain) return;
    if (on)
        s.kind = kind;
    else if (s.kind == kind)
        s.kind = ViewKind::kPlain;
    else
        return;
    computeMainView(k);
    updateStatistics(k);
}

void ProcessingModel::setLowPass(int k, bool on)
{
    Side& s = side(k);
    if (on == s.lowPass || !lowPassEditable(k)) return;
    s.lowPass = on;
    if (on) computeLowPass(k);
    // Needed in both directions, as the statistics describe the filtered trace while it is shown
    // and the main one otherwise.
    updateStatistics(k);
}

// Stores the choice without filtering; the new window is used the next time computeLowPass runs.
// Index 0 selects kStepTable[1], so the table's first entry, the step of the finest resolution, is
// never a filter window.
void ProcessingModel::setCutoff(int k, int index)
{
    if (index < 0 || index >= kCutoffs) return;
    side(k).cutoffIndex = index;
    side(k).filterWindow = kStepTable[static_cast<std::size_t>(index) + 1];
}

void ProcessingModel::invertColors()
{
    axisColor_ = inverted(axisColor_);
    bkgdTopColor_ = inverted(bkgdTopColor_);
    bkgdBottomColor_ = inverted(bkgdBottomColor_);
    for (int k = 1; k <= 2; ++k) side(k).channel.color = inverted(side(k).channel.color);
    // The shade used for a main trace behind its low-pass view turns the other way with the
    // background. Cursor colours are not inverted.
    shadeDarker_ = !shadeDarker_;
}

ProcessingModel::TraceLook ProcessingModel::mainLook(int k) const
{
    const ChannelSettings& c = side(k).channel;
    // With a low-pass view shown, the filtered trace takes over the channel's own colour and pen
    // width, and the main one falls back to a shade and a width of 1.
    if (side(k).lowPass) return {ShadeColor(c.color, shadeDarker_), 1};
    return {c.color, c.penWidth};
}

ProcessingModel::TraceLook ProcessingModel::lowPassLook(int k) const
{
    const ChannelSettings& c = side(k).channel;
    return {c.color, c.penWidth};
}

void ProcessingModel::setCursorColor(int k, int pair, Color color)
{
    (pair == 1 ? side(k).cursorColor1 : side(k).cursorColor2) = color;
}

// Cursors -------------------------------------------------------------------

CursorPair& ProcessingModel::activeCursors(int k)
{
    // Time and spectrum cursors are kept apart, so time cursors left shown under a spectrum are
    // there again when it closes.
    return side(k).spectrum ? side(k).spectrumCursors : side(k).timeCursors;
}

const CursorPair& ProcessingModel::cursors(int k) const
{
    return side(k).spectrum ? side(k).spectrumCursors : side(k).timeCursors;
}

// Spans ---------------------------------------------------------------------

void ProcessingModel::setTimeSpan(int k, double from, double to)
{
    Side& s = side(k);
    // The span the spectrum set aside comes back as it was.
    if (s.spectrum || (s.timeSpan.first == from && s.timeSpan.second == to)) return;
    s.timeSpan = {from, to};
    // While time cursors are shown the statistics run between them, and the span has no effect on
    // them.
    if (!s.timeCursors.shown) updateStatistics(k);
}

void ProcessingModel::setValueSpan(int k, double lower, double upper)
{
    Side& s = side(k);
    if (!s.spectrum) s.valueSpan = {lower, upper};
}

void ProcessingModel::setSpanInView(int k, double from, double to)
{
    if (side(k).spectrum)
        side(k).frequencySpan = {from, to};
    else
        setTimeSpan(k, from, to);
}

std::pair<double, double> ProcessingModel::spanInView(int k) const
{
    return side(k).spectrum ? side(k).frequencySpan : side(k).timeSpan;
}

// Trims the NaN values at both ends and leaves inner ones alone. With values NaN, NaN, 1, NaN, 2,
// NaN at times 0 to 5, first ends at 2 and end at 5, giving the span 2 to 4. Nothing is returned
// for an empty or all-NaN trace.
std::optional<std::pair<double, double>> ProcessingModel::wholeTrace(int k, double width) const
{
    const std::span<const double> time = viewTime(), values = mainView(k);
    std::size_t first = 0, end = values.size();
    while (first < end && std::isnan(values[first])) ++first;
    while (end > first && std::isnan(values[end - 1])) --end;
    if (first == end) return std::nullopt;
    const double lower = time[first], upper = time[end - 1];
    if (upper > lower) return std::pair{lower, upper};
    // An empty span cannot be drawn: the instant goes to the middle of one as wide as before.
    const double centre = (lower + upper) * 0.5;
    // An instant at 3 with a width of 2 gives 2 to 4.
    return std::pair{centre - width / 2, centre + width / 2};
}

void ProcessingModel::spanWholeTrace(int k)
{
    Side& s = side(k);
    // The present width is passed on so that a trace of a single instant is centred without
    // changing the zoom.
    const auto whole = wholeTrace(k, s.timeSpan.second - s.timeSpan.first);
    if (!whole || *whole == s.timeSpan) return;
    s.timeSpan = *whole;
    if (!s.timeCursors.shown) updateStatistics(k);
}

void ProcessingModel::resetXY()
{
    for (int k = 1; k <= 2; ++k) {
        // The whole trace as drawn now, before the resolution changes where it ends.
        spanWholeTrace(k);
        Side& s = side(k);
        s.valueSpan = {s.channel.axisMin, s.channel.axisMax};
    }
    // Recomputes even when the resolution is already 0, which also brings a shown spectrum back to
    // its whole frequency range.
    setResolution(0);
}

std::pair<std::span<const double>, std::span<const double>> ProcessingModel::measuredTrace(int k) const
{
    const Side& s = side(k);
    switch (cursors(k).measured) {
    case MeasuredTrace::kSpectrum:
        return {s.frequency, s.amplitude};
    case MeasuredTrace::kLowPass:
        // A low-pass view removed under the cursors leaves the main trace to measure.
        if (s.lowPass) return {viewTime(), lowPassView(k)};
        break;
    case MeasuredTrace::kMain:
        break;
    }
    return {viewTime(), mainView(k)};
}

double ProcessingModel::measuredAt(int k, double x) const
{
    const auto [xs, ys] = measuredTrace(k);
    return InterpolateAt(xs, ys, x);
}

void ProcessingModel::showCursors(int k)
{
    Side& s = side(k);
    CursorPair& c = activeCursors(k);
    if (c.shown) return;
    // Must be chosen before measuredTrace is called below, which looks at this field to decide
    // which points the lines are placed among.
    c.measured = s.spectrum ? MeasuredTrace::kSpectrum : s.lowPass ? MeasuredTrace::kLowPass : MeasuredTrace::kMain;
    // The lines start at one eighth and seven eighths of the points in view.
    const auto [from, to] = spanInView(k);
    const auto [xs, ys] = measuredTrace(k);
    double tmin = 0.0, tmax = 0.0;
    bool found = false;
    // The span may be given in either direction, so its ends are put in order before the
    // comparison.
    const double lower = std::min(from, to), upper = std::max(from, to);
    for (double x : xs) {
        if (x < lower || x > upper) continue;
        // The found flag keeps the initial 0 from counting as a point: for points 3 to 9 the
        // minimum is 3, not 0. With no point in view both limits stay 0.
        tmin = found ? std::min(tmin, x) : x;
        tmax = found ? std::max(tmax, x) : x;
        found = true;
    }
    const CursorPlacement at = cursorsWithin(tmin, tmax);
    c.shown = true;
    c.t1 = at.first;
    c.t2 = at.second;
    CursorReadouts& r = c.readouts;
    r.t1 = c.t1;
    r.t2 = c.t2;
    r.y1 = measuredAt(k, r.t1);
    r.y2 = measuredAt(k, r.t2);
    r.dt = std::abs(r.t1 - r.t2);
    r.dy = std::abs(r.y1 - r.y2);
    resetXYEnabled_ = false;
    updateStatistics(k);
}

void ProcessingModel::hideCursors(int k)
{
    CursorPair& c = activeCursors(k);
    if (!c.shown) return;
    // The readouts keep their last values.
    c.shown = false;
    resetXYEnabled_ = true;
    updateStatistics(k);
}

// Any line other than 1 is taken as the second, so moveCursor checks the number beforehand. The
// differences are absolute: lines at 5 and 2 give a dt of 3, whichever is which.
void ProcessingModel::readCursor(int k, int line, double x)
{
    CursorPair& c = activeCursors(k);
    CursorReadouts& r = c.readouts;
    const double v = measuredAt(k, x);
    if (line == 1) {
        c.t1 = r.t1 = x;
        r.y1 = v;
    } else {
        c.t2 = r.t2 = x;
        r.y2 = v;
    }
    r.dt = std::abs(r.t1 - r.t2);
    r.dy = std::abs(r.y1 - r.y2);
}

void ProcessingModel::moveCursor(int k, int line, double x)
{
    if (!cursors(k).shown || (line != 1 && line != 2)) return;
    readCursor(k, line, x);
    // Over a spectrum the cursors read frequencies; the statistics stay those of the time view.
    if (!side(k).spectrum) updateStatistics(k);
}

// Statistics ----------------------------------------------------------------

void ProcessingModel::updateStatistics(int k)
{
    Side& s = side(k);
    if (count() == 0) {
        s.statistics.reset();
        return;
    }
    const std::span<const double> values = s.lowPass ? lowPassView(k) : mainView(k);
    // Uses the time cursors even while a spectrum is shown, as the values here are always on the
    // time axis.
    const CursorPair& c = s.timeCursors;
    const double from = c.shown ? c.t1 : s.timeSpan.first;
    const double to = c.shown ? c.t2 : s.timeSpan.second;
    const std::span<const double> time = viewTime();
    // The indices are half-open: first 3 and last 7 select the four points 3 to 6.
    const auto [first, last] = pointsBetween(time, from, to);
    s.statistics = spanStatistics(time.subspan(first, last - first), values.subspan(first, last - first));
}

// Spectrum ------------------------------------------------------------------

double ProcessingModel::sampleRate() const { return kSamplesPerSecond / viewStep_; }

void ProcessingModel::showSpectrum(int k, bool on)
{
    Side& s = side(k);
    if (on == s.spectrum) return;
    if (on) {
        // Set before showCursors below, which reaches the spectrum's cursors only through this
        // flag.
        s.spectrum = true;
        // A new set of cursors, whose readouts start at 0 as they do when the window opens.
        s.spectrumCursors = CursorPair{};
        refreshSpectrum(k);
        s.frequencySpan = {0.0, sampleRate() / 2};
        // Cursors shown go on measuring, now frequencies and amplitudes, over the whole spectrum.
        if (s.timeCursors.shown) showCursors(k);
    } else {
        s.spectrum = false;
        if (s.spectrumCursors.shown) resetXYEnabled_ = true;  // as hiding those cursors would
        s.spectrumCursors = CursorPair{};
        // Follows the line that enables the reset, so that time cursors still shown have the last
        // word.
        if (s.timeCursors.shown) resetXYEnabled_ = false;
        s.frequency.clear();
        s.amplitude.clear();
        s.peak.reset();
        updateStatistics(k);
    }
}

void ProcessingModel::setSpectrumWindow(int k, SpectrumWindow window)
{
    side(k).window = window;
    if (side(k).spectrum) refreshSpectrum(k);
}

void ProcessingModel::setDecibels(int k, bool on)
{
    side(k).decibels = on;
    if (side(k).spectrum) refreshSpectrum(k);
}

void ProcessingModel::refreshSpectrum(int k)
{
    Side& s = side(k);
    const std::size_t n = count();
    const double rate = sampleRate();
    // Both channels use the same transform_, so the result is copied into the side's own vectors
    // for drawing and measuring.
    const std::span<const double> amplitude = transform_.compute(mainView(k), s.window);
    s.frequency.resize(amplitude.size());
    s.amplitude.resize(amplitude.size());
    for (std::size_t i = 0; i < amplitude.size(); ++i) s.frequency[i] = binFrequency(i, n, rate);
    if (s.decibels)
        toDecibels(amplitude, s.amplitude);
    else
        std::copy(amplitude.begin(), amplitude.end(), s.amplitude.begin());
    // The peak is sought in the linear amplitudes, so switching to decibels does not affect it.
    s.peak = peakFrequency(amplitude, n, rate, s.window);
    CursorPair& c = s.spectrumCursors;
    if (c.shown) {
        // The cursors stay at their frequencies and read the new amplitudes there.
        readCursor(k, 1, c.t1);
        readCursor(k, 2, c.t2);
    }
}

// Export --------------------------------------------------------------------

csv::ChartColumns ProcessingModel::exportColumns(int k) const
{
    const Side& s = side(k);
    // The channel settings are passed by address, so the columns should be used while the model
    // exists and before it changes. The three flags tell which optional views are on; the views
    // themselves are handed over regardless.
    return csv::ChartColumns{&s.channel,
                             {s.kind == ViewKind::kDerivative, s.kind == ViewKind::kIntegral, s.lowPass},
                             plainView(k),
                             derivativeView(k),
                             integralView(k),
                             lowPassView(k)};
}

}  // namespace tramilo
