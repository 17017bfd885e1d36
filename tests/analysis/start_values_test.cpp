// Start values read from the signals the box simulator makes, its sine and
// its step response, over spans a user would choose: the fit must converge
// from them alone, to the simulator's own parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/model_fit.h"
#include "analysis/start_values.h"
#include "boxsim/frame_generator.h"

namespace tramilo {
namespace {

using boxsim::FrameGenerator;
using boxsim::GeneratorSettings;
using boxsim::Signal;

// The readings of channel `channel` between `from` and `to` seconds of box time, as frames give them.
struct Span {
    std::vector<double> t, y;
};

Span simulated(Signal signal, int channel, double from, double to)
{
    GeneratorSettings settings;
    settings.signal = signal;
    const FrameGenerator box(settings, boxsim::WireForm::Network);
    Span s;
    for (auto n = static_cast<std::uint64_t>(std::ceil(from / 0.0005)); n * 0.0005 <= to; ++n) {
        const RawSample sample = box.sample(n);
        s.t.push_back(sample.timeUs / 1e6);
        s.y.push_back(channel == 1 ? sample.raw1 : sample.raw2);
    }
    return s;
}

ModelChoice choice(ModelKind kind)
{
    ModelChoice s;
    s.kind = kind;
    return s;
}

struct SpanCase {
    const char* name;
    Signal signal;
    int channel;
    double from, to;
    ModelKind model;
    std::vector<double> expected;  // NaN: not looked at
    double tolerance;              // relative
};

std::ostream& operator<<(std::ostream& os, const SpanCase& c) { return os << c.name; }

const double kAny = std::nan("");
// The step's parameters in each span: up at 1 s from 112 to 912. Channel 2
// (τ = 0.25 s) is still settling from the fall at −1 s: 0.27 reading above
// 112 at the step, 4 readings at 0.3 s, so its span starts at 0.9 s.
const SpanCase kSpans[] = {
    {"SineWholeCapture", Signal::Sine, 1, 0.0, 4.0, ModelKind::kSine, {400, 1.0, kAny, 512}, 1e-4},
    {"FastSineWholeCapture", Signal::Sine, 2, 0.0, 4.0, ModelKind::kSine, {400, 5.0, kAny, 512}, 1e-4},
    {"SineOnePeriodAndAHalf", Signal::Sine, 1, 0.2, 1.7, ModelKind::kSine, {400, 1.0, kAny, 512}, 1e-3},
    {"FastSineThreeQuarters", Signal::Sine, 2, 1.01, 1.16, ModelKind::kSine, {400, 5.0, kAny, 512}, 1e-2},
    {"SineSeenAsDamped", Signal::Sine, 2, 0.0, 2.0, ModelKind::kDampedSine, {400, kAny, 5.0, kAny, 512}, 1e-3},
    {"StepFast", Signal::Step, 1, 0.5, 2.9, ModelKind::kFirstOrder, {800, 0.1, 1.0, 112}, 2e-3},
    {"StepSlow", Signal::Step, 2, 0.9, 2.9, ModelKind::kFirstOrder, {800, 0.25, 1.0, 112.27}, 3e-3},
    {"StepShortlyBefore", Signal::Step, 1, 0.9, 1.6, ModelKind::kFirstOrder, {800, 0.1, 1.0, 112}, 2e-3},
    {"DecayAsExponential", Signal::Step, 2, 3.0, 4.9, ModelKind::kExponential, {kAny, 0.25, 112}, 3e-3},
};

class SimulatedSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SimulatedSpan, ConvergesFromItsOwnStartValues)
{
    const SpanCase& c = GetParam();
    const Span s = simulated(c.signal, c.channel, c.from, c.to);
    const auto model = FitModel::make(choice(c.model));
    const StartValues start = estimateStartValues(*model, s.t, s.y);
    FitRequest request;
    request.compiled = model;
    request.t = s.t;
    request.y = s.y;
    const FitResult r = fitModel(request);
    ASSERT_TRUE(r.ok()) << describeFitFailure(r.failure);
    EXPECT_EQ(r.start, start.values);
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
        if (std::isnan(c.expected[k])) continue;
        EXPECT_NEAR(r.parameters[k].value, c.expected[k], c.tolerance * std::fabs(c.expected[k]))
            << r.parameters[k].name << " from " << start.values[k];
    }
    // The readings are whole numbers: what is left is their rounding.
    EXPECT_LT(r.rsd, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Simulator, SimulatedSpan, ::testing::ValuesIn(kSpans),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartValues, StepBeforeTheSpanSuggestsHoldingItsTime)
{
    // Only the tail of the rise: t0 and A trade for one another.
    const Span s = simulated(Signal::Step, 2, 1.3, 2.9);
    const auto model = FitModel::make(choice(ModelKind::kFirstOrder));
    const StartValues start = estimateStartValues(*model, s.t, s.y);
    EXPECT_EQ(start.suggestFixed, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(start.values[2], s.t.front());
    FitRequest request;
    request.compiled = model;
    request.t = s.t;
    request.y = s.y;
    request.start = start.values;
    request.fixed = start.suggestFixed;
    const FitResult r = fitModel(request);
    ASSERT_TRUE(r.ok()) << describeFitFailure(r.failure);
    EXPECT_NEAR(r.parameters[1].value, 0.25, 0.01);
    EXPECT_NEAR(r.parameters[0].value + r.parameters[3].value, 912.0, 1.0);
}

TEST(StartValues, FormulaStartsFromOneAndLinesNeedNone)
{
    const Span s = simulated(Signal::Sine, 1, 0.0, 1.0);
    ModelChoice formula = choice(ModelKind::kFormula);
    formula.formula = "a*t + b*sin(c*t)";
    EXPECT_EQ(estimateStartValues(*FitModel::make(formula), s.t, s.y).values, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(estimateStartValues(*FitModel::make(choice(ModelKind::kAffine)), s.t, s.y).values,
              (std::vector<double>{0, 0}));
}

}  // namespace
}  // namespace tramilo
