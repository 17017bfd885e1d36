#pragma once

#include <QEventLoop>
#include <QTimer>

#include <ctime>

namespace tramilo::bench {

// Processor time of the whole process, every thread counted: what the window
// adds shows up wherever Qt or the readers spend it.
inline double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A real event loop, as the program runs: pumping events by hand would keep
// the processor busy and spoil the measurement.
inline void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace tramilo::bench
