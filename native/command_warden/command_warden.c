/* Starts an agent command as the leader of a new session and process group, so that the
 * runner can stop the command and everything it spawned with one signal to the group.
 * The process keeps its id through the exec, which makes that id the group id the runner
 * already knows. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum {
    kStatusUsage = 64,
    kStatusNoSession = 70,
    kStatusNoExec = 71,
};

int main(int argc, char **argv)
{
    if (argc < 2)
        return kStatusUsage;

    if (setsid() < 0) {
        const int error = errno;
        fprintf(stderr, "Cannot create command process group: %s\n", strerror(error));
        return kStatusNoSession;
    }

    /* No PATH search: the program path is used exactly as given. */
    execv(argv[1], argv + 1);

    const int error = errno;
    fprintf(stderr, "Cannot start command sandbox: %s\n", strerror(error));
    return kStatusNoExec;
}
