#pragma once

namespace tramilo {

// The whole program: reads the command line, enters the working folder it
// names, runs the main window and returns the process's exit status.
int RunTramilo(int& argc, char** argv);

}  // namespace tramilo
