// The long soak: the main window against every fault of the simulated box,
// round after round, for half an hour or more. Reports what failed, the
// longest time the window did not answer, and the resident memory at one
// minute, every five minutes and at the end, so that a leak shows as growth
// that does not level off.
//
//   tramilo-bench-soak [--minutes M] [--phase-seconds S] [--seed N]
//
// Run it offscreen (QT_QPA_PLATFORM=offscreen), and under a sanitizer build
// for the strictest look.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "private_user_settings.h"
#include "soak_run.h"

using namespace tramilo;

int main(int argc, char** argv)
{
    double minutes = 30.0;
    double phaseSeconds = 60.0;
    std::uint32_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--minutes" && hasValue) minutes = std::atof(argv[++i]);
        else if (a == "--phase-seconds" && hasValue) phaseSeconds = std::atof(argv[++i]);
        else if (a == "--seed" && hasValue) seed = static_cast<std::uint32_t>(std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: tramilo-bench-soak [--minutes M] [--phase-seconds S] [--seed N]\n");
            return 2;
        }
    }
    const tramilo::bench::PrivateUserSettings userSettings;
    QApplication app(argc, argv);

    long rssAtMinute = -1;
    long peakAtMinute = -1;
    soak::Options options;
    options.phaseLength = std::chrono::milliseconds(static_cast<long>(phaseSeconds * 1000.0));
    options.seed = seed;
    options.log = [](const std::string& line) { std::printf("%s\n", line.c_str()); std::fflush(stdout); };
    // At one minute, then every five: growth that levels off is caches; a leak keeps climbing.
    long nextReportMinute = 1;
    options.everySecond = [&](std::chrono::seconds elapsed) {
        if (elapsed < std::chrono::minutes(nextReportMinute)) return;
        if (rssAtMinute < 0) {
            rssAtMinute = soak::residentKiB();
            peakAtMinute = soak::peakResidentKiB();
        }
        std::printf("at %ld min: resident %ld KiB, peak %ld KiB\n", nextReportMinute, soak::residentKiB(),
                    soak::peakResidentKiB());
        nextReportMinute = nextReportMinute == 1 ? 5 : nextReportMinute + 5;
    };

    const auto total = std::chrono::milliseconds(static_cast<long>(minutes * 60000.0));
    const soak::Report r = soak::run(soak::standardPhases(), total, options);

    std::printf("\nsoak of %.1f min, phases of %.0f s, seed %u\n", minutes, phaseSeconds, seed);
    std::printf("actions %ld, live checks %ld (%ld points, %ld on triggered sweeps), snapshots %ld (%ld lossless), connects %ld (+%ld failed), "
                "disconnects %ld, link dialogs %ld, messages %ld\n",
                r.actions, r.liveChecks, r.livePointsChecked, r.sweepChecks, r.snapshotChecks, r.losslessSnapshots, r.connects,
                r.failedConnects, r.disconnects, r.dialogConfigurations, r.messages);
    std::printf("longest time without an answer: %lld ms (%s); longest link test: %lld ms\n",
                static_cast<long long>(r.longestStall.count()), r.longestStallAction.c_str(),
                static_cast<long long>(r.longestLinkTest.count()));
    std::printf("resident memory: %ld KiB at 1 min, %ld KiB at the end; peak %ld KiB at 1 min, %ld KiB at the end\n",
                rssAtMinute, soak::residentKiB(), peakAtMinute, soak::peakResidentKiB());
    std::printf("failures: %zu\n", r.failures.size());
    for (const std::string& f : r.failures) std::printf("  %s\n", f.c_str());
    return r.failures.empty() ? 0 : 1;
}
