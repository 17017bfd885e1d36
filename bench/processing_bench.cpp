// The processing window on a full 4-second record, offscreen: the time from
// the request to its first paint, one RecomputeViews at the heaviest
// settings (both low-pass views at 1 Hz, resolution 500 µs), the spectrum of
// 8000 points through a window with the chart redrawn, and what one mouse
// move costs while a cursor is dragged (cursor, readouts and statistics),
// and of it the reading of the trace at the cursor.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/spectrum.h"
#include "ui/processing/processing_window.h"
#include "ui/processing/processing_chart.h"
#include "support/sine_record.h"

namespace {

using tramilo::CDialogData;
using tramilo::ProcessingSource;

template <class T>
T* control(QWidget& root, const QString& name)
{
    for (T* w : root.findChildren<T*>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

// A ring that went round more than once: 8000 sine samples, the oldest midway.
ProcessingSource fullRecord()
{
    ProcessingSource source;
    source.channel1.name = L"Data1";
    source.channel2.name = L"Data2";
    source.channel1.color = tramilo::rgb(240, 240, 40);
    source.channel2.color = tramilo::rgb(240, 40, 240);
    tramilo::test::fillWithSineRing(source);
    return source;
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            ms = clock.nsecsElapsed() / 1e6;
        }
        return false;
    }
    QElapsedTimer clock;
    bool seen = false;
    double ms = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<double> opens;
    for (int run = 0; run < 7; ++run) {
        FirstPaint probe;
        probe.clock.start();
        CDialogData window(fullRecord());
        window.installEventFilter(&probe);
        window.show();
        QElapsedTimer limit;
        limit.start();
        while (!probe.seen && limit.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        opens.push_back(probe.ms);
    }

    CDialogData window(fullRecord());
    window.show();
    for (int k : {1, 2}) {
        control<QCheckBox>(window, QString("Filtre passe-bas %1").arg(k))->setChecked(true);
        auto* cutoff = control<QComboBox>(window, QString("Coupure %1").arg(k));
        cutoff->setCurrentIndex(cutoff->findText("1 Hz"));
    }
    std::vector<double> recomputes;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer clock;
        clock.start();
        window.RecomputeViews();
        recomputes.push_back(clock.nsecsElapsed() / 1e6);
    }

    // The spectrum of chart 1 (8000 points at 500 µs), recomputed through
    // each window in turn as the window list does it, then drawn at once.
    std::vector<double> spectra, transforms;
    {
        CDialogData spectrumWindow(fullRecord());
        spectrumWindow.resize(1280, 720);
        spectrumWindow.show();
        QCoreApplication::processEvents();
        control<QCheckBox>(spectrumWindow, "Spectre 1")->setChecked(true);
        auto* windows = control<QComboBox>(spectrumWindow, "Fenêtre 1");
        QCustomPlot* chart = spectrumWindow.chart(1);
        for (int run = 0; run < 40; ++run) {
            QElapsedTimer clock;
            clock.start();
            windows->setCurrentIndex(run % windows->count());
            chart->replot(QCustomPlot::rpImmediateRefresh);
            spectra.push_back(clock.nsecsElapsed() / 1e6);
        }
        // The transform alone, for comparison: window, FFT and amplitudes.
        std::vector<double> y(8000);
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = 512.0 + 400.0 * std::sin(2 * M_PI * i / 2000.0);
        tramilo::amplitudeSpectrum spectrum;
        for (int run = 0; run < 40; ++run) {
            QElapsedTimer clock;
            clock.start();
            spectrum.compute(y, static_cast<tramilo::SpectrumWindow>(run % 4));
            transforms.push_back(clock.nsecsElapsed() / 1e6);
        }
    }

    // A cursor of chart 1 dragged across the chart, one mouse move at a time:
    // each moves the line, interpolates, and refreshes the readouts and the
    // statistics of the span (the chart's redraw is queued, not counted).
    std::vector<double> moves, readings;
    {
        CDialogData dragWindow(fullRecord());
        dragWindow.resize(1280, 720);
        dragWindow.show();
        QCoreApplication::processEvents();
        control<QAbstractButton>(dragWindow, "Cursor 1")->click();
        QCustomPlot* chart = dragWindow.chart(1);
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const double t1 = chart->xAxis->range().lower + chart->xAxis->range().size() / 8;
        const QPointF grab(chart->xAxis->coordToPixel(t1), chart->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, grab, chart->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(chart, &press);
        const double x0 = grab.x(), x1 = chart->xAxis->coordToPixel(chart->xAxis->range().upper * 0.9);
        for (int run = 0; run < 200; ++run) {
            const QPointF at(x0 + (x1 - x0) * run / 199.0, grab.y());
            QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QElapsedTimer clock;
            clock.start();
            QApplication::sendEvent(chart, &move);
            moves.push_back(clock.nsecsElapsed() / 1e6);
            if (run % 20 == 0) QCoreApplication::processEvents();  // the queued redraws happen between moves
        }
        if (!dragWindow.statistics(1)) std::printf("drag: no statistics\n");

        // The reading alone: a search on the trace where it lies, no copy of it.
        const tramilo::ProcessingModel& model = dragWindow.model();
        volatile double sink = 0.0;
        for (int run = 0; run < 200; ++run) {
            const double t = 0.5 + 3.0 * run / 199.0;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < 100; ++i) sink = sink + model.measuredAt(1, t + i * 1e-6);
            readings.push_back(clock.nsecsElapsed() / 1e3 / 100);
        }
    }

    // --screenshot PATH: the window with its views and cursors on, to look at.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString(argv[i]) != "--screenshot") continue;
        control<QCheckBox>(window, "Derivée centrée 2")->setChecked(true);
        for (int k : {1, 2}) control<QAbstractButton>(window, QString("Cursor %1").arg(k))->click();
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        window.grab().save(argv[i + 1]);
    }

    const double open = median(opens);
    const double recompute = median(recomputes);
    const double spectrumMs = median(spectra);
    const double transformMs = median(transforms);
    const double moveMs = median(moves);
    const double slowestMove = *std::max_element(moves.begin(), moves.end());
    std::printf("Save Current to first paint (8000 samples): %.1f ms median of %zu (goal < 150)  %s\n", open,
                opens.size(), open < 150 ? "PASS" : "FAIL");
    std::printf("RecomputeViews, both low-pass at 1 Hz, 500 us: %.2f ms median of %zu (goal < 20)  %s\n",
                recompute, recomputes.size(), recompute < 20 ? "PASS" : "FAIL");
    std::printf("Spectrum of 8000 points, window list changed + chart redrawn: %.2f ms median of %zu, %.2f ms slowest "
                "(goal < 5)  %s\n",
                spectrumMs, spectra.size(), *std::max_element(spectra.begin(), spectra.end()),
                spectrumMs < 5 ? "PASS" : "FAIL");
    std::printf("  of which window + FFT + amplitudes alone: %.3f ms median of %zu\n", transformMs, transforms.size());
    std::printf("Cursor drag, one mouse move with readouts and span statistics: %.3f ms median of %zu, %.3f ms slowest "
                "(goal < 1)  %s\n",
                moveMs, moves.size(), slowestMove, moveMs < 1 ? "PASS" : "FAIL");
    std::printf("  of which the reading at the cursor alone: %.3f us median of %zu\n", median(readings), readings.size());
    return open < 150 && recompute < 20 && spectrumMs < 5 && moveMs < 1 ? 0 : 1;
}
