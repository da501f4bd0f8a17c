/*
 * Least version of the flat files until the catalogs write them: their
 * names; nothing rewrites them (no transaction marks them as changed), so a
 * cluster's files are the ones put there by whoever made it.
 */
#include "server/foundation/flatfiles.h"

#include "server/foundation/palloc.h"

char *database_getflatfilename(void)
{
    return pstrdup("global/zq_database");
}

char *auth_getflatfilename(void)
{
    return pstrdup("global/zq_auth");
}

void BuildFlatFiles(bool) {}

void AtEOXact_UpdateFlatFiles(bool) {}

void AtEOSubXact_UpdateFlatFiles(bool, SubTransactionId, SubTransactionId) {}

void AtPrepare_UpdateFlatFiles(void) {}
