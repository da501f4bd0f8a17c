/*
 * The system logger process.  Least version until it exists: no process is
 * the logger (none is started), and direct writes to its file go to
 * standard error.
 */
#include <cstdio>

#include "server/process/syslogger.h"

bool am_syslogger = false;

bool Redirect_stderr = false;
bool Log_truncate_on_rotation = false;
int Log_RotationAge = 1440;
int Log_RotationSize = 10240;
char *Log_directory = nullptr;
char *Log_filename = nullptr;

void write_syslogger_file(const char *buffer, int count)
{
    if (count > 0)
        fwrite(buffer, 1, (size_t)count, stderr);
}

int SysLogger_Start(void)
{
    return 0;
}
