#include "server/foundation/elog.h"

#include <cstdarg>
#include <cstdio>

void write_stderr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fflush(stderr);
}
