/*
 * Portal execution: choosing how a portal runs, starting it, running it
 * for some rows or to completion, FETCH and MOVE with their positioning
 * rules, and the completion texts of INSERT, UPDATE and DELETE.
 *
 * A portal holds parallel lists of analysed queries and plans (null plans
 * for utility statements).  One SELECT is run incrementally by the
 * executor (PortalOneSelect); one utility statement that returns rows runs
 * once into the hold store, which fetches then read (PortalUtilSelect);
 * everything else runs to completion in one call (PortalMultiQuery).
 */
#ifndef ZQ_PROCESS_PQUERY_H
#define ZQ_PROCESS_PQUERY_H

#include "server/process/portal.h"
#include "server/nodes/parsenodes.h"
#include "server/process/dest.h"
#include "server/transam/snapshot.h"

struct Plan;
struct ExecutorState;
struct PlanState;

/* Everything the executor needs for one plannable query. */
typedef struct QueryDesc {
    CmdType operation;
    Query *parsetree;
    struct Plan *plantree;
    Snapshot snapshot;
    Snapshot crosscheck_snapshot;
    DestReceiver *dest;
    ParamListInfo params;
    bool doInstrument;
    /* Filled by ExecutorStart. */
    TupleDesc tupDesc;
    struct ExecutorState *estate;
    struct PlanState *planstate;
} QueryDesc;

/* The portal being run, or null. */
extern Portal ActivePortal;

/* The globals a portal run replaces, saved and restored as one. */
struct SavedPortalGlobals {
    Portal activePortal;
    Snapshot activeSnapshot;
    ResourceOwner resourceOwner;
    MemoryContext portalContext;
    MemoryContext queryContext;
    MemoryContext oldContext;
    ResourceOwner topOwner;
    MemoryContext topContext;

    void save();
    /* trackTop: a saved top-transaction context or owner stands for the
     * present one (the command may have replaced it). */
    void restore(bool trackTop);
};

/* Makes the portal's owner, memory and queries current (no snapshot). */
void EnterPortal(Portal portal);

QueryDesc *CreateQueryDesc(Query *parsetree, struct Plan *plantree, Snapshot snapshot,
                           Snapshot crosscheck_snapshot, DestReceiver *dest, ParamListInfo params,
                           bool doInstrument);
void FreeQueryDesc(QueryDesc *qdesc);

PortalStrategy ChoosePortalStrategy(List *parseTrees);
/* The target list of the rows the portal yields, or NIL. */
List *FetchPortalTargetList(Portal portal);

void PortalStart(Portal portal, ParamListInfo params, Snapshot snapshot);
void PortalSetResultFormat(Portal portal, int nFormats, int16 *formats);
/* True when the portal has no more rows (or ran to completion). */
bool PortalRun(Portal portal, int32 count, DestReceiver *dest, DestReceiver *altdest,
               char *completionTag);
/* FETCH and MOVE; the number of rows processed. */
int32 PortalRunFetch(Portal portal, FetchDirection fdirection, int32 count, DestReceiver *dest);

#endif
