/*
 * Least versions of the catalog lookups, until the type cache exists: every
 * lookup reports that the type cannot be found.
 */
#include "server/catalog/lsyscache.h"

#include "server/foundation/elog.h"

void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
    *typlen = 0;
    *typbyval = false;
    elog(ERROR, "cache lookup failed for type %u", typid);
}
