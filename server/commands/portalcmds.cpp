/*
 * SQL cursors: DECLARE, FETCH, MOVE and CLOSE over named portals, and the
 * storing of a WITH HOLD cursor's result when its transaction commits.
 *
 * A cursor is a portal named after it, holding its query and plan in the
 * portal's own memory.  Without WITH HOLD it goes with its transaction.
 * A held cursor is run to completion into the portal's hold store at
 * commit (rows already fetched included) and the store is positioned where
 * the cursor stood; from then on FETCH reads the store only.
 */
#include "server/commands/portalcmds.h"

#include <cstdio>
#include <cstring>

#include "server/executor/executor.h"
#include "server/executor/sort/tuplestore.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/optimizer/planner.h"
#include "server/process/pquery.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"

namespace
{

void check_cursor_name(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_NAME),
                        errmsg("invalid cursor name: must not be empty")));
}

Portal existing_cursor(const char *name)
{
    check_cursor_name(name);
    Portal portal = GetPortalByName(name);
    if (!PortalIsValid(portal))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_CURSOR),
                        errmsg("cursor \"%s\" does not exist", name)));
    return portal;
}

/* Runs the cursor's whole query into its hold store and positions the
 * store where the cursor stood. */
void fill_hold_store(Portal portal, QueryDesc *queryDesc)
{
    ExecutorRewind(queryDesc);
    queryDesc->dest = CreateTuplestoreDestReceiver(portal->holdStore, portal->holdContext);
    ExecutorRun(queryDesc, ForwardScanDirection, 0L);
    (*queryDesc->dest->rDestroy)(queryDesc->dest);
    queryDesc->dest = nullptr;

    /* The executor goes now, not when the portal is dropped. */
    portal->queryDesc = nullptr;
    ExecutorEnd(queryDesc);

    MemoryContextSwitchTo(portal->holdContext);
    if (portal->atEnd) {
        /* After the last row, so that FETCH BACKWARD returns the last rows. */
        bool should_free;
        while (HeapTuple tup = tuplestore_gettuple(portal->holdStore, true, &should_free)) {
            if (should_free)
                heap_freetuple(tup);
        }
        return;
    }
    if (portal->posOverflow)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("could not reposition held cursor")));
    tuplestore_rescan(portal->holdStore);
    for (int32 store_pos = 0; store_pos < portal->portalPos; store_pos++) {
        bool should_free;
        HeapTuple tup = tuplestore_gettuple(portal->holdStore, true, &should_free);
        if (tup == nullptr)
            elog(ERROR, "unexpected end of tuple stream");
        if (should_free)
            heap_freetuple(tup);
    }
}

} // namespace

void PerformCursorOpen(DeclareCursorStmt *stmt, ParamListInfo params)
{
    check_cursor_name(stmt->portalname);
    if (!(stmt->options & CURSOR_OPT_HOLD))
        RequireTransactionChain(stmt, "DECLARE CURSOR");

    Query *query = (Query *)copyObject(stmt->query);
    AcquireRewriteLocks(query);
    List *rewritten = QueryRewrite(query);
    if (list_length(rewritten) != 1)
        elog(ERROR, "unexpected rewrite result");
    query = (Query *)linitial(rewritten);
    if (query->commandType != CMD_SELECT)
        elog(ERROR, "unexpected rewrite result");
    if (query->into != nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
                        errmsg("DECLARE CURSOR may not specify INTO")));
    if (query->rowMarks != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("DECLARE CURSOR ... FOR UPDATE/SHARE is not supported"),
                        errdetail("Cursors must be READ ONLY.")));

    Plan *plan = planner(query, true, stmt->options, nullptr);

    /* An existing portal of that name is an error there. */
    Portal portal = CreatePortal(stmt->portalname, false, false);
    MemoryContext oldContext = MemoryContextSwitchTo(portal->heap);
    query = (Query *)copyObject(query);
    plan = (Plan *)copyObject(plan);
    PortalDefineQuery(portal, nullptr, "SELECT", list_make1(query), list_make1(plan),
                      portal->heap);
    params = copyParamList(params);
    MemoryContextSwitchTo(oldContext);

    portal->cursorOptions = stmt->options;
    if (!(portal->cursorOptions & (CURSOR_OPT_SCROLL | CURSOR_OPT_NO_SCROLL))) {
        if (ExecSupportsBackwardScan(plan))
            portal->cursorOptions |= CURSOR_OPT_SCROLL;
        else
            portal->cursorOptions |= CURSOR_OPT_NO_SCROLL;
    }
    PortalStart(portal, params, ActiveSnapshot);
    Assert(portal->strategy == PortalOneSelect);
}

void PerformPortalFetch(FetchStmt *stmt, DestReceiver *dest, char *completionTag)
{
    Portal portal = existing_cursor(stmt->portalname);
    if (stmt->isMove)
        dest = None_Receiver;
    int32 count = stmt->count > FETCH_ALL ? (int32)FETCH_ALL : (int32)stmt->count;
    int32 nprocessed = PortalRunFetch(portal, stmt->fetchDirection, count, dest);
    if (completionTag != nullptr)
        snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "%s %d", stmt->isMove ? "MOVE" : "FETCH",
                 nprocessed);
}

void PerformPortalClose(const char *name)
{
    PortalDrop(existing_cursor(name), false);
}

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

void PersistHoldablePortal(Portal portal)
{
    QueryDesc *queryDesc = portal->queryDesc;
    Assert(portal->createSubid != InvalidSubTransactionId);
    Assert(queryDesc != nullptr);

    /* The executor's descriptor goes with the executor. */
    MemoryContext oldcxt = MemoryContextSwitchTo(portal->holdContext);
    portal->tupDesc = CreateTupleDescCopy(portal->tupDesc);
    MemoryContextSwitchTo(oldcxt);

    if (portal->status != PortalReady)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("portal \"%s\" cannot be run", portal->name)));
    portal->status = PortalActive;

    SavedPortalGlobals saved;
    saved.save();
    ZQ_TRY();
    {
        EnterPortal(portal);
        ActiveSnapshot = queryDesc->snapshot;
        fill_hold_store(portal, queryDesc);
    }
    ZQ_CATCH();
    {
        portal->status = PortalFailed;
        saved.restore(false);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();

    portal->status = PortalReady;
    saved.restore(false);
    /* The executor's memory is no longer needed. */
    MemoryContextDeleteChildren(portal->heap);
}
