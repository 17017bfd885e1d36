#pragma once

namespace tramilo {

// Where a pair of cursors first appears on a span: at one eighth and seven
// eighths of it, so that both lines are in sight, apart, and clear of the
// edges where a drag would start a pan instead. The processing window takes
// the span of the points in view, the record viewer the span of its time axis.
struct CursorPlacement {
    double first = 0.0;
    double second = 0.0;
};

constexpr CursorPlacement cursorsWithin(double lower, double upper)
{
    const double margin = (upper - lower) / 8.0;
    return {lower + margin, upper - margin};
}

}  // namespace tramilo
