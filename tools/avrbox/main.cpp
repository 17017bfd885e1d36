#include <cstdio>
#include <string>
#include <vector>

#include "avrbox/box_runner.h"
#include "avrbox/options.h"
#include "boxsim/simulator.h"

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
