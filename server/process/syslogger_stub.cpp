/*
 * The system logger process.  Least version until it exists: no process is
 * the logger, and direct writes to its file go to standard error.
 */
#include <cstdio>

#include "server/process/syslogger.h"

bool am_syslogger = false;

void write_syslogger_file(const char *buffer, int count)
{
    if (count > 0)
        fwrite(buffer, 1, (size_t)count, stderr);
}
