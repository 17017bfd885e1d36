/*
 * Hands the command line to runTramilo and returns its result as the exit code.
 */
#include "ui/main/tramilo_app.h"

int main(int argc, char** argv)
{
    return tramilo::runTramilo(argc, argv);
}
