/*
 * Multibyte helpers.  Least version until the encoding module exists: every
 * character is one byte.
 */
#include "server/foundation/mbutils.h"

int zq_mbcliplen(const char *mbstr, int len, int limit)
{
    (void)mbstr;
    if (len < 0)
        return 0;
    return len < limit ? len : limit;
}
