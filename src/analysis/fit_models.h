#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/formula.h"

namespace tramilo {

// The models of "Modéliser", in the order of its list.
//   kLinear       y = a·t
//   kAffine       y = a·t + b
//   kPolynomial   y = a0 + a1·t + ... + ad·t^d, d from 2 to 5
//   kExponential  y = A·exp(−t/τ) + B
//   kFirstOrder   y = B before t0, A·(1 − exp(−(t − t0)/τ)) + B from t0 on:
//                 the response of a first-order system to a step at t0
//   kSine         y = A·sin(2π·f·t + φ) + B
//   kDampedSine   y = A·exp(−t/τ)·sin(2π·f·t + φ) + B
//   kFormula      y written by the user in t (Formula's language), with up
//                 to kMaxFormulaParameters parameters named freely
enum class ModelKind { kLinear, kAffine, kPolynomial, kExponential, kFirstOrder, kSine, kDampedSine, kFormula };

inline constexpr int kMinPolynomialDegree = 2;
inline constexpr int kMaxPolynomialDegree = 5;
inline constexpr std::size_t kMaxFormulaParameters = 10;

struct ModelChoice {
    ModelKind kind = ModelKind::kAffine;
    int degree = kMinPolynomialDegree;  // kPolynomial only
    std::string formula;                // kFormula only
};

// What a parameter is measured in, as far as the model tells: the channel's
// unit (A, B, b), the time's (τ, t0), the inverse of time's (f, in Hz when
// time is in s), radians (φ), or the channel's unit over a power of time's
// (a, and a polynomial's coefficients). A formula's parameters are unknown.
enum class ParameterUnit { kUnknown, kY, kX, kPerX, kRadian, kYPerXPower };

struct ParameterInfo {
    std::string name;   // ASCII, as typed on the command line and in a formula: A, tau, t0, phi, a0
    std::string label;  // UTF-8, as shown: A, τ, t0, φ, a0
    ParameterUnit unit = ParameterUnit::kUnknown;
    int power = 0;  // kYPerXPower: the power of the time's unit
};

// The unit a parameter is shown with ("V/s", "s", "Hz", "V/s²"); empty when unknown.
// yUnit is the channel's unit without brackets, xUnit the time's ("s").
std::string parameterUnit(const ParameterInfo& parameter, std::string_view yUnit, std::string_view xUnit = "s");

// The model's French name in the list ("Sinusoïde amortie") and its equation
// ("y = A·exp(−t/τ)·sin(2π·f·t + φ) + B"; a formula gives "y = " and its text).
std::string modelName(ModelKind kind);
std::string modelEquation(const ModelChoice& choice);

// A model ready to be fitted and drawn: a built-in one, or a formula compiled
// once. Shared between a fit, its result and the panel that draws the curve;
// evaluation is safe from several threads (a formula's is serialised).
class FitModel {
public:
    // The model, or why there is none: a formula that does not compile or
    // does not use t (`problem` says why), a polynomial degree out of range.
    static std::shared_ptr<const FitModel> make(const ModelChoice& choice, FormulaProblem* problem = nullptr);

    const ModelChoice& choice() const { return choice_; }
    const std::vector<ParameterInfo>& parameters() const { return parameters_; }
    std::size_t parameterCount() const { return parameters_.size(); }
    // Linear in its parameters: solved directly, without start values or iterations.
    bool isLinear() const;
    bool isFormula() const { return choice_.kind == ModelKind::kFormula; }

    // y[i] = model(t[i]) with parameters p (parameterCount() of them).
    void evaluate(std::span<const double> p, std::span<const double> t, std::span<double> y) const;

    // The derivatives by each parameter, column k at jac[k * t.size() + i].
    // Analytic for the built-in models; by finite differences for a formula
    // (central, or five points when `fine`: the covariance needs the digits).
    void jacobian(std::span<const double> p, std::span<const double> t, std::span<double> jac,
                  bool fine = false) const;

private:
    FitModel() = default;
    ModelChoice choice_;
    std::vector<ParameterInfo> parameters_;
    std::unique_ptr<Formula> formula_;
    mutable std::mutex formulaMutex_;
};

}  // namespace tramilo
