#include "analysis/model_fit.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <numbers>
#include <numeric>

#include "analysis/start_values.h"

namespace tramilo {
namespace {

using Kind = FitFailure::Kind;

// Rows of the Jacobian computed at a time when it is only accumulated: the
// memory of the final statistics stays small whatever the span's length.
constexpr std::size_t kChunkRows = 4096;
// Scaled to unit columns, a Jacobian whose smallest singular value lies this
// far under its largest has a direction the data do not determine: the
// covariance would be made of rounding errors. The hardest reference problems
// stay above 1e-9; a dependence the model holds exactly falls to about 1e-15.
constexpr double kSingularRatio = 1e-12;
// Where a trial point gives no finite value, this stands for each residual,
// so that the solver refuses the step instead of stopping.
constexpr double kNonFiniteResidual = 1e100;
// Points of the subset a long span's fit iterates on first.
constexpr std::size_t kSubsetPoints = 20000;
// Points beyond which the solver's steps are solved on the normal equations.
constexpr std::size_t kCholeskyAbove = 20000;

struct GslSetup {
    GslSetup() { gsl_set_error_handler_off(); }
};

void quietGsl()
{
    // GSL aborts the process on an error unless told not to: a fit must never end the program.
    static const GslSetup setup;
    (void)setup;
}

// One fit in progress: the model, the samples and which parameters move.
struct Problem {
    const FitModel* model = nullptr;
    std::span<const double> t, y;
    std::vector<double> full;          // every parameter, fixed ones at their value
    std::vector<std::size_t> free;     // indices of the moving ones
    std::vector<double> buffer;        // model values, then the Jacobian, of a chunk or of all points

    void setFree(const gsl_vector* x)
    {
        for (std::size_t j = 0; j < free.size(); ++j) full[free[j]] = gsl_vector_get(x, j);
    }
};

int residualsCallback(const gsl_vector* x, void* data, gsl_vector* f)
{
    auto& pb = *static_cast<Problem*>(data);
    pb.setFree(x);
    const std::size_t n = pb.t.size();
    pb.buffer.resize(n);
    pb.model->evaluate(pb.full, pb.t, pb.buffer);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = pb.buffer[i] - pb.y[i];
        f->data[i * f->stride] = std::isfinite(r) ? r : kNonFiniteResidual;
    }
    return GSL_SUCCESS;
}

int jacobianCallback(const gsl_vector* x, void* data, gsl_matrix* J)
{
    auto& pb = *static_cast<Problem*>(data);
    pb.setFree(x);
    // A chunk of rows at a time: the solver holds the whole matrix already.
    const std::size_t n = pb.t.size(), np = pb.full.size();
    pb.buffer.resize(kChunkRows * np);
    for (std::size_t start = 0; start < n; start += kChunkRows) {
        const std::size_t m = std::min(kChunkRows, n - start);
        pb.model->jacobian(pb.full, pb.t.subspan(start, m), std::span(pb.buffer).first(m * np));
        for (std::size_t i = 0; i < m; ++i) {
            double* row = J->data + (start + i) * J->tda;
            for (std::size_t j = 0; j < pb.free.size(); ++j) {
                const double v = pb.buffer[pb.free[j] * m + i];
                row[j] = std::isfinite(v) ? v : 0.0;
            }
        }
    }
    return GSL_SUCCESS;
}

// The triangular factor R of [J | r] (r = y − model), built row by row with
// Givens rotations: J^T J = R^T R without forming the product, whose
// condition is the square of J's.
class RowTriangle {
public:
    explicit RowTriangle(std::size_t columns) : m_(columns), r_(columns * columns, 0.0), row_(columns) {}

    void add(std::span<const double> row)
    {
        std::copy(row.begin(), row.end(), row_.begin());
        for (std::size_t k = 0; k < m_; ++k) {
            const double v = row_[k];
            if (v == 0.0) continue;
            double& d = r_[k * m_ + k];
            // No overflow to fear here (hypot's care costs a third of a fit of a million points).
            const double h = std::sqrt(d * d + v * v);
            const double c = d / h, s = v / h;
            d = h;
            for (std::size_t j = k + 1; j < m_; ++j) {
                const double a = r_[k * m_ + j], b = row_[j];
                r_[k * m_ + j] = c * a + s * b;
                row_[j] = -s * a + c * b;
            }
        }
    }
    double at(std::size_t i, std::size_t j) const { return r_[i * m_ + j]; }

private:
    std::size_t m_;
    std::vector<double> r_;
    std::vector<double> row_;
};

// What the Jacobian at a point tells: the Gauss-Newton step to the least
// squares of the linearised model, the unscaled covariance (J^T J)^-1, and
// whether some direction is undetermined.
struct Linearised {
    std::vector<double> step;        // free parameters
    std::vector<double> covariance;  // free × free, unscaled
    bool singular = false;
    std::size_t blame = 0;           // free index most involved in the weakest direction
    double rss = 0.0;
    double explained = 0.0;          // what the step would take off the sum of squares
    bool finite = true;
};

Linearised linearise(const Problem& pb, bool fine)
{
    Linearised out;
    const std::size_t pf = pb.free.size(), np = pb.full.size();
    RowTriangle tri(pf + 1);
    std::vector<double> values(kChunkRows), jac(kChunkRows * np), row(pf + 1);
    const std::size_t n = pb.t.size();
    for (std::size_t start = 0; start < n; start += kChunkRows) {
        const std::size_t m = std::min(kChunkRows, n - start);
        const auto t = pb.t.subspan(start, m);
        pb.model->evaluate(pb.full, t, std::span(values).first(m));
        pb.model->jacobian(pb.full, t, std::span(jac).first(m * np), fine);
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < pf; ++j) row[j] = jac[pb.free[j] * m + i];
            const double r = pb.y[start + i] - values[i];
            row[pf] = r;
            out.rss += r * r;
            if (!std::all_of(row.begin(), row.end(), [](double v) { return std::isfinite(v); })) {
                out.finite = false;
                return out;
            }
            tri.add(row);
        }
    }

    // Scaled to unit columns, so that the test of singularity does not
    // depend on the parameters' units.
    gsl_matrix* a = gsl_matrix_alloc(pf, pf);
    gsl_matrix* v = gsl_matrix_alloc(pf, pf);
    gsl_vector* s = gsl_vector_alloc(pf);
    gsl_vector* work = gsl_vector_alloc(pf);
    std::vector<double> scale(pf);
    for (std::size_t j = 0; j < pf; ++j) {
        double sum = 0;
        for (std::size_t i = 0; i <= j; ++i) sum += tri.at(i, j) * tri.at(i, j);
        scale[j] = std::sqrt(sum);
    }
    for (std::size_t i = 0; i < pf; ++i)
        for (std::size_t j = 0; j < pf; ++j)
            gsl_matrix_set(a, i, j, j >= i && scale[j] > 0 ? tri.at(i, j) / scale[j] : 0.0);
    gsl_linalg_SV_decomp(a, v, s, work);
    const double largest = gsl_vector_get(s, 0);
    const double smallest = gsl_vector_get(s, pf - 1);
    if (!(largest > 0) || !(smallest > kSingularRatio * largest) ||
        std::any_of(scale.begin(), scale.end(), [](double x) { return !(x > 0); })) {
        out.singular = true;
        // The weakest direction: the parameter it moves most.
        std::size_t worst = 0;
        for (std::size_t j = 0; j < pf; ++j) {
            if (!(scale[j] > 0)) {
                worst = j;
                break;
            }
            if (std::fabs(gsl_matrix_get(v, j, pf - 1)) > std::fabs(gsl_matrix_get(v, worst, pf - 1))) worst = j;
        }
        out.blame = worst;
    } else {
        // R D^-1 = U S V^T: step = D^-1 V S^-1 U^T z, covariance = D^-1 V S^-2 V^T D^-1.
        out.step.assign(pf, 0.0);
        out.covariance.assign(pf * pf, 0.0);
        std::vector<double> utz(pf, 0.0);
        for (std::size_t i = 0; i < pf; ++i) out.explained += tri.at(i, pf) * tri.at(i, pf);
        for (std::size_t k = 0; k < pf; ++k) {
            double sum = 0;
            for (std::size_t i = 0; i < pf; ++i) sum += gsl_matrix_get(a, i, k) * tri.at(i, pf);
            utz[k] = sum / gsl_vector_get(s, k);
        }
        for (std::size_t j = 0; j < pf; ++j) {
            double sum = 0;
            for (std::size_t k = 0; k < pf; ++k) sum += gsl_matrix_get(v, j, k) * utz[k];
            out.step[j] = sum / scale[j];
            for (std::size_t l = 0; l < pf; ++l) {
                double c = 0;
                for (std::size_t k = 0; k < pf; ++k) {
                    const double sk = gsl_vector_get(s, k);
                    c += gsl_matrix_get(v, j, k) * gsl_matrix_get(v, l, k) / (sk * sk);
                }
                out.covariance[j * pf + l] = c / (scale[j] * scale[l]);
            }
        }
    }
    gsl_vector_free(work);
    gsl_vector_free(s);
    gsl_matrix_free(v);
    gsl_matrix_free(a);
    return out;
}

double sumOfSquares(const Problem& pb, std::vector<double>& values)
{
    values.resize(pb.t.size());
    pb.model->evaluate(pb.full, pb.t, values);
    double s = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double r = pb.y[i] - values[i];
        s += r * r;
    }
    return s;
}

struct Iterated {
    std::size_t iterations = 0;
    bool converged = false;
    bool stopped = false;  // no step lowered the residuals any more
};

// The trust region solver of GSL: Levenberg-Marquardt with Moré's scaling
// (invariant under the parameters' units), on a QR factorisation. Geodesic
// acceleration, tried too, lost Rat43 from its first start (it left for
// b4 < 0), and the dogleg and 2D subspace methods lost MGH09; plain
// Levenberg-Marquardt reaches all six reference problems from both starts.
// It stops when the step or the gradient has become negligible, or when no
// step lowers the residuals any more; Gauss-Newton steps polish what remains.
Iterated iterate(Problem& pb, std::size_t maxIterations)
{
    Iterated out;
    const std::size_t n = pb.t.size(), pf = pb.free.size();
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    params.scale = gsl_multifit_nlinear_scale_more;
    // QR keeps the digits of an ill-conditioned problem; over many points the
    // normal equations (Cholesky) cost far less, and the Gauss-Newton polish
    // on a row-wise QR brings the digits back.
    params.solver = n > kCholeskyAbove ? gsl_multifit_nlinear_solver_cholesky : gsl_multifit_nlinear_solver_qr;
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = residualsCallback;
    fdf.df = jacobianCallback;
    fdf.fvv = nullptr;
    fdf.n = n;
    fdf.p = pf;
    fdf.params = &pb;
    gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, pf);
    if (!w) return out;
    gsl_vector* x = gsl_vector_alloc(pf);
    for (std::size_t j = 0; j < pf; ++j) gsl_vector_set(x, j, pb.full[pb.free[j]]);
    if (gsl_multifit_nlinear_init(x, &fdf, w) == GSL_SUCCESS) {
        for (std::size_t k = 0; k < maxIterations; ++k) {
            const int status = gsl_multifit_nlinear_iterate(w);
            ++out.iterations;
            if (status != GSL_SUCCESS) {  // no step lowers the residuals: at the minimum, or stuck
                out.stopped = true;
                break;
            }
            int info = 0;
            if (gsl_multifit_nlinear_test(1e-12, 1e-12, 0.0, &info, w) == GSL_SUCCESS) {
                out.converged = true;
                break;
            }
        }
        pb.setFree(gsl_multifit_nlinear_position(w));
    }
    gsl_vector_free(x);
    gsl_multifit_nlinear_free(w);
    return out;
}

// A sine's amplitude positive, its frequency positive and its phase within
// (−π, π]: the same curve always reads the same. Flipping a sign flips that
// parameter's row and column of the covariance.
void normaliseSine(ModelKind kind, std::vector<double>& p, std::vector<double>& cov)
{
    if (kind != ModelKind::kSine && kind != ModelKind::kDampedSine) return;
    const std::size_t a = 0, f = kind == ModelKind::kSine ? 1 : 2, phi = f + 1, np = p.size();
    auto flip = [&](std::size_t k) {
        p[k] = -p[k];
        for (std::size_t j = 0; j < np; ++j) {
            cov[k * np + j] = -cov[k * np + j];
            cov[j * np + k] = -cov[j * np + k];
        }
    };
    if (p[f] < 0) {  // sin(−x + φ) = sin(x − φ + π)
        flip(f);
        flip(phi);
        p[phi] += std::numbers::pi;
    }
    if (p[a] < 0) {
        flip(a);
        p[phi] += std::numbers::pi;
    }
    p[phi] = std::remainder(p[phi], 2.0 * std::numbers::pi);
    if (p[phi] <= -std::numbers::pi) p[phi] += 2.0 * std::numbers::pi;
}

}  // namespace

BlockMeans reduceToBlockMeans(std::span<const double> t, std::span<const double> y, std::size_t maxPoints)
{
    BlockMeans out;
    const std::size_t n = std::min(t.size(), y.size());
    maxPoints = std::max<std::size_t>(maxPoints, 1);
    if (n <= maxPoints) {
        out.t.assign(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
        out.y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
        return out;
    }
    out.reduced = true;
    out.blockSize = (n + maxPoints - 1) / maxPoints;
    const std::size_t blocks = (n + out.blockSize - 1) / out.blockSize;
    out.t.resize(blocks);
    out.y.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t from = b * out.blockSize, to = std::min(n, from + out.blockSize);
        double st = 0, sy = 0;
        for (std::size_t i = from; i < to; ++i) st += t[i], sy += y[i];
        out.t[b] = st / static_cast<double>(to - from);
        out.y[b] = sy / static_cast<double>(to - from);
    }
    return out;
}

std::vector<double> FitResult::values() const
{
    std::vector<double> v;
    for (const FittedParameter& p : parameters) v.push_back(p.value);
    return v;
}

bool FitResult::evaluate(std::span<const double> t, std::span<double> out) const
{
    if (!ok() || !model) return false;
    model->evaluate(values(), t, out);
    return true;
}

bool FitResult::residuals(std::span<const double> t, std::span<const double> y, std::span<double> out) const
{
    if (!evaluate(t, out)) return false;
    for (std::size_t i = 0; i < out.size() && i < y.size(); ++i) out[i] = y[i] - out[i];
    return true;
}

FitResult fitModel(const FitRequest& request)
{
    quietGsl();
    FitResult result;
    auto fail = [&](Kind kind) -> FitResult& {
        result.failure.kind = kind;
        result.parameters.clear();
        result.covariance.clear();
        return result;
    };

    result.model = request.compiled;
    if (!result.model && request.choice.kind == ModelKind::kPolynomial &&
        (request.choice.degree < kMinPolynomialDegree || request.choice.degree > kMaxPolynomialDegree))
        return fail(Kind::kBadDegree);
    if (!result.model) {
        result.model = FitModel::make(request.choice, &result.failure.formula);
        if (!result.model) return fail(Kind::kBadFormula);
    }
    const FitModel& model = *result.model;
    const std::size_t np = model.parameterCount();
    result.failure.parameters = np;
    if ((!request.start.empty() && request.start.size() != np) || (!request.fixed.empty() && request.fixed.size() != np))
        return fail(Kind::kBadStart);

    // The samples: finite, and no more than maxPoints of them.
    const std::size_t n = std::min(request.t.size(), request.y.size());
    result.sourcePoints = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(request.t[i]) || !std::isfinite(request.y[i])) {
            result.failure.index = i;
            result.failure.inData = true;
            return fail(Kind::kNotFinite);
        }
    }
    BlockMeans reducedData;
    std::span<const double> t = request.t.first(n), y = request.y.first(n);
    if (n > request.maxPoints) {
        reducedData = reduceToBlockMeans(t, y, request.maxPoints);
        t = reducedData.t;
        y = reducedData.y;
        result.reduced = true;
        result.blockSize = reducedData.blockSize;
    }
    result.points = t.size();

    Problem pb;
    pb.model = &model;
    pb.t = t;
    pb.y = y;
    for (std::size_t k = 0; k < np; ++k)
        if (request.fixed.empty() || !request.fixed[k]) pb.free.push_back(k);
    const std::size_t pf = pb.free.size();
    result.failure.points = t.size();
    if (pf == 0) return fail(Kind::kNoFreeParameter);
    if (t.size() < pf + 1) return fail(Kind::kTooFewPoints);

    result.start = request.start.empty() ? estimateStartValues(model, t, y).values : request.start;
    pb.full = result.start;
    std::vector<double> values;
    if (!std::isfinite(sumOfSquares(pb, values))) return fail(Kind::kNotFinite);

    // Gauss-Newton from where the solver stopped: the exact solution of a
    // linear model in one step (the second mends its rounding), and the last
    // digits of a nonlinear one. A step is kept only when it lowers the sum.
    // Then, at a minimum, the Gauss-Newton step left is small beside the
    // uncertainty it would change: a thousandth of it, or a quarter where no
    // step lowers the sum any more (a model with a corner, as the first
    // order's at t0, has its minimum where the linearisation jumps, and the
    // step there points past what the data allow); or the step would gain no
    // more than rounding (data the model fits exactly).
    const bool fine = model.isFormula();
    Linearised lin;
    double variance = 0;
    auto polish = [&]() -> Kind {
        double rss = sumOfSquares(pb, values);
        bool stalled = false;
        lin = linearise(pb, fine);
        for (int step = 0; step < 3 && lin.finite && !lin.singular; ++step) {
            const std::vector<double> before = pb.full;
            for (std::size_t j = 0; j < pf; ++j) pb.full[pb.free[j]] += lin.step[j];
            const double trial = sumOfSquares(pb, values);
            if (!(trial < rss) && !(model.isLinear() && step == 0)) {
                pb.full = before;
                stalled = true;
                break;
            }
            rss = trial;
            lin = linearise(pb, fine);
        }
        if (!lin.finite || !std::isfinite(lin.rss)) return Kind::kNotFinite;
        if (lin.singular) {
            result.failure.parameter = model.parameters()[pb.free[lin.blame]].label;
            return Kind::kSingular;
        }
        variance = lin.rss / static_cast<double>(t.size() - pf);
        if (model.isLinear()) return Kind::kNone;
        double sumY2 = 0;
        for (double v : y) sumY2 += v * v;
        if (lin.explained <= 1e-26 * sumY2) return Kind::kNone;
        for (std::size_t j = 0; j < pf; ++j) {
            const double sigma = std::sqrt(lin.covariance[j * pf + j] * variance);
            const double value = pb.full[pb.free[j]];
            const double allowed = std::max((stalled ? 0.25 : 1e-3) * sigma, 1e-9 * std::fabs(value));
            if (!(std::fabs(lin.step[j]) <= allowed)) return Kind::kNoConvergence;
        }
        return Kind::kNone;
    };

    Kind outcome = Kind::kNone;
    bool iterateWhole = !model.isLinear();
    if (iterateWhole && t.size() > 2 * kSubsetPoints) {
        // Over many points, the way to the minimum is found first on an even
        // subset of them, where each iteration costs a fraction; Gauss-Newton
        // steps on the whole span then take the last of the way, and only
        // when they do not arrive does the solver iterate on every point.
        std::vector<double> st, sy;
        const std::size_t stride = t.size() / kSubsetPoints;
        for (std::size_t i = 0; i < t.size(); i += stride) {
            st.push_back(t[i]);
            sy.push_back(y[i]);
        }
        Problem subset = pb;
        subset.t = st;
        subset.y = sy;
        const Iterated it = iterate(subset, request.maxIterations);
        const std::vector<double> before = pb.full;
        const double fromStart = sumOfSquares(pb, values);
        pb.full = subset.full;
        if ((it.converged || it.stopped) && sumOfSquares(pb, values) < fromStart) {
            result.iterations = it.iterations;
            outcome = polish();
            iterateWhole = outcome == Kind::kNoConvergence;
        } else {
            pb.full = before;
        }
    }
    if (iterateWhole) {
        const Iterated it = iterate(pb, request.maxIterations);
        result.iterations += it.iterations;
        result.failure.iterations = result.iterations;
        // The iterations ran out while the solver still found steps that lower the sum.
        if (!it.converged && !it.stopped) return fail(Kind::kNoConvergence);
        outcome = polish();
    } else if (model.isLinear()) {
        outcome = polish();
    }
    result.failure.iterations = result.iterations;
    if (outcome != Kind::kNone) return fail(outcome);
    const double rss = lin.rss;
    result.dof = t.size() - pf;

    std::vector<double> cov(np * np, 0.0);
    for (std::size_t j = 0; j < pf; ++j)
        for (std::size_t l = 0; l < pf; ++l) cov[pb.free[j] * np + pb.free[l]] = lin.covariance[j * pf + l] * variance;
    std::vector<double> p = pb.full;
    normaliseSine(model.choice().kind, p, cov);

    result.rss = rss;
    result.rsd = std::sqrt(variance);
    const double ym = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(y.size());
    double total = 0;
    for (double v : y) total += (v - ym) * (v - ym);
    result.r2 = total > 0 ? 1.0 - rss / total : std::numeric_limits<double>::quiet_NaN();
    if (request.ySigma > 0) {
        // A block mean's uncertainty is that of one sample over √(block size).
        const double sigma = request.ySigma / std::sqrt(static_cast<double>(result.blockSize));
        result.chi2PerDof = rss / (sigma * sigma) / static_cast<double>(result.dof);
    }
    for (std::size_t k = 0; k < np; ++k) {
        const ParameterInfo& info = model.parameters()[k];
        const bool fixed = !request.fixed.empty() && request.fixed[k];
        result.parameters.push_back({info.name, info.label, parameterUnit(info, request.yUnit, request.xUnit), p[k],
                                     fixed ? 0.0 : std::sqrt(std::max(0.0, cov[k * np + k])), fixed});
        if (!std::isfinite(p[k])) return fail(Kind::kNotFinite);
    }
    result.covariance = std::move(cov);
    result.failure = {};
    return result;
}

std::string describeFitFailure(const FitFailure& f)
{
    switch (f.kind) {
    case Kind::kNone:
        return {};
    case Kind::kBadFormula:
        return describeFormulaProblem(f.formula);
    case Kind::kBadDegree:
        return "Le degré d'un polynôme va de " + std::to_string(kMinPolynomialDegree) + " à " +
               std::to_string(kMaxPolynomialDegree) + ".";
    case Kind::kBadStart:
        return "Il faut une valeur de départ pour chacun des " + std::to_string(f.parameters) + " paramètres.";
    case Kind::kNoFreeParameter:
        return "Tous les paramètres sont fixés : il n'y a rien à ajuster.";
    case Kind::kTooFewPoints:
        return "Trop peu de points : " + std::to_string(f.points) + " pour " + std::to_string(f.parameters) +
               " paramètres (il en faut au moins un de plus que de paramètres libres).";
    case Kind::kNotFinite:
        if (f.inData) return "Valeur non finie dans les données (point " + std::to_string(f.index + 1) + ").";
        return "Le modèle donne des valeurs non finies (division par zéro, racine ou logarithme d'un nombre "
               "négatif, dépassement) : changer les valeurs de départ.";
    case Kind::kNoConvergence:
        return "L'ajustement ne converge pas en " + std::to_string(f.iterations) +
               " itérations : changer les valeurs de départ ou en fixer.";
    case Kind::kSingular:
        return "Le modèle ne dépend pas du paramètre " + f.parameter +
               ", ou pas indépendamment des autres (covariance singulière) : le fixer ou changer de modèle.";
    }
    return {};
}

RoundedValue roundToUncertainty(double value, double uncertainty)
{
    RoundedValue r;
    auto write = [](double v, int decimals) {
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals).ptr;
        return std::string(buffer, end);
    };
    if (!std::isfinite(value)) return {write(value, 0), {}, 0};
    const double magnitude = std::max(std::fabs(value), uncertainty > 0 ? uncertainty : 0.0);
    if (magnitude != 0 && (magnitude >= 1e6 || magnitude < 1e-4)) {
        r.exponent = static_cast<int>(std::floor(std::log10(magnitude)));
        value /= std::pow(10.0, r.exponent);
        uncertainty /= std::pow(10.0, r.exponent);
    }
    int decimals;
    if (uncertainty > 0 && std::isfinite(uncertainty)) {
        // Two significant digits of the uncertainty; the value to the same place.
        int lead = static_cast<int>(std::floor(std::log10(uncertainty)));
        // Rounding may carry into a new digit (9.96 → 10).
        if (std::round(uncertainty / std::pow(10.0, lead - 1)) >= 100) ++lead;
        decimals = std::max(0, 1 - lead);
        const double unit = std::pow(10.0, lead - 1);
        r.uncertainty = write(std::round(uncertainty / unit) * unit, decimals);
        r.value = write(std::round(value / unit) * unit, decimals);
    } else {
        r.value = write(value, 6);
        r.uncertainty = uncertainty == 0 ? "0" : std::string();
    }
    return r;
}

}  // namespace tramilo
