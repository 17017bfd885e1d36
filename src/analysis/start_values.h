#pragma once

#include <span>
#include <vector>

#include "analysis/fit_models.h"

namespace tramilo {

// Where a fit starts, read from the data, and which parameters are better
// held fixed at it.
struct StartValues {
    std::vector<double> values;
    // A first-order response whose step lies before the span: its t0 and A
    // then trade for one another, so t0 is best held at the span's start.
    std::vector<bool> suggestFixed;
};

// Start values for each built-in model, from the samples (t rising, at most
// a few thousand of them are looked at, taken evenly):
// - lines and polynomials: none are needed (they are solved directly); zeros;
// - exponential: τ and the asymptote from the integral of the curve (y − y0 =
//   −(1/τ)∫(y − B) dt is linear in ∫y and t), then A and B by least squares;
// - first order: the levels before and after the step, t0 and τ from the
//   times the curve passes 20 % and 80 % of its rise;
// - sine: f from the spectrum's highest peak, refined by least squares, then
//   A, φ and B by least squares at that frequency;
// - damped sine: f likewise, τ from how the amplitude falls period after
//   period, then A, φ and B by least squares.
// A formula starts from 1 for each parameter.
StartValues estimateStartValues(const FitModel& model, std::span<const double> t, std::span<const double> y);

}  // namespace tramilo
