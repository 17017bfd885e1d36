#include <cstdio>
#include <string>
#include <vector>

#include "avrbox/box_runner.h"
#include "avrbox/options.h"
#include "boxsim/simulator.h"

// libsimavr never frees the interrupt tables it makes for the processor's
// parts; they last as long as the process does anyway. A leak check (the
// sanitizer build) looks past them, and still at everything of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libsimavr.so\n";
}

int main(int argc, char** argv)
{
    using namespace tramilo::avrbox;

    const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "tramilo-avrbox: %s\nTry 'tramilo-avrbox --help' for the options.\n",
                     commandLine.error.c_str());
        return 2;
    }
    if (commandLine.showHelp) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }

    tramilo::boxsim::installStopHandlers();
    BoxRunner runner(commandLine.options);
    return runner.run(stdout, stderr);
}
