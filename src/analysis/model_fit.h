#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/fit_models.h"
#include "analysis/formula.h"

namespace tramilo {

// A span longer than this is fitted through its block means (the record viewer's day-long records).
inline constexpr std::size_t kMaxFitPoints = 1'000'000;
// Iterations of the nonlinear solver before a fit is declared not to converge.
inline constexpr std::size_t kDefaultFitIterations = 500;

// One fit: a model, the samples of the span, where to start. Without Qt, so
// that a window's panel, the command line and the tests ask the same thing.
struct FitRequest {
    // The model: `compiled` when the caller keeps one (a formula compiled once
    // and refitted at every cursor move), otherwise made from `choice`.
    ModelChoice choice;
    std::shared_ptr<const FitModel> compiled;

    // The span's samples, times rising; the spans are only read during the call.
    std::span<const double> t;
    std::span<const double> y;

    // Start values, one per parameter in the model's order; empty: estimated
    // from the data for a built-in model (estimateStartValues), 1 for a formula.
    std::vector<double> start;
    // Parameters held at their start value; empty: none.
    std::vector<bool> fixed;

    // The standard uncertainty of each y, when known (the box's quantum /
    // √12, a value the user gives): χ²/dof compares the residuals with it.
    // 0: unknown, and χ²/dof is not given.
    double ySigma = 0.0;
    // Units of y (the channel's, without brackets) and of t, for the parameters' units.
    std::string yUnit;
    std::string xUnit = "s";

    std::size_t maxIterations = kDefaultFitIterations;
    // A longer span is reduced to this many block means first.
    std::size_t maxPoints = kMaxFitPoints;
};

// Why a fit gave no result. Nothing is drawn as if fitted then.
struct FitFailure {
    enum class Kind {
        kNone,
        kBadFormula,        // `formula` says what and where
        kBadDegree,         // a polynomial's degree outside 2 to 5
        kBadStart,          // start or fixed given for a number of parameters other than the model's
        kNoFreeParameter,   // every parameter is held fixed
        kTooFewPoints,      // fewer points than free parameters + 1
        kNotFinite,         // a sample (inData, at `index`) or the model's value is not finite
        kNoConvergence,     // not within `iterations` iterations, or no step could lower the residuals
        kSingular,          // the model does not depend on `parameter`, or not apart from the others
    };
    Kind kind = Kind::kNone;
    FormulaProblem formula;
    std::size_t points = 0;
    std::size_t parameters = 0;
    std::size_t iterations = 0;
    std::size_t index = 0;
    bool inData = false;
    std::string parameter;  // kSingular: the label of the parameter most to blame
};

// What the user reads, in French.
std::string describeFitFailure(const FitFailure& failure);

struct FittedParameter {
    std::string name;   // as in ParameterInfo
    std::string label;
    std::string unit;   // empty when the model does not tell
    double value = 0.0;
    // Standard uncertainty: the square root of the covariance's diagonal at
    // the minimum, scaled by the residual variance rss/dof, as NIST certifies
    // them. 0 for a fixed parameter.
    double uncertainty = 0.0;
    bool fixed = false;
};

struct FitResult {
    FitFailure failure;
    bool ok() const { return failure.kind == FitFailure::Kind::kNone; }

    std::shared_ptr<const FitModel> model;
    // Where the fit started (estimated or given), in the model's order.
    std::vector<double> start;
    std::vector<FittedParameter> parameters;
    // Covariance of the parameters, row-major p × p, scaled as the
    // uncertainties are; rows and columns of fixed parameters are zero.
    std::vector<double> covariance;

    double rss = 0.0;   // residual sum of squares
    double rsd = 0.0;   // residual standard deviation (RMSE), √(rss/dof)
    double r2 = 0.0;    // 1 − rss / Σ(y − ȳ)²
    double chi2PerDof = std::numeric_limits<double>::quiet_NaN();  // with ySigma only
    std::size_t dof = 0;        // points − free parameters
    std::size_t points = 0;     // points fitted (block means when reduced)
    std::size_t iterations = 0; // 0 for the models solved directly

    // The span held more than maxPoints samples and was fitted through
    // means of blockSize consecutive samples; sourcePoints were in the span.
    bool reduced = false;
    std::size_t blockSize = 1;
    std::size_t sourcePoints = 0;

    std::vector<double> values() const;
    // The fitted curve at t, and the residuals y − curve; false (and nothing
    // written) when the fit failed.
    bool evaluate(std::span<const double> t, std::span<double> out) const;
    bool residuals(std::span<const double> t, std::span<const double> y, std::span<double> out) const;
};

FitResult fitModel(const FitRequest& request);

// The means of consecutive blocks of ceil(n / maxPoints) samples, time and
// value alike (the last block may be shorter); the samples themselves when
// there are no more than maxPoints.
struct BlockMeans {
    std::vector<double> t, y;
    std::size_t blockSize = 1;
    bool reduced = false;
};
BlockMeans reduceToBlockMeans(std::span<const double> t, std::span<const double> y,
                              std::size_t maxPoints = kMaxFitPoints);

// A value and its uncertainty rounded for display: the uncertainty to two
// significant digits, the value to the same decimal place. Written with a
// decimal point (the panel puts the desktop's separator), in plain notation
// between 1e-4 and 1e6, otherwise with a common power of ten.
struct RoundedValue {
    std::string value;
    std::string uncertainty;
    int exponent = 0;  // 0, or the power of ten both are given in (value × 10^exponent)
};
RoundedValue roundToUncertainty(double value, double uncertainty);

}  // namespace tramilo
