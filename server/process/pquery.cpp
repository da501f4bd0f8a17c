/*
 * Portal execution (see pquery.h).
 *
 * Every entry point makes the portal the active one (ActivePortal, its
 * resource owner and memory context current) and restores the caller's
 * globals on every way out; an error marks the portal failed, and the
 * transaction abort drops it later.  Utility commands that commit and
 * start transactions themselves replace the top transaction's context and
 * resource owner while PortalRun runs; the restore then takes the new ones.
 *
 * Position state of a cursor: portalPos is the number of the row last
 * fetched (0 before the first); atStart and atEnd say whether the cursor
 * is before the first or after the last row; posOverflow marks a position
 * no longer trustworthy after 32-bit wrap-around.
 */
#include "server/process/pquery.h"

#include <cstdio>

#include "server/access/common/sdir.h"
#include "server/commands/prepare.h"
#include "server/commands/trigger.h"
#include "server/executor/executor.h"
#include "server/executor/sort/tuplestore.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/resowner.h"
#include "server/nodes/execnodes.h"
#include "server/nodes/plannodes.h"
#include "server/process/simple_query.h"
#include "server/process/utility.h"
#include "server/process/zequanto.h"
#include "server/transam/xact.h"

// The portal being started or run, null while there is none. When one portal's statement runs
// another portal, the outer value waits in a SavedPortalGlobals and comes back when the inner run
// ends.
Portal ActivePortal = nullptr;

// Has to run before EnterPortal overwrites the globals. The top transaction's owner and context
// are recorded only so that restore can tell whether the caller was using them.
void SavedPortalGlobals::save()
{
    activePortal = ActivePortal;
    activeSnapshot = ActiveSnapshot;
    resourceOwner = CurrentResourceOwner;
    portalContext = PortalContext;
    queryContext = QueryContext;
    oldContext = CurrentMemoryContext;
    topOwner = TopTransactionResourceOwner;
    topContext = TopTransactionContext;
}

// With trackTop, a saved owner or context that was the top transaction's own is replaced by the
// present one, because the statement may have ended that transaction. A caller that was in top
// context T1 comes back in T2; a caller in another context gets exactly that one back. The test
// compares two saved pointers and follows neither, so they may already be stale.
void SavedPortalGlobals::restore(bool trackTop)
{
    ActivePortal = activePortal;
    ActiveSnapshot = activeSnapshot;
    CurrentResourceOwner =
        (trackTop && resourceOwner == topOwner) ? TopTransactionResourceOwner : resourceOwner;
    PortalContext = portalContext;
    QueryContext = queryContext;
    MemoryContextSwitchTo((trackTop && oldContext == topContext) ? TopTransactionContext
                                                                 : oldContext);
}

// Keeps no copy of the old globals, so the caller saves them first. ActiveSnapshot starts out
// null, and each path that needs a snapshot sets its own. What is allocated from here on in the
// current context lives in the portal's heap until the portal is dropped.
void EnterPortal(Portal portal)
{
    ActivePortal = portal;
    ActiveSnapshot = nullptr;
    CurrentResourceOwner = portal->resowner;
    PortalContext = portal->heap;
    QueryContext = portal->queryContext;
    MemoryContextSwitchTo(PortalContext);
}


namespace
{

/* Runs body with the portal active; an error marks the portal failed.
 * The caller's globals are restored on both ways out (trackTop: see
 * SavedPortalGlobals::restore). */
template <typename Fn> void run_in_portal(Portal portal, bool trackTop, Fn &&body)
{
    SavedPortalGlobals saved;
    saved.save();
    ZQ_TRY();
    {
        EnterPortal(portal);
        body();
    }
    ZQ_CATCH();
    {
        // PortalRun and PortalRunFetch accept only PortalReady, so a failed portal cannot be run
        // again, and PortalDrop releases its owner as for an abort rather than a commit.
        portal->status = PortalFailed;
        saved.restore(trackTop);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    saved.restore(trackTop);
}

// CreatePortal leaves atEnd true, which makes a forward PortalRunSelect fetch nothing; clearing it
// here is what opens the portal for fetching.
void reset_position(Portal portal)
{
    portal->atStart = true;
    portal->atEnd = false;
    portal->portalPos = 0;
    portal->posOverflow = false;
}

/* The statement of a utility query. */
Node *utility_statement(Portal portal)
{
    auto *query = static_cast<Query *>(linitial(portal->parseTrees));
    return query->utilityStmt;
}

// For the listed statements GetTransactionSnapshot is not even called, which matters to those,
// such as SET TRANSACTION, that must come before the transaction's first snapshot. A statement
// type missing from the list gets a snapshot.
bool statement_takes_no_snapshot(Node *stmt)
{
    switch (nodeTag(stmt)) {
    case T_TransactionStmt:
    case T_LockStmt:
    case T_VariableSetStmt:
    case T_VariableShowStmt:
    case T_VariableResetStmt:
    case T_ConstraintsSetStmt:
    case T_FetchStmt:
    case T_ListenStmt:
    case T_NotifyStmt:
    case T_UnlistenStmt:
    case T_CheckPointStmt:
        return true;
    default:
        return false;
    }
}

// Runs one utility statement, with a snapshot if it needs one. Only a query with canSetTag may
// write completionTag; when it leaves the tag empty, the portal's command tag is used, so
// statements added by rewriting cannot change what the client is told.
void PortalRunUtility(Portal portal, Query *query, DestReceiver *dest, char *completionTag)
{
    Node *utilityStmt = query->utilityStmt;
    ereport(DEBUG3, (errmsg_internal("ProcessUtility")));

    if (statement_takes_no_snapshot(utilityStmt))
        ActiveSnapshot = nullptr;
    else
        ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());

    if (query->canSetTag) {
        ProcessUtility(utilityStmt, portal->portalParams, dest, completionTag);
        if (completionTag != nullptr && completionTag[0] == '\0' && portal->commandTag != nullptr)
            strcpy(completionTag, portal->commandTag);
    } else
        ProcessUtility(utilityStmt, portal->portalParams, dest, nullptr);

    /* Some utility statements switch contexts. */
    MemoryContextSwitchTo(PortalContext);
    // Tests the global, not the choice made above, so a statement that cleared ActiveSnapshot
    // itself causes no second free.
    if (ActiveSnapshot != nullptr)
        FreeSnapshot(ActiveSnapshot);
    ActiveSnapshot = nullptr;
}

// Runs one planned query from start to end, for PortalRunMulti; a single plain SELECT keeps its
// QueryDesc in the portal instead. completionTag may be null, otherwise it must have room for
// COMPLETION_TAG_BUFSIZE bytes.
void ProcessQuery(Query *parsetree, Plan *plan, ParamListInfo params, DestReceiver *dest,
                  char *completionTag)
{
    ereport(DEBUG3, (errmsg_internal("ProcessQuery")));
    CmdType operation = parsetree->commandType;
    // The rows of SELECT INTO go to the new table, so the caller's receiver gets none of them.
    if (operation == CMD_SELECT && parsetree->into != nullptr)
        dest = None_Receiver;

    ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
    QueryDesc *queryDesc =
        CreateQueryDesc(parsetree, plan, ActiveSnapshot, nullptr, dest, params, false);
    AfterTriggerBeginQuery();
    ExecutorStart(queryDesc, false);
    ExecutorRun(queryDesc, ForwardScanDirection, 0L);

    // The row count lives in the executor state, so the tag is built before ExecutorEnd.
    if (completionTag != nullptr) {
        ExecutorState *estate = queryDesc->estate;
        switch (operation) {
        case CMD_SELECT:
            strcpy(completionTag, "SELECT");
            break;
        case CMD_INSERT: {
            // An OID is reported only when exactly one row was inserted: one row with OID 16400
            // gives "INSERT 16400 1", three rows give "INSERT 0 3".
            Oid lastOid = estate->es_processed == 1 ? estate->es_lastoid : InvalidOid;
            snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "INSERT %u %u", lastOid,
                     estate->es_processed);
            break;
        }
        case CMD_UPDATE:
            snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "UPDATE %u", estate->es_processed);
            break;
        case CMD_DELETE:
            snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "DELETE %u", estate->es_processed);
            break;
        default:
            strcpy(completionTag, "???");
            break;
        }
    }

    // The order matters: the triggers still use the executor state, FreeQueryDesc asserts that
    // ExecutorEnd has removed that state, and the snapshot is referenced by the descriptor until
    // then.
    AfterTriggerEndQuery(queryDesc->estate);
    ExecutorEnd(queryDesc);
    FreeQueryDesc(queryDesc);
    FreeSnapshot(ActiveSnapshot);
    ActiveSnapshot = nullptr;
}

// Runs the queries in list order, each paired with the plan at the same place in planTrees. The
// query with canSetTag sends its rows to dest and supplies the tag; the others send theirs to
// altdest and leave the tag alone.
void PortalRunMulti(Portal portal, DestReceiver *dest, DestReceiver *altdest, char *completionTag)
{
    /* An extended-protocol client has no row description for rows of
     * rule-added SELECTs: they are dropped. */
    if (dest->mydest == DestRemoteExecute)
        dest = None_Receiver;
    if (altdest->mydest == DestRemoteExecute)
        altdest = None_Receiver;

    ListCell *querylist_item, *planlist_item;
    forboth(querylist_item, portal->parseTrees, planlist_item, portal->planTrees)
    {
        auto *query = static_cast<Query *>(lfirst(querylist_item));
        auto *plan = static_cast<Plan *>(lfirst(planlist_item));

        CHECK_FOR_INTERRUPTS();
        if (query->commandType == CMD_UTILITY) {
            PortalRunUtility(portal, query, query->canSetTag ? dest : altdest, completionTag);
        } else {
            if (log_executor_stats)
                ResetUsage();
            if (query->canSetTag)
                ProcessQuery(query, plan, portal->portalParams, dest, completionTag);
            else
                ProcessQuery(query, plan, portal->portalParams, altdest, nullptr);
            if (log_executor_stats)
                ShowUsage("EXECUTOR STATISTICS");
        }
        // Makes this query's changes visible to the next one; after the last query there is none
        // to prepare for.
        if (lnext(planlist_item) != nullptr)
            CommandCounterIncrement();
        // Frees only the child contexts a query left behind. Memory taken directly from the heap
        // context stays until the portal is dropped.
        MemoryContextDeleteChildren(portal->heap);
    }

    // No query set the tag, for instance because a rule replaced the original one. The command tag
    // stands in, with zero counts where clients expect numbers: "UPDATE" becomes "UPDATE 0" and
    // "INSERT" becomes "INSERT 0 0", OID first, then rows.
    if (completionTag != nullptr && completionTag[0] == '\0') {
        if (portal->commandTag != nullptr)
            strcpy(completionTag, portal->commandTag);
        if (strcmp(completionTag, "INSERT") == 0)
            strcpy(completionTag, "INSERT 0 0");
        else if (strcmp(completionTag, "UPDATE") == 0)
            strcpy(completionTag, "UPDATE 0");
        else if (strcmp(completionTag, "DELETE") == 0)
            strcpy(completionTag, "DELETE 0");
    }
}

// Does for stored rows what ExecutorRun does for a plan: count 0 reads to the end in the given
// direction. The receiver is started and shut down even if no row is read. Returns the number of
// rows sent.
int32 RunFromStore(Portal portal, ScanDirection direction, int32 count, DestReceiver *dest)
{
    TupleTableSlot *slot = MakeSingleTupleTableSlot(portal->tupDesc);
    int32 current_tuple_count = 0;

    (*dest->rStartup)(dest, CMD_SELECT, portal->tupDesc);
    if (direction != NoMovementScanDirection) {
        bool forward = (direction == ForwardScanDirection);
        for (;;) {
            // The store may allocate while reading, and that memory has to live as long as the
            // store, which can outlast the current transaction.
            MemoryContext oldcontext = MemoryContextSwitchTo(portal->holdContext);
            bool should_free;
            HeapTuple tup = tuplestore_gettuple(portal->holdStore, forward, &should_free);
            MemoryContextSwitchTo(oldcontext);
            if (tup == nullptr)
                break;
            // With should_free set the slot owns the tuple, and ExecClearTuple below releases it
            // before the next read.
            ExecStoreTuple(tup, slot, InvalidBuffer, should_free);
            (*dest->receiveSlot)(slot, dest);
            ExecClearTuple(slot);
            current_tuple_count++;
            if (count != 0 && count == current_tuple_count)
                break;
        }
    }
    (*dest->rShutdown)(dest);
    ExecDropSingleTupleTableSlot(slot);
    return current_tuple_count;
}

/* Runs the executor (or reads the hold store) in a direction; the rows
 * processed. */
int32 run_in_direction(Portal portal, ScanDirection direction, int32 count, DestReceiver *dest)
{
    if (portal->holdStore != nullptr)
        return RunFromStore(portal, direction, count, dest);
    QueryDesc *queryDesc = portal->queryDesc;
    // EnterPortal cleared ActiveSnapshot. Every fetch uses the snapshot the query was started
    // with, so a cursor's rows stay consistent across fetches.
    ActiveSnapshot = queryDesc->snapshot;
    ExecutorRun(queryDesc, direction, count);
    return (int32)queryDesc->estate->es_processed;
}

// Moves the cursor in one direction, sends the rows to dest and updates the position; all fetches
// and skips end up here. FETCH_ALL means every remaining row, while a count of 0 or less moves
// nothing, as does going forward at the end or backward at the start. Returns the rows processed.
int32 PortalRunSelect(Portal portal, bool forward, int32 count, DestReceiver *dest)
{
    QueryDesc *queryDesc = portal->queryDesc;
    /* MOVE uses None_Receiver: the receiver may change between fetches. */
    if (queryDesc != nullptr)
        queryDesc->dest = dest;

    /* The executor's count 0 means all rows. */
    int32 runcount = (count == FETCH_ALL) ? 0 : count;
    int32 nprocessed;

    if (forward) {
        ScanDirection direction =
            (portal->atEnd || count <= 0) ? NoMovementScanDirection : ForwardScanDirection;
        nprocessed = run_in_direction(portal, direction, runcount, dest);
        if (direction != NoMovementScanDirection) {
            if (nprocessed > 0)
                portal->atStart = false;
            // The end is noticed only when fewer rows come than were asked for. With 10 rows,
            // fetching 4 and then 10 yields 4 and 6 and sets atEnd at position 10. Fetching
            // exactly 10 leaves atEnd false until a further fetch finds nothing.
            if (runcount == 0 || nprocessed < runcount)
                portal->atEnd = true;
            // Added as unsigned because signed overflow is undefined in C++; a wrapped sum shows
            // up as a position smaller than before.
            int32 oldPos = portal->portalPos;
            portal->portalPos = (int32)((uint32)oldPos + (uint32)nprocessed);
            if (portal->portalPos < oldPos)
                portal->posOverflow = true;
        }
    } else {
        // Raised whatever the count is, even when no row would move.
        if (portal->cursorOptions & CURSOR_OPT_NO_SCROLL)
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("cursor can only scan forward"),
                            errhint("Declare it with SCROLL option to enable backward scan.")));
        ScanDirection direction =
            (portal->atStart || count <= 0) ? NoMovementScanDirection : BackwardScanDirection;
        nprocessed = run_in_direction(portal, direction, runcount, dest);
        if (direction != NoMovementScanDirection) {
            // With 10 rows read past the end, portalPos is 10. Going back 3 returns rows 10, 9 and
            // 8: the position is first raised to 11, then lowered by 3 to 8, the row the cursor
            // now stands on.
            if (nprocessed > 0 && portal->atEnd) {
                portal->atEnd = false;
                portal->portalPos++; /* the end counts as one position */
            }
            // Too few rows means the start was reached. The position is then known to be 0
            // whatever it was before, so an earlier overflow is forgotten.
            if (runcount == 0 || nprocessed < runcount) {
                portal->atStart = true;
                portal->portalPos = 0;
                portal->posOverflow = false;
            } else {
                int32 oldPos = portal->portalPos;
                portal->portalPos = (int32)((uint32)oldPos - (uint32)nprocessed);
                // After a full count of rows the cursor stands on a real row, so a position below
                // 1 shows that the number had gone wrong.
                if (portal->portalPos > oldPos || portal->portalPos <= 0)
                    portal->posOverflow = true;
            }
        }
    }
    return nprocessed;
}

/* A utility-select portal runs its statement into the hold store once. */
void FillPortalStore(Portal portal)
{
    // Later fetches read the store, so the statement and its side effects are not repeated. The
    // flag is set last, once the statement has succeeded.
    if (portal->portalUtilReady)
        return;
    PortalCreateHoldStore(portal);
    DestReceiver *treceiver = CreateDestReceiver(DestTuplestore, portal);
    PortalRunUtility(portal, static_cast<Query *>(linitial(portal->parseTrees)), treceiver,
                     nullptr);
    (*treceiver->rDestroy)(treceiver);
    portal->portalUtilReady = true;
}

// Puts whichever row source exists back before its first row. It works without a backward scan, so
// cursors declared NO SCROLL can use it too.
void DoPortalRewind(Portal portal)
{
    if (portal->holdStore != nullptr) {
        MemoryContext oldcontext = MemoryContextSwitchTo(portal->holdContext);
        tuplestore_rescan(portal->holdStore);
        MemoryContextSwitchTo(oldcontext);
    }
    if (portal->queryDesc != nullptr)
        ExecutorRewind(portal->queryDesc);
    reset_position(portal);
}

/* Rows skipped on the way to a fetch position. */
void skip_rows(Portal portal, bool forward, int32 count)
{
    (void)PortalRunSelect(portal, forward, count, None_Receiver);
}

// Breaks a FETCH or MOVE into a few PortalRunSelect steps. ABSOLUTE and RELATIVE discard the rows
// on the way and deliver at most one, and the result counts only that last step, not the rows
// skipped.
int32 DoPortalRunFetch(Portal portal, FetchDirection fdirection, int32 count, DestReceiver *dest)
{
    Assert(portal->strategy == PortalOneSelect || portal->strategy == PortalUtilSelect);
    switch (fdirection) {
    case FETCH_FORWARD:
        // A negative count turns the direction round: FORWARD -3 is BACKWARD 3.
        if (count < 0) {
            fdirection = FETCH_BACKWARD;
            count = -count;
        }
        break;
    case FETCH_BACKWARD:
        if (count < 0) {
            fdirection = FETCH_FORWARD;
            count = -count;
        }
        break;
    case FETCH_ABSOLUTE:
        if (count > 0) {
            // Rewinds when the position is unusable or the target lies in the first half of the
            // way already covered. From row 8, ABSOLUTE 3 gives 2 <= 4: rewind, skip 2 rows, fetch
            // row 3.
            if (portal->posOverflow || portal->portalPos == FETCH_ALL ||
                count - 1 <= portal->portalPos / 2) {
                DoPortalRewind(portal);
                if (count > 1)
                    skip_rows(portal, true, count - 1);
            } else {
                // Stops just before the target so that the final step goes forward. From row 8,
                // ABSOLUTE 7 skips back 8 - 7 + 1 = 2 rows to row 6, ABSOLUTE 12 skips 12 - 8 - 1
                // = 3 rows to row 11, and ABSOLUTE 9 skips none.
                int32 pos = portal->portalPos;
                if (portal->atEnd)
                    pos++; /* the end counts as one position */
                if (count <= pos)
                    skip_rows(portal, false, pos - count + 1);
                else if (count > pos + 1)
                    skip_rows(portal, true, count - pos - 1);
            }
            return PortalRunSelect(portal, true, 1, dest);
        }
        if (count < 0) {
            // Counts from the end, which is found by reading all rows. With 10 rows, ABSOLUTE -3
            // goes past the end, skips back over rows 10 and 9, and returns row 8.
            skip_rows(portal, true, FETCH_ALL);
            if (count < -1)
                skip_rows(portal, false, -count - 1);
            return PortalRunSelect(portal, false, 1, dest);
        }
        // ABSOLUTE 0 leaves the cursor before the first row; the run with count 0 delivers no row.
        DoPortalRewind(portal);
        return PortalRunSelect(portal, true, 0, dest);
    case FETCH_RELATIVE:
        // From row 4, RELATIVE 3 skips rows 5 and 6 and returns row 7; RELATIVE -2 skips row 3 and
        // returns row 2.
        if (count > 0) {
            if (count > 1)
                skip_rows(portal, true, count - 1);
            return PortalRunSelect(portal, true, 1, dest);
        }
        if (count < 0) {
            if (count < -1)
                skip_rows(portal, false, -count - 1);
            return PortalRunSelect(portal, false, 1, dest);
        }
        // RELATIVE 0 is the same as FORWARD 0, handled below.
        fdirection = FETCH_FORWARD;
        break;
    default:
        elog(ERROR, "bogus direction");
    }

    bool forward = (fdirection == FETCH_FORWARD);
    // Count 0 means the current row again. MOVE only reports whether there is one, 1 or 0. FETCH
    // on row 5 steps back to row 4 and then forward onto row 5, which needs a cursor that can scan
    // backward. Off any row, the count stays 0 and nothing is returned.
    if (count == 0) {
        bool on_row = !portal->atStart && !portal->atEnd;
        if (dest->mydest == DestNone)
            return on_row ? 1 : 0;
        if (on_row) {
            skip_rows(portal, false, 1);
            count = 1;
            forward = true;
        }
    }
    // MOVE BACKWARD ALL rewinds instead of stepping through the rows and works out the count: 4
    // from row 5, since the current row is not passed again, but 10 from past the end of 10 rows.
    if (!forward && count == FETCH_ALL && dest->mydest == DestNone) {
        int32 result = portal->portalPos;
        if (result > 0 && !portal->atEnd)
            result--;
        DoPortalRewind(portal);
        return result;
    }
    return PortalRunSelect(portal, forward, count, dest);
}

} // namespace

// Stores the pointers as given, so the trees, snapshot and parameters must outlive the descriptor.
// The record comes from the current memory context, and its other fields, estate among them, start
// out zero until ExecutorStart.
QueryDesc *CreateQueryDesc(Query *parsetree, Plan *plantree, Snapshot snapshot,
                           Snapshot crosscheck_snapshot, DestReceiver *dest, ParamListInfo params,
                           bool doInstrument)
{
    QueryDesc *qd = palloc0_object(QueryDesc);
    qd->operation = parsetree->commandType;
    qd->parsetree = parsetree;
    qd->plantree = plantree;
    qd->snapshot = snapshot;
    qd->crosscheck_snapshot = crosscheck_snapshot;
    qd->dest = dest;
    qd->params = params;
    qd->doInstrument = doInstrument;
    return qd;
}

// Only after ExecutorEnd, as the assertion checks. Frees the record alone; trees and snapshot stay
// with their owners.
void FreeQueryDesc(QueryDesc *qdesc)
{
    Assert(qdesc->estate == nullptr);
    pfree(qdesc);
}

// PortalOneSelect and PortalUtilSelect can stop after some rows and go on later; PortalMultiQuery
// runs to completion in one call. SELECT INTO returns no rows and is therefore PortalMultiQuery,
// as is a statement that rewriting turned into two queries.
PortalStrategy ChoosePortalStrategy(List *parseTrees)
{
    if (list_length(parseTrees) != 1)
        return PortalMultiQuery;
    auto *query = static_cast<Query *>(linitial(parseTrees));
    if (query->canSetTag) {
        if (query->commandType == CMD_SELECT && query->into == nullptr)
            return PortalOneSelect;
        if (query->commandType == CMD_UTILITY && query->utilityStmt != nullptr &&
            UtilityReturnsTuples(query->utilityStmt))
            return PortalUtilSelect;
    }
    return PortalMultiQuery;
}

// The target list describing the portal's result columns. A FETCH statement takes it from the
// cursor it names, by recursion, and EXECUTE from the prepared statement. NIL does not prove that
// there are no rows: other utility statements that return rows give NIL as well.
List *FetchPortalTargetList(Portal portal)
{
    if (portal->strategy == PortalOneSelect)
        return static_cast<Query *>(linitial(portal->parseTrees))->targetList;
    if (portal->strategy != PortalUtilSelect)
        return NIL;
    Node *utilityStmt = utility_statement(portal);
    if (IsA(utilityStmt, FetchStmt)) {
        Portal subportal = GetPortalByName(reinterpret_cast<FetchStmt *>(utilityStmt)->portalname);
        Assert(PortalIsValid(subportal));
        return FetchPortalTargetList(subportal);
    }
    if (IsA(utilityStmt, ExecuteStmt)) {
        PreparedStatement *entry =
            FetchPreparedStatement(reinterpret_cast<ExecuteStmt *>(utilityStmt)->name, true);
        return FetchPreparedStatementTargetList(entry);
    }
    return NIL;
}

// Takes a portal from PortalNew to PortalReady without fetching a row. PortalOneSelect starts its
// executor here, PortalUtilSelect only learns its row type, and PortalMultiQuery does no work
// until PortalRun. A null snapshot means the transaction's current one.
void PortalStart(Portal portal, ParamListInfo params, Snapshot snapshot)
{
    Assert(PortalIsValid(portal));
    Assert(portal->status == PortalNew);

    run_in_portal(portal, false, [&] {
        portal->portalParams = params;
        portal->strategy = ChoosePortalStrategy(portal->parseTrees);

        switch (portal->strategy) {
        case PortalOneSelect: {
            // The copy is made in the portal's heap, so it remains valid for later fetches after
            // the global is restored.
            ActiveSnapshot =
                CopySnapshot(snapshot != nullptr ? snapshot : GetTransactionSnapshot());
            QueryDesc *queryDesc =
                CreateQueryDesc(static_cast<Query *>(linitial(portal->parseTrees)),
                                static_cast<Plan *>(linitial(portal->planTrees)), ActiveSnapshot,
                                nullptr, None_Receiver, params, false);
            ExecutorStart(queryDesc, false);
            portal->queryDesc = queryDesc;
            portal->tupDesc = queryDesc->tupDesc;
            reset_position(portal);
            break;
        }
        case PortalUtilSelect:
            portal->tupDesc = UtilityTupleDescriptor(utility_statement(portal));
            reset_position(portal);
            break;
        case PortalMultiQuery:
            portal->tupDesc = nullptr;
            break;
        }
    });
    portal->status = PortalReady;
}

// Call after PortalStart, which sets tupDesc; a portal without one returns no rows and needs no
// formats. No code means 0 for all columns, one code applies to all, and more than one must match
// the columns: 2 codes for 3 columns is an error.
void PortalSetResultFormat(Portal portal, int nFormats, int16 *formats)
{
    if (portal->tupDesc == nullptr)
        return;
    int natts = portal->tupDesc->natts;
    portal->formats = MemoryContextAlloc_array<int16>(portal->heap, natts);
    if (nFormats > 1) {
        if (nFormats != natts)
            ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("bind message has %d result formats but query has %d columns",
                                   nFormats, natts)));
        memcpy(portal->formats, formats, natts * sizeof(int16));
    } else {
        int16 format = nFormats > 0 ? formats[0] : 0;
        for (int i = 0; i < natts; i++)
            portal->formats[i] = format;
    }
}

// Runs up to count rows and returns true when the portal is finished. For 250 rows and count 100
// the calls return false, false, true; for 200 rows the second still returns false, and a third,
// empty one returns true.
bool PortalRun(Portal portal, int32 count, DestReceiver *dest, DestReceiver *altdest,
               char *completionTag)
{
    Assert(PortalIsValid(portal));
    if (completionTag != nullptr)
        completionTag[0] = '\0';

    if (log_executor_stats && portal->strategy != PortalMultiQuery) {
        ereport(DEBUG3, (errmsg_internal("PortalRun")));
        ResetUsage();
    }
    if (portal->status != PortalReady)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("portal \"%s\" cannot be run", portal->name)));
    portal->status = PortalActive;

    bool result = false;
    run_in_portal(portal, true, [&] {
        switch (portal->strategy) {
        case PortalOneSelect:
        case PortalUtilSelect:
            if (portal->strategy == PortalUtilSelect)
                FillPortalStore(portal);
            (void)PortalRunSelect(portal, true, count, dest);
            if (completionTag != nullptr && portal->commandTag != nullptr)
                strcpy(completionTag, portal->commandTag);
            // Back to PortalReady so that the next call can continue; a multi-query portal becomes
            // PortalDone and cannot be run again.
            portal->status = PortalReady;
            result = portal->atEnd;
            break;
        case PortalMultiQuery:
            PortalRunMulti(portal, dest, altdest, completionTag);
            portal->status = PortalDone;
            result = true;
            break;
        default:
            elog(ERROR, "unrecognized portal strategy: %d", (int)portal->strategy);
        }
    });

    if (log_executor_stats && portal->strategy != PortalMultiQuery)
        ShowUsage("EXECUTOR STATISTICS");
    return result;
}

// Moves in any direction for FETCH and MOVE, for the two strategies that return rows. trackTop is
// false here, unlike in PortalRun, so the caller's owner and context are restored exactly as
// saved.
int32 PortalRunFetch(Portal portal, FetchDirection fdirection, int32 count, DestReceiver *dest)
{
    Assert(PortalIsValid(portal));
    if (portal->status != PortalReady)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("portal \"%s\" cannot be run", portal->name)));
    portal->status = PortalActive;

    int32 result = 0;
    run_in_portal(portal, false, [&] {
        switch (portal->strategy) {
        case PortalOneSelect:
            result = DoPortalRunFetch(portal, fdirection, count, dest);
            break;
        case PortalUtilSelect:
            FillPortalStore(portal);
            result = DoPortalRunFetch(portal, fdirection, count, dest);
            break;
        default:
            elog(ERROR, "unsupported portal strategy");
        }
    });
    // Reached only on success; after an error the rethrow leaves the status at PortalFailed.
    portal->status = PortalReady;
    return result;
}
