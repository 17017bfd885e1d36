/*
 * Parses the command line, then either reports an error with status 2, prints the help with status
 * 0, or runs the simulator, whose return value becomes the exit status.
 */
#include <cstdio>

#include "boxsim/options.h"
#include "boxsim/simulator.h"

int main(int argc, char** argv)
{
    using namespace tramilo::boxsim;

    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "tramilo-boxsim: %s\nTry 'tramilo-boxsim --help' for the options.\n",
                     commandLine.error.c_str());
        return 2;
    }
    if (commandLine.showHelp) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }

    installStopHandlers();
    Simulator simulator(commandLine.options);
    return simulator.run(stdout, stderr);
}
