/*
 * Least version of the cursor hooks until cursors exist: a portal's
 * running query is ended when the portal goes (not after an error, when
 * the abort releases what the query held), and no cursor can be held past
 * its transaction.
 */
#include "server/commands/portalcmds.h"

#include "server/executor/executor.h"
#include "server/foundation/elog.h"
#include "server/process/pquery.h"

void PortalCleanup(Portal portal)
{
    QueryDesc *queryDesc = portal->queryDesc;
    if (queryDesc == nullptr)
        return;
    portal->queryDesc = nullptr;
    if (portal->status == PortalFailed)
        return;
    /* The query's resources were recorded under the portal's owner. */
    ResourceOwner saveResourceOwner = CurrentResourceOwner;
    ZQ_TRY();
    {
        CurrentResourceOwner = portal->resowner;
        ExecutorEnd(queryDesc);
    }
    ZQ_CATCH();
    {
        CurrentResourceOwner = saveResourceOwner;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    CurrentResourceOwner = saveResourceOwner;
}

void PersistHoldablePortal(Portal)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("cursors WITH HOLD are not available yet")));
}
