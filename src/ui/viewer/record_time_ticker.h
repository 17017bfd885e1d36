#pragma once

#include <qcustomplot.h>

namespace tramilo {

// The time axis of a long record. Over a minute or more it reads as a clock,
// h:mm:ss, on steps a person counts in (1, 2, 5, 10, 15, 30 s, 1 min … 1 h,
// 2 h …); zoomed in further it reads seconds with as many decimals as the
// step needs, so that 3600.0005 and 3600.001 are told apart.
class RecordTimeTicker : public QCPAxisTicker {
public:
    static constexpr double kClockSpanSeconds = 60.0;

    static bool readsAsClock(const QCPRange& range) { return range.size() >= kClockSpanSeconds; }
    // "Temps [h:mm:ss]" or "Temps [s]", whichever the labels of this range read as.
    static QString axisLabel(const QCPRange& range);
    // 3725 s reads 1:02:05.
    static QString clockText(double seconds);

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    bool clock_ = false;
    int decimals_ = 0;
    double step_ = 1.0;
};

}  // namespace tramilo
