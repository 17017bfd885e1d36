// The fit engine on signals whose parameters are known: what it finds, the
// uncertainties it gives against the spread of many noisy repetitions, and
// every way a fit can fail.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/model_fit.h"
#include "analysis/start_values.h"

namespace tramilo {
namespace {

using Kind = FitFailure::Kind;

// The degree matters to polynomials and the text to formulas; callers leave out the one their kind
// does not use.
ModelChoice choice(ModelKind kind, int degree = kMinPolynomialDegree, std::string formula = {})
{
    ModelChoice s;
    s.kind = kind;
    s.degree = degree;
    s.formula = std::move(formula);
    return s;
}

// The request keeps spans over t and y and not copies, so the vectors passed in must live until
// the fit has run. The start values and fixed flags are moved in and belong to the request.
FitRequest fitOf(const ModelChoice& model, std::span<const double> t, std::span<const double> y,
                 std::vector<double> start = {}, std::vector<bool> fixed = {})
{
    FitRequest r;
    r.choice = model;
    r.t = t;
    r.y = y;
    r.start = std::move(start);
    r.fixed = std::move(fixed);
    return r;
}

// The truth is listed in the model's own parameter order, since the tests compare it with the
// fitted parameters index by index.
struct ModelCase {
    const char* name;
    ModelChoice choice;
    std::vector<double> truth;
    double noise;
};

std::ostream& operator<<(std::ostream& os, const ModelCase& c) { return os << c.name; }

// A capture's worth of time (4 s) at a tenth of the box's rate, so that 200
// repetitions stay quick.
std::vector<double> captureTimes(std::size_t n = 800, double from = 0.0, double to = 4.0)
{
    std::vector<double> t(n);
    // Both ends are included: 800 points from 0 to 4 s are 4/799 s apart, about 5 ms. At least two
    // points are needed, as n - 1 is the divisor.
    for (std::size_t i = 0; i < n; ++i) t[i] = from + (to - from) * static_cast<double>(i) / static_cast<double>(n - 1);
    return t;
}

// Evaluates the model at its true parameters and adds Gaussian noise. The generator is taken by
// reference and moves on, so repeated calls give new noise over the same curve, which the test of
// the spread relies on.
std::vector<double> noisy(const ModelCase& c, const std::vector<double>& t, std::mt19937_64& rng)
{
    const auto model = FitModel::make(c.choice);
    std::vector<double> y(t.size());
    model->evaluate(c.truth, t, y);
    std::normal_distribution<double> noise(0.0, c.noise);
    for (double& v : y) v += noise(rng);
    return y;
}

// Polynomial coefficients start with the constant term, so degree 5 has six values. The names in
// the formula first appear as A, f, phi, B, so FormulaSine can share the true values of Sine.
const ModelCase kModels[] = {
    {"Linear", choice(ModelKind::kLinear), {1.5}, 0.05},
    {"Affine", choice(ModelKind::kAffine), {-0.8, 2.0}, 0.05},
    {"Polynomial2", choice(ModelKind::kPolynomial, 2), {0.3, -1.0, 0.4}, 0.05},
    {"Polynomial5", choice(ModelKind::kPolynomial, 5), {0.3, -1.0, 0.4, 0.2, -0.1, 0.01}, 0.05},
    {"Exponential", choice(ModelKind::kExponential), {3.0, 0.8, 0.5}, 0.05},
    {"FirstOrder", choice(ModelKind::kFirstOrder), {2.0, 0.3, 1.0, 0.5}, 0.05},
    {"Sine", choice(ModelKind::kSine), {1.2, 2.5, 0.7, 0.3}, 0.1},
    {"DampedSine", choice(ModelKind::kDampedSine), {2.0, 1.5, 3.0, -1.1, 0.2}, 0.05},
    {"FormulaSine", choice(ModelKind::kFormula, 0, "A*sin(2*_pi*f*t + phi) + B"), {1.2, 2.5, 0.7, 0.3}, 0.1},
};

class BuiltInModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(BuiltInModel, RecoversItsParametersWithinThreeUncertainties)
{
    const ModelCase& c = GetParam();
    // The fixed seed keeps the draw the same from run to run. With fresh noise each time, a
    // correct fit would now and then land more than three uncertainties away.
    std::mt19937_64 rng(20261218);
    const auto t = captureTimes();
    const auto y = noisy(c, t, rng);
    FitRequest request;
    request.choice = c.choice;
    request.t = t;
    request.y = y;
    // A formula starts from values the user types: near enough, as a user would.
    if (c.choice.kind == ModelKind::kFormula) request.start = {1.0, 2.4, 0.5, 0.0};
    const FitResult r = fitModel(request);
    ASSERT_TRUE(r.ok()) << describeFitFailure(r.failure);
    ASSERT_EQ(r.parameters.size(), c.truth.size());
    for (std::size_t k = 0; k < c.truth.size(); ++k) {
        // Checked on its own, so that a parameter reported with no uncertainty at all cannot pass
        // unnoticed.
        EXPECT_GT(r.parameters[k].uncertainty, 0.0) << r.parameters[k].name;
        EXPECT_LE(std::fabs(r.parameters[k].value - c.truth[k]), 3.0 * r.parameters[k].uncertainty)
            << r.parameters[k].name << " = " << r.parameters[k].value << " ± " << r.parameters[k].uncertainty
            << ", truly " << c.truth[k];
    }
    EXPECT_EQ(r.points, t.size());
    // Points less fitted parameters: 799 for the one-parameter line and 794 for the polynomial of
    // degree 5.
    EXPECT_EQ(r.dof, t.size() - c.truth.size());
    // The residual deviation has to give back the noise that was put in: between 0.045 and 0.055
    // for a noise of 0.05.
    EXPECT_NEAR(r.rsd, c.noise, 0.1 * c.noise);
    EXPECT_GT(r.r2, 0.9);
    EXPECT_FALSE(r.reduced);
}

TEST_P(BuiltInModel, UncertaintiesMatchTheSpreadOfRepeatedFits)
{
    const ModelCase& c = GetParam();
    constexpr int kRepetitions = 200;
    // One generator serves all repetitions. Seeding it again inside the loop would repeat the same
    // noise, and the spread would come out as zero.
    std::mt19937_64 rng(7);
    const auto t = captureTimes();
    const std::size_t np = c.truth.size();
    // For each parameter: the sum and the sum of squares of the fitted values, and the mean of the
    // uncertainties reported with them.
    std::vector<double> sum(np), sumSq(np), reported(np);
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const auto y = noisy(c, t, rng);
        FitRequest request;
        request.choice = c.choice;
        request.t = t;
        request.y = y;
        if (c.choice.kind == ModelKind::kFormula) request.start = {1.0, 2.4, 0.5, 0.0};
        const FitResult r = fitModel(request);
        ASSERT_TRUE(r.ok()) << "repetition " << rep << ": " << describeFitFailure(r.failure);
        for (std::size_t k = 0; k < np; ++k) {
            sum[k] += r.parameters[k].value;
            sumSq[k] += r.parameters[k].value * r.parameters[k].value;
            // Divided by the number of repetitions as it is added, so this ends as the mean and
            // needs no further step.
            reported[k] += r.parameters[k].uncertainty / kRepetitions;
        }
    }
    for (std::size_t k = 0; k < np; ++k) {
        const double mean = sum[k] / kRepetitions;
        // The sample standard deviation from the two running sums, with n - 1 below because the
        // mean comes from the same values.
        const double spread = std::sqrt((sumSq[k] - kRepetitions * mean * mean) / (kRepetitions - 1));
        // A standard deviation taken from 200 values is itself uncertain by about 1/sqrt(398), or
        // 5 %, so a tolerance of 20 % leaves four times that.
        EXPECT_NEAR(spread / reported[k], 1.0, 0.2) << "parameter " << k << ": spread " << spread << ", reported "
                                                      << reported[k];
    }
}

// Both tests of BuiltInModel run on every row, so a model added to kModels is checked for its
// values and for its uncertainties.
INSTANTIATE_TEST_SUITE_P(Models, BuiltInModel, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way a fit fails: its kind, its French message, and no curve.
struct FailureCase {
    const char* name;
    ModelChoice choice;
    // Owned by the case and not viewed: the requests point into these vectors while the fit runs.
    std::vector<double> t, y;
    std::vector<double> start;
    std::size_t maxIterations;
    Kind kind;
    const char* message;  // a part of the French message
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

std::vector<double> ramp(std::size_t n, double slope = 1.0, double offset = 0.0)
{
    std::vector<double> v(n);
    // Steps of 0.01 times the slope: ramp(10) runs from 0 to 0.09 and ramp(10, 2.0) from 0 to
    // 0.18.
    for (std::size_t i = 0; i < n; ++i) v[i] = offset + slope * static_cast<double>(i) * 0.01;
    return v;
}

std::vector<double> withNan(std::vector<double> v, std::size_t at)
{
    // The index counts from 0 while the message counts points from 1, so a NaN put at 4 is
    // reported as point 5.
    v[at] = std::nan("");
    return v;
}

std::vector<double> mgh09(bool x)
{
    // MGH09's data: a rational model no solver reaches from far in a few iterations.
    const double xs[] = {4, 2, 1, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
    const double ys[] = {0.1957, 0.1947, 0.1735, 0.16, 0.0844, 0.0627, 0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
    // The flag picks the times or the values; both lists have eleven entries and pair up by index.
    return x ? std::vector<double>(std::begin(xs), std::end(xs)) : std::vector<double>(std::begin(ys), std::end(ys));
}

// Each row breaks one thing. Two points for two parameters leave no degree of freedom. In a*t +
// 0*c the curve does not move with c, so the message can name it. In a*b*t only the product
// counts: 1 and 2 fit as well as 2 and 1, so neither is determined. In a*sqrt(t - 10) the times
// end at 0.09, so the root is always of a negative number.
const FailureCase kFailures[] = {
    {"NoConvergence", choice(ModelKind::kFormula, 0, "b1*(t^2+t*b2) / (t^2+t*b3+b4)"), mgh09(true), mgh09(false),
     {25, 39, 41.5, 39}, 3, Kind::kNoConvergence, "ne converge pas en 3 itérations"},
    {"PolynomialDegreeOutOfRange", choice(ModelKind::kPolynomial, 6), ramp(10), ramp(10), {}, 100, Kind::kBadDegree,
     "va de 2 à 5"},
    {"TooFewPoints", choice(ModelKind::kAffine), {0.0, 1.0}, {1.0, 2.0}, {}, 100, Kind::kTooFewPoints,
     "Trop peu de points : 2 pour 2 paramètres"},
    {"FormulaDoesNotParse", choice(ModelKind::kFormula, 0, "a*t + * b"), ramp(10), ramp(10), {}, 100, Kind::kBadFormula,
     "à la position 7"},
    {"FormulaWithoutT", choice(ModelKind::kFormula, 0, "a + b"), ramp(10), ramp(10), {}, 100, Kind::kBadFormula,
     "n'utilise pas t"},
    {"ParameterWithoutEffect", choice(ModelKind::kFormula, 0, "a*t + 0*c"), ramp(10), ramp(10, 2.0), {}, 100,
     Kind::kSingular, "ne dépend pas du paramètre c"},
    {"ParametersThatTrade", choice(ModelKind::kFormula, 0, "a*b*t"), ramp(10), ramp(10, 2.0), {}, 100, Kind::kSingular,
     "covariance singulière"},
    {"NanInData", choice(ModelKind::kAffine), ramp(10), withNan(ramp(10), 4), {}, 100, Kind::kNotFinite,
     "Valeur non finie dans les données (point 5)"},
    {"ModelNotFinite", choice(ModelKind::kFormula, 0, "a*sqrt(t - 10)"), ramp(10), ramp(10), {}, 100, Kind::kNotFinite,
     "valeurs non finies"},
};

class FitFailureCase : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FitFailureCase, SaysWhyInFrenchAndDrawsNothing)
{
    const FailureCase& c = GetParam();
    FitRequest request;
    request.choice = c.choice;
    request.t = c.t;
    request.y = c.y;
    request.start = c.start;
    // Set for every row: three iterations for the case that must not converge, and 100 for the
    // others, whose faults lie elsewhere.
    request.maxIterations = c.maxIterations;
    const FitResult r = fitModel(request);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure.kind, c.kind);
    EXPECT_NE(describeFitFailure(r.failure).find(c.message), std::string::npos) << describeFitFailure(r.failure);
    EXPECT_TRUE(r.parameters.empty());
    // Filled with -7 so that any write shows: a failed result must return false from both calls
    // and leave the caller's buffer as it was.
    std::vector<double> curve(c.t.size(), -7.0);
    EXPECT_FALSE(r.evaluate(c.t, curve));
    EXPECT_FALSE(r.residuals(c.t, c.y, curve));
    EXPECT_EQ(curve, std::vector<double>(c.t.size(), -7.0));
}

INSTANTIATE_TEST_SUITE_P(Failures, FitFailureCase, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelFit, AllParametersFixedLeavesNothingToFit)
{
    const auto t = ramp(10), y = ramp(10);
    // Both flags are set, so no parameter is free. The data are an exact line and the start values
    // are right, yet the answer is a failure and not the start values.
    FitRequest request = fitOf(choice(ModelKind::kAffine), t, y, {1, 0}, {true, true});
    const FitResult r = fitModel(request);
    EXPECT_EQ(r.failure.kind, Kind::kNoFreeParameter);
    EXPECT_NE(describeFitFailure(r.failure).find("Tous les paramètres sont fixés"), std::string::npos);
}

TEST(ModelFit, FixedParameterKeepsItsValueAndCountsNoDegreeOfFreedom)
{
    // y = 2t + 1 + a little: with b held at 0, a is the slope through the origin.
    const auto t = captureTimes(50);
    std::vector<double> y(t.size());
    double sty = 0, stt = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        y[i] = 2.0 * t[i] + 1.0 + 0.01 * std::sin(17.0 * t[i]);
        // With b held at 0 the least-squares slope has a closed form, the sum of t*y over the sum
        // of t*t, which the fit is compared with to 1e-12.
        sty += t[i] * y[i];
        stt += t[i] * t[i];
    }
    FitRequest request = fitOf(choice(ModelKind::kAffine), t, y, {0, 0}, {false, true});
    const FitResult r = fitModel(request);
    ASSERT_TRUE(r.ok()) << describeFitFailure(r.failure);
    EXPECT_NEAR(r.parameters[0].value, sty / stt, 1e-12);
    // Exact comparisons: a fixed parameter is handed back as given, with an uncertainty of 0, and
    // is not the outcome of any arithmetic.
    EXPECT_EQ(r.parameters[1].value, 0.0);
    EXPECT_EQ(r.parameters[1].uncertainty, 0.0);
    EXPECT_TRUE(r.parameters[1].fixed);
    // Only the free parameter is counted, so 50 points leave 49 and not 48.
    EXPECT_EQ(r.dof, t.size() - 1);
}

TEST(ModelFit, CurveAndResidualsFollowTheFittedParameters)
{
    const ModelCase c{"Exponential", choice(ModelKind::kExponential), {3.0, 0.8, 0.5}, 0.05};
    std::mt19937_64 rng(3);
    const auto t = captureTimes();
    const auto y = noisy(c, t, rng);
    // The request is a temporary, but t and y are named vectors that outlive the call, so its
    // spans stay valid during the fit.
    const FitResult r = fitModel(fitOf(c.choice, t, y));
    ASSERT_TRUE(r.ok());
    std::vector<double> curve(t.size()), res(t.size());
    ASSERT_TRUE(r.evaluate(t, curve));
    ASSERT_TRUE(r.residuals(t, y, res));
    double rss = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The sign is measured minus fitted: a point above the curve has a positive residual.
        EXPECT_DOUBLE_EQ(res[i], y[i] - curve[i]);
        rss += res[i] * res[i];
    }
    // Summing the residuals again must give the reported sum of squares, which ties the curve
    // handed to the caller to the fit's own figures.
    EXPECT_NEAR(rss, r.rss, 1e-9 * r.rss);
    EXPECT_NEAR(r.rsd, std::sqrt(r.rss / static_cast<double>(r.dof)), 1e-15);
}

TEST(ModelFit, ChiSquarePerDegreeOfFreedomComparesWithTheGivenUncertainty)
{
    const ModelCase c{"Affine", choice(ModelKind::kAffine), {1.0, 0.0}, 0.05};
    std::mt19937_64 rng(11);
    const auto t = captureTimes(4000);
    const auto y = noisy(c, t, rng);
    FitResult unknown = fitModel(fitOf(c.choice, t, y));
    // No uncertainty of y was given, so there is nothing to compare the residuals with, and the
    // figure is NaN rather than a number that looks real.
    EXPECT_TRUE(std::isnan(unknown.chi2PerDof));
    FitRequest request = fitOf(c.choice, t, y);
    request.ySigma = 0.05;
    FitResult known = fitModel(request);
    // The given uncertainty equals the noise, so the ratio is near 1. With 3998 degrees of freedom
    // its scatter is about sqrt(2/3998), or 0.02, well within 0.1.
    EXPECT_NEAR(known.chi2PerDof, 1.0, 0.1);
    request.ySigma = 0.025;
    FitResult wrong = fitModel(request);
    // Halving the stated uncertainty multiplies the ratio by four: (0.05 / 0.025)² = 4.
    EXPECT_NEAR(wrong.chi2PerDof, 4.0, 0.4);
}

TEST(ModelFit, SineReadsWithPositiveAmplitudeAndFrequencyAndPhaseWithinPi)
{
    const auto t = captureTimes(400);
    std::vector<double> y(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) y[i] = 1.5 * std::sin(2 * std::numbers::pi * 1.25 * t[i] + 2.0);
    // Started from the mirror image: −A, −f.
    const FitResult r = fitModel(fitOf(choice(ModelKind::kSine), t, y, {-1.4, -1.24, 0.0, 0.0}));
    ASSERT_TRUE(r.ok()) << describeFitFailure(r.failure);
    EXPECT_NEAR(r.parameters[0].value, 1.5, 1e-9);
    EXPECT_NEAR(r.parameters[1].value, 1.25, 1e-9);
    // The expected phase of 2.0 lies between -π and π, so no whole turn has to be added or taken
    // away.
    EXPECT_NEAR(r.parameters[2].value, 2.0, 1e-9);
}

TEST(ModelFit, UnitsFollowFromTheModelAndTheChannel)
{
    struct Row {
        ModelChoice choice;
        std::vector<std::string> units;
    };
    // The unit of a polynomial coefficient is the channel's unit over seconds to the power of its
    // term, from V to V/s³ at degree 3. The parameters of a typed formula have empty units, one
    // for each of k and m.
    const Row rows[] = {
        {choice(ModelKind::kAffine), {"V/s", "V"}},
        {choice(ModelKind::kPolynomial, 3), {"V", "V/s", "V/s²", "V/s³"}},
        {choice(ModelKind::kFirstOrder), {"V", "s", "s", "V"}},
        {choice(ModelKind::kDampedSine), {"V", "s", "Hz", "rad", "V"}},
        {choice(ModelKind::kFormula, 0, "k*t + m"), {"", ""}},
    };
    const auto t = captureTimes(100);
    for (const Row& row : rows) {
        std::vector<double> y(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) y[i] = 1.0 + 0.5 * t[i] + 0.01 * std::sin(40.0 * t[i]);
        const auto model = FitModel::make(row.choice);
        // Needed before the loop below, which goes through the pointer.
        ASSERT_TRUE(model);
        std::vector<std::string> units;
        // The model says what kind of quantity each parameter is; the units of channel and time
        // are supplied here, so no fit is needed to name them.
        for (const auto& p : model->parameters()) units.push_back(parameterUnit(p, "V", "s"));
        EXPECT_EQ(units, row.units) << modelEquation(row.choice);
    }
}

TEST(ModelFit, LongSpanIsFittedThroughBlockMeansAndSaysSo)
{
    // 2.5 million samples of a line: blocks of 3, the last one of 1.
    const std::size_t n = 2'500'001;
    std::vector<double> t(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i) * 0.0005;
        // The line carries a swing of 0.01 up and down from sample to sample, so the residuals are
        // not zero, while slope and offset stay known.
        y[i] = 0.25 * t[i] - 3.0 + ((i % 2) ? 0.01 : -0.01);
    }
    const FitResult r = fitModel(fitOf(choice(ModelKind::kAffine), t, y));
    ASSERT_TRUE(r.ok()) << describeFitFailure(r.failure);
    EXPECT_TRUE(r.reduced);
    EXPECT_EQ(r.blockSize, 3u);
    // 833 333 full blocks take 2 499 999 samples and the remaining two make one more block. The
    // points fitted are counted apart from the source points, so a caller can show both.
    EXPECT_EQ(r.points, 833'334u);
    EXPECT_EQ(r.sourcePoints, n);
    EXPECT_NEAR(r.parameters[0].value, 0.25, 1e-6);
    EXPECT_NEAR(r.parameters[1].value, -3.0, 1e-4);

    const FitResult whole =
        fitModel(fitOf(choice(ModelKind::kAffine), std::span(t).first(1'000'000), std::span(y).first(1'000'000)));
    ASSERT_TRUE(whole.ok());
    // A million samples are still fitted one by one, which marks the other side of the reduction.
    EXPECT_FALSE(whole.reduced);
    EXPECT_EQ(whole.points, 1'000'000u);
}

TEST(ModelFit, ManyPointsFindTheSameMinimumThroughTheirSubset)
{
    // 200 000 points: the solver iterates on an even subset first, Gauss-Newton
    // finishes on all of them; the minimum is the one of every point.
    const ModelCase c{"FirstOrder", choice(ModelKind::kFirstOrder), {2.0, 0.3, 1.0, 0.5}, 0.05};
    std::mt19937_64 rng(5);
    const auto t = captureTimes(200'000);
    const auto y = noisy(c, t, rng);
    const FitResult r = fitModel(fitOf(c.choice, t, y));
    ASSERT_TRUE(r.ok()) << describeFitFailure(r.failure);
    // The subset only brings the solver close. The result still stands for all 200 000 points, so
    // it must not be flagged as reduced.
    EXPECT_FALSE(r.reduced);
    for (std::size_t k = 0; k < c.truth.size(); ++k)
        EXPECT_LE(std::fabs(r.parameters[k].value - c.truth[k]), 3.0 * r.parameters[k].uncertainty)
            << r.parameters[k].name;
    // No step lowers the sum further: started from the answer, the fit stays there.
    const FitResult again = fitModel(fitOf(c.choice, t, y, r.values()));
    ASSERT_TRUE(again.ok());
    // The second fit starts from the first one's answer. If the first had stopped early, for
    // example at the minimum of the subset, the restart would find a smaller sum and this would
    // fail.
    EXPECT_LE(r.rss, again.rss * (1 + 1e-12));
}

TEST(ModelFit, BlockMeansAverageTimeAndValueAlike)
{
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, y{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Ten samples with at most four points allowed: 10/4 rounded up gives blocks of 3. Times 0, 1,
    // 2 become 1, and so on, and the last block holds only the sample at 9, averaged over itself
    // and not over 3.
    const BlockMeans m = reduceToBlockMeans(t, y, 4);
    EXPECT_TRUE(m.reduced);
    EXPECT_EQ(m.blockSize, 3u);
    EXPECT_EQ(m.t, (std::vector<double>{1, 4, 7, 9}));
    EXPECT_EQ(m.y, (std::vector<double>{2, 5, 8, 10}));
    // A limit equal to the number of samples changes nothing.
    const BlockMeans same = reduceToBlockMeans(t, y, 10);
    EXPECT_FALSE(same.reduced);
    EXPECT_EQ(same.t, t);
}

TEST(ModelFit, RoundsToTheUncertaintysTwoSignificantDigits)
{
    struct Row {
        double value, uncertainty;
        const char* shownValue;
        const char* shownUncertainty;
        int exponent;
    };
    // The uncertainty is cut to two significant digits and the value to the same decimal place:
    // 2.707 gives 2.7, so 238.942 gives 238.9. Rounding can carry: 0.0996 becomes 0.10, and the
    // value then keeps two decimals. Trailing zeros stay, as in -0.50. With exponent 6 both
    // numbers are in millions: 346 is 0.000346, shown as 0.00035, and the value follows with five
    // decimals.
    const Row rows[] = {
        {238.94212918, 2.7070075241, "238.9", "2.7", 0},
        {5.5015643181e-4, 7.2668688436e-6, "0.0005502", "0.0000073", 0},
        {1.23456, 0.0996, "1.23", "0.10", 0},
        {1234567.0, 346.0, "1.23457", "0.00035", 6},
        {-0.5, 0.25, "-0.50", "0.25", 0},
        {1520.0, 37.0, "1520", "37", 0},
    };
    for (const Row& row : rows) {
        const RoundedValue r = roundToUncertainty(row.value, row.uncertainty);
        EXPECT_EQ(r.value, row.shownValue) << row.value;
        EXPECT_EQ(r.uncertainty, row.shownUncertainty) << row.uncertainty;
        EXPECT_EQ(r.exponent, row.exponent) << row.value;
    }
}

}  // namespace
}  // namespace tramilo
