/*
 * The checked path formatter (see pathfmt.h).
 */
#include "server/foundation/pathfmt.h"

#include <cstdarg>

#include "port/path.h"
#include "server/foundation/elog.h"

// Formats through vformat_path and judges the fit by the length it returns, so control comes back
// only with a whole path in buf.
void snprintf_path(char *buf, size_t size, const char *fmt, ...)
{
    Assert(buf != nullptr && size > 0);
    va_list args;
    va_start(args, fmt);
    int len = vformat_path(buf, size, fmt, args);
    va_end(args);
    // The terminator needs a byte too, so len equal to size fails: 64 bytes hold at most 63.
    if (len < 0 || size_t(len) >= size)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("path too long"),
                        errdetail("A file path of %d bytes does not fit in %zu.", len, size - 1)));
}
