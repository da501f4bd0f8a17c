/*
 * Reports on stderr that a mode is unavailable; returns status 1.
 */
#include <cstdio>

#include "server/process/modes.h"

int mode_not_available(const char *what)
{
    fprintf(stderr, "%s: %s is not available yet\n", progname ? progname : "zequanto", what);
    return 1;
}
