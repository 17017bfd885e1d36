#include "ui/viewer/record_time_ticker.h"

#include <array>
#include <cmath>

namespace tramilo {

namespace {

struct ClockStep {
    double seconds;
    int subTicks;
};

// Each step with sub-ticks that fall on round values of their own.
constexpr std::array<ClockStep, 19> kClockSteps{{{1, 4},      {2, 1},      {5, 4},     {10, 1},    {15, 2},
                                                  {30, 2},     {60, 3},     {120, 1},   {300, 4},   {600, 1},
                                                  {900, 2},    {1800, 2},   {3600, 3},  {7200, 1},  {10800, 2},
                                                  {21600, 5},  {43200, 1},  {86400, 3}, {172800, 1}}};

}  // namespace

QString RecordTimeTicker::axisLabel(const QCPRange& range)
{
    return readsAsClock(range) ? QStringLiteral("Temps [h:mm:ss]") : QStringLiteral("Temps [s]");
}

QString RecordTimeTicker::clockText(double seconds)
{
    const long long total = std::llround(std::abs(seconds));
    const QString text = QStringLiteral("%1:%2:%3")
                             .arg(total / 3600)
                             .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(total % 60, 2, 10, QLatin1Char('0'));
    return seconds < 0 && total != 0 ? QLatin1Char('-') + text : text;
}

double RecordTimeTicker::getTickStep(const QCPRange& range)
{
    const double ideal = range.size() / (mTickCount + 1e-10);
    clock_ = readsAsClock(range);
    if (clock_) {
        step_ = kClockSteps.back().seconds;
        for (const ClockStep& s : kClockSteps) {
            if (s.seconds >= ideal * 0.75) {
                step_ = s.seconds;
                break;
            }
        }
        // Beyond two days: whole days on the usual 1-2-5 rule.
        if (ideal > kClockSteps.back().seconds) step_ = cleanMantissa(ideal / 86400.0) * 86400.0;
        decimals_ = 0;
        return step_;
    }
    step_ = cleanMantissa(ideal);
    // The fewest decimals that write the step exactly (2.5 ms needs four).
    decimals_ = 0;
    while (decimals_ < 12) {
        const double scaled = step_ * std::pow(10.0, decimals_);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) break;
        ++decimals_;
    }
    return step_;
}

int RecordTimeTicker::getSubTickCount(double tickStep)
{
    if (!clock_) return QCPAxisTicker::getSubTickCount(tickStep);
    for (const ClockStep& s : kClockSteps)
        if (s.seconds == tickStep) return s.subTicks;
    return 4;
}

QString RecordTimeTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    // A tick computed as a sum of steps may miss 0 by a rounding error: never "-0.000".
    if (std::abs(tick) < step_ * 1e-6) tick = 0.0;
    if (clock_) return clockText(tick);
    // The point as the decimal separator, as everywhere in the program.
    return QString::number(tick, 'f', decimals_);
}

}  // namespace tramilo
