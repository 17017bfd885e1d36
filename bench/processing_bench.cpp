// The processing window on a full 4-second record, offscreen: the time from
// the request to its first paint, and one RecomputeViews at the heaviest
// settings (both low-pass views at 1 Hz, resolution 500 µs).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/processing/dialog_data.h"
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
    std::printf("Save Current to first paint (8000 samples): %.1f ms median of %zu (goal < 150)  %s\n", open,
                opens.size(), open < 150 ? "PASS" : "FAIL");
    std::printf("RecomputeViews, both low-pass at 1 Hz, 500 us: %.2f ms median of %zu (goal < 20)  %s\n",
                recompute, recomputes.size(), recompute < 20 ? "PASS" : "FAIL");
    return open < 150 && recompute < 20 ? 0 : 1;
}
