#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/processing_model.h"
#include "analysis/views.h"

namespace tramilo {
namespace {

constexpr double kH = 0.0005;  // one sample
constexpr std::size_t kSamples = 8000;
constexpr double kSineHz = 50.0;
constexpr double kSineAmplitude = 2.0;
constexpr double kSineMean = 0.5;

double ramp(double t) { return 3.0 * t + 1.0; }
double sine(double t) { return kSineMean + kSineAmplitude * std::sin(2 * std::numbers::pi * kSineHz * t); }

// Four seconds on the 500 µs grid from 0: channel 1 a ramp, channel 2 a sine
// of whole periods, so that every view has a value known in closed form.
Record knownRecord()
{
    std::vector<double> t(kSamples), y1(kSamples), y2(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        t[i] = static_cast<double>(i) * kH;
        y1[i] = ramp(t[i]);
        y2[i] = sine(t[i]);
    }
    ChannelSettings c1, c2;
    c1.name = L"Rampe";
    c2.name = L"Sinus";
    return Record(std::move(t), std::move(y1), std::move(y2), c1, c2);
}

struct ModelCase {
    const char* name;
    int k;
    ViewKind kind;
    int cutoff;  // -1: low-pass off
    int resolution;
    bool cursors;
    bool spectrum;
    // The trace measured, at view point j of time t, `step` samples apart.
    std::function<double(double t, std::size_t j, double step)> measured;
    std::optional<double> frequency;          // of the statistics, Hz
    std::optional<double> spectrumAmplitude;  // read by a cursor at the sine's frequency
};

// The centred difference of a sine: its amplitude shrinks by sin(w h) / (w h).
const double kDerivativeAmplitude = kSineAmplitude * std::sin(2 * std::numbers::pi * kSineHz * kH) / kH;

const ModelCase kCases[] = {
    {"plain_ramp", 1, ViewKind::kPlain, -1, 0, false, false, [](double t, std::size_t, double) { return ramp(t); },
     std::nullopt, std::nullopt},
    {"derivative_ramp_at_2ms", 1, ViewKind::kDerivative, -1, 2, false, false,
     [](double, std::size_t, double) { return 3.0; }, std::nullopt, std::nullopt},
    {"integral_ramp", 1, ViewKind::kIntegral, -1, 0, false, false,
     [](double t, std::size_t, double) { return 1.5 * t * t + t; }, std::nullopt, std::nullopt},
    // W = 2: the point and its left neighbour, so the line lags by half a step; the first point stands alone.
    {"lowpass_1kHz_ramp", 1, ViewKind::kPlain, 0, 0, false, false,
     [](double t, std::size_t j, double step) { return j == 0 ? ramp(t) : ramp(t) - 1.5 * step * kH; },
     std::nullopt, std::nullopt},
    // Window 10 samples at a step of 10: no smoothing at all.
    {"lowpass_no_longer_than_a_point", 1, ViewKind::kIntegral, 2, 3, false, false,
     [](double t, std::size_t, double) { return 1.5 * t * t + t; }, std::nullopt, std::nullopt},
    {"lowpass_over_derivative", 1, ViewKind::kDerivative, 3, 0, false, false,
     [](double, std::size_t, double) { return 3.0; }, std::nullopt, std::nullopt},
    {"cursors_on_integral", 1, ViewKind::kIntegral, -1, 1, true, false,
     [](double t, std::size_t, double) { return 1.5 * t * t + t; }, std::nullopt, std::nullopt},
    {"cursors_on_lowpass", 1, ViewKind::kPlain, 0, 0, true, false,
     [](double t, std::size_t j, double step) { return j == 0 ? ramp(t) : ramp(t) - 1.5 * step * kH; },
     std::nullopt, std::nullopt},
    {"plain_sine", 2, ViewKind::kPlain, -1, 0, false, false, [](double t, std::size_t, double) { return sine(t); },
     kSineHz, std::nullopt},
    {"sine_spectrum_keeps_time_statistics", 2, ViewKind::kPlain, -1, 0, true, true,
     [](double t, std::size_t, double) { return sine(t); }, kSineHz, kSineAmplitude},
    {"sine_spectrum_at_5ms", 2, ViewKind::kPlain, -1, 3, false, true,
     [](double t, std::size_t, double) { return sine(t); }, kSineHz, kSineAmplitude},
    {"derivative_sine_spectrum", 2, ViewKind::kDerivative, -1, 0, true, true,
     [](double t, std::size_t, double) {
         return kDerivativeAmplitude * std::cos(2 * std::numbers::pi * kSineHz * t);
     },
     kSineHz, kDerivativeAmplitude},
};

class ProcessingModelTable : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ProcessingModelTable, ViewsCursorsStatisticsAndSpectrum)
{
    const ModelCase& c = GetParam();
    ProcessingModel model(knownRecord());
    model.setTimeSpan(c.k, 0.0, 4.0);
    model.setResolution(c.resolution);
    if (c.kind != ViewKind::kPlain) model.showView(c.k, c.kind, true);
    if (c.cutoff >= 0) {
        model.setCutoff(c.k, c.cutoff);
        model.setLowPass(c.k, true);
    }
    const double step = kStepTable[static_cast<std::size_t>(c.resolution)];
    const std::size_t n = kSamples / static_cast<std::size_t>(step);
    ASSERT_EQ(model.viewCount(), static_cast<std::int32_t>(n));

    // The trace measured, point by point.
    const std::span<const double> time = model.viewTime();
    const std::span<const double> trace = c.cutoff >= 0 ? model.lowPassView(c.k) : model.mainView(c.k);
    ASSERT_EQ(trace.size(), n);
    // The derivative's two ends are one-sided differences: only the ramp's are exact.
    const bool sineDerivative = c.k == 2 && c.kind == ViewKind::kDerivative;
    for (std::size_t j = sineDerivative ? 1 : 0; j < n - (sineDerivative ? 1 : 0); ++j) {
        ASSERT_NEAR(time[j], static_cast<double>(j) * step * kH, 1e-12) << j;
        ASSERT_NEAR(trace[j], c.measured(time[j], j, step), 1e-9 * std::max(1.0, std::abs(trace[j]))) << j;
    }

    if (c.cursors) model.showCursors(c.k);
    double from = 0.0, to = 4.0;
    if (c.cursors) {
        const CursorPair& cur = model.cursors(c.k);
        const double last = static_cast<double>(n - 1) * step * kH;
        EXPECT_DOUBLE_EQ(cur.t1, last / 8);
        EXPECT_DOUBLE_EQ(cur.t2, last - last / 8);
        // Between points the reading is the straight line through the two around it.
        const auto between = [&](double t) {
            const double spacing = step * kH;
            const auto j = static_cast<std::size_t>(std::floor(t / spacing));
            const double t0 = static_cast<double>(j) * spacing, y0 = c.measured(t0, j, step);
            const double y1 = c.measured(t0 + spacing, j + 1, step);
            return y0 + (y1 - y0) * (t - t0) / spacing;
        };
        const double tolerance = 1e-9 * std::max(1.0, std::abs(cur.readouts.y1));
        EXPECT_NEAR(cur.readouts.y1, between(cur.t1), tolerance);
        EXPECT_NEAR(cur.readouts.y2, between(cur.t2), tolerance);
        EXPECT_DOUBLE_EQ(cur.readouts.dt, std::abs(cur.t1 - cur.t2));
        EXPECT_DOUBLE_EQ(cur.readouts.dy, std::abs(cur.readouts.y1 - cur.readouts.y2));
        // Dragged: the statistics follow the span between the lines.
        model.moveCursor(c.k, 2, 2.0 + kH / 4);
        EXPECT_NEAR(model.cursors(c.k).readouts.y2, between(2.0 + kH / 4), tolerance);
        from = cur.t1;
        to = 2.0 + kH / 4;
    }

    if (c.spectrum) {
        model.showSpectrum(c.k, true);
        ASSERT_TRUE(model.spectrumPeak(c.k));
        EXPECT_NEAR(*model.spectrumPeak(c.k), kSineHz, 0.02);
        EXPECT_EQ(model.spectrumFrequency(c.k).size(), n / 2 + 1);
        EXPECT_DOUBLE_EQ(model.spectrumFrequency(c.k).back(), 1.0 / (2 * step * kH));
        // Cursors shown go on over the spectrum, where one reads the line's amplitude.
        if (!model.cursors(c.k).shown) model.showCursors(c.k);
        model.moveCursor(c.k, 1, kSineHz);
        EXPECT_NEAR(model.cursors(c.k).readouts.y1, *c.spectrumAmplitude, 1e-6 * *c.spectrumAmplitude);
        // The time cursors wait aside, as they were.
        model.showSpectrum(c.k, false);
        EXPECT_EQ(model.cursors(c.k).shown, c.cursors);
    }

    // The statistics of the measured trace over the span, by their definitions.
    double lo = INFINITY, hi = -INFINITY, sum = 0.0, squares = 0.0;
    std::size_t points = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (time[j] < std::min(from, to) || time[j] > std::max(from, to)) continue;
        const double y = trace[j];
        lo = std::min(lo, y);
        hi = std::max(hi, y);
        sum += y;
        squares += y * y;
        ++points;
    }
    const std::optional<SpanStatistics>& st = model.statistics(c.k);
    ASSERT_TRUE(st);
    const double mean = sum / static_cast<double>(points);
    EXPECT_DOUBLE_EQ(st->min, lo);
    EXPECT_DOUBLE_EQ(st->max, hi);
    EXPECT_NEAR(st->mean, mean, 1e-9 * std::max(1.0, std::abs(mean)));
    EXPECT_NEAR(st->rms, std::sqrt(squares / static_cast<double>(points)), 1e-9 * std::max(1.0, std::abs(mean)));
    if (c.k == 2 && c.kind == ViewKind::kPlain && !c.cursors) {
        // Whole periods of the sine: the closed forms.
        EXPECT_NEAR(st->mean, kSineMean, 1e-9);
        EXPECT_NEAR(st->rms, std::sqrt(kSineMean * kSineMean + kSineAmplitude * kSineAmplitude / 2), 1e-9);
    }
    if (c.frequency) {
        ASSERT_TRUE(st->frequency);
        EXPECT_NEAR(*st->frequency, *c.frequency, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessingModelTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The spans a chart shows, driven by commands as the window gives them:
// chart 1 holds the ramp of knownRecord(), its points 500 µs apart from 0 to
// 3.9995 s; its spectrum's points are 0.25 Hz apart from 0 to 1 kHz.
using Span = std::pair<double, double>;

// The ramp again, on other grids, for the records a file brings.
Record rampRecord(std::vector<double> t)
{
    std::vector<double> y1(t.size()), y2(t.size(), 0.0);
    for (std::size_t i = 0; i < t.size(); ++i) y1[i] = ramp(t[i]);
    return Record(std::move(t), std::move(y1), std::move(y2), ChannelSettings(), ChannelSettings());
}

Record halfRecord()
{
    std::vector<double> t(kSamples / 2);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i) * kH;
    return rampRecord(std::move(t));
}

Record oneInstant() { return rampRecord({1.5}); }

// Values a file could not give at either end: drawn from the 11th point to the 11th from last.
Record nanEnds()
{
    Record r = knownRecord();
    std::vector<double> t(r.time().begin(), r.time().end()), y1(r.value1().begin(), r.value1().end());
    for (std::size_t i = 0; i < 10; ++i) y1[i] = y1[kSamples - 1 - i] = std::nan("");
    return Record(std::move(t), std::move(y1), std::vector<double>(kSamples, 0.0), ChannelSettings(),
                  ChannelSettings());
}

enum class Op { kTimeSpan, kValueSpan, kSpanInView, kSpectrum, kCursors, kResolution, kResetXY, kLoad };

struct Step {
    Op op;
    int k = 1;
    double a = 0.0, b = 0.0;  // a span, or a = 1 for on
    Record (*record)() = nullptr;
};

Step timeSpan(double from, double to) { return {Op::kTimeSpan, 1, from, to}; }
Step valueSpan(double lower, double upper) { return {Op::kValueSpan, 1, lower, upper}; }
// The chart's horizontal axis moved: a zoom, a pan, a double click.
Step inView(double from, double to) { return {Op::kSpanInView, 1, from, to}; }
Step spectrum(bool on, int k = 1) { return {Op::kSpectrum, k, on ? 1.0 : 0.0}; }
Step cursors(bool on) { return {Op::kCursors, 1, on ? 1.0 : 0.0}; }
Step resolution(int index) { return {Op::kResolution, 1, static_cast<double>(index)}; }
Step resetXY() { return {Op::kResetXY}; }
Step load(Record (*record)()) { return {Op::kLoad, 1, 0.0, 0.0, record}; }

void apply(ProcessingModel& model, const Step& s)
{
    switch (s.op) {
    case Op::kTimeSpan:
        return model.setTimeSpan(s.k, s.a, s.b);
    case Op::kValueSpan:
        return model.setValueSpan(s.k, s.a, s.b);
    case Op::kSpanInView:
        return model.setSpanInView(s.k, s.a, s.b);
    case Op::kSpectrum:
        return model.showSpectrum(s.k, s.a != 0.0);
    case Op::kCursors:
        return s.a != 0.0 ? model.showCursors(s.k) : model.hideCursors(s.k);
    case Op::kResolution:
        return model.setResolution(static_cast<int>(s.a));
    case Op::kResetXY:
        return model.resetXY();
    case Op::kLoad:
        return model.loadRecord(s.record());
    }
}

// Chart 1 after the steps.
struct SpanCase {
    const char* name;
    std::vector<Step> steps;
    bool spectrum;
    Span time, value, inView;
    std::optional<Span> cursorsAt;  // t1, t2 (or f1, f2) where the cursors stand
    std::optional<Span> measured;   // the first and last times whose points the statistics cover
    bool follow;                    // the other chart takes this one's span
};

const Span kWholeTrace{0.0, 3.9995};
const Span kWholeSpectrum{0.0, 1000.0};
const Span kChannelAxis{0.0, 1023.0};
// Between grid points, so that which points are in is never a matter of rounding.
const Span kOneToTwoAndAHalf{0.99975, 2.50025};
const Span kOneToThree{0.99975, 3.00025};

const SpanCase kSpanCases[] = {
    {"opens_over_the_whole_trace", {}, false, kWholeTrace, kChannelAxis, kWholeTrace, {}, kWholeTrace, true},
    {"spectrum_sets_the_time_view_aside",
     {timeSpan(0.99975, 2.50025), valueSpan(-1, 9), spectrum(true), inView(10, 200), timeSpan(0, 0.5),
      valueSpan(0, 1)},
     true, kOneToTwoAndAHalf, {-1, 9}, {10, 200}, {}, Span{1.0, 2.5}, false},
    {"spectrum_hidden_brings_the_time_view_back",
     {timeSpan(0.99975, 2.50025), valueSpan(-1, 9), spectrum(true), inView(10, 200), timeSpan(0, 0.5),
      valueSpan(0, 1), spectrum(false)},
     false, kOneToTwoAndAHalf, {-1, 9}, kOneToTwoAndAHalf, {}, Span{1.0, 2.5}, true},
    {"time_span_follows_once_the_spectrum_is_hidden",
     {spectrum(true), spectrum(false), inView(2.00025, 2.99975), valueSpan(3, 4)},
     false, {2.00025, 2.99975}, {3, 4}, {2.00025, 2.99975}, {}, Span{2.0005, 2.9995}, true},
    {"spectrum_whole_again_at_each_resolution", {spectrum(true), inView(5, 50), resolution(3)},
     true, kWholeTrace, kChannelAxis, {0, 100}, {}, Span{0, 3.995}, false},
    // The whole trace as drawn at 5 ms, which ends 5 ms before the last sample.
    {"reset_xy_under_the_spectrum",
     {resolution(3), timeSpan(0.99975, 2.50025), valueSpan(0, 1), spectrum(true), inView(5, 50), resetXY()},
     true, {0, 3.995}, kChannelAxis, kWholeSpectrum, {}, Span{0, 3.995}, false},
    {"reset_xy_under_the_spectrum_then_hidden",
     {resolution(3), timeSpan(0.99975, 2.50025), valueSpan(0, 1), spectrum(true), resetXY(), spectrum(false)},
     false, {0, 3.995}, kChannelAxis, {0, 3.995}, {}, Span{0, 3.995}, true},
    {"reset_xy_of_the_time_view", {resolution(2), timeSpan(0.99975, 2.50025), valueSpan(5, 6), resetXY()},
     false, {0, 3.998}, kChannelAxis, {0, 3.998}, {}, Span{0, 3.998}, true},
    {"cursors_at_eighths_of_the_points_in_view", {timeSpan(0.99975, 3.00025), cursors(true)},
     false, kOneToThree, kChannelAxis, kOneToThree, Span{1.25, 2.75}, {}, true},
    // The last point is at 3.9995 s, whatever the span beyond it.
    {"cursors_at_eighths_of_the_points_not_of_the_span", {timeSpan(3.49975, 5.0), cursors(true)},
     false, {3.49975, 5.0}, kChannelAxis, {3.49975, 5.0}, Span{3.5624375, 3.9370625}, {}, true},
    {"cursors_at_eighths_of_coarse_points", {resolution(6), timeSpan(0.01, 0.99), cursors(true)},
     false, {0.01, 0.99}, kChannelAxis, {0.01, 0.99}, Span{0.1625, 0.8375}, {}, true},
    {"cursors_at_eighths_of_the_frequencies_in_view", {spectrum(true), inView(99.9, 900.1), cursors(true)},
     true, kWholeTrace, kChannelAxis, {99.9, 900.1}, Span{200, 800}, {}, false},
    {"time_cursors_go_on_over_the_whole_spectrum", {timeSpan(0.99975, 3.00025), cursors(true), spectrum(true)},
     true, kOneToThree, kChannelAxis, kWholeSpectrum, Span{125, 875}, {}, false},
    {"time_cursors_come_back_where_they_were",
     {timeSpan(0.99975, 3.00025), cursors(true), spectrum(true), inView(10, 20), spectrum(false)},
     false, kOneToThree, kChannelAxis, kOneToThree, Span{1.25, 2.75}, {}, true},
    {"cursors_hidden_leave_the_statistics_to_the_span",
     {timeSpan(0.99975, 3.00025), cursors(true), cursors(false)},
     false, kOneToThree, kChannelAxis, kOneToThree, {}, Span{1.0, 3.0}, true},
    {"new_record_spans_its_whole_trace", {timeSpan(0.99975, 2.50025), spectrum(true), load(&halfRecord)},
     false, {0, 1.9995}, kChannelAxis, {0, 1.9995}, {}, Span{0, 1.9995}, true},
    // An empty span cannot be drawn: the instant goes to the middle of one as wide as before.
    {"one_instant_centred_in_the_span_before", {timeSpan(1.0, 3.0), load(&oneInstant)},
     false, {0.5, 2.5}, kChannelAxis, {0.5, 2.5}, {}, Span{1.5, 1.5}, true},
    {"values_not_drawn_are_not_spanned", {load(&nanEnds), timeSpan(1, 2), resetXY()},
     false, {10 * kH, 3.9945}, kChannelAxis, {10 * kH, 3.9945}, {}, {}, true},
    {"both_spectra_follow_each_other", {spectrum(true), spectrum(true, 2), inView(10, 20)},
     true, kWholeTrace, kChannelAxis, {10, 20}, {}, kWholeTrace, true},
};

void PrintTo(const SpanCase& c, std::ostream* out) { *out << c.name; }

class ProcessingModelSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ProcessingModelSpans, CommandsGiveTheSpansCursorsAndStatistics)
{
    const SpanCase& c = GetParam();
    ProcessingModel model(knownRecord());
    for (const Step& step : c.steps) apply(model, step);

    const auto near = [](Span is, Span expected, const char* what) {
        EXPECT_NEAR(is.first, expected.first, 1e-9) << what;
        EXPECT_NEAR(is.second, expected.second, 1e-9) << what;
    };
    EXPECT_EQ(model.spectrumShown(1), c.spectrum);
    near(model.timeSpan(1), c.time, "time span");
    near(model.valueSpan(1), c.value, "value span");
    near(model.spanInView(1), c.inView, "span in view");
    EXPECT_EQ(model.spansFollow(), c.follow);
    EXPECT_EQ(model.cursors(1).shown, c.cursorsAt.has_value());
    if (c.cursorsAt) near({model.cursors(1).t1, model.cursors(1).t2}, *c.cursorsAt, "cursors");
    if (c.measured) {
        // The ramp rises: its least and greatest values are those of the first and last points covered.
        const std::optional<SpanStatistics>& st = model.statistics(1);
        ASSERT_TRUE(st);
        EXPECT_NEAR(st->min, ramp(c.measured->first), 1e-9);
        EXPECT_NEAR(st->max, ramp(c.measured->second), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessingModelSpans, ::testing::ValuesIn(kSpanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessingModel, CutoffWaitsForTheNextComputation)
{
    ProcessingModel model(knownRecord());
    model.setLowPass(1, true);
    const std::vector<double> before(model.lowPassView(1).begin(), model.lowPassView(1).end());
    model.setCutoff(1, 9);  // 1 Hz
    EXPECT_TRUE(std::equal(before.begin(), before.end(), model.lowPassView(1).begin()));
    model.setResolution(0);
    // 1 s of points, 1000 before the point and 999 after: the ramp's mean lags by half a sample.
    EXPECT_NEAR(model.lowPassView(1)[4000], ramp(2.0 - kH / 2), 1e-9);
}

// The view boxes of a chart: one view at a time, frozen under a low-pass view or the cursors.
TEST(ProcessingModel, ViewBoxesExcludeEachOtherAndFreeze)
{
    ProcessingModel model(knownRecord());
    model.showView(1, ViewKind::kDerivative, true);
    model.showView(1, ViewKind::kIntegral, true);
    EXPECT_EQ(model.viewKind(1), ViewKind::kIntegral);
    // Unticking a box whose view is not shown changes nothing.
    model.showView(1, ViewKind::kDerivative, false);
    EXPECT_EQ(model.viewKind(1), ViewKind::kIntegral);

    model.setLowPass(1, true);
    EXPECT_FALSE(model.viewKindEditable(1));
    model.showView(1, ViewKind::kIntegral, false);
    EXPECT_EQ(model.viewKind(1), ViewKind::kIntegral);

    model.setLowPass(1, false);
    model.setTimeSpan(1, 0.0, 4.0);
    model.showCursors(1);
    EXPECT_FALSE(model.lowPassEditable(1));
    EXPECT_FALSE(model.resetXYEnabled());
    EXPECT_FALSE(model.adjustYEnabled(1));
    EXPECT_TRUE(model.adjustYEnabled(2));
    model.hideCursors(1);
    EXPECT_TRUE(model.viewKindEditable(1));
    EXPECT_TRUE(model.resetXYEnabled());
}

TEST(ProcessingModel, LoadedRecordResetsTheViewsAndKeepsTheCursors)
{
    ProcessingModel model(knownRecord());
    model.setTimeSpan(1, 0.0, 4.0);
    model.setColor(1, rgb(1, 2, 3));
    model.setThick(1, true);
    model.setResolution(4);
    model.setCutoff(1, 5);
    model.setLowPass(1, true);
    model.showCursors(1);  // measuring the low-pass view
    model.showSpectrum(2, true);

    // Half as long, twice as steep, under other names.
    std::vector<double> t(4000), y1(4000), y2(4000, 7.0);
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<double>(i) * kH;
        y1[i] = 6.0 * t[i];
    }
    ChannelSettings c1, c2;
    c1.name = L"Autre";
    c1.unit = L"V";
    model.loadRecord(Record(t, y1, y2, c1, c2));

    EXPECT_EQ(model.viewStep(), 1);
    EXPECT_EQ(model.viewCount(), 4000);
    EXPECT_FALSE(model.lowPass(1));
    EXPECT_EQ(model.cutoffIndex(1), 0);
    EXPECT_FALSE(model.spectrumShown(2));
    EXPECT_FALSE(model.thick(1));
    EXPECT_EQ(model.channel(1).color, rgb(1, 2, 3));
    EXPECT_EQ(model.channel(1).name, L"Autre");
    EXPECT_EQ(model.channel(1).unit, L"V");
    // The cursors stay, and read the main trace now that the low-pass view is gone.
    ASSERT_TRUE(model.cursors(1).shown);
    model.moveCursor(1, 1, 1.0);
    EXPECT_NEAR(model.cursors(1).readouts.y1, 6.0, 1e-9);
    // Between 1 s and the second cursor: the new ramp up to its last point, nothing of the old one after it.
    EXPECT_NEAR(model.statistics(1)->min, 6.0, 1e-9);
    EXPECT_NEAR(model.statistics(1)->max, 6.0 * 1.9995, 1e-9);
}

TEST(ProcessingModel, ExportColumnsAreTheViewsThatAreOn)
{
    ProcessingModel model(knownRecord());
    model.setResolution(1);
    model.showView(2, ViewKind::kDerivative, true);
    model.setLowPass(2, true);
    const csv::ChartColumns one = model.exportColumns(1), two = model.exportColumns(2);
    EXPECT_FALSE(one.views.derivative || one.views.integral || one.views.lowPass);
    EXPECT_TRUE(two.views.derivative);
    EXPECT_FALSE(two.views.integral);
    EXPECT_TRUE(two.views.lowPass);
    ASSERT_EQ(two.derivative.size(), 4000u);
    EXPECT_EQ(two.value[10], sine(10 * 2 * kH));
    EXPECT_EQ(two.channel->name, L"Sinus");
}

// "Bkgd" and the low-pass view decide the traces' looks.
TEST(ProcessingModel, TraceLooksFollowTheLowPassViewAndTheScheme)
{
    ProcessingModel model(knownRecord());
    model.setColor(1, 0x000000FF);
    model.setThick(1, true);
    EXPECT_EQ(model.mainLook(1).color, 0x000000FFu);
    EXPECT_EQ(model.mainLook(1).width, 2);
    model.setLowPass(1, true);
    EXPECT_EQ(model.mainLook(1).color, 0x0000007Fu);
    EXPECT_EQ(model.mainLook(1).width, 1);
    EXPECT_EQ(model.lowPassLook(1).width, 2);
    model.invertColors();
    EXPECT_EQ(model.lowPassLook(1).color, 0x00FFFF00u);
    // Now lighter: halfway to white.
    EXPECT_EQ(model.mainLook(1).color, 0x00FFFF80u);
}

}  // namespace
}  // namespace tramilo
