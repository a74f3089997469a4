/*
 * Hands the process arguments to runApplication and returns its exit code.
 */
#include "runner_session.h"

int main(int argc, char *argv[])
{
    return runner::runApplication(argc, argv);
}
