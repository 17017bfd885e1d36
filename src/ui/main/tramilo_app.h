#pragma once

#include <QByteArray>
#include <QList>

namespace tramilo {

// The records named on a command line (what Qt left of it), by the bytes of
// their names made absolute from `currentFolder`: a name in another encoding
// than the locale's (a Latin-1 "é" under UTF-8) would not survive being made
// text. Options are left out, and everything after "--" is a name.
QList<QByteArray> recordFileArguments(int argc, const char* const* argv, const QByteArray& currentFolder);

// The whole program: reads the command line, enters the working folder it
// names, runs the main window and returns the process's exit status.
int runTramilo(int& argc, char** argv);

}  // namespace tramilo
