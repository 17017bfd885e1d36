// The program against every fault of the box for about two minutes, under
// whatever sanitizer the build carries. The long run is bench/soak_bench.cpp.

#include <QtTest>

#include <cstdio>
#include <cstdlib>

#include "soak_run.h"

using namespace tramilo;

class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void everyFaultOnceOverTcpAndPseudoTerminal();
};

void SoakTest::everyFaultOnceOverTcpAndPseudoTerminal()
{
    soak::Options options;
    options.phaseLength = std::chrono::milliseconds(6500);
    if (const char* seed = std::getenv("TRAMILO_SOAK_SEED")) options.seed = static_cast<std::uint32_t>(std::atoi(seed));
    options.log = [](const std::string& line) { std::printf("%s\n", line.c_str()); std::fflush(stdout); };

    const soak::Report r = soak::run(soak::standardPhases(), std::chrono::milliseconds(0), options);

    std::printf("actions %ld, live checks %ld (%ld points, %ld on triggered sweeps), snapshots %ld (%ld lossless), connects %ld (+%ld failed), "
                "disconnects %ld, link dialogs %ld, messages %ld\n"
                "longest stall %lld ms (%s), longest link test %lld ms\n",
                r.actions, r.liveChecks, r.livePointsChecked, r.sweepChecks, r.snapshotChecks, r.losslessSnapshots, r.connects,
                r.failedConnects, r.disconnects, r.dialogConfigurations, r.messages,
                static_cast<long long>(r.longestStall.count()), r.longestStallAction.c_str(),
                static_cast<long long>(r.longestLinkTest.count()));
    for (const std::string& f : r.failures) std::printf("FAIL %s\n", f.c_str());
    QVERIFY2(r.failures.empty(), r.failures.empty() ? "" : r.failures.front().c_str());
    // The run did what it says: it looked at the windows and filled the ring from well-behaved boxes.
    QVERIFY(r.liveChecks > 0 && r.livePointsChecked > 0);
    QVERIFY(r.losslessSnapshots > 0);
    QVERIFY(r.connects > 0 && r.disconnects > 0);
}

QTEST_MAIN(SoakTest)
#include "soak_test.moc"
