// Feeds arbitrary text to the formula compiler, as a user's "Formule" field
// or a --model argument would, and fits what compiles to a few points. The
// first byte is not part of the formula: its low bit says whether the
// formula must use t. Whatever the text, the compiler must answer with a
// formula or a problem at a position within it (never past its end), the
// same answer twice, and a fit must end with a result or a reason, never
// with a crash, a hang or a value it calls fitted that is not finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/formula.h"
#include "analysis/model_fit.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool needT = (data[0] & 1) != 0;
    const tramilo::FormulaCompile first = tramilo::Formula::compile(text, {"t"}, 10, needT ? "t" : "");
    const tramilo::FormulaCompile again = tramilo::Formula::compile(text, {"t"}, 10, needT ? "t" : "");
    require(first.ok() == again.ok());
    require(first.problem.kind == again.problem.kind && first.problem.position == again.problem.position);
    if (!first.ok()) {
        require(!tramilo::describeFormulaProblem(first.problem).empty());
        require(first.problem.position <= text.size() + 1);
        return 0;
    }
    const auto& parameters = first.formula->parameters();
    require(parameters.size() <= 10);

    // A few points of a curve, and the fit of the formula to them.
    const double t[] = {-1.0, 0.0, 0.5, 1.0, 2.0, 3.0, 5.0, 8.0};
    double y[8];
    for (std::size_t i = 0; i < 8; ++i) y[i] = std::sin(t[i]) + 0.1 * t[i];
    tramilo::FitRequest request;
    request.choice.kind = tramilo::ModelKind::kFormula;
    request.choice.formula = std::string(text);
    request.t = t;
    request.y = y;
    request.maxIterations = 20;
    const tramilo::FitResult r = tramilo::fitModel(request);
    if (!needT && r.failure.kind == tramilo::FitFailure::Kind::kBadFormula) return 0;
    require(r.ok() == !r.parameters.empty());
    if (r.ok()) {
        require(r.parameters.size() == parameters.size());
        for (const auto& p : r.parameters) require(std::isfinite(p.value) && std::isfinite(p.uncertainty));
        require(std::isfinite(r.rss));
        double curve[8];
        require(r.evaluate(t, curve));
    } else {
        require(!tramilo::describeFitFailure(r.failure).empty());
        double curve[8];
        require(!r.evaluate(t, curve));
    }
    return 0;
}
