/*
 * Least version of the cursor hooks until cursors and the executor exist:
 * a portal never has a running executor to end, and no cursor can be held
 * past its transaction.
 */
#include "server/commands/portalcmds.h"

#include "server/foundation/elog.h"

void PortalCleanup(Portal portal)
{
    if (portal->queryDesc != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("ending a portal's query is not available yet")));
}

void PersistHoldablePortal(Portal)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("cursors WITH HOLD are not available yet")));
}
