/*
 * Turns a model choice into curve values, derivatives and display text. FitModel::make builds a
 * model whose parameter list fixes the order in which evaluate and jacobian read p, so the three
 * switches must agree index by index. Built-in models use closed expressions for both; a user
 * formula is compiled once through Formula and differentiated by evaluating it at shifted
 * parameters. The compiled formula holds mutable state, so both methods lock formulaMutex_ before
 * using it.
 */
#include "analysis/fit_models.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tramilo {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

ParameterInfo info(const char* name, const char* label, ParameterUnit unit, int power = 0)
{
    return {name, label, unit, power};
}

// Powers 0 and 1 show no exponent, so a slope reads "V/s". The table ends at 5, the highest
// polynomial degree: raising kMaxPolynomialDegree without extending it would silently drop the
// exponent.
const char* superscript(int power)
{
    static const char* const kPowers[] = {"", "", "²", "³", "⁴", "⁵"};
    return power >= 0 && power <= 5 ? kPowers[power] : "";
}

}  // namespace

std::string parameterUnit(const ParameterInfo& p, std::string_view yUnit, std::string_view xUnit)
{
    const std::string y(yUnit), x(xUnit);
    switch (p.unit) {
    case ParameterUnit::kUnknown:
        return {};
    case ParameterUnit::kY:
        return y;
    case ParameterUnit::kX:
        return x;
    case ParameterUnit::kPerX:
        // Only the exact unit "s" turns into Hz; "ms" gives "1/ms".
        if (x == "s") return "Hz";
        return x.empty() ? std::string() : "1/" + x;
    case ParameterUnit::kRadian:
        return "rad";
    case ParameterUnit::kYPerXPower:
        // A polynomial's a0 has power 0 and so carries the plain unit of y.
        if (p.power == 0) return y;
        if (x.empty()) return {};
        // With y "V", x "s" and power 2 this gives "V/s²"; without a unit for y, "1/s²".
        return (y.empty() ? std::string("1") : y) + "/" + x + superscript(p.power);
    }
    return {};
}

std::string modelName(ModelKind kind)
{
    switch (kind) {
    case ModelKind::kLinear: return "Linéaire";
    case ModelKind::kAffine: return "Affine";
    case ModelKind::kPolynomial: return "Polynôme";
    case ModelKind::kExponential: return "Exponentielle";
    case ModelKind::kFirstOrder: return "Premier ordre";
    case ModelKind::kSine: return "Sinusoïde";
    case ModelKind::kDampedSine: return "Sinusoïde amortie";
    case ModelKind::kFormula: return "Formule";
    }
    return {};
}

std::string modelEquation(const ModelChoice& choice)
{
    switch (choice.kind) {
    case ModelKind::kLinear: return "y = a·t";
    case ModelKind::kAffine: return "y = a·t + b";
    case ModelKind::kPolynomial: {
        std::string e = "y = a0 + a1·t";
        // The first two terms need no exponent, so the loop starts at 2: degree 3 appends " +
        // a2·t²" and " + a3·t³".
        for (int k = 2; k <= choice.degree; ++k) e += " + a" + std::to_string(k) + "·t" + superscript(k);
        return e;
    }
    case ModelKind::kExponential: return "y = A·exp(−t/τ) + B";
    case ModelKind::kFirstOrder: return "y = A·(1 − exp(−(t − t0)/τ)) + B pour t ≥ t0, B avant";
    case ModelKind::kSine: return "y = A·sin(2π·f·t + φ) + B";
    case ModelKind::kDampedSine: return "y = A·exp(−t/τ)·sin(2π·f·t + φ) + B";
    case ModelKind::kFormula: return "y = " + choice.formula;
    }
    return {};
}

std::shared_ptr<const FitModel> FitModel::make(const ModelChoice& choice, FormulaProblem* problem)
{
    // The constructor is private, which rules out std::make_shared. The object is filled through
    // this non-const pointer and handed out as const.
    std::shared_ptr<FitModel> m(new FitModel);
    m->choice_ = choice;
    auto& ps = m->parameters_;
    using U = ParameterUnit;
    switch (choice.kind) {
    case ModelKind::kLinear:
        ps = {info("a", "a", U::kYPerXPower, 1)};
        break;
    case ModelKind::kAffine:
        ps = {info("a", "a", U::kYPerXPower, 1), info("b", "b", U::kY)};
        break;
    case ModelKind::kPolynomial:
        if (choice.degree < kMinPolynomialDegree || choice.degree > kMaxPolynomialDegree) {
            // A refused degree leaves the problem at kNone, so only the null result signals it;
            // fitModel tests the degree itself before calling.
            if (problem) *problem = {};
            return nullptr;
        }
        for (int k = 0; k <= choice.degree; ++k) {
            // The index in the list equals the power of t, which evaluate and jacobian rely on.
            const std::string name = "a" + std::to_string(k);
            ps.push_back({name, name, U::kYPerXPower, k});
        }
        break;
    case ModelKind::kExponential:
        ps = {info("A", "A", U::kY), info("tau", "τ", U::kX), info("B", "B", U::kY)};
        break;
    case ModelKind::kFirstOrder:
        ps = {info("A", "A", U::kY), info("tau", "τ", U::kX), info("t0", "t0", U::kX), info("B", "B", U::kY)};
        break;
    case ModelKind::kSine:
        ps = {info("A", "A", U::kY), info("f", "f", U::kPerX), info("phi", "φ", U::kRadian), info("B", "B", U::kY)};
        break;
    case ModelKind::kDampedSine:
        ps = {info("A", "A", U::kY), info("tau", "τ", U::kX), info("f", "f", U::kPerX), info("phi", "φ", U::kRadian),
              info("B", "B", U::kY)};
        break;
    case ModelKind::kFormula: {
        // The time is both the formula's one variable and the name it must use; other names that
        // are neither functions nor constants become parameters.
        FormulaCompile c = Formula::compile(choice.formula, {"t"}, kMaxFormulaParameters, "t");
        if (!c.ok()) {
            if (problem) *problem = c.problem;
            return nullptr;
        }
        m->formula_ = std::move(c.formula);
        // Formula keeps its parameter slots in this same order, so p can be passed to it without
        // remapping.
        for (const std::string& name : m->formula_->parameters()) ps.push_back({name, name, U::kUnknown, 0});
        break;
    }
    }
    // Success also resets the problem, so a caller reusing the object does not read an old one.
    if (problem) *problem = {};
    return m;
}

// These three are sums of parameters times powers of t. A formula counts as nonlinear even when it
// reads "a*t + b", and is then fitted by iteration.
bool FitModel::isLinear() const
{
    return choice_.kind == ModelKind::kLinear || choice_.kind == ModelKind::kAffine ||
           choice_.kind == ModelKind::kPolynomial;
}

// The shorter of t and y sets how many points are computed. The size of p is not checked: it must
// hold parameterCount() values.
void FitModel::evaluate(std::span<const double> p, std::span<const double> t, std::span<double> y) const
{
    const std::size_t n = std::min(t.size(), y.size());
    switch (choice_.kind) {
    case ModelKind::kLinear:
        for (std::size_t i = 0; i < n; ++i) y[i] = p[0] * t[i];
        break;
    case ModelKind::kAffine:
        for (std::size_t i = 0; i < n; ++i) y[i] = p[0] * t[i] + p[1];
        break;
    case ModelKind::kPolynomial:
        for (std::size_t i = 0; i < n; ++i) {
            // Horner's scheme from the highest coefficient down: degree 2 computes (a2·t + a1)·t +
            // a0.
            double v = p[choice_.degree];
            for (int k = choice_.degree - 1; k >= 0; --k) v = v * t[i] + p[k];
            y[i] = v;
        }
        break;
    case ModelKind::kExponential:
        for (std::size_t i = 0; i < n; ++i) y[i] = p[0] * std::exp(-t[i] / p[1]) + p[2];
        break;
    case ModelKind::kFirstOrder:
        // −expm1(−u) is 1 − exp(−u) without the loss of digits when u is small, just after t0. At
        // t0 itself it gives 0, so the curve joins B without a jump.
        for (std::size_t i = 0; i < n; ++i)
            y[i] = t[i] < p[2] ? p[3] : p[0] * -std::expm1(-(t[i] - p[2]) / p[1]) + p[3];
        break;
    case ModelKind::kSine:
        for (std::size_t i = 0; i < n; ++i) y[i] = p[0] * std::sin(kTwoPi * p[1] * t[i] + p[2]) + p[3];
        break;
    case ModelKind::kDampedSine:
        for (std::size_t i = 0; i < n; ++i)
            y[i] = p[0] * std::exp(-t[i] / p[1]) * std::sin(kTwoPi * p[2] * t[i] + p[3]) + p[4];
        break;
    case ModelKind::kFormula: {
        // Formula::evaluate writes the parameters and t into slots shared by all callers; two
        // threads at once would mix their values.
        const std::lock_guard lock(formulaMutex_);
        const std::span<const double> vars[] = {t.first(n)};
        formula_->evaluate(vars, p, y.first(n));
        break;
    }
    }
}

// Columns are stored one after another: with 100 times, parameter 2 starts at jac[200]. jac needs
// room for parameterCount() times t.size() values.
void FitModel::jacobian(std::span<const double> p, std::span<const double> t, std::span<double> jac, bool fine) const
{
    const std::size_t n = t.size();
    auto col = [&](std::size_t k) { return jac.subspan(k * n, n); };
    switch (choice_.kind) {
    case ModelKind::kLinear:
        std::copy(t.begin(), t.end(), col(0).begin());
        return;
    case ModelKind::kAffine:
        std::copy(t.begin(), t.end(), col(0).begin());
        std::fill_n(col(1).begin(), n, 1.0);
        return;
    case ModelKind::kPolynomial:
        for (std::size_t i = 0; i < n; ++i) {
            // Holds t^k as k grows. Starting from 1 makes the a0 column 1 even at t = 0.
            double v = 1.0;
            for (int k = 0; k <= choice_.degree; ++k) {
                jac[static_cast<std::size_t>(k) * n + i] = v;
                v *= t[i];
            }
        }
        return;
    case ModelKind::kExponential:
        for (std::size_t i = 0; i < n; ++i) {
            const double e = std::exp(-t[i] / p[1]);
            jac[i] = e;
            // The derivative of exp(−t/τ) by τ is exp(−t/τ)·t/τ²; with A = 2 and t = τ = 1 the
            // entry is 2/e, about 0.74.
            jac[n + i] = p[0] * e * t[i] / (p[1] * p[1]);
            jac[2 * n + i] = 1.0;
        }
        return;
    case ModelKind::kFirstOrder:
        for (std::size_t i = 0; i < n; ++i) {
            const double u = t[i] - p[2];
            // Before t0 only B acts. The t0 column jumps from 0 to −A/τ at t0, where the curve has
            // its corner.
            if (u < 0) {
                jac[i] = jac[n + i] = jac[2 * n + i] = 0.0;
            } else {
                // One expm1 serves twice: its negative is the A column, and adding 1 gives back
                // the exponential.
                const double em = std::expm1(-u / p[1]);
                const double e = em + 1.0;
                jac[i] = -em;
                jac[n + i] = -p[0] * e * u / (p[1] * p[1]);
                jac[2 * n + i] = -p[0] * e / p[1];
            }
            jac[3 * n + i] = 1.0;
        }
        return;
    case ModelKind::kSine:
        for (std::size_t i = 0; i < n; ++i) {
            const double th = kTwoPi * p[1] * t[i] + p[2];
            const double s = std::sin(th), c = std::cos(th);
            jac[i] = s;
            // The phase changes by 2π·t per unit of f, so this is the φ column times 2π·t.
            jac[n + i] = p[0] * c * kTwoPi * t[i];
            jac[2 * n + i] = p[0] * c;
            jac[3 * n + i] = 1.0;
        }
        return;
    case ModelKind::kDampedSine:
        for (std::size_t i = 0; i < n; ++i) {
            const double e = std::exp(-t[i] / p[1]);
            const double th = kTwoPi * p[2] * t[i] + p[3];
            const double s = std::sin(th), c = std::cos(th);
            jac[i] = e * s;
            // The A column times A·t/τ², since τ acts only through the envelope.
            jac[n + i] = p[0] * e * s * t[i] / (p[1] * p[1]);
            jac[2 * n + i] = p[0] * e * c * kTwoPi * t[i];
            jac[3 * n + i] = p[0] * e * c;
            jac[4 * n + i] = 1.0;
        }
        return;
    case ModelKind::kFormula:
        break;
    }

    // A formula: differences in each parameter, the step scaled to it. Central
    // differences err by about eps^(2/3) of the derivative; the five-point
    // stencil by about eps^(4/5), which the standard deviations need on the
    // hard problems.
    const std::size_t np = p.size();
    // A working copy in which one parameter at a time is shifted.
    std::vector<double> q(p.begin(), p.end());
    std::vector<double> plus(n), minus(n), plus2, minus2;
    if (fine) plus2.resize(n), minus2.resize(n);
    // Held over the whole loop. The calls below go to formula_ directly because FitModel::evaluate
    // would lock this non-recursive mutex a second time.
    const std::lock_guard lock(formulaMutex_);
    const std::span<const double> vars[] = {t};
    for (std::size_t k = 0; k < np; ++k) {
        // The floor keeps the step from being zero when a parameter is 0, which would divide by
        // zero below. For p = 2 the steps are 1.2e-5, or 2e-4 when fine.
        const double scale = std::max(std::fabs(p[k]), 1e-8);
        const double h0 = (fine ? 1e-4 : 6e-6) * scale;
        // The step as the sum represents it, so that (p + h) − p is h exactly.
        volatile double sum = p[k] + h0;
        // The volatile sum keeps the compiler from simplifying this difference back to h0.
        const double h = sum - p[k];
        q[k] = p[k] + h;
        formula_->evaluate(vars, q, plus);
        q[k] = p[k] - h;
        formula_->evaluate(vars, q, minus);
        auto out = col(k);
        if (!fine) {
            for (std::size_t i = 0; i < n; ++i) out[i] = (plus[i] - minus[i]) / (2.0 * h);
        } else {
            q[k] = p[k] + 2.0 * h;
            formula_->evaluate(vars, q, plus2);
            q[k] = p[k] - 2.0 * h;
            formula_->evaluate(vars, q, minus2);
            // The weights cancel the h² error of the central difference. For q³ at 0 they give
            // 16h³ − 16h³ = 0, the true derivative, where the central form gives h².
            for (std::size_t i = 0; i < n; ++i)
                out[i] = (8.0 * (plus[i] - minus[i]) - (plus2[i] - minus2[i])) / (12.0 * h);
        }
        // Restored from p rather than by subtracting steps, so no rounding reaches the next
        // column.
        q[k] = p[k];
    }
}

}  // namespace tramilo
