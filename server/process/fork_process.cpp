/*
 * Empties the stdio output buffers, then forks the calling process.
 */
#include "server/process/fork_process.h"

#include <cstdio>
#include <unistd.h>

pid_t fork_process()
{
    fflush(stdout);
    fflush(stderr);
    return fork();
}
