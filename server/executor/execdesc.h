/*
 * The query descriptor: one plannable query handed to the executor.  The
 * caller fills the first eight fields (CreateQueryDesc); ExecutorStart fills
 * the last three and ExecutorEnd clears them.
 */
#ifndef ZQ_EXECUTOR_EXECDESC_H
#define ZQ_EXECUTOR_EXECDESC_H

#include "server/access/common/tupdesc.h"
#include "server/nodes/execnodes.h"
#include "server/nodes/params.h"
#include "server/transam/snapshot.h"

struct DestReceiver;

typedef struct QueryDesc {
    CmdType operation;             /* 1 SELECT, 2 UPDATE, 3 INSERT, 4 DELETE */
    Query *parsetree;
    Plan *plantree;
    Snapshot snapshot;
    Snapshot crosscheck_snapshot;  /* null normally */
    struct DestReceiver *dest;
    ParamListInfo params;
    bool doInstrument;
    TupleDesc tupDesc;             /* result row type, set by ExecutorStart */
    ExecutorState *estate;
    PlanState *planstate;
} QueryDesc;

QueryDesc *CreateQueryDesc(Query *parsetree, Plan *plantree, Snapshot snapshot,
                           Snapshot crosscheck_snapshot, struct DestReceiver *dest,
                           ParamListInfo params, bool doInstrument);
void FreeQueryDesc(QueryDesc *qdesc);

#endif
